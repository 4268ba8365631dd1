#include "TCon.h"

#include "EventWait.h"
#include "PacketCodec.h"
#include "db/ExceptionPos.h"
#include "db/VectorState.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QScopeGuard>

#include <poll.h>

namespace korvanta {

int SocketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::NetworkError: return 10054;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10050;
    }
}

TCon::TCon(QTcpSocket* socket, QObject* parent) : QObject(parent), WSocket(socket ? socket : new QTcpSocket)
{
    WSocket->setParent(this);
    // One line at most waits in memory; the rest waits in the network.
    WSocket->setReadBufferSize(kMaxLineLength + 1);
    connect(WSocket, &QTcpSocket::readyRead, this, &TCon::ReceiveLines);
}

TCon::~TCon() = default;

void TCon::CloseSocket()
{
    if (WSocket->state() != QAbstractSocket::UnconnectedState)
        WSocket->disconnectFromHost();
}

bool TCon::OverflowsPeer()
{
    if (WSocket->bytesToWrite() <= kMaxUnsentBytes)
        return false;
    OnReceiveFailure(QStringLiteral("Клиент не читает ответы: очередь передачи переполнена."), false);
    WSocket->abort();
    return true;
}

void TCon::SendPack(const TPack& APack)
{
    WSocket->write(EncodeLine(APack, Crypt));
}

void TCon::SendBadJSON()
{
    WSocket->write(kBadJsonReply);
}

void TCon::SendBadPack()
{
    WSocket->write(kBadPackReply);
}

std::unique_ptr<TPack> TCon::Send(const QString& ACom, bool AWait, const std::function<void(TPack&)>& filler)
{
    TPack pack;
    pack.AddCom(ACom);
    qint64 id = 0;
    if (AWait) {
        id = ++FReturnId;
        pack.AddInt(QStringLiteral("InRetId"), id);
    }
    if (filler)
        filler(pack);
    SendPack(pack);
    if (!AWait)
        return nullptr;
    // The request is written now, not on the next turn of the loop that
    // waits for its reply (a turn and two system calls less per request).
    WSocket->flush();

    Waiting.insert(id);
    const auto forget = qScopeGuard([this, id] { Waiting.erase(id); });
    if (auto reply = QuickReply(id))
        return reply;
    EventWait wait(ReplyTimeoutMs);
    wait.WakeOn(this, &TCon::replyArrived);
    wait.WakeOn(WSocket, &QTcpSocket::stateChanged);
    const bool inTime = wait.Until([&] {
        return WaitQueue.count(id) > 0 || WSocket->state() != QAbstractSocket::ConnectedState;
    });
    if (auto it = WaitQueue.find(id); it != WaitQueue.end()) {
        std::unique_ptr<TPack> reply = std::move(it->second);
        WaitQueue.erase(it);
        return reply;
    }
    if (WSocket->state() != QAbstractSocket::ConnectedState)
        throw SilentAbort();
    if (!inTime)
        RaiseMsgFmt(QStringLiteral("Сервер не ответил на запрос \"%s\" за %d с."), {ACom, ReplyTimeoutMs / 1000});
    return nullptr;
}

std::unique_ptr<TPack> TCon::QuickReply(qint64 AId)
{
    // Most replies come within a moment. The socket alone is waited on for
    // that moment: a turn of a nested event loop (and the loop and its timer
    // made for each request) cost more than the rest of a short request.
    // A late reply is left to the event loop, so that the window is never
    // held up for longer than that moment. A packet the server sent of its
    // own accord waits its turn in the loop, and so does everything behind it.
    const int fd = static_cast<int>(WSocket->socketDescriptor());
    if (fd < 0)
        return nullptr;
    const QDeadlineTimer moment(kQuickWaitMs);
    while (PackQueue.empty() && WSocket->state() == QAbstractSocket::ConnectedState) {
        if (auto it = WaitQueue.find(AId); it != WaitQueue.end()) {
            std::unique_ptr<TPack> reply = std::move(it->second);
            WaitQueue.erase(it);
            return reply;
        }
        const qint64 left = moment.remainingTime();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        // The socket reads what came and hands the lines to ReceiveLines;
        // with no time to wait it never reports a timeout as an error.
        if (!WSocket->waitForReadyRead(0))
            break;
        // Inside a read of its own the socket reports no new data: the
        // lines are taken here then.
        if (WSocket->canReadLine())
            ReceiveLines();
    }
    return nullptr;
}

std::unique_ptr<TPack> TCon::SendShort(const QString& ACom, bool AWait)
{
    return Send(ACom, AWait);
}

std::unique_ptr<TPack> TCon::SendShort(const QString& ACom, const QString& AName, const Value& AValue, bool AWait)
{
    return SendShort(ACom, QStringList{AName}, std::vector<Value>{AValue}, AWait);
}

std::unique_ptr<TPack> TCon::SendShort(const QString& ACom, const QStringList& ANames,
                                       const std::vector<Value>& AValues, bool AWait)
{
    return Send(ACom, AWait, [&](TPack& p) {
        for (qsizetype i = 0; i < ANames.size() && static_cast<size_t>(i) < AValues.size(); ++i) {
            const Value& v = AValues[i];
            switch (v.kind()) {
            case Value::Kind::Int: p.AddInt(ANames[i], v.intValue()); break;
            case Value::Kind::DateTime: p.AddDate(ANames[i], v.dateTimeValue()); break;
            case Value::Kind::Bool: p.AddBool(ANames[i], v.boolValue()); break;
            case Value::Kind::String: p.AddStr(ANames[i], v.stringValue()); break;
            default:
                RaiseMsgFmt(QStringLiteral("Ошибка добавления данных в пакет: неизвестный тип данных \"%d\" значения \"%s\"."),
                            {static_cast<int>(v.kind()), v.asString()});
            }
        }
    });
}

void TCon::ReceiveLines()
{
    while (WSocket->canReadLine()) {
        // A packet's string lookups would leave the next one's work slow.
        ClearUpperVectorHalves();
        // Bounded by what has come: unbounded, the read made room for a
        // whole buffer first and gave it back, two large allocations a line.
        const QByteArray line = WSocket->readLine(WSocket->bytesAvailable() + 1);
        if (!IsPacketLine(line))
            continue;
        std::unique_ptr<TPack> pack;
        try {
            pack = std::make_unique<TPack>(DecodeLine(line, Crypt));
        } catch (const PacketFormatError& e) {
            OnReceiveFailure(e.message(), e.badJson());
            CloseSocket();
            return;
        }
        // A reply with nothing queued before it wakes its requester now, and
        // so is a packet dispatched where that is safe: a turn of the event
        // loop per packet less. Anything else waits its turn, and so does
        // whatever comes behind it, to keep their order.
        if (PackQueue.empty() && (DispatchesInPlace() || IsReply(*pack))) {
            if (!Deliver(pack))
                return;
            continue;
        }
        PackQueue.push_back(std::move(pack));
        QMetaObject::invokeMethod(this, &TCon::HandOver, Qt::QueuedConnection);
    }
    if (WSocket->bytesAvailable() > kMaxLineLength) {
        OnReceiveFailure(QStringLiteral("Ошибка приема пакета: слишком длинная строка."), false);
        WSocket->abort();
        return;
    }
    AfterReceive();
}

void TCon::HandOver()
{
    if (PackQueue.empty())
        return;
    std::unique_ptr<TPack> pack = std::move(PackQueue.front());
    PackQueue.pop_front();
    Deliver(pack);
}

bool TCon::IsReply(const TPack& APack)
{
    return APack.HasPair(QStringLiteral("OutRetId"));
}

bool TCon::Deliver(std::unique_ptr<TPack>& APack)
{
    try {
        if (IsReply(*APack))
            TakeReply(APack);
        else
            DispatchPack(*APack);
        return true;
    } catch (const ExceptionPos& e) {
        CloseSocket();
        OnDispatchFailure(e.message());
        return false;
    }
}

void TCon::TakeReply(std::unique_ptr<TPack>& APack)
{
    const qint64 id = APack->GetInt(QStringLiteral("OutRetId"));
    if (Waiting.count(id)) {
        WaitQueue[id] = std::move(APack);
        emit replyArrived();
    }
    // A late reply is dropped: its requester is gone.
}

void TCon::DispatchPack(TPack& APack)
{
    if (OnResvPack)
        OnResvPack(APack);
}

bool TCon::IsPacketLine(const QByteArray&)
{
    return true;
}

void TCon::OnReceiveFailure(const QString&, bool) {}

void TCon::OnDispatchFailure(const QString&) {}

}  // namespace korvanta
