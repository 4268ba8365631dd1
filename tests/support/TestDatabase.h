#pragma once
// Real Firebird databases for tests. The first request makes a database with
// create-db; each test gets its own copy of it. By default the copies are
// files in a temporary folder, opened by the embedded engine. With
// KORVANTA_TEST_DB=host:/folder (and KORVANTA_TEST_DB_USER,
// KORVANTA_TEST_DB_PASSWORD) they live in that folder of a Firebird server on
// this machine and every connection goes through the server.

#include "Expect.h"
#include "db/TDB.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace korvanta::test {

class TestDatabase {
public:
    TestDatabase();
    // A copy of a database that `build` fills once per test program, after
    // create-db; `name` tells such databases apart.
    TestDatabase(const QString& name, const std::function<void(TDB&)>& build);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    // The location: a file path, or host:path on a server.
    const QString& path() const { return path_; }
    FbConnectParams params() const;
    // korvanta-admin's options for this database (location and account).
    QStringList AdminArgs() const;
    // True when the databases live on a server (tests of the embedded engine skip then).
    static bool OnServer();
    // A TDB connected to this database.
    std::unique_ptr<TDB> Connect() const;
    // Runs statements in a transaction of their own on a separate attachment.
    void Exec(const QStringList& statements) const;
    // The first column of the first row of a query, through a separate attachment.
    Value Query(const QString& sql) const;

private:
    void CopyFrom(const QString& tpl);
    QTemporaryDir dir_;
    QString path_;
    QString serverFile_;  // the copy's file on the server, removed with the object
};

// An INFO value as another program reads it, without the system's checks
// (which would upgrade the database).
QString Info(const FbConnectParams& p, const char* sid);

// Reads the lines appended to the statement log while it lives.
class SqlLogCapture {
public:
    SqlLogCapture();
    ~SqlLogCapture();
    QString Text() const;
    // Statements (without parameter lines) logged so far.
    QStringList Statements() const;
    void Clear();
private:
    QTemporaryDir dir_;
    QString file_;
};

}  // namespace korvanta::test
