#include "Backup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <optional>
#include <sys/prctl.h>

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
        return Format(QStringLiteral("%s.v%d-%s.fbk"), {params.location, version, stamp});
    const QString remote = params.location.mid(params.location.indexOf(u':') + 1);
    return QDir::current().filePath(Format(QStringLiteral("%s.v%d-%s.fbk"), {QFileInfo(remote).completeBaseName(), version, stamp}));
}

namespace {

// Runs gbak; its output when it failed, or nothing.
std::optional<QString> RunGbak(const FbConnectParams& params, const QStringList& args)
{
    QProcess gbak;
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), params.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), params.password);
    gbak.setProcessEnvironment(env);
    // gbak ends with the program that started it: one killed halfway would
    // otherwise leave it holding the database and writing on.
    gbak.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    gbak.start(QStringLiteral("gbak"), args);
    if (!gbak.waitForStarted(10000))
        RaiseMsg(QStringLiteral("Не удалось запустить gbak (пакет firebird3.0-utils)."));
    const bool finished = gbak.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(gbak.readAll()).trimmed();
    if (finished && gbak.exitStatus() == QProcess::NormalExit && gbak.exitCode() == 0)
        return std::nullopt;
    return output;
}

}  // namespace

void BackupDatabase(const FbConnectParams& params, const QString& file)
{
    if (QFileInfo::exists(file))
        RaiseMsgFmt(QStringLiteral("Файл резервной копии \"%s\" уже существует."), {file});
    if (IsLocalDatabasePath(params.location)) {
        if (!QFileInfo::exists(params.location))
            RaiseMsgFmt(QStringLiteral("База данных \"%s\" не найдена."), {params.location});
        // A file of the embedded engine is one program's at a time: when another
        // has it open, that is said in the system's words rather than gbak's.
        FbAttachment probe;
        probe.Open(params);
        probe.Close();
    }
    // The copy takes its name only when whole: a cut one must not pass for a backup.
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    if (const auto failed = RunGbak(params, {QStringLiteral("-b"), params.location, part})) {
        QFile::remove(part);
        RaiseMsgFmt(QStringLiteral("Не удалось сделать резервную копию базы \"%s\" программой gbak:\n%s"),
                    {params.location, *failed});
    }
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        RaiseMsgFmt(QStringLiteral("Не удалось записать файл резервной копии \"%s\"."), {file});
    }
}

void RestoreDatabase(const QString& file, const FbConnectParams& params)
{
    if (!QFileInfo::exists(file))
        RaiseMsgFmt(QStringLiteral("Файл резервной копии \"%s\" не найден."), {file});
    const bool local = IsLocalDatabasePath(params.location);
    // An existing database is replaced only when nobody else works in it.
    bool exists = !local || QFileInfo::exists(params.location);
    if (exists) {
        FbAttachment att;
        try {
            att.Open(params);
        } catch (const ExceptionPos&) {
            if (local)
                throw;  // held by another program
            exists = false;  // none on the server yet (else gbak says why it cannot make it)
        }
        if (exists) {
            FbTransaction tra(att, TransactionKind::Read);
            tra.Start();
            FbStatement q(att, tra);
            q.SetSQL(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection "
                                    "and MON$SYSTEM_FLAG = 0"));
            q.ExecQuery();
            const long long others = q.Field(0).asInteger();
            q.Close();
            tra.Commit();
            att.Close();
            if (others > 0)
                RaiseMsgFmt(QStringLiteral("База данных \"%s\" используется (подключений: %d); восстанавливать поверх "
                                           "нее можно, только когда с ней никто не работает."),
                            {params.location, others});
        }
    }
    auto restore = [&](const QString& mode, const FbConnectParams& into) {
        if (const auto failed = RunGbak(into, {mode, file, into.location}))
            RaiseMsgFmt(QStringLiteral("Не удалось восстановить базу \"%s\" из \"%s\" программой gbak:\n%s"),
                        {params.location, file, *failed});
    };
    if (!exists) {
        restore(QStringLiteral("-c"), params);
        return;
    }
    // gbak replacing a database drops it before it reads the backup: a file
    // that is no backup would leave nothing. The backup is first made into a
    // database beside, and only a restore that came through replaces the old.
    FbConnectParams beside = params;
    beside.location += QStringLiteral(".restoring");
    auto dropBeside = [&] {
        if (local) {
            QFile::remove(beside.location);
            return;
        }
        try {
            FbAttachment att;
            att.Open(beside);
            att.Drop();
        } catch (const ExceptionPos&) {
        }
    };
    dropBeside();
    try {
        restore(QStringLiteral("-c"), beside);
    } catch (...) {
        dropBeside();
        throw;
    }
    if (local) {
        // The old file steps aside until the new one has its name.
        const QString old = params.location + QStringLiteral(".old");
        QFile::remove(old);
        if (!QFile::rename(params.location, old) || !QFile::rename(beside.location, params.location)) {
            if (!QFileInfo::exists(params.location))
                QFile::rename(old, params.location);
            dropBeside();
            RaiseMsgFmt(QStringLiteral("Не удалось заменить базу \"%s\" восстановленной."), {params.location});
        }
        QFile::remove(old);
        return;
    }
    // A server's files are out of reach: the backup, known good now, replaces the database itself.
    dropBeside();
    restore(QStringLiteral("-rep"), params);
}

}  // namespace korvanta
