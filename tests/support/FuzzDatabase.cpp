/*
 * Keeps one demo database per process for the fuzzers. The first call to Database creates a Qt
 * application object, makes the database in a temporary folder, connects, builds the demo model
 * and registers an exit handler that disconnects and deletes the folder. Column reads a query's
 * first column through that connection. Pick turns fuzzer bytes into one of those values, a null
 * or a small integer.
 */
#include "FuzzDatabase.h"

#include "db/CreateDatabase.h"
#include "engine/demo/DemoModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>

namespace korvanta::fuzz {

TDB& Database()
{
    // The lambda runs only on the first call, so every later call returns the same connection.
    static TDB* db = [] {
        static int argc = 1;
        static char name[] = "fuzzer";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        UsePrivateLockFolder();
        static QTemporaryDir* dir = new QTemporaryDir;
        FbConnectParams params;
        params.location = dir->filePath(QStringLiteral("fuzz.fdb"));
        CreateDatabase(params);
        auto* made = new TDB;
        made->SetConnectParams(params);
        made->Connect();
        BuildDemoModel(*made);
        std::atexit([] {
            Database().Disconnect();
            delete dir;
        });
        return made;
    }();
    return *db;
}

std::vector<Value> Column(const QString& sql)
{
    std::vector<Value> out;
    auto q = Database().CreateIBSQLS(false);
    q->SetSQL(sql);
    for (q->ExecQuery(); !q->Eof(); q->Next())
        out.push_back(q->Field(0));
    q->Close();
    return out;
}

Value Pick(FuzzedDataProvider& in, const std::vector<Value>& from)
{
    // Six of the eight outcomes pick from the list, so an empty list gives null there as well.
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return Value();
    case 1:
        return Value(static_cast<long long>(in.ConsumeIntegralInRange<int>(-2, 100000)));
    default:
        return from.empty() ? Value() : from[in.ConsumeIntegralInRange<size_t>(0, from.size() - 1)];
    }
}

}  // namespace korvanta::fuzz
