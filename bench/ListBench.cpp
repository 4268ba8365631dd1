// The list of an object of ten million records (a text, a number, a date and
// a link to one of 1,000 clients), opened through the real list and its item
// model, against the raw API running the same select: the first screen
// unsorted and sorted by each kind of column both ways, the whole object
// read to its end (Ctrl+End), the count; and the memory the list takes after
// its first screen and after its end.
//
// The database is made once and kept (build/bench-data, or the folder that
// KORVANTA_BENCH_DIR names): making it takes minutes. KORVANTA_BENCH_ROWS
// asks for another number of records (a database of its own).
#include "support/BenchLogin.h"
#include "support/BenchSupport.h"

#include "db/CreateDatabase.h"
#include "engine/layouts/TRecList.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/metadata/TIndex.h"
#include "engine/metadata/TRecMeta.h"
#include "ui/data/TRecListModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace korvanta;

namespace {

constexpr int kScreenRows = 40;

qint64 Rows()
{
    bool ok = false;
    const qint64 n = qEnvironmentVariable("KORVANTA_BENCH_ROWS").toLongLong(&ok);
    return ok && n > 0 ? n : 10000000;
}

QString Folder()
{
    const QString dir = qEnvironmentVariable("KORVANTA_BENCH_DIR", QStringLiteral(KORVANTA_BIN_DIR "/../bench-data"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Makes the database under a name of its own and gives it its real name only
// when it is whole: a run cut off makes it again.
void Build(const FbConnectParams& params, const QString& file, qint64 rows)
{
    std::printf("Making the list's database of %lld records (once): %s\n", static_cast<long long>(rows),
                qPrintable(file));
    std::fflush(stdout);
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    FbConnectParams building = params;
    building.location = part;
    CreateDatabase(building);
    {
        TDB tdb;
        tdb.SetConnectParams(building);
        tdb.Connect();
        using MB = ModelBuilder;
        const qint64 clients = MB::AddObject(tdb, "BCLIENT", "Клиент", "Клиенты");
        const qint64 clientName = MB::AddField(tdb, clients, "NAME", "Название", ftStr, 60);
        MB::SetTemplate(tdb, clients, "%s", {{clientName, {}}});
        const qint64 obj = MB::AddObject(tdb, "BLIST", "Запись", "Записи");
        MB::AddField(tdb, obj, "NAME", "Название", ftStr, 40);
        MB::AddField(tdb, obj, "AMOUNT", "Сумма", ftNum182);
        MB::AddField(tdb, obj, "DT", "Дата", ftDate);
        MB::AddLink(tdb, obj, "BCLIENT_ID", "Клиент", clients, fkNone);
        {
            ChangeTransaction tr(tdb);
            MB::GrantAll(tdb, 1, clients);
            MB::GrantAll(tdb, 1, obj);
            tr.Commit();
        }
        // The rows are made by the database itself: ten million inserts from here would take far longer.
        ChangeTransaction tr(tdb);
        auto q = tdb.CreateIBSQLC();
        q->SetRawSQL(QStringLiteral(
            "execute block as declare i integer = 0; declare first_client bigint; begin "
            "while (i < 1000) do begin insert into BCLIENT (BCLIENT_ID, NAME) values (gen_id(BCLIENT_ID, 1), "
            "'Клиент ' || lpad(mod(:i * 37, 1000), 3, '0')); i = i + 1; end "
            "select min(BCLIENT_ID) from BCLIENT into first_client; i = 0; "
            "while (i < %1) do begin insert into BLIST (BLIST_ID, NAME, AMOUNT, DT, BCLIENT_ID) values "
            "(gen_id(BLIST_ID, 1), 'Запись ' || mod(:i * 7919, 1000003), mod(:i * 104729, 1000000) / 100.0, "
            "dateadd(mod(:i * 31, 3000) day to date '2018-01-01'), :first_client + mod(:i * 13, 1000)); "
            "i = i + 1; end end")
                        .arg(rows));
        q->ExecQuery();
        tr.Commit();
    }
    {
        // The indexes an administrator makes for the sorts the users ask for.
        auto tdb = bench::LoggedIn(building);
        TObj* obj = tdb->ObjList().GetObjByTable(QStringLiteral("BLIST"));
        for (const char* field : {"NAME", "AMOUNT", "DT"})
            for (bool desc : {false, true})
                AddIndex(tdb->ObjList(), obj->GetFldByField(QString::fromLatin1(field)), desc);
    }
    if (!QFile::rename(part, file))
        throw std::runtime_error("the database could not be renamed");
}

struct Data {
    FbConnectParams params;
    Data()
    {
        if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
            qputenv("FIREBIRD_LOCK", (Folder() + QStringLiteral("/lock")).toUtf8());
        QDir().mkpath(Folder() + QStringLiteral("/lock"));
        params.location = QStringLiteral("%1/list-%2.fdb").arg(Folder()).arg(Rows());
        if (!QFile::exists(params.location))
            Build(params, params.location, Rows());
    }
};

Data& D()
{
    static Data d;
    return d;
}

// The columns a benchmark's argument sorts by: 0 none, then each column
// ascending and descending.
struct Sort {
    const char* field;
    bool desc;
    const char* label;
};
const Sort kSorts[] = {
    {nullptr, false, "unsorted"},
    {"NAME", false, "by a text ascending"},
    {"NAME", true, "by a text descending"},
    {"AMOUNT", false, "by a number ascending"},
    {"AMOUNT", true, "by a number descending"},
    {"DT", false, "by a date ascending"},
    {"DT", true, "by a date descending"},
    {"BCLIENT_ID", false, "by a link ascending"},
    {"BCLIENT_ID", true, "by a link descending"},
};
constexpr int kSortCount = sizeof kSorts / sizeof kSorts[0];

// The list of the records, its layout sorted as asked, not yet open.
struct List {
    std::unique_ptr<TDB> db = bench::LoggedIn(D().params);
    TRecList list{db->ObjList()};
    TRecListModel model{list};
    explicit List(int sort)
    {
        TObj* obj = db->ObjList().GetObjByTable(QStringLiteral("BLIST"));
        list.InitByUser(obj, nullptr, db->CurrentUserId);
        const Sort& s = kSorts[sort];
        TTblIt* column = nullptr;
        for (TTblIt* c : list.Columns())
            if (s.field && c->Fld->Field() == QLatin1String(s.field))
                column = c;
        if (list.SortTblIt() != column || (column && column->Desc() != s.desc)) {
            list.SortBy(column);
            if (column && column->Desc() != s.desc)
                list.SortBy(column);
        }
    }
    // What a window shows first: the rows of one screen, every cell's text.
    qint64 FirstScreen()
    {
        list.Open();
        while (model.rowCount() < kScreenRows && model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
        qint64 chars = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                chars += model.data(model.index(r, c)).toString().size();
        return chars;
    }
    QByteArray Sql(bool count = false)
    {
        list.Open();
        QStringList names;
        const QByteArray text = TranslateParams(count ? list.CountText() : list.SelectText(), names).toUtf8();
        if (qEnvironmentVariableIsSet("KORVANTA_BENCH_SHOW_SQL"))
            std::fprintf(stderr, "%s\n", text.constData());
        list.Close();
        if (!names.isEmpty())
            throw std::runtime_error("the list's select has parameters");
        return text;
    }
};

void Fail(benchmark::State& state, const std::exception& e)
{
    std::fprintf(stderr, "%s\n", e.what());
    state.SkipWithError(e.what());
}

void FirstScreen(benchmark::State& state)
{
    try {
        List l(static_cast<int>(state.range(0)));
        for (auto _ : state) {
            benchmark::DoNotOptimize(l.FirstScreen());
            state.PauseTiming();
            l.list.Close();
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        Fail(state, e);
    }
}

// The raw API's select, read row by row into its message buffer.
class RawSelect {
public:
    RawSelect(bench::RawSession& raw, Firebird::ITransaction* tra, const QByteArray& sql) : raw_(raw)
    {
        stmt_ = raw.att->prepare(&raw.st, tra, 0, sql.constData(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        meta_ = stmt_->getOutputMetadata(&raw.st);
        buf_.resize(meta_->getMessageLength(&raw.st));
        rs_ = stmt_->openCursor(&raw.st, tra, nullptr, nullptr, meta_, 0);
    }
    ~RawSelect()
    {
        if (rs_)
            rs_->close(&raw_.st);
        meta_->release();
        stmt_->free(&raw_.st);
    }
    bool Next() { return rs_->fetchNext(&raw_.st, buf_.data()) == Firebird::IStatus::RESULT_OK; }
    // The bytes of the row's values: a text's own, each other value's size.
    size_t DataBytes()
    {
        size_t n = 0;
        for (unsigned i = 0; i < meta_->getCount(&raw_.st); ++i) {
            short null;
            std::memcpy(&null, &buf_[meta_->getNullOffset(&raw_.st, i)], sizeof null);
            if (null)
                continue;
            const unsigned char* p = &buf_[meta_->getOffset(&raw_.st, i)];
            if ((meta_->getType(&raw_.st, i) & ~1u) == SQL_VARYING) {
                unsigned short len;
                std::memcpy(&len, p, sizeof len);
                n += len;
            } else {
                n += meta_->getLength(&raw_.st, i);
            }
        }
        return n;
    }

private:
    bench::RawSession& raw_;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IMessageMetadata* meta_ = nullptr;
    Firebird::IResultSet* rs_ = nullptr;
    std::vector<unsigned char> buf_;
};

template <typename Work>
void Raw(benchmark::State& state, int sort, Work work, bool count = false)
{
    const QByteArray sql = List(sort).Sql(count);
    bench::RawSession raw(D().params);
    try {
        Firebird::ITransaction* tra = raw.Start({isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version});
        for (auto _ : state)
            work(raw, tra, sql);
        tra->commit(&raw.st);
    } catch (const Firebird::FbException& e) {
        char message[1024];
        raw.util->formatStatus(message, sizeof message, e.getStatus());
        std::fprintf(stderr, "%s\n", message);
        state.SkipWithError(message);
    }
}

void RawFirstScreen(benchmark::State& state)
{
    Raw(state, static_cast<int>(state.range(0)), [](bench::RawSession& raw, Firebird::ITransaction* tra, const QByteArray& sql) {
        RawSelect s(raw, tra, sql);
        for (int i = 0; i < kScreenRows && s.Next(); ++i) {
        }
    });
}

void GotoEnd(benchmark::State& state)
{
    try {
        List l(0);
        for (auto _ : state) {
            l.list.Open();
            l.list.FetchAll();
            state.SetItemsProcessed(l.list.RowCount());
            state.PauseTiming();
            l.list.Close();
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        Fail(state, e);
    }
}

void RawGotoEnd(benchmark::State& state)
{
    Raw(state, 0, [&state](bench::RawSession& raw, Firebird::ITransaction* tra, const QByteArray& sql) {
        RawSelect s(raw, tra, sql);
        qint64 rows = 0;
        while (s.Next())
            ++rows;
        state.SetItemsProcessed(rows);
    });
}

void Count(benchmark::State& state)
{
    try {
        List l(0);
        l.list.Open();
        for (auto _ : state)
            benchmark::DoNotOptimize(l.list.CountRecords());
    } catch (const std::exception& e) {
        Fail(state, e);
    }
}

void RawCount(benchmark::State& state)
{
    Raw(
        state, 0,
        [](bench::RawSession& raw, Firebird::ITransaction* tra, const QByteArray& sql) {
            RawSelect s(raw, tra, sql);
            s.Next();
        },
        true);
}

// The process's resident size.
double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Memory {
    double firstScreenMb = 0, bytesPerRow = 0, storeBytesPerRow = 0, rawBytesPerRow = 0;
};

// Measured first, in a process that has read nothing yet but the whole
// select through the raw API: the engine's page cache has then grown as far
// as it will, and what the list adds is its own.
Memory MeasureMemory()
{
    Memory m;
    bench::RawSession raw(D().params);
    Firebird::ITransaction* tra = raw.Start({isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version});
    {
        RawSelect s(raw, tra, List(0).Sql());
        size_t bytes = 0, rows = 0;
        for (; s.Next(); ++rows)
            bytes += s.DataBytes();
        m.rawBytesPerRow = rows ? static_cast<double>(bytes) / static_cast<double>(rows) : 0;
    }
    {
        List l(0);
        const double before = ResidentMb();
        l.FirstScreen();
        m.firstScreenMb = ResidentMb() - before;
        const double screen = ResidentMb();
        l.list.FetchAll();
        const double rows = l.list.RowCount();
        m.bytesPerRow = (ResidentMb() - screen) * 1024.0 * 1024.0 / rows;
        m.storeBytesPerRow = static_cast<double>(l.list.RowBytes()) / rows;
    }
    tra->commit(&raw.st);
    return m;
}

}  // namespace

BENCHMARK(FirstScreen)->DenseRange(0, kSortCount - 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawFirstScreen)->DenseRange(0, kSortCount - 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(GotoEnd)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawGotoEnd)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Count)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawCount)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Memory m;
    try {
        m = MeasureMemory();
    } catch (const Firebird::FbException& e) {
        char message[1024];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(message, sizeof message, e.getStatus());
        std::fprintf(stderr, "%s\n", message);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    std::vector<bench::RatioLine> lines;
    for (int i = 0; i < kSortCount; ++i) {
        const std::string arg = "/" + std::to_string(i);
        // A sort with an index reads the first rows at once; without one the
        // engine sorts every record first, and the list can only match it.
        // (A link's column sorts by its key: its foreign key's index is ascending.)
        const bool indexed =
            kSorts[i].field == nullptr || std::string(kSorts[i].field) != "BCLIENT_ID" || !kSorts[i].desc;
        bench::RatioLine line{std::string("First screen, ") + kSorts[i].label + ", ms over raw",
                              "FirstScreen" + arg, "RawFirstScreen" + arg, false, 1.1};
        line.slackSeconds = indexed ? 0.050 : 0;
        if (!indexed)
            line.label = std::string("First screen, ") + kSorts[i].label + " (no index), time / raw (goal <= 1.1)";
        lines.push_back(line);
    }
    lines.push_back({"Ctrl+End to the last of the records, rate of the raw fetch (goal >= 0.8)", "GotoEnd",
                     "RawGotoEnd", true, 0.8});
    lines.push_back({"The count, time / raw count(*) (goal <= 1.1)", "Count", "RawCount", false, 1.1});
    int failed = bench::RunWithRatios(argc, argv, lines, 3);

    const double screenGoalMb = 32;
    const bool screenOk = m.firstScreenMb <= screenGoalMb;
    std::printf("%-64s %.1f MB%s\n", "Memory taken by the first screen (goal <= 32 MB, any size)", m.firstScreenMb,
                screenOk ? "  (goal met)" : "  (GOAL MISSED)");
    const double ratio = m.rawBytesPerRow > 0 ? m.bytesPerRow / m.rawBytesPerRow : 0;
    const bool rowOk = ratio <= 2.0;
    std::printf("%-64s %.0f B (the rows' store %.0f B, their data %.0f B): %.2f of the data%s\n",
                "Memory a row read takes (goal <= 2 x its data)", m.bytesPerRow, m.storeBytesPerRow,
                m.rawBytesPerRow, ratio, rowOk ? "  (goal met)" : "  (GOAL MISSED)");
    if (!screenOk || !rowOk) {
        std::printf("%d goal(s) missed.\n", (screenOk ? 0 : 1) + (rowOk ? 0 : 1));
        failed = 1;
    }
    return failed;
}
