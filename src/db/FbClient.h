#pragma once
// Thin RAII layer over the Firebird 3 object API: attachments, transactions
// and statements with :NAME parameters and Values. Every handle is released
// by its owner's destructor; a transaction still active there is rolled back.

#include "ExceptionPos.h"
#include "Value.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace korvanta {

// An error reported by the database: its own text, and the status vector's
// codes with the arguments each carries (names of constraints and tables, a
// key's values as the engine writes them) and the system's error number, so
// that callers recognise a failure by its code, never by the engine's words.
class FbError : public ExceptionPos {
public:
    struct Item {
        long code;
        QStringList args;
    };
    FbError(QString message, std::vector<Item> items, int osError = 0)
        : ExceptionPos(std::move(message)), items_(std::move(items)), osError_(osError) {}
    const std::vector<Item>& items() const { return items_; }
    bool has(long code) const;
    // The arguments that came with a code (empty when it did not come).
    QStringList args(long code) const;
    // The operating system's error number (errno) of a file failure, or 0.
    int osError() const { return osError_; }
    // Another transaction holds a row this one tried to write (a conflict,
    // a deadlock, a lock wait that timed out).
    bool IsConflict() const;

    // Constraint violations: what was violated, on which table, with which key.
    enum class Violation { None, Unique, ForeignKey };
    Violation violation() const;
    QString constraintName() const;
    QString tableName() const;
    // The key's columns and values as the engine lists them: ("A" = 1, "B" = 'x').
    QString keyValue() const;
    // A delete or change refused because other rows still refer to the row.
    bool IsReferencedRow() const;
    // A table or other object another attachment has read or is using.
    bool IsObjectInUse() const;

private:
    std::vector<Item> items_;
    int osError_ = 0;
};

struct FbConnectParams {
    QString location;  // a file path (embedded engine) or host:path
    QString user = QStringLiteral("SYSDBA");
    QString password = QStringLiteral("pinecrest");
    QString charset = QStringLiteral("UTF8");
};

class FbAttachment {
public:
    FbAttachment() = default;
    ~FbAttachment();
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    void Open(const FbConnectParams& params);
    // Creates a new database (character set UTF8, dialect 3) and stays attached.
    void Create(const FbConnectParams& params);
    void Close();
    // Deletes the attached database (used to undo a half-made new one).
    void Drop();
    bool isOpen() const { return att_ != nullptr; }
    Firebird::IAttachment* handle() const { return att_; }
    // Names of the users attached to the database, this connection included.
    QStringList AttachedUserNames();
    // From another thread: the statement this attachment runs now ends with
    // the engine's "operation was cancelled" (IsCancelled). Nothing running: nothing happens.
    void Cancel();
    // A cancel that came when nothing ran would end the next statement: forgotten.
    void ForgetCancel();

private:
    std::atomic<Firebird::IAttachment*> att_ = nullptr;
};

// Whether the engine refused because the running statement was cancelled.
bool IsCancelled(const FbError& e);

enum class TransactionKind {
    Read,    // read, read_committed, rec_version
    Change,  // nowait, read_committed, rec_version
    // A short writer that waits (up to a second a statement) for a row another
    // transaction holds: counters.
    ChangeWait,
};

class FbTransaction {
public:
    FbTransaction(FbAttachment& att, TransactionKind kind) : att_(att), kind_(kind) {}
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    void Start();
    void Commit();
    void Rollback();
    bool Active() const { return tra_ != nullptr; }
    Firebird::ITransaction* handle() const { return tra_; }
    FbAttachment& attachment() const { return att_; }
    // Forget the handle without a call to the server: the attachment is gone.
    void Abandon();

private:
    FbAttachment& att_;
    TransactionKind kind_;
    Firebird::ITransaction* tra_ = nullptr;
};

// Texts that repeat over many rows (field names, captions) made once and
// shared by the rows that hold them; a reader of many rows can lend one to
// its statements.
class StringPool {
public:
    QString Get(const char* utf8, qsizetype length);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> map_;
};

// A statement bound to one transaction, in the manner of a data-access
// component: set the text, set parameters by name, execute, read rows.
// The text is prepared once and reused while it stays the same.
class FbStatement {
public:
    FbStatement(FbAttachment& att, FbTransaction& tra);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    // Text with :NAME parameters; they are translated to positional ones.
    void SetSQL(const QString& sql);
    // Text sent as it stands (DDL with PSQL bodies, where ":" is the language's).
    void SetRawSQL(const QString& sql);
    const QString& SQL() const { return sql_; }

    void SetParam(const QString& name, const Value& value);
    // A parameter's place among the names, for a caller that binds the same
    // text many times (-1: none of that name); valid until the text changes.
    int ParamIndex(const QString& name) const { return static_cast<int>(paramNames_.indexOf(name)); }
    void SetParamAt(int index, const Value& value);
    QStringList ParamNames() const { return paramNames_; }
    Value ParamValue(const QString& name) const;
    bool HasParam(const QString& name) const;

    // Executes; for a select the first row (if any) is fetched.
    void ExecQuery();
    bool Eof() const { return eof_; }
    void Next();
    void Close();

    int FieldCount() const;
    const QString& FieldName(int i) const;
    // The column names; the same list object for every row of one prepared text.
    const QStringList& FieldNames() const;
    int FieldIndex(const QString& name) const;  // -1 when absent
    Value Field(int i) const;
    // The UTF-8 bytes of a varchar column in place, without making a string;
    // false for null or any other type.
    bool FieldUtf8(int i, QByteArrayView& text) const;
    // The bytes a column's value came in (a text's UTF-8, a number's or a
    // date's binary form), in place; false for null or a blob. Equal bytes
    // mean equal values of that column.
    bool FieldBytes(int i, QByteArrayView& bytes) const;
    Value FieldByName(const QString& name) const;
    // The current row's message as the engine wrote it (valid until the next
    // fetch), and a column of such a message saved from this statement: a
    // row can be copied off and read later, on another thread, while this
    // statement reads on. A saved row's blob columns cannot be read (the
    // current row's can, given as RowMessage() itself).
    QByteArrayView RowMessage() const;
    Value FieldIn(QByteArrayView message, int i) const;
    // Whether a column is a blob (or an array), which a saved row cannot give.
    bool HasBlobs() const;
    bool FieldUtf8In(QByteArrayView message, int i, QByteArrayView& text) const;
    // Rows changed by the last insert, update or delete.
    quint64 RowsAffected() const;
    // How the engine will read the tables (its PLAN text); prepares the statement.
    QString Plan();

    FbTransaction& transaction() const { return tra_; }
    // Short texts of the rows read come from the pool (it must outlive the reads).
    void SetStringPool(StringPool* pool) { pool_ = pool; }

private:
    struct Impl;
    void Prepare();
    void FetchRow();
    Value Decode(const unsigned char* message, int i, bool current) const;
    bool BytesIn(const unsigned char* message, int i, QByteArrayView& bytes) const;
    void Release();

    FbAttachment& att_;
    FbTransaction& tra_;
    QString sql_;
    bool raw_ = false;
    QString translated_;
    QStringList paramNames_;          // unique names, in order of first use
    std::vector<int> paramSlots_;     // position -> index into paramNames_
    std::vector<Value> paramValues_;  // by unique name
    std::unique_ptr<Impl> impl_;
    bool eof_ = true;
    bool countable_ = false;
    StringPool* pool_ = nullptr;
};

// The embedded engine keeps its lock files in one folder for all users
// (/tmp/firebird), which the first user's or the Firebird server's rights may
// close to everybody else. Unless FIREBIRD_LOCK names one, each program gets
// a folder of its own inside its user's private one: the engine locks a
// database file for its one process, so separate folders never let two
// programs open one file, and a program killed while it held the engine's
// shared trace configuration (a mutex that does not survive its owner) can
// no longer leave every later program of the user hanging at its first
// attach. Folders of programs that ended are removed. Call before the first
// database is opened.
void UsePrivateLockFolder();

// Translates ":NAME" parameters to "?" outside literals, quoted names and
// comments. Returns the text; fills the name of each "?" in order.
QString TranslateParams(const QString& sql, QStringList& positional);

}  // namespace korvanta
