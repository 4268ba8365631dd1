// A second program for the tests that need several processes on one
// database (through a Firebird server). It logs in like the program and does
// one job, printing what it did:
//   db_worker post     LOCATION USER PASSWORD LOGIN COUNT TAG  -> posts COUNT clients, one transaction each; prints the keys
//   db_worker hold     LOCATION USER PASSWORD ORDER AMOUNT     -> changes the order, prints HELD, commits on a line of input
//   db_worker update   LOCATION USER PASSWORD ORDER AMOUNT     -> changes the order through the record; exit 1 with the message
//   db_worker counter  LOCATION USER PASSWORD ORDER COUNT      -> takes COUNT line numbers of the order; prints them
//   db_worker upgrade-kill LOCATION USER PASSWORD VERSION N    -> upgrades and dies (SIGKILL) at the N-th commit
//                                                                 inside the step from VERSION
#include "db/TDB.h"
#include "engine/session/TLogIn.h"
#include "engine/records/TRec.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

using namespace korvanta;

namespace {

void Print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    if (a.size() < 5)
        return 2;
    try {
        TDB db;
        FbConnectParams p;
        p.location = a[1];
        p.user = a[2];
        p.password = a[3];
        db.SetConnectParams(p);
        if (a[0] == u"upgrade-kill") {
            const int version = a[4].toInt(), at = a[5].toInt();
            int commits = 0;
            db.UpdateFailPoint = [&](int v, bool committed) {
                if (v == version && committed && ++commits == at)
                    std::raise(SIGKILL);
            };
            db.Connect();
            Print(QStringLiteral("NOT KILLED"));
            return 0;
        }
        db.SetClock(std::make_unique<WorkstationClock>());
        TLogIn login(db);
        login.OpenDatabase({});
        TObjList& list = db.ObjList();
        const QString job = a[0];
        if (job == u"post") {
            login.AsUser(a[4]);
            TRec rec(list, list.GetObjByTable(QStringLiteral("CLIENT")));
            const int count = a[5].toInt();
            for (int i = 0; i < count; ++i) {
                rec.SetDefaultValues();
                rec.RecItemByField(QStringLiteral("NAME")).SetValue(QStringLiteral("%1-%2").arg(a[6]).arg(i));
                ChangeTransaction tr(db);
                rec.Post();
                tr.Commit();
                Print(rec.RecId.asString());
            }
            return 0;
        }
        login.AsUser(QStringLiteral("u1"));
        const Value order(a[4].toLongLong());
        if (job == u"hold") {
            db.StartTransaction();
            db.UpdRows(QStringLiteral("ORD"), {QStringLiteral("AMOUNT")}, {a[5].toDouble()}, {QStringLiteral("ORD_ID")}, {order}, 1);
            Print(QStringLiteral("HELD"));
            std::string line;
            std::getline(std::cin, line);
            db.CommitTransaction();
            Print(QStringLiteral("COMMITTED"));
            return 0;
        }
        if (job == u"update") {
            TRec rec(list, list.GetObjByTable(QStringLiteral("ORD")));
            rec.AddAllToSelect();
            rec.SetRecId(order);
            rec.RecItemByField(QStringLiteral("AMOUNT")).SetValue(a[5].toDouble());
            ChangeTransaction tr(db);
            rec.Post();
            tr.Commit();
            Print(QStringLiteral("UPDATED"));
            return 0;
        }
        if (job == u"lines") {
            // Order lines posted one per transaction; a conflict is printed as the user would read it.
            TObj* lines = list.GetObjByTable(QStringLiteral("ORDLINE"));
            TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField(QStringLiteral("ORD_ID")));
            TRec rec(list, lines);
            const int count = a[5].toInt();
            for (int i = 0; i < count; ++i) {
                rec.SetDefaultValues(toOrder, order);
                rec.RecItemByField(QStringLiteral("QTY")).SetValue(1);
                rec.RecItemByField(QStringLiteral("PRICE")).SetValue(a[6].toDouble());
                try {
                    ChangeTransaction tr(db);
                    rec.Post();
                    tr.Commit();
                    Print(QStringLiteral("OK"));
                } catch (const ExceptionPos& e) {
                    Print(QStringLiteral("CONFLICT\t") + e.message());
                }
            }
            return 0;
        }
        if (job == u"counter") {
            TObj* lines = list.GetObjByTable(QStringLiteral("ORDLINE"));
            TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField(QStringLiteral("ORD_ID")));
            TRec rec(list, lines);
            const int count = a[5].toInt();
            for (int i = 0; i < count; ++i) {
                rec.SetDefaultValues(toOrder, order);
                Print(rec.RecItemByField(QStringLiteral("LINENO")).AsString());
            }
            return 0;
        }
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
