#include "Backup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace korvanta {

bool IsLocalDatabasePath(const QString& location)
{
    // "host:path" reaches a server; "C:..." style drive letters do not occur here.
    const qsizetype colon = location.indexOf(u':');
    return colon < 0 || location.startsWith(u'/');
}

QString DefaultBackupPath(const FbConnectParams& params, int version)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (IsLocalDatabasePath(params.location))
        return Format(QStringLiteral("%s.v%d-%s.bak"), {params.location, version, stamp});
    const QString remote = params.location.mid(params.location.indexOf(u':') + 1);
    return QDir::current().filePath(Format(QStringLiteral("%s.v%d-%s.fbk"), {QFileInfo(remote).completeBaseName(), version, stamp}));
}

void BackupDatabase(const FbConnectParams& params, const QString& file)
{
    if (QFileInfo::exists(file))
        RaiseMsgFmt(QStringLiteral("Файл резервной копии \"%s\" уже существует."), {file});
    if (IsLocalDatabasePath(params.location)) {
        if (!QFileInfo::exists(params.location))
            RaiseMsgFmt(QStringLiteral("База данных \"%s\" не найдена."), {params.location});
        QFile source(params.location);
        if (!source.copy(file)) {
            const QString reason = source.errorString();
            QFile::remove(file);
            RaiseMsgFmt(QStringLiteral("Не удалось скопировать базу \"%s\" в \"%s\": %s"), {params.location, file, reason});
        }
        return;
    }
    QProcess gbak;
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    gbak.start(QStringLiteral("gbak"), {QStringLiteral("-b"), QStringLiteral("-user"), params.user, QStringLiteral("-password"),
                                        params.password, params.location, file});
    const bool started = gbak.waitForStarted(10000);
    const bool finished = started && gbak.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(gbak.readAll()).trimmed();
    if (!started)
        RaiseMsg(QStringLiteral("Не удалось запустить gbak (пакет firebird3.0-utils) для резервной копии базы."));
    if (!finished || gbak.exitStatus() != QProcess::NormalExit || gbak.exitCode() != 0) {
        QFile::remove(file);
        RaiseMsgFmt(QStringLiteral("Не удалось сделать резервную копию базы \"%s\" программой gbak:\n%s"),
                    {params.location, output});
    }
}

}  // namespace korvanta
