/*
 * Wraps Firebird's object-oriented client interface: attachments, transactions and prepared
 * statements with named parameters, converting between engine messages and the program's Value.
 * Every call takes a Status whose Check turns the status vector into FbError, and attach failures
 * a user meets are rewritten in the user's words. A statement is prepared on its first execution
 * and needs an open attachment and a started transaction. The input layout is rebuilt only when
 * the values' types or sizes change, and rows are decoded straight from the fetched message
 * buffer. A process can also get a lock folder of its own through FIREBIRD_LOCK.
 */
#include "FbClient.h"

#include "SqlLog.h"
#include "VectorState.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QDir>
#include <QLocale>
#include <QMutex>
#include <unordered_map>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Firebird;

namespace korvanta {

namespace {

// The error number whose text the C library gives in its own words ("C"
// locale, as a server started by the system writes it), for the numbers a
// user's message depends on; 0 when the text is none of them.
int SystemErrorNumber(const char* text)
{
    // Made once. If the C locale cannot be made, nothing matches and the result is 0.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    for (int number : {EACCES, EEXIST, ENOENT}) {
        if (c && std::strcmp(strerror_l(number, c), text) == 0)
            return number;
    }
    return 0;
}

IMaster* Master()
{
    // Fetched on the first call only; a function-local static is initialised once even when
    // threads race for it.
    static IMaster* master = fb_get_master_interface();
    return master;
}

IProvider* Provider()
{
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

IUtil* Util()
{
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

// A status vector for one call; converts errors into FbError.
class Status {
public:
    // Takes a fresh status from the master and disposes of it with the object; the wrapper is what
    // the calls fill.
    Status() : status_(Master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    // Lets a Status be passed as &st wherever the interface expects a CheckStatusWrapper*.
    CheckStatusWrapper* operator&() { return &wrapper_; }
    // Made ready for the next call (a status kept for many calls).
    Status& Reset()
    {
        wrapper_.init();
        return *this;
    }
    bool Failed() const { return wrapper_.getState() & IStatus::STATE_ERRORS; }
    // The engine's own text is formatted first, then the vector is walked. An isc_arg_gds code
    // opens a new item, and the strings and numbers after it become that item's args; arguments
    // that come before any code are dropped. For example, the unique-key code followed by the
    // strings "UQ_X" and "OBJ" gives one item with args [UQ_X, OBJ], which constraintName and
    // tableName read.
    void Check()
    {
        if (!(wrapper_.getState() & IStatus::STATE_ERRORS))
            return;
        char buf[2048];
        Util()->formatStatus(buf, sizeof buf, &wrapper_);
        // The status vector: each code, then the arguments it carries.
        std::vector<FbError::Item> items;
        int osError = 0;
        const intptr_t* v = wrapper_.getErrors();
        auto add = [&](QString arg) {
            if (!items.empty())
                items.back().args << std::move(arg);
        };
        while (v && *v != isc_arg_end) {
            const intptr_t tag = *v++;
            switch (tag) {
            case isc_arg_gds: items.push_back({static_cast<long>(*v++), {}}); break;
            case isc_arg_string:
            case isc_arg_sql_state: add(QString::fromUtf8(reinterpret_cast<const char*>(*v++))); break;
            case isc_arg_cstring: {
                // A counted string carries its length first, then the pointer.
                const auto length = static_cast<qsizetype>(*v++);
                add(QString::fromUtf8(reinterpret_cast<const char*>(*v++), length));
                break;
            }
            case isc_arg_number: add(QString::number(static_cast<long>(*v++))); break;
            // The system error number is kept for RaiseAttachFailure, which compares it with
            // EACCES, EEXIST and ENOENT.
            case isc_arg_unix: osError = static_cast<int>(*v++); break;
            case isc_arg_interpreted: {
                // A Firebird server sends a file failure's system error as its
                // text only, the number stays on the server.
                const char* text = reinterpret_cast<const char*>(*v++);
                add(QString::fromUtf8(text));
                if (!osError)
                    osError = SystemErrorNumber(text);
                break;
            }
            default: ++v; break;  // a warning or another system's number: not read
            }
        }
        // Cleared before the throw, so a status kept for many calls starts the next call clean.
        wrapper_.init();
        QString text = QString::fromUtf8(buf).trimmed();
        // A write conflict gets the fixed message below but keeps the items and the system error,
        // so has() and IsConflict still see the engine's codes.
        FbError error(text, std::move(items), osError);
        // Another user's write to the same row: the engine's words mean nothing to a user.
        if (error.has(isc_update_conflict) || (error.has(isc_lock_conflict) && error.has(isc_deadlock)))
            throw FbError(QStringLiteral("Запись изменил другой пользователь, пока вы с ней работали. Изменения не сохранены: "
                                         "обновите данные и повторите действие."),
                          error.items(), osError);
        throw error;
    }

private:
    IStatus* status_;
    CheckStatusWrapper wrapper_;
};

// User, password and connection character set are always sent. Creating also sets the database
// character set to UTF8, SQL dialect 3 and 16384-byte pages. Errors from the builder's calls
// collect in st and are checked once, after the buffer has been copied and the builder disposed.
QByteArray BuildDpb(const FbConnectParams& p, bool create)
{
    Status st;
    IXpbBuilder* dpb = Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    st.Check();
    dpb->insertString(&st, isc_dpb_user_name, p.user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, p.password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, p.charset.toUtf8().constData());
    if (create) {
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st, isc_dpb_page_size, 16384);
    }
    // Copied out before dispose, because the buffer belongs to the builder.
    QByteArray out(reinterpret_cast<const char*>(dpb->getBuffer(&st)),
                   static_cast<int>(dpb->getBufferLength(&st)));
    dpb->dispose();
    st.Check();
    return out;
}

constexpr int kIscSerialOffset = 15018;    // ISC day 0 is serial day -15018

// ISC time counts tenths of milliseconds, hence ms times 10. For example, serial 1.5 gives date
// 15019 and time 432000000. Serial -1.25 gives day -1 plus a quarter day, i.e. 06:00. A fraction
// that rounds up to a whole day moves into the next day.
ISC_TIMESTAMP ToIscTimestamp(double serial)
{
    // Before the epoch the fraction still counts forward from midnight.
    double days = std::trunc(serial);
    qint64 ms = std::llround(std::fabs(serial - days) * 86400000.0);
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(static_cast<qint64>(days) + kIscSerialOffset);
    ts.timestamp_time = static_cast<ISC_TIME>(ms * 10);
    return ts;
}

double FromIscDate(ISC_DATE d)
{
    return static_cast<double>(static_cast<qint64>(d) - kIscSerialOffset);
}

double FromIscTimestamp(const ISC_TIMESTAMP& ts)
{
    // The time is passed in milliseconds, the tenths of a millisecond dropped by the integer
    // division.
    return SerialFromDayAndTime(FromIscDate(ts.timestamp_date), ts.timestamp_time / 10);
}

}  // namespace

bool FbError::has(long code) const
{
    return std::any_of(items_.begin(), items_.end(), [code](const Item& i) { return i.code == code; });
}

// The args of the first item with this code; empty when no item has it.
QStringList FbError::args(long code) const
{
    for (const Item& i : items_)
        if (i.code == code)
            return i.args;
    return {};
}

// A duplicate (isc_no_dup) counts as a unique violation too, and unique is tested before foreign
// key.
FbError::Violation FbError::violation() const
{
    if (has(isc_unique_key_violation) || has(isc_no_dup))
        return Violation::Unique;
    if (has(isc_foreign_key))
        return Violation::ForeignKey;
    return Violation::None;
}

// The violated constraint and its table come as the code's two arguments.
QString FbError::constraintName() const
{
    // With no violation, the foreign-key code is looked up, is absent, and the result is empty.
    const long code = violation() == Violation::Unique ? isc_unique_key_violation : isc_foreign_key;
    return args(code).value(0);
}

QString FbError::tableName() const
{
    const long code = violation() == Violation::Unique ? isc_unique_key_violation : isc_foreign_key;
    return args(code).value(1);
}

QString FbError::keyValue() const
{
    return args(isc_idx_key_value).value(0);
}

bool FbError::IsReferencedRow() const
{
    return has(isc_foreign_key_references_present);
}

bool FbError::IsObjectInUse() const
{
    return has(isc_obj_in_use);
}

// Wider than the case Check rewrites: any lock conflict, deadlock or lock timeout counts here,
// even without a deadlock.
bool FbError::IsConflict() const
{
    return has(isc_update_conflict) || has(isc_lock_conflict) || has(isc_deadlock) || has(isc_lock_timeout);
}

// ---------------------------------------------------------------- attachment

FbAttachment::~FbAttachment()
{
    // Errors are never thrown from the destructor. A failed detach only releases the interface.
    if (att_) {
        Status st;
        att_.load()->detach(&st);  // releases the interface when it succeeds
        if (st.Failed())
            att_.load()->release();
    }
}

namespace {

// The failures of opening or creating a database that a user meets, in the
// user's words; anything else keeps the engine's text.
[[noreturn]] void RaiseAttachFailure(const FbError& e, const FbConnectParams& p, bool creating)
{
    if (e.has(isc_already_opened))
        RaiseMsgFmt(QStringLiteral("База данных \"%s\" открыта другой программой. Встроенный сервер позволяет работать "
                                   "с файлом базы только одной программе; чтобы работать нескольким пользователям, "
                                   "нужен сервер Firebird (scripts/server)."),
                    {p.location});
    if (e.has(isc_login))
        RaiseMsgFmt(QStringLiteral("Сервер Firebird не принял пользователя \"%s\" с этим паролем для базы \"%s\". "
                                   "Проверьте параметры User и Password в client.ini (в korvanta-admin: --db-user и "
                                   "--db-password)."),
                    {p.user, p.location});
    if (e.has(isc_network_error)) {
        // "host:path" or "host/port:path"; the host is what the user has to check.
        const QString server = p.location.left(p.location.indexOf(u':'));
        RaiseMsgFmt(QStringLiteral("Сервер Firebird \"%s\" недоступен. Проверьте, что он запущен, что адрес базы (Database в "
                                   "client.ini) верен и что сеть пропускает порт сервера (обычно 3050)."),
                    {server});
    }
    // The number may come from the vector itself or from the message text, through
    // SystemErrorNumber.
    if ((e.has(isc_io_open_err) || e.has(isc_io_create_err)) && e.osError() == EACCES)
        RaiseMsgFmt(QStringLiteral("Нет прав на файл базы данных \"%s\" или на его папку. Тот, кто открывает файл "
                                   "(сервер Firebird — пользователь firebird — или встроенный сервер этой программы), "
                                   "должен иметь право читать и писать его."),
                    {p.location});
    if (creating && e.has(isc_io_create_err) && e.osError() == EEXIST)
        RaiseMsgFmt(QStringLiteral("База данных \"%s\" уже существует."), {p.location});
    if (!creating && e.has(isc_io_open_err) && e.osError() == ENOENT)
        RaiseMsgFmt(QStringLiteral("База данных \"%s\" не найдена."), {p.location});
    // Failures not matched above keep the engine's text and codes.
    throw e;
}

}  // namespace

void FbAttachment::Open(const FbConnectParams& params)
{
    // Any current attachment is closed first, so after a failed Open the object is closed.
    Close();
    QByteArray dpb = BuildDpb(params, false);
    Status st;
    IAttachment* att = Provider()->attachDatabase(&st, params.location.toUtf8().constData(),
                                                  static_cast<unsigned>(dpb.size()),
                                                  reinterpret_cast<const unsigned char*>(dpb.constData()));
    try {
        st.Check();
    } catch (const FbError& e) {
        RaiseAttachFailure(e, params, false);
    }
    // Set only after a successful attach.
    att_ = att;
}

void FbAttachment::Create(const FbConnectParams& params)
{
    Close();
    QByteArray dpb = BuildDpb(params, true);
    Status st;
    IAttachment* att = Provider()->createDatabase(&st, params.location.toUtf8().constData(),
                                                  static_cast<unsigned>(dpb.size()),
                                                  reinterpret_cast<const unsigned char*>(dpb.constData()));
    try {
        st.Check();
    } catch (const FbError& e) {
        RaiseAttachFailure(e, params, true);
    }
    att_ = att;
}

// Asks the engine to raise a cancel in the attachment's running request. The status of this call
// is never checked, so its own failure is ignored. The cancelled request fails with isc_cancelled,
// which IsCancelled detects.
void FbAttachment::Cancel()
{
    if (IAttachment* att = att_) {
        Status st;
        att->cancelOperation(&st, fb_cancel_raise);
    }
}

// Disables cancellation and then enables it again on the attachment; neither call's status is
// checked.
void FbAttachment::ForgetCancel()
{
    if (IAttachment* att = att_) {
        Status st;
        att->cancelOperation(&st, fb_cancel_disable);
        att->cancelOperation(&st, fb_cancel_enable);
    }
}

bool IsCancelled(const FbError& e)
{
    return e.has(isc_cancelled);
}

void FbAttachment::Close()
{
    // Closing a closed attachment does nothing.
    if (!att_)
        return;
    IAttachment* att = att_;
    // Cleared before detaching, so the object counts as closed even when the detach fails and
    // Check throws.
    att_ = nullptr;
    Status st;
    att->detach(&st);  // releases the interface when it succeeds
    if (st.Failed())
        att->release();
    st.Check();
}

// dropDatabase deletes the database and ends the attachment. On failure the interface is only
// released, att_ is already cleared, and the error is thrown.
void FbAttachment::Drop()
{
    if (!att_)
        return;
    IAttachment* att = att_;
    att_ = nullptr;
    Status st;
    att->dropDatabase(&st);
    if (st.Failed())
        att->release();
    st.Check();
}

// Each reply item is the tag, a two-byte little-endian length, a one-byte name length and the
// name. For example, the bytes tag, 3, 0, 2, 'U', '1' give "U1", and the next item starts six
// bytes on. The loop stops at the first other tag, usually isc_info_end.
QStringList FbAttachment::AttachedUserNames()
{
    QStringList names;
    if (!att_)
        return names;
    const unsigned char items[] = {isc_info_user_names, isc_info_end};
    std::vector<unsigned char> buf(32768);
    Status st;
    att_.load()->getInfo(&st, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
    st.Check();
    size_t i = 0;
    while (i < buf.size() && buf[i] == isc_info_user_names) {
        unsigned len = buf[i + 1] | (buf[i + 2] << 8);
        unsigned nameLen = buf[i + 3];
        names << QString::fromUtf8(reinterpret_cast<const char*>(&buf[i + 4]), nameLen);
        i += 3 + len;
    }
    return names;
}

// --------------------------------------------------------------- transaction

FbTransaction::~FbTransaction()
{
    // An unfinished transaction is rolled back when it is destroyed; this is how a failed Builder
    // stage is undone. Failures are only released, never thrown.
    if (tra_) {
        Status st;
        tra_->rollback(&st);
        if (st.Failed())
            tra_->release();
        tra_ = nullptr;
    }
}

// Read starts a read-only read-committed transaction. Change starts a read-committed one that
// fails at once on a lock conflict. Any other kind waits up to one second for a lock. All three
// read the latest committed version of a record.
void FbTransaction::Start()
{
    // Starting twice is refused, not nested.
    if (tra_)
        RaiseMsg(QStringLiteral("Transaction is already active"));
    if (!att_.isOpen())
        RaiseMsg(QStringLiteral("Database not assigned"));
    Status st;
    IXpbBuilder* tpb = Util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    st.Check();
    if (kind_ == TransactionKind::Read) {
        tpb->insertTag(&st, isc_tpb_read);
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, isc_tpb_rec_version);
    } else if (kind_ == TransactionKind::Change) {
        tpb->insertTag(&st, isc_tpb_nowait);
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, isc_tpb_rec_version);
    } else {
        tpb->insertTag(&st, isc_tpb_wait);
        tpb->insertInt(&st, isc_tpb_lock_timeout, 1);
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, isc_tpb_rec_version);
    }
    ITransaction* tra = att_.handle()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    tpb->dispose();
    st.Check();
    tra_ = tra;
}

void FbTransaction::Commit()
{
    if (!tra_)
        RaiseMsg(QStringLiteral("Transaction is not active"));
    Status st;
    tra_->commit(&st);
    st.Check();  // a failed commit leaves the transaction for the caller to roll back
    tra_ = nullptr;
}

void FbTransaction::Rollback()
{
    if (!tra_)
        RaiseMsg(QStringLiteral("Transaction is not active"));
    Status st;
    ITransaction* tra = tra_;
    tra->rollback(&st);
    if (st.Failed())
        tra->release();
    // Cleared before Check, so even a failed rollback leaves the object without a transaction.
    tra_ = nullptr;
    st.Check();
}

// Releases the handle without committing or rolling back, and leaves the object free for a new
// Start.
void FbTransaction::Abandon()
{
    if (tra_) {
        tra_->release();
        tra_ = nullptr;
    }
}

// ------------------------------------------------------------ parameter text

QString TranslateParams(const QString& sql, QStringList& positional)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote or comment is copied to the end of the text.
            out += QStringView(sql).mid(i, qMin(j, n - 1) - i + 1);
            i = j;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0)
                j = n - 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n - 1 : j + 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
            continue;
        }
        // Names may also be numbers (":0", ":1"): filter conditions are numbered.
        if (c == u':' && i + 1 < n && (sql[i + 1].isLetterOrNumber() || sql[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            positional << sql.mid(i + 1, j - i - 1);
            out += u'?';
            // j - 1, because the loop's ++i then moves to the first character after the name.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// ----------------------------------------------------------------- statement

namespace {

// Column names are few and live as long as the program: each is kept once
// in a pool and handed out as raw data, so the catalogue's rows, which copy
// a name per value, never touch a reference count.
QString ColumnName(const char* utf8)
{
    static QMutex mutex;
    static std::unordered_map<std::string, QString> pool;
    QMutexLocker lock(&mutex);
    auto it = pool.find(utf8);
    if (it == pool.end()) {
        auto* owner = new QString(QString::fromUtf8(utf8));  // never freed: the pool lives for the program
        it = pool.emplace(utf8, QString::fromRawData(owner->constData(), owner->size())).first;
    }
    return it->second;
}

}  // namespace

// Looks up by a view of the bytes, so a hit allocates nothing. A miss stores a copy of the key and
// the decoded text, which callers then share.
QString StringPool::Get(const char* utf8, qsizetype length)
{
    const std::string_view key(utf8, static_cast<size_t>(length));
    if (auto it = map_.find(key); it != map_.end())
        return it->second;
    return map_.emplace(std::string(key), QString::fromUtf8(utf8, length)).first->second;
}

// Everything that exists only once a statement is prepared. Resetting impl_ frees the cursor, the
// metadata and the statement in that order.
struct FbStatement::Impl {
    IStatement* stmt = nullptr;
    IMessageMetadata* inMeta = nullptr;   // as prepared
    IMessageMetadata* outMeta = nullptr;  // as prepared
    IMessageMetadata* bindMeta = nullptr; // input as we send it
    IResultSet* cursor = nullptr;
    unsigned type = 0;
    std::vector<unsigned char> inBuf;
    std::vector<unsigned char> outBuf;
    struct Slot {
        unsigned type, length, charset;
        int scale;
        bool operator==(const Slot&) const = default;
    };
    // Slot layout of the last input message built; bindMeta is rebuilt only when an execution's
    // slots differ from it.
    std::vector<Slot> signature;
    std::vector<Slot> params;              // the parameters as prepared
    std::vector<std::pair<unsigned, unsigned>> bindOffsets;  // (data, null) of the message we send
    QStringList names;  // output column names (aliases)
    struct Column {
        // Offsets into outBuf, where each fetched row lands.
        unsigned offset, nullOffset, type, length;
        int scale;
    };
    std::vector<Column> columns;  // read once, so a row is decoded without calls into the client
    std::vector<Slot> sig;          // the message of one execution, reused
    std::vector<QByteArray> texts;  // the UTF-8 of its text parameters
    // One status for the statement's own calls: a new one per row would cost
    // an allocation and its release on every fetch and every execute.
    Status status;

    // close releases the cursor when it succeeds; on failure the cursor is only released.
    void ReleaseCursor()
    {
        if (cursor) {
            Status& st = status.Reset();
            cursor->close(&st);
            if (st.Failed())
                cursor->release();
            cursor = nullptr;
        }
    }
    ~Impl()
    {
        ReleaseCursor();
        if (bindMeta)
            bindMeta->release();
        if (inMeta)
            inMeta->release();
        if (outMeta)
            outMeta->release();
        if (stmt) {
            Status st;
            stmt->free(&st);
            if (st.Failed())
                stmt->release();
        }
    }
};

FbStatement::FbStatement(FbAttachment& att, FbTransaction& tra) : att_(att), tra_(tra) {}

FbStatement::~FbStatement() = default;

// Drops the prepared statement; the next ExecQuery or Plan prepares it again.
void FbStatement::Release()
{
    impl_.reset();
    eof_ = true;
}

void FbStatement::SetSQL(const QString& sql)
{
    // Setting the same text again keeps the prepared statement and the parameter values already
    // set.
    if ((sql.isSharedWith(sql_) || sql == sql_) && !raw_ && impl_)
        return;
    Release();
    sql_ = sql;
    raw_ = false;
    QStringList positional;
    // Each distinct name gets one value slot, and paramSlots_ maps every ? in order to its slot.
    // For example, :a, :b, :a gives names [a, b] and slots [0, 1, 0]. Every value starts as null.
    translated_ = TranslateParams(sql, positional);
    paramNames_.clear();
    paramSlots_.clear();
    for (const QString& name : positional) {
        qsizetype idx = paramNames_.indexOf(name);
        if (idx < 0) {
            idx = paramNames_.size();
            paramNames_ << name;
        }
        paramSlots_.push_back(static_cast<int>(idx));
    }
    paramValues_.assign(paramNames_.size(), Value());
}

// Text is sent as written, with no parameters, and it is always unprepared again, even when the
// text is unchanged.
void FbStatement::SetRawSQL(const QString& sql)
{
    Release();
    sql_ = sql;
    raw_ = true;
    translated_ = sql;
    paramNames_.clear();
    paramSlots_.clear();
    paramValues_.clear();
}

bool FbStatement::HasParam(const QString& name) const
{
    return paramNames_.contains(name);
}

Value FbStatement::ParamValue(const QString& name) const
{
    const qsizetype idx = paramNames_.indexOf(name);
    return idx < 0 ? Value() : paramValues_[idx];
}

void FbStatement::SetParam(const QString& name, const Value& value)
{
    // An unknown name is refused with an error rather than ignored.
    qsizetype idx = paramNames_.indexOf(name);
    if (idx < 0)
        RaiseMsgFmt(QStringLiteral("Field \"%s\" not found"), {name});
    paramValues_[idx] = value;
}

// index is the slot of a distinct name, in order of first appearance, not the position of a ?.
void FbStatement::SetParamAt(int index, const Value& value)
{
    if (index < 0 || static_cast<size_t>(index) >= paramValues_.size())
        RaiseMsgFmt(QStringLiteral("Parameter %d out of range"), {index});
    paramValues_[static_cast<size_t>(index)] = value;
}

// Prepares within the statement's transaction and reads both metadata once. Parameter types have
// the nullable bit cleared. Each output column records its alias, data and null offsets, type,
// length and scale. impl_ is replaced only after everything succeeded, so a failure leaves the
// statement unprepared.
void FbStatement::Prepare()
{
    if (!tra_.Active())
        RaiseMsg(QStringLiteral("Transaction is not active"));
    if (!att_.isOpen())
        RaiseMsg(QStringLiteral("Database not assigned"));
    auto impl = std::make_unique<Impl>();
    Status st;
    QByteArray text = translated_.toUtf8();
    impl->stmt = att_.handle()->prepare(&st, tra_.handle(), static_cast<unsigned>(text.size()),
                                        text.constData(), SQL_DIALECT_V6,
                                        IStatement::PREPARE_PREFETCH_METADATA);
    st.Check();
    impl->type = impl->stmt->getType(&st);
    st.Check();
    impl->inMeta = impl->stmt->getInputMetadata(&st);
    st.Check();
    impl->outMeta = impl->stmt->getOutputMetadata(&st);
    st.Check();
    impl->outBuf.resize(impl->outMeta->getMessageLength(&st));
    st.Check();
    const unsigned inCount = impl->inMeta->getCount(&st);
    for (unsigned i = 0; i < inCount; ++i)
        impl->params.push_back({impl->inMeta->getType(&st, i) & ~1u, impl->inMeta->getLength(&st, i),
                                impl->inMeta->getCharSet(&st, i), impl->inMeta->getScale(&st, i)});
    st.Check();
    const unsigned outCount = impl->outMeta->getCount(&st);
    for (unsigned i = 0; i < outCount; ++i) {
        impl->names << ColumnName(impl->outMeta->getAlias(&st, i));
        impl->columns.push_back({impl->outMeta->getOffset(&st, i), impl->outMeta->getNullOffset(&st, i),
                                 impl->outMeta->getType(&st, i) & ~1u, impl->outMeta->getLength(&st, i),
                                 impl->outMeta->getScale(&st, i)});
    }
    st.Check();
    impl_ = std::move(impl);
}

namespace {

// A number is checked against an exact column before it is converted: an
// overflow would otherwise be written as some other number, or fail with
// the engine's English text.
void CheckFitsParam(const Value& v, unsigned type, int scale, const QString& column)
{
    int bits = 0;
    switch (type) {
    // Only exact integer columns are checked; values for other column types, and values that are
    // not numbers, pass unchecked.
    case SQL_SHORT: bits = 16; break;
    case SQL_LONG: bits = 32; break;
    case SQL_INT64: bits = 64; break;
    default: return;
    }
    bool fits = true;
    switch (v.kind()) {
    // A negative scale is the column's number of decimals; for example NUMERIC(18,2) is 64 bits
    // with 2 decimals.
    case Value::Kind::Int: fits = FitsExactColumn(v.intValue(), bits, -scale); break;
    case Value::Kind::Float: fits = FitsExactColumn(v.floatValue(), bits, -scale); break;
    case Value::Kind::Decimal: {
        // A rescale that cannot be made counts as not fitting.
        const auto d = DecimalRescale(v.decimalValue(), scale < 0 ? -scale : 0);
        fits = d && DecimalFitsBits(*d, bits);
        break;
    }
    default: return;
    }
    if (!fits)
        RaiseMsgFmt(QStringLiteral("Значение %s не помещается в столбец \"%s\"."),
                    {v.kind() == Value::Kind::Float ? QString::number(v.floatValue(), 'f', QLocale::FloatingPointShortest)
                                                    : v.asString(),
                     column});
}

}  // namespace

// Logs the call, then prepares on first use or closes a cursor still open from the last run. The
// input message is built in three steps: a wire type is chosen for each ? from its value, the
// metadata is rebuilt only if those types changed, and each value is written into inBuf. A select
// opens a cursor and fetches its first row at once. Other statements execute with outBuf for any
// returned values.
void FbStatement::ExecQuery()
{
    if (SqlLog::Enabled())
        SqlLog::Write(sql_, paramNames_, paramValues_);
    if (impl_)
        impl_->ReleaseCursor();
    else
        Prepare();
    eof_ = true;
    countable_ = false;
    Impl& im = *impl_;
    Status& st = im.status.Reset();

    // Input message: each value is sent in its own type and Firebird converts.
    const unsigned count = static_cast<unsigned>(im.params.size());
    // The number of ? the engine reports must equal the number TranslateParams found.
    if (count != paramSlots_.size())
        RaiseMsg(QStringLiteral("Parameter count mismatch"));
    // Kept between executions: a statement run for many rows allocates nothing per row here.
    std::vector<Impl::Slot>& sig = im.sig;
    std::vector<QByteArray>& texts = im.texts;
    sig.assign(count, Impl::Slot{});
    texts.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const Value& v = paramValues_[paramSlots_[i]];
        const Impl::Slot& prepared = im.params[i];
        const unsigned ptype = prepared.type;
        const int pscale = prepared.scale;
        const unsigned plen = prepared.length;
        // A null keeps the prepared slot; only its null indicator is written below.
        Impl::Slot s = prepared;
        CheckFitsParam(v, ptype, pscale, paramNames_[paramSlots_[i]]);
        switch (v.kind()) {
        case Value::Kind::Null: break;
        case Value::Kind::Bool:
        // Booleans and integers are sent as 64-bit integers, and the engine converts them to the
        // column's type.
        case Value::Kind::Int: s = {SQL_INT64, 8, 0, 0}; break;
        case Value::Kind::Float:
            // Fixed-point columns get the decimal value, rounded half away from zero.
            if ((ptype == SQL_SHORT || ptype == SQL_LONG || ptype == SQL_INT64) && pscale < 0)
                s = {SQL_INT64, 8, 0, pscale};
            else
                s = {SQL_DOUBLE, 8, 0, 0};
            break;
        case Value::Kind::Decimal:
            // An exact column takes the exact number at its own scale; any other the nearest double.
            if (ptype == SQL_SHORT || ptype == SQL_LONG || ptype == SQL_INT64)
                s = {SQL_INT64, 8, 0, pscale < 0 ? pscale : 0};
            else
                s = {SQL_DOUBLE, 8, 0, 0};
            break;
        case Value::Kind::DateTime:
            // A date column gets the day alone, as the engine would cut it
            // from a timestamp, without that conversion for every row.
            s = ptype == SQL_TYPE_DATE ? Impl::Slot{SQL_TYPE_DATE, 4, 0, 0} : Impl::Slot{SQL_TIMESTAMP, 8, 0, 0};
            break;
        case Value::Kind::String: {
            texts[i] = v.stringValue().toUtf8();
            if (ptype == SQL_BLOB) {
                s = {SQL_BLOB, 8, 0, 0};
                break;
            }
            unsigned len = static_cast<unsigned>(texts[i].size());
            // A string column gives its declared byte length as the room; any other column gives
            // at least 64 bytes.
            unsigned room = (ptype == SQL_VARYING || ptype == SQL_TEXT) ? plen : 64u;
            // Keep the buffer size stable across rows so the layout is reused.
            if (!im.signature.empty() && im.signature[i].type == SQL_VARYING)
                room = qMax(room, im.signature[i].length);
            // Character set 4 is Firebird's UTF8. A text longer than the room widens the slot,
            // which changes the signature and rebuilds the layout.
            s = {SQL_VARYING, qMax(room, len), 4, 0};
            break;
        }
        }
        sig[i] = s;
    }
    st.Check();
    // Rebuilt on the first execution, and whenever any slot's type, length, character set or scale
    // differs from the last execution's.
    if (!im.bindMeta || sig != im.signature) {
        IMetadataBuilder* b = im.inMeta->getBuilder(&st);
        st.Check();
        for (unsigned i = 0; i < count; ++i) {
            const Value& v = paramValues_[paramSlots_[i]];
            if (v.isNull())
                continue;
            // Bit 1 marks the slot nullable, so the engine reads its null indicator.
            b->setType(&st, i, sig[i].type | 1u);
            if (sig[i].type == SQL_VARYING)
                b->setCharSet(&st, i, sig[i].charset);
            b->setLength(&st, i, sig[i].length);
            b->setScale(&st, i, sig[i].scale);
        }
        IMessageMetadata* meta = b->getMetadata(&st);
        b->release();
        st.Check();
        if (im.bindMeta)
            im.bindMeta->release();
        im.bindMeta = meta;
        im.signature = sig;
        // The buffer is zeroed at its new length; bindOffsets are read from the new metadata.
        im.inBuf.assign(meta->getMessageLength(&st), 0);
        im.bindOffsets.clear();
        for (unsigned i = 0; i < count; ++i)
            im.bindOffsets.emplace_back(meta->getOffset(&st, i), meta->getNullOffset(&st, i));
        st.Check();
    }
    for (unsigned i = 0; i < count; ++i) {
        const Value& v = paramValues_[paramSlots_[i]];
        unsigned char* base = im.inBuf.data();
        const auto [off, noff] = im.bindOffsets[i];
        // -1 in the null indicator means null, 0 means a value follows.
        const short nullInd = v.isNull() ? -1 : 0;
        std::memcpy(base + noff, &nullInd, sizeof nullInd);
        if (v.isNull())
            continue;
        unsigned char* p = base + off;
        switch (v.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Int: {
            ISC_INT64 x = v.asInteger();
            std::memcpy(p, &x, 8);
            break;
        }
        case Value::Kind::Float: {
            if (sig[i].type == SQL_INT64) {
                int decimals = -sig[i].scale;
                double r = RoundTo(v.floatValue(), decimals);
                // The value is rounded to the column's decimals and then sent as scaled units; for
                // example, 12.5 at scale -2 becomes 1250.
                ISC_INT64 x = std::llround(r * Pow10(decimals));
                std::memcpy(p, &x, 8);
            } else {
                double x = v.floatValue();
                std::memcpy(p, &x, 8);
            }
            break;
        }
        case Value::Kind::Decimal: {
            if (sig[i].type == SQL_INT64) {
                // Checked above: it fits the column at its scale.
                ISC_INT64 x = DecimalRescale(v.decimalValue(), -sig[i].scale)->units;
                std::memcpy(p, &x, 8);
            } else {
                double x = v.asDouble();
                std::memcpy(p, &x, 8);
            }
            break;
        }
        case Value::Kind::DateTime: {
            // A date column gets only the day part of the converted timestamp.
            const ISC_TIMESTAMP ts = ToIscTimestamp(v.dateTimeValue().serial);
            if (sig[i].type == SQL_TYPE_DATE)
                std::memcpy(p, &ts.timestamp_date, sizeof ts.timestamp_date);
            else
                std::memcpy(p, &ts, sizeof ts);
            break;
        }
        case Value::Kind::String: {
            const QByteArray& t = texts[i];
            if (sig[i].type == SQL_BLOB) {
                // Text for a blob column is written to a new blob in the statement's transaction,
                // in segments of up to 32000 bytes, and the blob's id is what the message carries.
                ISC_QUAD id;
                IBlob* blob = att_.handle()->createBlob(&st, tra_.handle(), &id, 0, nullptr);
                st.Check();
                qsizetype done = 0;
                while (done < t.size()) {
                    unsigned part = static_cast<unsigned>(qMin<qsizetype>(t.size() - done, 32000));
                    blob->putSegment(&st, part, t.constData() + done);
                    done += part;
                }
                blob->close(&st);
                st.Check();
                std::memcpy(p, &id, sizeof id);
                break;
            }
            // The varying layout is a two-byte length followed by the bytes; the slot was made at
            // least as long as the text.
            ISC_USHORT len = static_cast<ISC_USHORT>(t.size());
            std::memcpy(p, &len, 2);
            std::memcpy(p + 2, t.constData(), t.size());
            break;
        }
        case Value::Kind::Null: break;
        }
    }
    st.Check();

    // The engine runs for every row of a bulk insert: not in the slow state
    // that a string lookup of ours may have left the registers in.
    ClearUpperVectorHalves();
    // With no ? at all, no input message is sent.
    const unsigned char* in = count ? im.inBuf.data() : nullptr;
    IMessageMetadata* inMeta = count ? im.bindMeta : nullptr;
    if (im.type == isc_info_sql_stmt_select || im.type == isc_info_sql_stmt_select_for_upd) {
        im.cursor = im.stmt->openCursor(&st, tra_.handle(), inMeta, const_cast<unsigned char*>(in),
                                        im.outMeta, 0);
        st.Check();
        eof_ = false;
        FetchRow();
        return;
    }
    const unsigned outCount = static_cast<unsigned>(im.columns.size());
    im.stmt->execute(&st, tra_.handle(), inMeta, const_cast<unsigned char*>(in),
                     outCount ? im.outMeta : nullptr, outCount ? im.outBuf.data() : nullptr);
    st.Check();
    // Only these kinds report affected rows to RowsAffected.
    countable_ = im.type == isc_info_sql_stmt_insert || im.type == isc_info_sql_stmt_update ||
                 im.type == isc_info_sql_stmt_delete || im.type == isc_info_sql_stmt_exec_procedure;
    // A statement that returns values shows them as one current row, and Next then ends it.
    eof_ = outCount == 0;
}

// Fetches the next row into outBuf. At the end (any result but RESULT_OK) the cursor is closed and
// eof_ set, after which Field refuses to read.
void FbStatement::FetchRow()
{
    Status& st = impl_->status.Reset();
    ClearUpperVectorHalves();
    int rc = impl_->cursor->fetchNext(&st, impl_->outBuf.data());
    st.Check();
    if (rc != IStatus::RESULT_OK) {
        eof_ = true;
        impl_->ReleaseCursor();
    }
}

void FbStatement::Next()
{
    if (eof_)
        return;
    if (!impl_ || !impl_->cursor) {
        eof_ = true;  // the single row of an executed statement
        return;
    }
    FetchRow();
}

void FbStatement::Close()
{
    if (impl_)
        impl_->ReleaseCursor();
    eof_ = true;
}

quint64 FbStatement::RowsAffected() const
{
    // Asked for only when needed: the count costs the engine a visit to its
    // lock table, which bulk inserts should not pay for every row.
    if (!countable_ || !impl_)
        return 0;
    Status& st = impl_->status.Reset();
    quint64 n = impl_->stmt->getAffectedRecords(&st);
    st.Check();
    return n;
}

QString FbStatement::Plan()
{
    // Preparing needs an active transaction, so Plan does too.
    if (!impl_)
        Prepare();
    Status& st = impl_->status.Reset();
    const char* plan = impl_->stmt->getPlan(&st, false);
    st.Check();
    return QString::fromUtf8(plan ? plan : "").trimmed();
}

int FbStatement::FieldCount() const
{
    return impl_ ? static_cast<int>(impl_->names.size()) : 0;
}

const QString& FbStatement::FieldName(int i) const
{
    static const QString none;
    // An out-of-range index, or no prepared statement, gives a reference to a shared empty name.
    return impl_ && i >= 0 && i < impl_->names.size() ? impl_->names[i] : none;
}

const QStringList& FbStatement::FieldNames() const
{
    static const QStringList none;
    return impl_ ? impl_->names : none;
}

// An exact match is tried first, then the first case-insensitive one; -1 when neither is found.
int FbStatement::FieldIndex(const QString& name) const
{
    if (!impl_)
        return -1;
    const int exact = static_cast<int>(impl_->names.indexOf(name));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < impl_->names.size(); ++i)
        if (impl_->names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Value FbStatement::FieldByName(const QString& name) const
{
    int i = FieldIndex(name);
    if (i < 0)
        RaiseMsgFmt(QStringLiteral("Field \"%s\" not found"), {name});
    return Field(i);
}

// The view points into outBuf and is only valid until the next fetch or execution.
bool FbStatement::FieldUtf8(int i, QByteArrayView& text) const
{
    // A varchar's bytes are its UTF-8 text.
    return impl_ && i >= 0 && static_cast<size_t>(i) < impl_->columns.size() &&
           impl_->columns[static_cast<size_t>(i)].type == SQL_VARYING && FieldBytes(i, text);
}

// message must be exactly as long as this statement's row, for example a saved copy of RowMessage.
bool FbStatement::FieldUtf8In(QByteArrayView message, int i, QByteArrayView& text) const
{
    return impl_ && message.size() == static_cast<qsizetype>(impl_->outBuf.size()) && i >= 0 &&
           static_cast<size_t>(i) < impl_->columns.size() &&
           impl_->columns[static_cast<size_t>(i)].type == SQL_VARYING &&
           BytesIn(reinterpret_cast<const unsigned char*>(message.data()), i, text);
}

bool FbStatement::FieldBytes(int i, QByteArrayView& bytes) const
{
    if (!impl_ || eof_ || i < 0 || static_cast<size_t>(i) >= impl_->columns.size())
        return false;
    return BytesIn(impl_->outBuf.data(), i, bytes);
}

// Null, blob and array columns give false. A varying column gives its text without the length
// prefix; any other type gives its raw bytes at the column's length.
bool FbStatement::BytesIn(const unsigned char* base, int i, QByteArrayView& bytes) const
{
    const Impl::Column& col = impl_->columns[static_cast<size_t>(i)];
    short nullInd;
    std::memcpy(&nullInd, base + col.nullOffset, sizeof nullInd);
    if (nullInd || col.type == SQL_BLOB || col.type == SQL_ARRAY)
        return false;
    if (col.type == SQL_VARYING) {
        ISC_USHORT len;
        std::memcpy(&len, base + col.offset, 2);
        bytes = QByteArrayView(reinterpret_cast<const char*>(base + col.offset + 2), len);
    } else {
        bytes = QByteArrayView(reinterpret_cast<const char*>(base + col.offset), col.length);
    }
    return true;
}

Value FbStatement::Field(int i) const
{
    if (!impl_ || eof_)
        RaiseMsg(QStringLiteral("No current record"));
    return Decode(impl_->outBuf.data(), i, true);
}

// A view of the current row's buffer, empty at the end of the rows. A caller must copy it to keep
// a row past the next fetch.
QByteArrayView FbStatement::RowMessage() const
{
    if (!impl_ || eof_)
        return {};
    return QByteArrayView(reinterpret_cast<const char*>(impl_->outBuf.data()),
                          static_cast<qsizetype>(impl_->outBuf.size()));
}

Value FbStatement::FieldIn(QByteArrayView message, int i) const
{
    // Matching size is the only check that the row belongs to this statement.
    if (!impl_ || message.size() != static_cast<qsizetype>(impl_->outBuf.size()))
        RaiseMsg(QStringLiteral("The row does not belong to the statement"));
    const auto* base = reinterpret_cast<const unsigned char*>(message.data());
    // The current row itself, not a copy, is read as the current row.
    return Decode(base, i, !eof_ && base == impl_->outBuf.data());
}

bool FbStatement::HasBlobs() const
{
    return impl_ && std::any_of(impl_->columns.begin(), impl_->columns.end(), [](const Impl::Column& c) {
               return c.type == SQL_BLOB || c.type == SQL_ARRAY;
           });
}

// Exact numbers with a negative scale become a TDecimal of the raw units and the number of
// decimals; for example 12345 at scale -2 is 123.45. Scale 0 gives an integer. With a pool set,
// texts of up to 64 bytes are shared through it. CHAR columns lose their trailing spaces. TIME
// becomes a fraction of a day, so 432000000 is 0.5.
Value FbStatement::Decode(const unsigned char* base, int i, bool current) const
{
    if (i < 0 || static_cast<size_t>(i) >= impl_->columns.size())
        RaiseMsgFmt(QStringLiteral("Column %d out of range"), {i});
    const Impl::Column& col = impl_->columns[static_cast<size_t>(i)];
    short nullInd;
    std::memcpy(&nullInd, base + col.nullOffset, sizeof nullInd);
    if (nullInd)
        return Value();
    const unsigned char* p = base + col.offset;
    const unsigned type = col.type;
    const int scale = col.scale;
    const unsigned length = col.length;
    auto scaled = [scale](ISC_INT64 x) -> Value {
        if (scale >= 0)
            return Value(static_cast<long long>(x));
        return Value(TDecimal{static_cast<qint64>(x), -scale});
    };
    switch (type) {
    case SQL_VARYING: {
        ISC_USHORT len;
        std::memcpy(&len, p, 2);
        if (pool_ && len <= 64)
            return Value(pool_->Get(reinterpret_cast<const char*>(p + 2), len));
        return Value(QString::fromUtf8(reinterpret_cast<const char*>(p + 2), len));
    }
    case SQL_TEXT: {
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), length);
        while (s.endsWith(u' '))
            s.chop(1);
        return Value(s);
    }
    case SQL_SHORT: {
        ISC_SHORT x;
        std::memcpy(&x, p, 2);
        return scaled(x);
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, p, 4);
        return scaled(x);
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, p, 8);
        return scaled(x);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, 4);
        return Value(static_cast<double>(x));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, p, 8);
        return Value(x);
    }
    case SQL_BOOLEAN: return Value(*p != 0);
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, 4);
        return Value(TDateTime{FromIscDate(d)});
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, 8);
        return Value(TDateTime{FromIscTimestamp(ts)});
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, 4);
        return Value(TDateTime{t / 864000000.0});
    }
    case SQL_BLOB: {
        // A saved row may be read on another thread: its blob would need the connection.
        if (!current)
            RaiseMsgFmt(QStringLiteral("Column %d of a saved row is a blob"), {i});
        Status st;
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        IBlob* blob = att_.handle()->openBlob(&st, tra_.handle(), &id, 0, nullptr);
        st.Check();
        QByteArray data;
        char chunk[32768];
        for (;;) {
            unsigned got = 0;
            int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
            // Segments are appended until the blob ends or a call fails; the status is checked
            // once, after close.
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                data.append(chunk, got);
            else
                break;
        }
        blob->close(&st);
        st.Check();
        return Value(QString::fromUtf8(data));
    }
    // RaiseMsgFmt does not return, so there is no fall-through.
    default: RaiseMsgFmt(QStringLiteral("Unsupported column type %d"), {static_cast<int>(type)});
    }
}

namespace {

// Only a folder of this user's own, nobody else may write: another's could
// be made in advance to watch or spoil the lock files.
bool OwnFolder(const QByteArray& AFolder)
{
    ::mkdir(AFolder.constData(), 0700);
    struct stat st {};
    // mkdir's result is not used: the folder counts only if lstat shows a directory (not a
    // symlink) owned by this user, with no write permission for group or others.
    return ::lstat(AFolder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           !(st.st_mode & 022);
}

}  // namespace

// A FIREBIRD_LOCK already set is kept. Otherwise it makes /tmp/korvanta-firebird-<uid>, removes
// the folders of processes that no longer exist, makes a folder named by this process id, points
// FIREBIRD_LOCK at it and removes that folder at exit. If any folder check fails, FIREBIRD_LOCK
// stays unset.
void UsePrivateLockFolder()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    const QByteArray user = "/tmp/korvanta-firebird-" + QByteArray::number(::getuid());
    if (!OwnFolder(user))
        return;
    // The folders of programs that ended (killed ones among them).
    const QDir dir(QString::fromLocal8Bit(user));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        // Only positive numeric names whose process kill(pid, 0) reports as gone (ESRCH) are
        // removed. A live process of another user gives EPERM, so its folder stays.
        if (number && pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            QDir(dir.filePath(name)).removeRecursively();
    }
    const QByteArray own = user + '/' + QByteArray::number(::getpid());
    if (!OwnFolder(own))
        return;
    qputenv("FIREBIRD_LOCK", own);
    // Kept in a static, because atexit takes a function without captures.
    static const QByteArray removed = own;
    std::atexit([] { QDir(QString::fromLocal8Bit(removed)).removeRecursively(); });
}

}  // namespace korvanta
