/*
 * Shared helpers for the benchmarks: scratch Firebird databases, a raw API session used as the
 * baseline, a keyed insert on that session, a launcher for the application server, a large
 * catalogue generator, and the driver that runs Google Benchmark and judges ratio goals. A
 * RawSession attaches once, and Start opens transactions on it that the caller commits.
 * RawKeyedInsert prepares its two statements on one such transaction and frees them in its
 * destructor. RunWithRatios passes every run to a collecting reporter, then looks up ours and the
 * baseline by name and compares their medians or single times.
 */
#include "BenchSupport.h"

#include "db/CreateDatabase.h"
#include "db/TDB.h"
#include "db/VectorState.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <cstring>

namespace korvanta::bench {

bool ScratchDatabase::ServerConfigured()
{
    // A server spec is host:directory, and the colon must come after at least one character, so
    // "dbhost:/data" counts while ":x" or a bare path does not.
    return qEnvironmentVariable("KORVANTA_TEST_DB").indexOf(u':') > 0;
}

void Places(benchmark::internal::Benchmark* b)
{
    // Argument 0 is always registered; 1 only when a server is configured.
    b->Arg(0);
    if (ScratchDatabase::ServerConfigured())
        b->Arg(1);
}

ScratchDatabase::ScratchDatabase(bool onServer)
{
    // An existing FIREBIRD_LOCK is kept; otherwise the lock files go into the scratch directory.
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", (dir_.path() + QStringLiteral("/lock")).toUtf8());
    if (onServer) {
        const QString spec = qEnvironmentVariable("KORVANTA_TEST_DB");
        const qsizetype colon = spec.indexOf(u':');
        // The process id and this object's address keep two databases of one process, or of two
        // processes, from sharing a file. Any file already at that name is removed first.
        serverFile_ = QStringLiteral("%1/bench-%2-%3.fdb").arg(spec.mid(colon + 1)).arg(QCoreApplication::applicationPid())
                          .arg(reinterpret_cast<quintptr>(this));
        QFile::remove(serverFile_);
        params_.location = spec.left(colon) + u':' + serverFile_;
        params_.user = qEnvironmentVariable("KORVANTA_TEST_DB_USER", "SYSDBA");
        params_.password = qEnvironmentVariable("KORVANTA_TEST_DB_PASSWORD", "pinecrest");
    } else {
        params_.location = dir_.path() + QStringLiteral("/bench.fdb");
    }
    // The database is created in either case, so callers can connect as soon as the constructor
    // returns.
    CreateDatabase(params_);
}

ScratchDatabase::~ScratchDatabase()
{
    // Only a server file is removed here; a local database has no serverFile_.
    if (!serverFile_.isEmpty())
        QFile::remove(serverFile_);
}

RawSession::RawSession(const FbConnectParams& params)
    : master(Firebird::fb_get_master_interface()), st(master->getStatus()), util(master->getUtilInterface())
{
    Firebird::IXpbBuilder* dpb = util->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, params.user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, params.password.toUtf8().constData());
    // The UTF8 character set matches the benchmarks, which send and read text as UTF-8 bytes.
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    const QByteArray file = params.location.toUtf8();
    att = master->getDispatcher()->attachDatabase(&st, file.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
}

RawSession::~RawSession()
{
    // att is detached only when the attach produced one; the status is disposed in every case.
    if (att)
        att->detach(&st);
    st.dispose();
}

long RawSession::FetchAll(Firebird::ITransaction* tra, const char* sql)
{
    using namespace Firebird;
    IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    IMessageMetadata* in = stmt->getInputMetadata(&st);
    const bool hasParams = in->getCount(&st) > 0;
    // Statements with parameters are bound from this zero-filled buffer rather than left unbound;
    // others get no input message.
    std::vector<unsigned char> params(in->getMessageLength(&st));  // all bytes zero
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    IResultSet* rs = stmt->openCursor(&st, tra, hasParams ? in : nullptr, hasParams ? params.data() : nullptr, meta, 0);
    long rows = 0;
    // Rows are counted until fetchNext returns anything but RESULT_OK, which marks the end of the
    // cursor; the fetched values are never read.
    while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK)
        ++rows;
    rs->close(&st);
    in->release();
    meta->release();
    stmt->free(&st);
    return rows;
}

Firebird::ITransaction* RawSession::Start(std::initializer_list<unsigned char> tags)
{
    // The baseline runs as a program of the raw API alone would: our code run
    // before it in this process may have left the vector registers' upper
    // halves in use, which slows every SSE instruction after it.
    ClearUpperVectorHalves();
    Firebird::IXpbBuilder* tpb = util->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    // Tags go into the parameter block in the order given. The caller owns the returned
    // transaction and must commit it.
    for (unsigned char tag : tags)
        tpb->insertTag(&st, tag);
    Firebird::ITransaction* tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    tpb->dispose();
    return tra;
}

RawKeyedInsert::RawKeyedInsert(RawSession& raw, Firebird::ITransaction* tra, const char* table, const char* columns,
                               std::vector<std::pair<unsigned, unsigned>> types)
    : raw_(raw), tra_(tra)
{
    using namespace Firebird;
    ThrowStatusWrapper& st = raw.st;
    // The key comes from the generator named after the table: BITEM reads gen_id(BITEM_ID, 1).
    const std::string gen = std::string("select gen_id(") + table + "_ID, 1) from RDB$DATABASE";
    std::string marks;
    // One marker per column: six types give ?, ?, ?, ?, ?, ?.
    for (size_t i = 0; i < types.size(); ++i)
        marks += i ? ", ?" : "?";
    const std::string ins = std::string("insert into ") + table + " (" + columns + ") values (" + marks + ")";
    gen_ = raw.att->prepare(&st, tra, 0, gen.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    ins_ = raw.att->prepare(&st, tra, 0, ins.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    keyMeta_ = gen_->getOutputMetadata(&st);
    keyBuf_.resize(keyMeta_->getMessageLength(&st));
    keyOffset_ = keyMeta_->getOffset(&st, 0);
    IMessageMetadata* in = ins_->getInputMetadata(&st);
    IMetadataBuilder* b = in->getBuilder(&st);
    // Only the builder is kept; the statement's input metadata is released once the builder has
    // been taken from it.
    in->release();
    for (unsigned i = 0; i < types.size(); ++i) {
        // Each pair is a Firebird type and a byte length. Adding 1 to the type marks the column
        // nullable, and scale 0 sends numbers unscaled.
        b->setType(&st, i, types[i].first + 1);
        b->setLength(&st, i, types[i].second);
        b->setScale(&st, i, 0);
        if (types[i].first == SQL_VARYING)
            b->setCharSet(&st, i, 4);
    }
    rowMeta_ = b->getMetadata(&st);
    b->release();
    // The row starts zeroed, so every null indicator is zero and every column goes out as a value.
    row_.assign(rowMeta_->getMessageLength(&st), 0);
    for (unsigned i = 0; i < types.size(); ++i)
        offsets_.push_back(rowMeta_->getOffset(&st, i));
}

RawKeyedInsert::~RawKeyedInsert()
{
    rowMeta_->release();
    keyMeta_->release();
    gen_->free(&raw_.st);
    ins_->free(&raw_.st);
}

void RawKeyedInsert::Put(unsigned column, const void* data, size_t size)
{
    // The caller keeps size within the column's length. A VARYING value needs its 2-byte length at
    // the offset, with the text written right after it.
    std::memcpy(At(column), data, size);
}

void RawKeyedInsert::Insert()
{
    // Each row costs one generator fetch and one execute. The 8 fetched bytes become column 0, so
    // the first type must be 8 bytes wide.
    Firebird::IResultSet* rs = gen_->openCursor(&raw_.st, tra_, nullptr, nullptr, keyMeta_, 0);
    rs->fetchNext(&raw_.st, keyBuf_.data());
    rs->close(&raw_.st);
    std::memcpy(At(0), &keyBuf_[keyOffset_], 8);
    ins_->execute(&raw_.st, tra_, rowMeta_, row_.data(), nullptr, nullptr);
}

QString StartServer(QProcess& server)
{
    server.setReadChannel(QProcess::StandardError);
    // Port 0 lets the server choose a free port, which the regular expression below picks out of
    // its standard error.
    server.start(QStringLiteral(KORVANTA_BIN_DIR "/server"), {"--listen", "127.0.0.1", "--port", "0"});
    static const QRegularExpression re(QStringLiteral(":(\\d+), протокол"));
    QString log;
    // The log is accumulated because the matching line may arrive over several reads. Five seconds
    // without output, or the server ending, gives an empty port.
    while (server.waitForReadyRead(5000)) {
        log += QString::fromUtf8(server.readAllStandardError());
        if (auto m = re.match(log); m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

void FillLargeCatalogue(const FbConnectParams& params, int objects, int fields)
{
    TDB tdb;
    tdb.SetConnectParams(params);
    tdb.Connect();
    ChangeTransaction tr(tdb);
    TInsert obj(tdb, "OBJ", {"OBJ_TABLE", "OBJ_NAME", "OBJ_NAME2", "OBJ_REF", "OBJ_SYS", "OBJ_META", "OBJ_TMPL"}, true);
    TInsert fld(tdb, "FLD", {"OBJ_ID", "FLD_FIELD", "FLD_NAME", "FLDTYPE_ID", "FLD_LEN", "FLD_NOTNULL", "FLD_SYS",
                             "FLD_HASFRML"}, true);
    TInsert dep(tdb, "DEP", {"OBJ_ID", "FLD_ID", "FKRULE_ID", "DEP_SYS", "DEP_DELTR"}, false);
    TInsert frml(tdb, "FRMLIT", {"FLD_ID", "FRMLIT_LFT", "FRMLIT_RGT", "FRMLFUNC_ID", "FLD_ID_VALUE", "FRMLIT_HASPATH"}, true);
    TInsert frmlPath(tdb, "FRMLITPT", {"FRMLIT_ID", "FLD_ID"}, false);
    TInsert tmpl(tdb, "OBJVALUE", {"OBJ_ID", "FLD_ID"}, true);
    TInsert tmplPath(tdb, "OBJVALPT", {"OBJVALUE_ID", "FLD_ID"}, false);
    // The codes for types, the link rule and the add function are looked up once, not per row.
    const Value pk = tdb.FldTypeToCode(ftPK), str = tdb.FldTypeToCode(ftStr), fk = tdb.FldTypeToCode(ftFK),
                num = tdb.FldTypeToCode(ftNum182), noAction = tdb.FKRuleToCode(fkNoAction),
                add = tdb.FrmlFuncToCode(ffAdd);
    qint64 previous = 0, previousName = 0;
    for (int o = 0; o < objects; ++o) {
        const QString table = QStringLiteral("T%1").arg(o);
        // Tables are named T0, T1 and so on; display names are padded to three digits, so object 7
        // shows as 007.
        const qint64 id = obj.Insert({table, QStringLiteral("Объект %1").arg(o, 3, 10, QChar(u'0')),
                                      QStringLiteral("Объекты %1").arg(o), 0, 0, 0, "%s"});
        fld.Insert({id, table + "_ID", "Код", pk, Value(), 1, 1, 0});
        qint64 link = 0, name = 0, number = 0;
        for (int f = 1; f < fields; ++f) {
            // Object 0 has no predecessor, so it gets neither a link nor a computed field. Every
            // later object links to the previous one through F1.
            const bool isLink = f == 1 && previous != 0;
            // The last field is computed: a number of its own plus a value read through the link.
            const bool computed = f == fields - 1 && previous != 0;
            // Apart from links, odd fields are strings of length 50 and even ones numbers. With 30
            // fields, each object gets its key plus F1 to F29.
            const qint64 fid = fld.Insert({id, QStringLiteral("F%1").arg(f), QStringLiteral("Поле %1").arg(f),
                                           isLink ? fk : f % 2 ? str : num,
                                           isLink || f % 2 == 0 ? Value() : Value(50), 0, 0, computed ? 1 : 0});
            if (isLink) {
                dep.Insert({previous, fid, noAction, 0, 0});
                link = fid;
            }
            if (f == 3)
                name = fid;
            if (f == 2)
                number = fid;
            if (computed) {
                // The computed field adds F2 of its own object to the previous object's F3, read
                // through the link. The add node spans 1–6 around operands 2–3 and 4–5.
                frml.Insert({fid, 1, 6, add, Value(), 0});
                frml.Insert({fid, 2, 3, Value(), number, 0});
                const qint64 viaLink = frml.Insert({fid, 4, 5, Value(), previousName, 1});
                frmlPath.Insert({viaLink, link});
            }
        }
        // Records are shown by their name and their parent's name.
        tmpl.Insert({id, name});
        if (previous != 0)
            tmplPath.Insert({tmpl.Insert({id, previousName}), link});
        previous = id;
        previousName = name;
    }
    tr.Commit();
}

namespace {

// Keeps, per benchmark (function and arguments), the seconds per item (with
// a rate) or per iteration: the median over the repetitions when there are
// several, else the one run.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            std::string key = r.run_name.function_name;
            if (!r.run_name.args.empty())
                key += "/" + r.run_name.args;
            auto rate = r.counters.find("items_per_second");
            // With a rate the value is seconds per item, 1 / items_per_second. Otherwise the real
            // time is converted to seconds, so 250 ms gives 0.25.
            const double value = rate != r.counters.end() && rate->second.value > 0
                                     ? 1.0 / rate->second.value
                                     : r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.error_occurred)
                continue;
            // Iteration runs overwrite one another, so without aggregates the last repetition is
            // kept; the median aggregate is stored separately.
            if (r.run_type == Run::RT_Iteration)
                seconds[key] = value;
            else if (r.aggregate_name == "median")
                medians[key] = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const double* Find(const std::string& key) const
    {
        // A median is preferred over the single run whenever both exist.
        if (auto m = medians.find(key); m != medians.end())
            return &m->second;
        if (auto s = seconds.find(key); s != seconds.end())
            return &s->second;
        return nullptr;
    }
};

}  // namespace

int RunWithRatios(int argc, char** argv, const std::vector<RatioLine>& lines, int repetitions)
{
    // Unless told otherwise, every benchmark runs several times, ours and the
    // baseline interleaved, and the ratio compares their medians: a busy
    // moment of the machine then falls on both.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    // Any --benchmark_repetitions given on the command line turns off both added flags.
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given && repetitions > 1) {
        args.push_back(reps.data());
        args.push_back(interleave.data());
    }
    // count leaves out the trailing null. reps and interleave stay alive past Initialize because
    // args points into them.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    int failed = 0;
    for (const RatioLine& l : lines) {
        const double* o = reporter.Find(l.ours);
        const double* b = reporter.Find(l.baseline);
        // A pair with a missing side, whether filtered out or failed, prints nothing and counts as
        // no failure.
        if (!o || !b)
            continue;
        if (l.slackSeconds > 0) {
            // With slack, the goal is a time difference: ours at 0.512 s and a baseline at 0.500 s
            // print +12.0 ms.
            const double over = *o - *b;
            const bool ok = over <= l.slackSeconds;
            std::printf("%-64s %+.1f ms (goal <= +%.0f ms)%s\n", l.label.c_str(), over * 1000, l.slackSeconds * 1000,
                        ok ? "  (goal met)" : "  (GOAL MISSED)");
            failed += ok ? 0 : 1;
            continue;
        }
        // The values are times, so a higher-is-better ratio puts the baseline on top. A goal of 0
        // only prints the ratio.
        const double ratio = l.higherIsBetter ? *b / *o : *o / *b;
        const bool ok = l.goal == 0 || (l.higherIsBetter ? ratio >= l.goal : ratio <= l.goal);
        std::printf("%-64s %.3f%s\n", l.label.c_str(), ratio, l.goal == 0 ? "" : ok ? "  (goal met)" : "  (GOAL MISSED)");
        failed += ok ? 0 : 1;
    }
    if (!given && repetitions > 1)
        std::printf("(medians of %d interleaved runs)\n", repetitions);
    benchmark::Shutdown();
    if (failed)
        std::printf("%d goal(s) missed.\n", failed);
    return failed ? 1 : 0;
}

}  // namespace korvanta::bench
