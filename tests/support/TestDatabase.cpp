/*
 * Gives tests real Firebird databases. A base database is made once per program by CreateDatabase,
 * and each named variant is a copy of it filled once by a build function. Each TestDatabase then
 * copies one of these into a file of its own. When KORVANTA_TEST_DB names a server, the files go
 * to its folder with the process id in their names, locations become host:path with the configured
 * account, and destructors remove the files. Exec, Query and Info open short attachments of their
 * own; SqlLogCapture points the statement log at a temporary file and splits it back into
 * statements.
 */
#include "TestDatabase.h"

#include "db/CreateDatabase.h"
#include "db/SqlLog.h"

#include <QCoreApplication>
#include <QFile>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace korvanta::test {

namespace {

// Unless FIREBIRD_LOCK is already set, it is pointed at a temporary folder that is static and so
// lasts until the program ends.
void EnsureLockDir()
{
    static QTemporaryDir lockDir;
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", lockDir.path().toUtf8());
}

// KORVANTA_TEST_DB=host:/folder: where the databases live on a server.
struct ServerTarget {
    QString host, folder, user, password;
};

const ServerTarget* Server()
{
    // Parsed once: the text before the first colon is the host and the rest the folder, so
    // "srv:/data" gives host srv and folder /data. No colon, or one at the start, means no server.
    // User and password fall back to fixed defaults when their variables are unset.
    static const std::optional<ServerTarget> target = []() -> std::optional<ServerTarget> {
        const QString spec = qEnvironmentVariable("KORVANTA_TEST_DB");
        const qsizetype colon = spec.indexOf(u':');
        if (colon <= 0)
            return std::nullopt;
        return ServerTarget{spec.left(colon), spec.mid(colon + 1), qEnvironmentVariable("KORVANTA_TEST_DB_USER", "SYSDBA"),
                            qEnvironmentVariable("KORVANTA_TEST_DB_PASSWORD", "pinecrest")};
    }();
    return target ? &*target : nullptr;
}

FbConnectParams ParamsFor(const QString& location)
{
    FbConnectParams p;
    p.location = location;
    // Only the server case fills in an account; embedded files are opened with none.
    if (const ServerTarget* s = Server()) {
        p.user = s->user;
        p.password = s->password;
    }
    return p;
}

// A file on the server: removed when the program ends.
struct ServerFile {
    QString path;
    ~ServerFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// A database file copied; on a server the copy goes to the server's own
// account, as the original belongs to it.
void CopyDatabaseFile(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy the template database");
    // On a server the copy is handed to the owner and group of the source file and made readable
    // and writable by them; the chown is tried only when stat of the source succeeds.
    if (Server()) {
        struct stat owner {};
        if (::stat(from.toLocal8Bit().constData(), &owner) == 0 &&
            ::chown(to.toLocal8Bit().constData(), owner.st_uid, owner.st_gid) != 0)
            throw std::runtime_error("cannot hand the test database to the server's account");
        ::chmod(to.toLocal8Bit().constData(), 0660);
    } else {
        // Locally only the owner may read and write the copy.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    }
}

// The database made once per test program: its file.
const QString& TemplatePath()
{
    // These statics outlive every test, so the base file is made once and removed only at program
    // exit.
    static QTemporaryDir dir;
    static ServerFile onServer;
    static QString path = [] {
        EnsureLockDir();
        if (const ServerTarget* s = Server()) {
            // With folder /data and process 4711 this is /data/template-4711.fdb; a file already
            // there under that name is removed first.
            onServer.path = QStringLiteral("%1/template-%2.fdb").arg(s->folder).arg(QCoreApplication::applicationPid());
            QFile::remove(onServer.path);
            CreateDatabase(ParamsFor(s->host + u':' + onServer.path));
            return onServer.path;
        }
        QString p = dir.path() + QStringLiteral("/template.fdb");
        CreateDatabase(ParamsFor(p));
        return p;
    }();
    return path;
}

// A copy of the create-db template that `build` filled, made once per name.
const QString& BuiltTemplatePath(const QString& name, const std::function<void(TDB&)>& build)
{
    // Cache from name to file: a repeated name returns the first file and does not run build
    // again, whatever function is passed.
    static std::map<QString, QString> paths;
    static QTemporaryDir dir;
    static std::vector<std::unique_ptr<ServerFile>> onServer;
    auto found = paths.find(name);
    if (found != paths.end())
        return found->second;
    const QString& base = TemplatePath();
    QString file, location;
    if (const ServerTarget* s = Server()) {
        file = QStringLiteral("%1/template-%2-%3.fdb").arg(s->folder).arg(QCoreApplication::applicationPid()).arg(name);
        // Each server file is owned by a ServerFile here, so it is deleted at program exit.
        onServer.push_back(std::make_unique<ServerFile>(ServerFile{file}));
        location = s->host + u':' + file;
    } else {
        file = location = dir.path() + QStringLiteral("/template-%1.fdb").arg(name);
    }
    // QFile::copy does not overwrite an existing file, so any old file is removed before each
    // copy.
    QFile::remove(file);
    CopyDatabaseFile(base, file);
    {
        // build gets its own connection, closed before the file is used as a source for copies.
        TDB db;
        db.SetConnectParams(ParamsFor(location));
        db.Connect();
        build(db);
        db.Disconnect();
    }
    // The reference stays valid as other names are added, since std::map does not move its
    // elements.
    return paths.emplace(name, file).first->second;
}

}  // namespace

bool TestDatabase::OnServer()
{
    return Server() != nullptr;
}

TestDatabase::TestDatabase()
{
    EnsureLockDir();
    CopyFrom(TemplatePath());
}

TestDatabase::TestDatabase(const QString& name, const std::function<void(TDB&)>& build)
{
    EnsureLockDir();
    CopyFrom(BuiltTemplatePath(name, build));
}

void TestDatabase::CopyFrom(const QString& tpl)
{
    if (const ServerTarget* s = Server()) {
        // The counter keeps copies made by one process apart: test-<pid>-1.fdb, then
        // test-<pid>-2.fdb.
        static int counter = 0;
        serverFile_ = QStringLiteral("%1/test-%2-%3.fdb").arg(s->folder).arg(QCoreApplication::applicationPid()).arg(++counter);
        QFile::remove(serverFile_);
        CopyDatabaseFile(tpl, serverFile_);
        path_ = s->host + u':' + serverFile_;
        return;
    }
    // Each object has its own temporary folder, so a fixed name is enough locally.
    path_ = dir_.path() + QStringLiteral("/test.fdb");
    CopyDatabaseFile(tpl, path_);
}

TestDatabase::~TestDatabase()
{
    // Only server copies are removed here; a local copy goes with dir_.
    if (!serverFile_.isEmpty())
        QFile::remove(serverFile_);
}

FbConnectParams TestDatabase::params() const
{
    return ParamsFor(path_);
}

QStringList TestDatabase::AdminArgs() const
{
    const FbConnectParams p = params();
    return {"--db", p.location, "--db-user", p.user, "--db-password", p.password};
}

std::unique_ptr<TDB> TestDatabase::Connect() const
{
    auto db = std::make_unique<TDB>();
    db->SetConnectParams(params());
    db->Connect();
    return db;
}

void TestDatabase::Exec(const QStringList& statements) const
{
    FbAttachment att;
    att.Open(params());
    // All statements run in one change transaction, committed only after the last has run.
    FbTransaction tra(att, TransactionKind::Change);
    tra.Start();
    for (const QString& sql : statements) {
        FbStatement s(att, tra);
        s.SetRawSQL(sql);
        s.ExecQuery();
    }
    tra.Commit();
}

Value TestDatabase::Query(const QString& sql) const
{
    FbAttachment att;
    att.Open(params());
    FbTransaction tra(att, TransactionKind::Read);
    tra.Start();
    FbStatement s(att, tra);
    s.SetSQL(sql);
    s.ExecQuery();
    // A query with no rows gives a null Value.
    Value v = s.Eof() ? Value() : s.Field(0);
    s.Close();
    return v;
}

SqlLogCapture::SqlLogCapture()
{
    file_ = dir_.path() + QStringLiteral("/sql.log");
    // From here the statement log is written to this file; the destructor sets an empty file name.
    SqlLog::SetFile(file_);
}

SqlLogCapture::~SqlLogCapture()
{
    SqlLog::SetFile(QString());
}

QString SqlLogCapture::Text() const
{
    QFile f(file_);
    // Before anything is logged, or after Clear, there is no file and the text is empty.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList SqlLogCapture::Statements() const
{
    // Each statement starts with its "[time] " stamp; parameter lines are indented.
    QStringList out;
    for (const QString& line : Text().split(u'\n')) {
        // A stamp line has '[' at index 0 and ']' at index 24, followed by a space, so the
        // statement starts at index 26. Other non-empty lines continue the last statement after a
        // newline, except parameter lines starting with "    :". Lines before the first stamp are
        // dropped.
        if (line.startsWith(u'[') && line.size() > 26 && line[24] == u']')
            out << line.mid(26);
        else if (!line.startsWith(QStringLiteral("    :")) && !out.isEmpty() && !line.isEmpty())
            out.last() += u'\n' + line;
    }
    return out;
}

void SqlLogCapture::Clear()
{
    QFile::remove(file_);
}

// Reads through a fresh attachment and read transaction rather than a TDB, taking the first row's
// value.
QString Info(const FbConnectParams& p, const char* sid)
{
    FbAttachment att;
    att.Open(p);
    FbTransaction tra(att, TransactionKind::Read);
    tra.Start();
    FbStatement q(att, tra);
    q.SetSQL("select INFO_VALUE from INFO where INFO_SID = :S");
    q.SetParam("S", QString::fromLatin1(sid));
    q.ExecQuery();
    const QString v = q.Field(0).asString();
    q.Close();
    tra.Commit();
    att.Close();
    return v;
}

}  // namespace korvanta::test
