// Exchange files and documents: import of 100k lines through the record
// class (a link whose parent's name a formula reads, a computed total)
// against the raw object API inserting the same rows with a generator call
// each; export of 100k rows against the raw fetch of the same select; and
// the time to fill a template with 1000 child rows.
#include "support/BenchLogin.h"
#include "support/BenchSupport.h"

#include "engine/session/TLogIn.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/transfer/TExport.h"
#include "engine/transfer/TImport.h"
#include "engine/layouts/TListSelect.h"
#include "engine/documents/TTmplDoc.h"

#include <firebird/Interface.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <cstring>
#include <zip.h>

using namespace korvanta;
using korvanta::bench::ScratchDatabase;

namespace {

// Every table the benchmarks fill or read holds this many rows, and SetItemsProcessed uses the
// count to turn each run into a rate.
constexpr int kRows = 100000;

// Holds the scratch database and directory plus the ids the benchmarks need. head receives the
// imported lines, filled owns the 1000 template lines, and dep is the DEP row of BITEM's link to
// BHEAD.
struct Model {
    ScratchDatabase db;
    QTemporaryDir dir;
    qint64 head = 0, item = 0, dep = 0, exp = 0, filled = 0;
    QString file;
    Model()
    {
        TDB tdb;
        tdb.SetConnectParams(db.params());
        tdb.Connect();
        using MB = ModelBuilder;
        {
            const qint64 h = MB::AddObject(tdb, "BHEAD", "Документ", "Документы");
            const qint64 name = MB::AddField(tdb, h, "NAME", "Название", ftStr, 50);
            item = MB::AddObject(tdb, "BITEM", "Строка", "Строки");
            const qint64 link = MB::AddLink(tdb, item, "BHEAD_ID", "Документ", h, fkCascade, true);
            const qint64 qty = MB::AddField(tdb, item, "QTY", "Количество", ftInteg);
            const qint64 price = MB::AddField(tdb, item, "PRICE", "Цена", ftNum182);
            const qint64 total = MB::AddField(tdb, item, "TOTAL", "Сумма", ftNum182);
            const qint64 pname = MB::AddField(tdb, item, "PNAME", "Документ (название)", ftStr, 50);
            // TOTAL is QTY times PRICE, and PNAME reads the parent's NAME through the link. The
            // numbers nest the operand nodes 2–3 and 4–5 inside the function node 1–6.
            MB::AddFormula(tdb, total, {MB::Fn(1, 6, ffMul), MB::FldNode(2, 3, qty), MB::FldNode(4, 5, price)});
            MB::AddFormula(tdb, pname, {MB::FldNode(1, 2, name, {link})});
        }
        exp = MB::AddObject(tdb, "BEXP", "Запись", "Записи");
        MB::AddField(tdb, exp, "NAME", "Название", ftStr, 50);
        MB::AddField(tdb, exp, "AMOUNT", "Сумма", ftNum182);
        MB::AddField(tdb, exp, "DT", "Дата", ftDate);
        {
            ChangeTransaction tr(tdb);
            // The export source is filled once here. Its dates cycle through days 1 to 28 of one
            // month, so every date is valid.
            TInsert ins(tdb, "BEXP", {"NAME", "AMOUNT", "DT"}, false);
            for (int i = 0; i < kRows; ++i)
                ins.Insert({QStringLiteral("Запись %1").arg(i), i * 0.01, EncodeDate(2026, 1, 1 + i % 28)});
            tr.Commit();
        }
        ChangeTransaction tr(tdb);
        // head gets the imported lines and is emptied after each import run; filled keeps its 1000
        // lines for the template fill.
        head = tdb.InsRow("BHEAD", {"NAME"}, {"Приход"}, true);
        filled = tdb.InsRow("BHEAD", {"NAME"}, {"Накладная"}, true);
        TInsert lines(tdb, "BITEM", {"BHEAD_ID", "QTY", "PRICE", "TOTAL", "PNAME"}, false);
        for (int i = 0; i < 1000; ++i)
            lines.Insert({filled, i + 1, 2.5, (i + 1) * 2.5, "Накладная"});
        // User 1 gets an access row on each of the three tables, with the add, import and export
        // flags set.
        for (const char* table : {"BHEAD", "BITEM", "BEXP"})
            tdb.InsRow("UOA", {"USR_ID", "OBJ_ID", "NOOWNACC_ID", "UOA_ADD", "UOA_IMPORT", "UOA_EXPORT"},
                       {1, tdb.SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {table}), tdb.AccToCode(aFull), 1, 1, 1}, false);
        // The link field BHEAD_ID of BITEM is looked up in FLD, then its DEP row; the template
        // tags and FillMs use that id.
        dep = tdb.SelVals("DEP_ID", "DEP", {"FLD_ID"},
                          {tdb.SelVals("FLD_ID", "FLD", {"OBJ_ID", "FLD_FIELD"}, {item, "BHEAD_ID"})})
                  .asInteger();
        tr.Commit();
        // The file to import: the link, a quantity and a price per line.
        file = dir.path() + "/lines.txt";
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // The header repeats the fields' captions in windows-1251. The data lines hold only
        // digits, dots and tabs, so toLatin1 gives the same bytes.
        QByteArray text = QStringEncoder("windows-1251").encode(QStringLiteral("Документ\tКоличество\tЦена"));
        for (int i = 0; i < kRows; ++i)
            text += QStringLiteral("\r\n%1\t%2\t%3").arg(head).arg(i % 50 + 1).arg(10.25 + i % 7).toLatin1();
        f.write(text);
    }
};

Model& M()
{
    // Function-local static: the model is built on the first call, by whichever benchmark or
    // FillMs comes first, and is shared afterwards.
    static Model m;
    return m;
}

std::unique_ptr<TDB> LoggedIn()
{
    return bench::LoggedIn(M().db.params());
}

// Takes the imported lines out again, outside the timing, and reads the
// table once so that the engine collects the deleted versions now: left
// behind, they are collected by whichever run reads or writes the table
// next, and that run pays for them.
void RemoveImported()
{
    using namespace Firebird;
    // A static session is reused, so a removal costs no new attachment.
    static bench::RawSession raw(M().db.params());
    ITransaction* del = raw.Start({isc_tpb_nowait, isc_tpb_read_committed, isc_tpb_rec_version});
    // Only the head's rows are deleted; the 1000 lines of filled stay for the template fill.
    const QByteArray sql = QStringLiteral("delete from BITEM where BHEAD_ID = %1").arg(M().head).toLatin1();
    raw.att->execute(&raw.st, del, 0, sql.constData(), 3, nullptr, nullptr, nullptr, nullptr);
    del->commit(&raw.st);
    ITransaction* sweep = raw.Start({isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version});
    raw.FetchAll(sweep, "select * from BITEM");
    sweep->commit(&raw.st);
}

void Import(benchmark::State& state)
{
    auto db = LoggedIn();
    for (auto _ : state) {
        TImport imp(db->ObjList());
        // The importer is built, opened and paired inside the timed loop, so its setup counts
        // toward the import.
        imp.SetTarget(db->ObjList().GetObjByTable("BITEM"));
        imp.OpenFile(M().file);
        imp.PairAll();
        benchmark::DoNotOptimize(imp.Run());
        // The removal is paused out of the timing but runs every time, so each run inserts into
        // the same table state.
        state.PauseTiming();
        RemoveImported();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void RawInsert(benchmark::State& state)
{
    using namespace Firebird;
    bench::RawSession raw(M().db.params());
    ThrowStatusWrapper& st = raw.st;
    for (auto _ : state) {
        ITransaction* tra = raw.Start({isc_tpb_nowait, isc_tpb_read_committed, isc_tpb_rec_version});
        {
            // Column 0 is the key the helper fills from the BITEM_ID generator. The head id and
            // the name are the same for all rows, so they are put once before the loop.
            bench::RawKeyedInsert ins(raw, tra, "BITEM", "BITEM_ID, BHEAD_ID, QTY, PRICE, TOTAL, PNAME",
                                      {{SQL_INT64, 8}, {SQL_INT64, 8}, {SQL_LONG, 4}, {SQL_DOUBLE, 8}, {SQL_DOUBLE, 8},
                                       {SQL_VARYING, 200}});
            const qint64 head = M().head;
            ins.Put(1, &head, 8);
            // Приход is the head's name, the value the import's PNAME formula reads through the
            // link.
            const QByteArray name = QStringLiteral("Приход").toUtf8();
            const ISC_USHORT len = static_cast<ISC_USHORT>(name.size());
            ins.Put(5, &len, 2);
            std::memcpy(ins.At(5) + 2, name.constData(), len);
            for (int i = 0; i < kRows; ++i) {
                const ISC_LONG qty = i % 50 + 1;
                const double price = 10.25 + i % 7, total = qty * price;
                ins.Put(2, &qty, 4);
                ins.Put(3, &price, 8);
                ins.Put(4, &total, 8);
                ins.Insert();
            }
        }
        // The helper's scope ends above, so its statements are freed before the commit.
        tra->commit(&st);
        state.PauseTiming();
        RemoveImported();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Export(benchmark::State& state)
{
    auto db = LoggedIn();
    TListSelect select(db->ObjList(), db->ObjList().GetObjByTable("BEXP"), db->CurrentUserId);
    std::vector<TExportColumn> columns;
    for (const auto& c : select.Columns)
        columns.push_back({c.Caption, c.Pos, c.Fld});
    const QString file = M().dir.path() + "/export.txt";
    for (auto _ : state) {
        // The select is prepared again on each run, and the export rewrites the same file each
        // time.
        auto q = select.Prepare();
        benchmark::DoNotOptimize(TExport(*db).Run(*q, columns, file));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void RawFetch(benchmark::State& state)
{
    using namespace Firebird;
    auto db = LoggedIn();
    TListSelect select(db->ObjList(), db->ObjList().GetObjByTable("BEXP"), db->CurrentUserId);
    // The raw fetch runs the very SQL text the list select builds, so both sides read the same
    // rows and columns.
    const QByteArray text = select.Text().toUtf8();
    // The logged-in connection is closed before the raw session attaches, so it holds nothing
    // during the baseline.
    db.reset();
    bench::RawSession raw(M().db.params());
    ThrowStatusWrapper& st = raw.st;
    // One read-only transaction spans all runs and is committed after the loop.
    ITransaction* tra = raw.Start({isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version});
    for (auto _ : state)
        benchmark::DoNotOptimize(raw.FetchAll(tra, text.constData()));
    tra->commit(&st);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A template of one paragraph and one table whose row takes the line's fields.
QString MakeTemplate(qint64 dep)
{
    const QString path = M().dir.path() + "/template.docx";
    auto p = [](const QString& text) {
        return QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>").arg(text);
    };
    auto cell = [&](const QString& text) { return QStringLiteral("<w:tc>%1</w:tc>").arg(p(text)); };
    const QString body = p("[Название]") + "<w:tbl><w:tr>" + cell("[N]") + cell(QStringLiteral("[%1:Количество]").arg(dep)) +
                         cell(QStringLiteral("[%1:Сумма]").arg(dep)) + "</w:tr></w:tbl>";
    const QByteArray document = ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
                                 "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                                 body + "</w:body></w:document>").toUtf8();
    int error = 0;
    // ZIP_TRUNCATE starts the archive empty on each call; the file holds only word/document.xml.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // zip_source_buffer with freep 0 neither copies nor frees the bytes, and the archive reads
    // them when zip_close writes it, so they must stay alive until then.
    static QByteArray keep;
    keep = document;
    zip_file_add(zip, "word/document.xml", zip_source_buffer(zip, keep.constData(), keep.size(), 0), ZIP_FL_OVERWRITE);
    zip_close(zip);
    return path;
}

// Milliseconds to fill the template from the record with 1000 lines: the median of five.
double FillMs()
{
    auto db = LoggedIn();
    TObjList& list = db->ObjList();
    TTmplDoc doc(list);
    doc.SetObj(list.GetObjByTable("BHEAD"));
    doc.FileName = MakeTemplate(M().dep);
    for (auto& l : doc.TblTreeList)
        l.Tree->Root = l.Tree->NewItem();
    auto column = [](TTblTree& tree, TFld* f) {
        tree.Root->TblItList.push_back(tree.NewItem());
        tree.Root->TblItList.back()->Fld = f;
        tree.Root->TblItList.back()->Parent = tree.Root.get();
    };
    // The first tree takes the head's NAME for the paragraph tag. The tree whose DepId matches the
    // model's link gets QTY and TOTAL for the table row.
    column(*doc.TblTreeList[0].Tree, list.GetObjByTable("BHEAD")->GetFldByField("NAME"));
    for (auto& l : doc.TblTreeList)
        if (l.DepId == Value(M().dep)) {
            column(*l.Tree, list.GetObjByTable("BITEM")->GetFldByField("QTY"));
            column(*l.Tree, list.GetObjByTable("BITEM")->GetFldByField("TOTAL"));
        }
    const QString out = M().dir.path() + "/filled.docx";
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        doc.Fill(Value(M().filled), out);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // The five times are sorted and the middle one is returned: 40, 42, 45, 50 and 90 ms give 45.
    return ms[2];
}

}  // namespace

BENCHMARK(Import)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Export)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawFetch)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    int rc = korvanta::bench::RunWithRatios(
        argc, argv,
        {{"Import of 100k lines, throughput of raw inserts with a generator call each (goal >= 0.8)", "Import",
          "RawInsert", true, 0.8},
         {"Export of 100k rows, throughput of the raw fetch of the same select (goal >= 0.9)", "Export", "RawFetch",
          true, 0.9}},
        // A run of an import or an export is one reading of a noisy clock:
        // more of them keep one slow moment of the machine out of the median.
        // (An export runs once a run: written again and again, the files'
        // write-back slowed the later ones, which a user's one export never sees.)
        15);
    const double fill = FillMs();
    // The fill goal is checked apart from the ratio goals; main returns 1 when either fails.
    const bool ok = fill < 100;
    std::printf("%-64s %.1f ms%s\n", "Filling a template with 1000 child rows (goal < 100 ms)", fill,
                ok ? "  (goal met)" : "  (GOAL MISSED)");
    return rc != 0 || !ok ? 1 : 0;
}
