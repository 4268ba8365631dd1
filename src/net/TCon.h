#pragma once
// One end of a packet connection over a TCP socket in line mode. It frames,
// encrypts and sends packets, receives lines into packets, hands unsolicited
// packets to DispatchPack and pairs replies with the requests waiting for
// them (by OutRetId). Waiting runs a local event loop, so the user interface
// stays alive; a reply nobody waits for any more is dropped.

#include "PacketCipher.h"
#include "TPack.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace korvanta {

class TCon : public QObject {
    Q_OBJECT
public:
    // Takes over the socket (or makes one).
    explicit TCon(QTcpSocket* socket = nullptr, QObject* parent = nullptr);
    ~TCon() override;

    QTcpSocket* socket() const { return WSocket; }

    // Sends a packet with Com; when waiting, numbers it (InRetId) and returns
    // the reply, else returns nothing. `filler` adds the command's values.
    std::unique_ptr<TPack> Send(const QString& ACom, bool AWait,
                                const std::function<void(TPack&)>& filler = {});
    std::unique_ptr<TPack> SendShort(const QString& ACom, bool AWait);
    std::unique_ptr<TPack> SendShort(const QString& ACom, const QString& AName, const Value& AValue, bool AWait);
    std::unique_ptr<TPack> SendShort(const QString& ACom, const QStringList& ANames,
                                     const std::vector<Value>& AValues, bool AWait);
    // Writes one packet as it is (replies of the answering end).
    void SendPack(const TPack& APack);
    void SendBadJSON();
    void SendBadPack();

    // Unsolicited packets, when DispatchPack is not overridden.
    std::function<void(TPack&)> OnResvPack;
    // How long a request waits for its reply.
    int ReplyTimeoutMs = 30000;
    // What one connection may hold for its peer: replies the peer has not
    // read (the connection is closed past this), and received bytes not yet
    // decoded (reading pauses past this, so a flood waits in the network).
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

signals:
    void replyArrived();

protected:
    // Hooks: an unsolicited packet; whether a line is a packet at all; a
    // line that failed to decode (bad JSON or bad packet); a dispatch failure.
    virtual void DispatchPack(TPack& APack);
    virtual bool IsPacketLine(const QByteArray& ALine);
    virtual void OnReceiveFailure(const QString& AText, bool ABadJson);
    virtual void OnDispatchFailure(const QString& AText);
    // After the whole lines received so far were handled.
    virtual void AfterReceive() {}
    // Whether a packet may be dispatched while the lines are being read:
    // only where a dispatch never waits for a reply or opens a window, which
    // would run the event loop inside the read. Elsewhere each packet gets
    // its own turn of the loop.
    virtual bool DispatchesInPlace() const { return false; }
    // Delayed close: pending output is written first.
    void CloseSocket();
    // True when the peer leaves more than kMaxUnsentBytes unread; the
    // connection is then closed at once.
    bool OverflowsPeer();

    QTcpSocket* WSocket;

private:
    void ReceiveLines();
    void HandOver();
    // The reply to request AId if it comes within kQuickWaitMs, read without
    // running the event loop; nothing otherwise.
    std::unique_ptr<TPack> QuickReply(qint64 AId);
    static constexpr int kQuickWaitMs = 20;
    static bool IsReply(const TPack& APack);
    // A reply to its waiting requester, any other packet to DispatchPack;
    // false when that failed and the connection was closed.
    bool Deliver(std::unique_ptr<TPack>& APack);
    // A reply is given to its waiting requester (or dropped when none waits any more).
    void TakeReply(std::unique_ptr<TPack>& APack);

    int FReturnId = 0;
    PacketCipher Crypt;
    std::deque<std::unique_ptr<TPack>> PackQueue;
    std::map<qint64, std::unique_ptr<TPack>> WaitQueue;
    std::set<qint64> Waiting;
};

// The first line of a server that has no room for one more client, in the
// place of its greeting; the client shows the line.
inline constexpr char kServerBusyLine[] = "Сервер занят: подключений уже %1. Повторите позже.\r\n";

// Windows socket error numbers shown in messages ("Ошибка #10053.").
int SocketErrorCode(QAbstractSocket::SocketError error);

}  // namespace korvanta
