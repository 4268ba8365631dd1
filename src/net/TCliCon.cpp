/*
 * The client end of a connection. Connect opens the socket, then waits for the server's first
 * line, whose "Protocol" version IsPacketLine checks before any line is decoded as a packet. Each
 * wait is a nested event loop from WaitWhile, bounded by ConnectTimeoutMs. The F-flags set by
 * Connect, the dispatch hooks and the failure hooks are read by EndOfConnection, which runs queued
 * once the socket is unconnected. It passes a reason to OnTerminate only after a finished
 * handshake and only when FNoTerminate is not set.
 */
#include "TCliCon.h"

#include "EventWait.h"
#include "db/ExceptionPos.h"

#include <QCoreApplication>

namespace korvanta {

TCliCon::TCliCon(QObject* parent) : TCon(nullptr, parent)
{
    Timer.setInterval(kPingIntervalMs);
    connect(&Timer, &QTimer::timeout, this, [this] {
        if (Connected())
            SendShort(QStringLiteral("Ping"), false);
    });
    // The peer closing its end is the ordinary end of a connection, not an error.
    connect(WSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        FLastError = e == QAbstractSocket::RemoteHostClosedError ? 0 : SocketErrorCode(e);
    });
    connect(WSocket, &QTcpSocket::stateChanged, this, &TCliCon::SocketStateChanged);
}

bool TCliCon::Connected() const
{
    return WSocket->state() == QAbstractSocket::ConnectedState;
}

bool TCliCon::WaitWhile(const std::function<bool()>& busy)
{
    EventWait wait(ConnectTimeoutMs);
    wait.WakeOn(WSocket, &QTcpSocket::stateChanged);
    wait.WakeOn(WSocket, &QTcpSocket::errorOccurred);
    wait.WakeOn(WSocket, &QTcpSocket::readyRead, Qt::QueuedConnection);
    return wait.Until([&] { return !busy(); });
}

void TCliCon::Connect(const QString& AAddr, const QString& APort)
{
    const auto state = WSocket->state();
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState ||
        state == QAbstractSocket::HostLookupState)
        RaiseMsg(QStringLiteral("Уже производится попытка подключения или подключение уже установлено."));
    // One object may connect again after an earlier connection ended, so every flag and message
    // from that run is reset here.
    FirstPack = true;
    FServerDisconnect = false;
    FClientDisconnect = false;
    FNoTerminate = false;
    FHandshakeDone = false;
    FLastError = 0;
    ConnectOrFirstPackErrorMsg.clear();
    FDisconnectMessage.clear();

    bool portOk = false;
    const quint16 port = APort.toUShort(&portOk);
    WSocket->connectToHost(AAddr, portOk ? port : 0);
    const bool inTime = WaitWhile([this] {
        const auto s = WSocket->state();
        return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
    });
    if (!inTime) {
        FNoTerminate = true;
        WSocket->abort();
        RaiseMsgFmt(QStringLiteral("Сервер не ответил за %d с."), {ConnectTimeoutMs / 1000});
    }
    // A failed connect with no error recorded reports 10060. FLastError can be 0 here because the
    // handler above maps a remote close to 0.
    FConnectError = Connected() ? 0 : (FLastError ? FLastError : 10060);
    if (FConnectError != 0)
        ConnectOrFirstPackErrorMsg = QStringLiteral("Ошибка #%1.").arg(FConnectError);
    else
        Timer.start();
    if (!Connected())
        RaiseMsg(ConnectOrFirstPackErrorMsg);

    // IsPacketLine clears FirstPack when the greeting arrives. A wrong version closes the socket,
    // which also ends this wait, and the check below then raises ConnectOrFirstPackErrorMsg.
    const bool greeted = WaitWhile([this] { return FirstPack && Connected(); });
    if (!greeted) {
        FNoTerminate = true;
        WSocket->abort();
        RaiseMsgFmt(QStringLiteral("Сервер не прислал приветствие за %d с."), {ConnectTimeoutMs / 1000});
    }
    if (!Connected())
        RaiseMsg(ConnectOrFirstPackErrorMsg);
    FHandshakeDone = true;
}

bool TCliCon::IsPacketLine(const QByteArray& ALine)
{
    if (!FirstPack)
        return true;
    FirstPack = false;
    // "... Protocol 4." : the version follows "Protocol" and one separator.
    const qsizetype at = ALine.indexOf("Protocol");
    int version = -1;
    if (at >= 0) {
        // Nine is the eight letters of "Protocol" plus one separator. The text up to the next dot,
        // trimmed, must parse as the version.
        const qsizetype from = at + 9;
        const qsizetype dot = ALine.indexOf('.', from);
        bool ok = false;
        const int v = ALine.mid(from, dot < 0 ? -1 : dot - from).trimmed().toInt(&ok);
        if (ok)
            version = v;
    }
    if (version != Protocol) {
        FNoTerminate = true;
        // busy is kServerBusyLine up to its first colon. A first line that starts with it and has
        // no "Protocol" is shown as the error itself, cut to 200 bytes.
        const QByteArray busy = QByteArray(kServerBusyLine).left(QByteArray(kServerBusyLine).indexOf(':'));
        ConnectOrFirstPackErrorMsg = at < 0 && ALine.startsWith(busy)
                                         ? QString::fromUtf8(ALine.left(200)).trimmed()
                                         : QStringLiteral("Версии протоколов клиента и сервера не совпадают.");
        CloseSocket();
    }
    return false;
}

void TCliCon::Disconnect()
{
    // Set first, so the closing this causes makes EndOfConnection report nothing.
    FNoTerminate = true;
    if (Connected())
        SendShort(QStringLiteral("Discon"), false);
    CloseSocket();
    QCoreApplication::processEvents();
}

TDateTime TCliCon::GetDate()
{
    std::unique_ptr<TPack> reply = SendShort(QStringLiteral("GetDate"), true);
    // A failed reply raises its ErrMsg, or an empty message when it carries none.
    if (!reply->GetRes())
        RaiseMsg(reply->HasPair(QStringLiteral("ErrMsg")) ? reply->GetErr() : QString());
    return reply->GetDate(QStringLiteral("Date"));
}

TDateTime TCliCon::GetDateTime()
{
    std::unique_ptr<TPack> reply = SendShort(QStringLiteral("GetDateTime"), true);
    if (!reply->GetRes())
        RaiseMsg(reply->HasPair(QStringLiteral("ErrMsg")) ? reply->GetErr() : QString());
    return reply->GetDate(QStringLiteral("DateTime"));
}

void TCliCon::DispatchPack(TPack& APack)
{
    // A server's Discon is recorded, not dispatched. EndOfConnection later reports its message
    // once the socket closes.
    if (APack.HasPair(QStringLiteral("Com")) && APack.GetCom() == u"Discon") {
        FServerDisconnect = true;
        FDisconnectMessage = APack.HasPair(QStringLiteral("ErrMsg")) ? APack.GetErr() : QString();
        return;
    }
    TCon::DispatchPack(APack);
}

void TCliCon::OnReceiveFailure(const QString& AText, bool)
{
    FClientDisconnect = true;
    FDisconnectMessage = AText;
}

void TCliCon::OnDispatchFailure(const QString& AText)
{
    FClientDisconnect = true;
    FDisconnectMessage = AText;
}

void TCliCon::SocketStateChanged(QAbstractSocket::SocketState state)
{
    if (state != QAbstractSocket::UnconnectedState)
        return;
    Timer.stop();
    // The code is read now, because a later Connect resets FLastError before the queued call runs.
    const int code = FLastError;
    QMetaObject::invokeMethod(this, [this, code] { EndOfConnection(code); }, Qt::QueuedConnection);
}

void TCliCon::EndOfConnection(int code)
{
    // A connection that never passed its handshake only makes Connect fail.
    if (FNoTerminate || !FHandshakeDone)
        return;
    FHandshakeDone = false;
    QString reason;
    // A disconnect message from either side comes first. Otherwise only a connection that
    // connected without error reports: its last error code, or an empty reason when the peer
    // simply closed.
    if (FServerDisconnect || FClientDisconnect)
        reason = FDisconnectMessage;
    else if (FConnectError == 0)
        reason = code != 0 ? QStringLiteral("Ошибка #%1.").arg(code) : QString();
    else
        return;
    if (OnTerminate)
        OnTerminate(reason);
}

}  // namespace korvanta
