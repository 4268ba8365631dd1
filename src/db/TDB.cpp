/*
 * Wraps one database attachment for the client: a read transaction with the shared statement
 * IBSQLS_ for lookups, and a change transaction with IBSQLC_ for writes. Connect opens the
 * attachment, starts the read transaction, checks INFO parameters (product, version, upgrade
 * status, GUID) and runs TUpdateDB on older databases; Disconnect rolls both transactions back and
 * closes. Row helpers paste checked identifiers into SQL text and bind every value as a parameter,
 * writing inside the change transaction the caller starts directly or through ChangeTransaction.
 * Server settings come from an INI file, and TInsert prepares one insert for many rows.
 */
#include "TDB.h"
#include "UpdateDB.h"

#include "Identifiers.h"
#include "ValueText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringEncoder>
#include <QScopeGuard>

namespace korvanta {

namespace {

void CheckParallel(const QStringList& names, const ValueList& values)
{
    // Names and values pair by index, so a count mismatch is rejected before any SQL is built.
    if (names.size() != static_cast<qsizetype>(values.size()))
        RaiseMsg(QStringLiteral("TDB: Количество полей и значений не совпадает."));
}

void CheckWhere(const QStringList& where)
{
    // Without condition fields the built statement text would end in a bare where.
    if (where.isEmpty())
        RaiseMsg(QStringLiteral("TDB: Не указаны поля условия."));
}

void CheckIdentList(const QStringList& names)
{
    // Identifiers are pasted into the SQL text, unlike values, which go as parameters, so each
    // name is checked first.
    for (const QString& n : names)
        CheckIdent(n);
}

// Runs a read on a shared statement and closes it whatever happens.
template <typename F>
auto WithClose(FbStatement& stmt, F&& f)
{
    // The guard closes the statement both when f returns and when it throws, so a failed read
    // never leaves the shared IBSQLS_ open for the next caller. f's result is computed before the
    // guard runs.
    const auto close = qScopeGuard([&stmt] { stmt.Close(); });
    return f();
}

}  // namespace

// IBSQLS_ runs on the read transaction ibtrs_ and IBSQLC_ on the change transaction ibtrc_, both
// over the single attachment ibdb_; the enumeration members are built from their Spec functions.
TDB::TDB()
    : FldTypes(FldTypeSpec()), FKRules(FKRuleSpec()), FrmlFuncs(FrmlFuncSpec()),
      FltrItTypes(FltrItTypeSpec()), FltrItTypesOfValue(FltrItTypeOfValueSpec()),
      FltrItFns(FltrItFnSpec()), CtrlTypes(CtrlTypeSpec()), Accs(AccSpec()), AccFs(AccFSpec()),
      DateGrps(DateGrpSpec()), TriTypes(TriTypeSpec()),
      ibtrs_(ibdb_, TransactionKind::Read), ibtrc_(ibdb_, TransactionKind::Change),
      IBSQLS_(ibdb_, ibtrs_), IBSQLC_(ibdb_, ibtrc_)
{
}

void TDB::RunLong(const std::function<void()>& AWork)
{
    // Work runs through longWork_ when one is installed and directly on this call otherwise.
    if (longWork_)
        longWork_->Run(*this, AWork);
    else
        AWork();
}

TDB::~TDB()
{
    try {
        Disconnect();
    } catch (...) {
    }
    if (cliCon_)
        cliCon_->OnTerminate = nullptr;
}

// ------------------------------------------------------- server service

void TDB::SetServerLink(std::unique_ptr<ServerLink> link)
{
    // Replaces any earlier link. OnServerLost is checked on each call, so it may be assigned after
    // the link is set; the message joins a fixed text and the link's reason.
    cliCon_ = std::move(link);
    if (cliCon_)
        cliCon_->OnTerminate = [this](const QString& reason) {
            if (OnServerLost)
                OnServerLost(Format(QStringLiteral("%s %s"), {QStringLiteral("Подключение к серверу прервано."), reason}));
        };
}

namespace {

void RequireIni(const QString& ini)
{
    // Raises up front, since QSettings would read a missing file as empty settings without
    // complaint.
    if (!QFileInfo::exists(ini))
        RaiseMsgFmt(QStringLiteral("Файл настроек \"%s\" не найден."), {ini});
}

}  // namespace

void TDB::ServerConnect()
{
    // The INI path defaults to client.ini next to the executable; ServerAddr and ServerPort (3040
    // when absent) come from section Info. A busy-server message is passed on with the address;
    // other failures, SilentAbort included, become one generic message naming the address. Only
    // after the server connection succeeds are the database location and credentials copied into
    // params_ for the later Connect.
    const QString ini = IniPath.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/client.ini") : IniPath;
    RequireIni(ini);
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Info"));
    const QString addr = settings.value(QStringLiteral("ServerAddr")).toString();
    const QString port = settings.value(QStringLiteral("ServerPort"), QStringLiteral("3040")).toString();
    if (!cliCon_)
        RaiseMsg(QStringLiteral("TDB.ServerConnect: Подключение к серверу не создано."));
    try {
        cliCon_->Connect(addr, port);
    } catch (const ExceptionPos& e) {
        // A server with no room for one more says so, and the user should hear it.
        if (e.message().startsWith(QStringLiteral("Сервер занят")))
            RaiseMsgFmt(QStringLiteral("Не удалось подключиться к серверу \"%s\". %s"), {addr, e.message()});
        RaiseMsgFmt(QStringLiteral("Не удалось подключиться к серверу \"%s\"."), {addr});
    } catch (const SilentAbort&) {
        RaiseMsgFmt(QStringLiteral("Не удалось подключиться к серверу \"%s\"."), {addr});
    }
    const FbConnectParams fromIni = DatabaseParamsFromIni(ini);
    params_.location = fromIni.location;
    params_.user = fromIni.user;
    params_.password = fromIni.password;
}

FbConnectParams DatabaseParamsFromIni(const QString& ini)
{
    RequireIni(ini);
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Info"));
    FbConnectParams p;
    p.location = settings.value(QStringLiteral("Database")).toString();
    p.user = settings.value(QStringLiteral("User"), QStringLiteral("SYSDBA")).toString();
    p.password = settings.value(QStringLiteral("Password"), QStringLiteral("pinecrest")).toString();
    if (p.location.isEmpty())
        RaiseMsgFmt(QStringLiteral("В файле \"%s\" не указана база данных (раздел Info, ключ Database)."), {ini});
    // A relative file path is taken from the folder of client.ini.
    if (!p.location.contains(u':') && QFileInfo(p.location).isRelative())
        p.location = QFileInfo(ini).absoluteDir().absoluteFilePath(p.location);
    return p;
}

bool TDB::ServerConnected() const
{
    return cliCon_ && cliCon_->Connected();
}

void TDB::ServerDisconnect()
{
    if (cliCon_)
        cliCon_->Disconnect();
}

TClock& TDB::Clock()
{
    // An injected clock_ takes precedence; otherwise the server link itself serves as the clock,
    // which requires a link to exist.
    if (clock_)
        return *clock_;
    if (!cliCon_)
        RaiseMsg(QStringLiteral("TDB.CurrentDate: Нет подключения к серверу."));
    return *cliCon_;
}

// ------------------------------------------------------------ connection

void TDB::Connect()
{
    // Disconnect first, so a reconnect starts from a closed attachment with no transaction open.
    Disconnect();
    try {
        ibdb_.Open(params_);
        ibtrs_.Start();
        // INFO values come back as text and are converted through Value; prodid must be 1, and
        // dbver is the format version.
        if (Value(GetInfo(QStringLiteral("prodid"))).asInteger() != 1)
            RaiseMsg(QStringLiteral("Обнаружена чужая база."));
        const qint64 ver = Value(GetInfo(QStringLiteral("dbver"))).asInteger();
        bool resuming = false;
        if (ver > 1) {
            // UpdateStatus is read only for versions above 1. Status 0 is a normal start; 1 and 2
            // are accepted only with ResumeUpgrade and a version below 21, which sets resuming. So
            // status 2 on a version 20 database with ResumeUpgrade off raises the damaged-database
            // message, and any other status raises too.
            const qint64 status = Value(GetInfo(QStringLiteral("UpdateStatus"))).asInteger();
            // Every step can be run again: the administrator finishes an
            // interrupted upgrade (its own command makes a backup first).
            if ((status == 1 || status == 2) && ResumeUpgrade && ver < 21)
                resuming = true;
            else if (status == 1)
                RaiseMsg(QStringLiteral("База сейчас обновляется. Запустите программу позже.\n"
                                        "Если обновление было прервано, администратор может завершить его командой "
                                        "\"korvanta-admin upgrade\" (она сначала делает резервную копию базы)."));
            else if (status == 2)
                RaiseMsg(QStringLiteral("База испорчена последним обновлением.\n"
                                        "Администратор может завершить обновление командой \"korvanta-admin upgrade\" "
                                        "или восстановить базу из резервной копии, сделанной перед обновлением."));
            else if (status != 0)
                RaiseMsgFmt(QStringLiteral("База находится в неизвестном состоянии \"Код: %d\". "
                                           "Обратитесь к разработчикам."),
                            {static_cast<long long>(status)});
        }
        const QString guid = GetInfo(QStringLiteral("guid"));
        // An empty GUID gets a new one, stored in braced upper-case form and committed at once
        // through SetInfo's own change transaction.
        if (!guid.isEmpty()) {
            // Window settings are kept per GUID: a broken one would mix databases up.
            Guid = QUuid::fromString(guid);
            if (Guid.isNull())
                RaiseMsgFmt(QStringLiteral("Идентификатор базы (параметр \"guid\" таблицы INFO) испорчен: \"%s\". "
                                           "Обратитесь к администратору."),
                            {guid});
            GuidStr = guid;
        } else {
            QUuid created = QUuid::createUuid();
            if (created.isNull())
                RaiseMsg(QStringLiteral("Creating GUID failed!"));
            Guid = created;
            GuidStr = created.toString(QUuid::WithBraces).toUpper();
            SetInfo(QStringLiteral("guid"), GuidStr, true);
        }
        // Only versions 1 to 21 are accepted.
        if (ver > 21)
            RaiseMsg(QStringLiteral("Обнаружена слишком новая база."));
        if (ver < 1)
            RaiseMsgFmt(QStringLiteral("Неизвестная версия базы данных: %d."), {static_cast<long long>(ver)});
        // Older databases are upgraded in place from the version read above; the upgrade's Cause
        // is copied to UpdateCause before the error is rethrown, so the caller can read it after
        // Connect fails.
        if (ver < 21) {
            TUpdateDB update(*this);
            update.NotifyPosition = NotifyPosition;
            update.FailPoint = UpdateFailPoint;
            update.Resuming = resuming;
            try {
                update.Update(static_cast<int>(ver));
            } catch (...) {
                UpdateCause = update.Cause;
                throw;
            }
        }
        // Set only once every check and any upgrade have passed.
        Connected = true;
    } catch (...) {
        // Any failure closes the attachment again; errors while closing are ignored so that the
        // original exception is the one rethrown.
        try {
            Disconnect();
        } catch (...) {
        }
        throw;
    }
}

void TDB::Disconnect()
{
    // Cleared first, so the object reads as disconnected even if later steps fail; the statement
    // texts are emptied before the transactions end.
    Connected = false;
    IBSQLS_.SetRawSQL(QString());
    IBSQLC_.SetRawSQL(QString());
    // With no open attachment the transactions are abandoned rather than rolled back.
    if (!ibdb_.isOpen()) {
        ibtrc_.Abandon();
        ibtrs_.Abandon();
        return;
    }
    // Uncommitted changes are rolled back, never committed, and rollback errors are ignored so the
    // attachment is still closed.
    if (ibtrc_.Active()) {
        try {
            ibtrc_.Rollback();
        } catch (...) {
        }
    }
    if (ibtrs_.Active()) {
        try {
            ibtrs_.Rollback();
        } catch (...) {
        }
    }
    ibdb_.Close();
}

// Looks the user up by login and the given password value on the read transaction. On a match the
// user's key and name become current and the session is tagged; otherwise both are cleared and
// false is returned.
bool TDB::Login(const Value& ALog, const Value& APas)
{
    FbStatement& q = IBSQLS_;
    return WithClose(q, [&] {
        q.SetSQL(QStringLiteral("select USR_ID, USR_NAME from USR where USR_LOGIN = :USR_LOGIN and USR_PAS = :USR_PAS"));
        q.SetParam(QStringLiteral("USR_LOGIN"), ALog);
        q.SetParam(QStringLiteral("USR_PAS"), APas);
        q.ExecQuery();
        if (!q.Eof()) {
            CurrentUserId = q.FieldByName(QStringLiteral("USR_ID")).asInteger();
            CurrentUserName = q.FieldByName(QStringLiteral("USR_NAME")).asString();
            // The shared statement is closed before TagSession, which runs its own statement on
            // the same read transaction.
            q.Close();
            TagSession();
            return true;
        }
        CurrentUserId = 0;
        CurrentUserName.clear();
        return false;
    });
}

void TDB::TagSession()
{
    // Stores the current user name in the USER_SESSION context variable KORVANTA_USER, which
    // RowHolders reads back for other attachments.
    FbStatement q(ibdb_, ibtrs_);
    q.SetSQL(QStringLiteral("select rdb$set_context('USER_SESSION', 'KORVANTA_USER', :N) from RDB$DATABASE"));
    q.SetParam(QStringLiteral("N"), CurrentUserName);
    q.ExecQuery();
    q.Close();
}

// Lists other attachments with inserts, updates or deletes counted against ATable, excluding the
// current one. Each is named by its tagged user name, else its remote process, else its database
// user, followed by the remote address in parentheses when known, as in user (host).
QStringList TDB::RowHolders(const QString& ATable)
{
    // The monitoring tables are a snapshot per transaction: a fresh one sees now.
    FbTransaction tra(ibdb_, TransactionKind::Read);
    // Started and committed here, independent of both ibtrs_ and ibtrc_.
    tra.Start();
    FbStatement q(ibdb_, tra);
    q.SetSQL(QStringLiteral(
        "select distinct coalesce(V.MON$VARIABLE_VALUE, A.MON$REMOTE_PROCESS, A.MON$USER), A.MON$REMOTE_ADDRESS\n"
        "from MON$TABLE_STATS S\n"
        "join MON$RECORD_STATS R on R.MON$STAT_ID = S.MON$RECORD_STAT_ID\n"
        "join MON$TRANSACTIONS T on T.MON$STAT_ID = S.MON$STAT_ID\n"
        "join MON$ATTACHMENTS A on A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID\n"
        "left join MON$CONTEXT_VARIABLES V on V.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID and V.MON$TRANSACTION_ID is null "
        "and V.MON$VARIABLE_NAME = 'KORVANTA_USER'\n"
        "where S.MON$TABLE_NAME = :T and A.MON$ATTACHMENT_ID <> current_connection and "
        "R.MON$RECORD_INSERTS + R.MON$RECORD_UPDATES + R.MON$RECORD_DELETES > 0"));
    q.SetParam(QStringLiteral("T"), ATable);
    QStringList out;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const QString who = q.Field(0).asString().trimmed(), where = q.Field(1).asString().trimmed();
        out << (where.isEmpty() ? who : Format(QStringLiteral("%s (%s)"), {who, where}));
    }
    q.Close();
    tra.Commit();
    return out;
}

// ---------------------------------------------------------- transactions

void TDB::StartTransaction()
{
    // Every write helper runs on this one change transaction; the caller starts it and then
    // commits or rolls back, directly or through ChangeTransaction.
    ibtrc_.Start();
}

void TDB::CommitTransaction()
{
    ibtrc_.Commit();
}

void TDB::RollbackTransaction()
{
    ibtrc_.Rollback();
}

std::unique_ptr<FbStatement> TDB::CreateIBSQLS(bool AChangeTR)
{
    // The caller owns the new statement; AChangeTR picks the change transaction instead of the
    // read one.
    return std::make_unique<FbStatement>(ibdb_, AChangeTR ? ibtrc_ : ibtrs_);
}

std::unique_ptr<FbStatement> TDB::CreateIBSQLC(FbTransaction* AChTr)
{
    // Runs on AChTr when given, else on the shared change transaction.
    return std::make_unique<FbStatement>(ibdb_, AChTr ? *AChTr : ibtrc_);
}

std::unique_ptr<FbTransaction> TDB::CreateChTr()
{
    // A separate change transaction on the same attachment, for work committed apart from ibtrc_;
    // the caller starts and ends it.
    return std::make_unique<FbTransaction>(ibdb_, TransactionKind::Change);
}

ChangeTransaction::ChangeTransaction(TDB& db) : db_(db)
{
    // Starts the shared change transaction on construction; leaving scope without a successful
    // Commit rolls it back.
    db_.StartTransaction();
}

ChangeTransaction::~ChangeTransaction()
{
    // done_ is set only after CommitTransaction returns, so a failed commit still gets rolled back
    // here while the transaction is active; rollback errors are ignored because a destructor must
    // not throw.
    if (!done_ && db_.ActiveTransaction()) {
        try {
            db_.RollbackTransaction();
        } catch (...) {
        }
    }
}

void ChangeTransaction::Commit()
{
    db_.CommitTransaction();
    done_ = true;
}

// ------------------------------------------------------------ statements

void TDB::ExecDDL(const QString& sql)
{
    // The text runs as given with no parameters bound, on the change transaction.
    IBSQLC_.SetRawSQL(sql);
    IBSQLC_.ExecQuery();
    IBSQLC_.Close();
}

void TDB::ExecSQL(const QString& AFormat, std::initializer_list<FmtArg> Args, int ARowsAffected)
{
    // ARowsAffected -1 skips the count check; otherwise a mismatch raises, for example expecting 1
    // and touching 0 reports (0 из 1), and the change stays in the open transaction for the caller
    // to roll back.
    IBSQLC_.SetRawSQL(Format(AFormat, Args));
    IBSQLC_.ExecQuery();
    IBSQLC_.Close();
    const qint64 rows = static_cast<qint64>(IBSQLC_.RowsAffected());
    if (ARowsAffected != -1 && rows != ARowsAffected)
        RaiseMsgFmt(QStringLiteral("Не удалось обновить нужное количество записей (%d из %d)."),
                    {static_cast<long long>(rows), ARowsAffected});
}

Value TDB::SelVals(const QString& ASelField, const QString& ATable, const QStringList& AWhereFields,
                   const ValueList& AWhereValues)
{
    // For FLD_ID from FLD with fields {OBJ_ID, FLD_SID} the lines are select FLD_ID, from FLD,
    // where, OBJ_ID = :OBJ_ID and, FLD_SID = :FLD_SID. Returns the first field of the first row
    // and raises when no row matches.
    CheckWhere(AWhereFields);
    CheckParallel(AWhereFields, AWhereValues);
    CheckIdent(ASelField);
    CheckIdent(ATable);
    CheckIdentList(AWhereFields);
    QStringList lines{QStringLiteral("select ") + ASelField, QStringLiteral("from ") + ATable,
                      QStringLiteral("where")};
    for (qsizetype i = 0; i < AWhereFields.size(); ++i)
        lines << Format(QStringLiteral("%s = :%s%s"),
                        {AWhereFields[i], AWhereFields[i],
                         i + 1 < AWhereFields.size() ? QStringLiteral(" and") : QString()});
    FbStatement& q = IBSQLS_;
    return WithClose(q, [&] {
        q.SetSQL(lines.join(u'\n'));
        for (qsizetype i = 0; i < AWhereFields.size(); ++i)
            q.SetParam(AWhereFields[i], AWhereValues[i]);
        q.ExecQuery();
        if (q.Eof())
            RaiseMsg(QStringLiteral("TMain.SelVals: Запрос вернул пустой результат."));
        return q.Field(0);
    });
}

qint64 TDB::InsRow(const QString& ATable, const QStringList& AFields, const ValueList& AValues,
                   bool ReturnPKId)
{
    // The key column and its generator share the name ATable_ID. With ReturnPKId the key is drawn
    // first through GetGenId, written into the text as a number and returned; otherwise gen_id
    // runs inside the insert and 0 is returned. For CURR, {CURR_NAME} and key 17: insert into CURR
    // (CURR_ID, CURR_NAME) values (17, :CURR_NAME).
    CheckParallel(AFields, AValues);
    CheckIdent(ATable);
    CheckIdentList(AFields);
    const QString K = ATable + QStringLiteral("_ID");
    CheckIdent(K);
    qint64 N = 0;
    if (ReturnPKId)
        N = GetGenId(K, 1);
    // A table with nothing but its key gets no dangling commas.
    const QString sep = AFields.isEmpty() ? QString() : QStringLiteral(",");
    QStringList lines{QStringLiteral("insert into ") + ATable + QStringLiteral(" ("), K + sep};
    for (qsizetype i = 0; i < AFields.size(); ++i)
        lines << AFields[i] + (i + 1 < AFields.size() ? QStringLiteral(",") : QString());
    lines << QStringLiteral(") values (");
    lines << (ReturnPKId ? QString::number(N) : QStringLiteral("gen_id(") + K + QStringLiteral(",1)")) + sep;
    for (qsizetype i = 0; i < AFields.size(); ++i)
        lines << u':' + AFields[i] + (i + 1 < AFields.size() ? QStringLiteral(",") : QString());
    lines << QStringLiteral(")");
    IBSQLC_.SetSQL(lines.join(u'\n'));
    for (qsizetype i = 0; i < AFields.size(); ++i)
        IBSQLC_.SetParam(AFields[i], AValues[i]);
    IBSQLC_.ExecQuery();
    IBSQLC_.Close();
    return ReturnPKId ? N : 0;
}

void TDB::UpdRows(const QString& ATable, const QStringList& AFields, const ValueList& AValues,
                  const QStringList& AWhereFields, const ValueList& AWhereValues, int ARowsAffected)
{
    // Condition parameters are prefixed with w, so a column both set and matched binds twice
    // without a clash: set A = :A ... where A = :wA. ARowsAffected works as in ExecSQL.
    CheckParallel(AFields, AValues);
    CheckParallel(AWhereFields, AWhereValues);
    CheckWhere(AWhereFields);
    CheckIdent(ATable);
    CheckIdentList(AFields);
    CheckIdentList(AWhereFields);
    QStringList lines{Format(QStringLiteral("update %s set"), {ATable})};
    for (qsizetype i = 0; i < AFields.size(); ++i)
        lines << Format(QStringLiteral("%s = :%s%s"),
                        {AFields[i], AFields[i], i + 1 < AFields.size() ? QStringLiteral(",") : QString()});
    lines << QStringLiteral("where");
    for (qsizetype i = 0; i < AWhereFields.size(); ++i)
        lines << Format(QStringLiteral("%s = :w%s%s"),
                        {AWhereFields[i], AWhereFields[i],
                         i + 1 < AWhereFields.size() ? QStringLiteral(" and") : QString()});
    IBSQLC_.SetSQL(lines.join(u'\n'));
    for (qsizetype i = 0; i < AWhereFields.size(); ++i)
        IBSQLC_.SetParam(u'w' + AWhereFields[i], AWhereValues[i]);
    for (qsizetype i = 0; i < AFields.size(); ++i)
        IBSQLC_.SetParam(AFields[i], AValues[i]);
    IBSQLC_.ExecQuery();
    IBSQLC_.Close();
    const qint64 rows = static_cast<qint64>(IBSQLC_.RowsAffected());
    if (ARowsAffected != -1 && rows != ARowsAffected)
        RaiseMsgFmt(QStringLiteral("В таблице \"%s\" обновилось не %d записей, а %d записей."),
                    {ATable, ARowsAffected, static_cast<long long>(rows)});
}

void TDB::DelRows(const QString& ATable, const QStringList& AWhereFields, const ValueList& AWhereValues,
                  int ARowsAffected)
{
    // Deletes rows matching every condition field; ARowsAffected -1 skips the count check.
    CheckParallel(AWhereFields, AWhereValues);
    CheckWhere(AWhereFields);
    CheckIdent(ATable);
    CheckIdentList(AWhereFields);
    QStringList lines{Format(QStringLiteral("delete from %s"), {ATable}), QStringLiteral("where")};
    for (qsizetype i = 0; i < AWhereFields.size(); ++i)
        lines << Format(QStringLiteral("%s = :%s%s"),
                        {AWhereFields[i], AWhereFields[i],
                         i + 1 < AWhereFields.size() ? QStringLiteral(" and") : QString()});
    IBSQLC_.SetSQL(lines.join(u'\n'));
    for (qsizetype i = 0; i < AWhereFields.size(); ++i)
        IBSQLC_.SetParam(AWhereFields[i], AWhereValues[i]);
    IBSQLC_.ExecQuery();
    IBSQLC_.Close();
    const qint64 rows = static_cast<qint64>(IBSQLC_.RowsAffected());
    if (ARowsAffected != -1 && rows != ARowsAffected)
        RaiseMsgFmt(QStringLiteral("В таблице \"%s\" удалилось не %d записей, а %d записей."),
                    {ATable, ARowsAffected, static_cast<long long>(rows)});
}

// Runs on the read statement. An increment of 0 reads the generator's current value without
// advancing it and 1 draws the next key; drawn keys are not given back on rollback.
qint64 TDB::GetGenId(const QString& AGenName, int AInc)
{
    // Records added one after another ask the same generator: its text is kept.
    if (AGenName != genName_ || AInc != genInc_) {
        CheckIdent(AGenName);
        genSQL_ = Format(QStringLiteral("select gen_id(%s, %d) from RDB$DATABASE"), {AGenName, AInc});
        genName_ = AGenName;
        genInc_ = AInc;
    }
    FbStatement& q = IBSQLS_;
    return WithClose(q, [&] {
        q.SetSQL(genSQL_);
        q.ExecQuery();
        return q.Field(0).asInteger();
    });
}

void TDB::SetGenId(const QString& AGenName, qint64 AValue)
{
    // The restart runs as DDL on the change statement, hence inside the change transaction.
    CheckIdent(AGenName);
    ExecDDL(Format(QStringLiteral("ALTER SEQUENCE %s RESTART WITH %d"),
                   {AGenName, static_cast<long long>(AValue)}));
}

QString TDB::GetInfo(const QString& ASId)
{
    // Values come back as strings; a missing parameter raises rather than returning an empty
    // value.
    FbStatement& q = IBSQLS_;
    return WithClose(q, [&] {
        q.SetSQL(QStringLiteral("select INFO_VALUE from INFO where INFO_SID = :INFO_SID"));
        q.SetParam(QStringLiteral("INFO_SID"), ASId);
        q.ExecQuery();
        if (q.Eof())
            RaiseMsgFmt(QStringLiteral("TMain.GetInfo: Параметр \"%s\" не найден в БД."), {ASId});
        return q.Field(0).asString();
    });
}

void TDB::SetInfo(const QString& ASId, const QString& AValue, bool ACommit)
{
    // With ACommit the update gets its own change transaction, committed here and rolled back on
    // failure; without it the update joins whatever transaction the caller already has open.
    if (ACommit)
        StartTransaction();
    try {
        IBSQLC_.SetSQL(QStringLiteral("update INFO set INFO_VALUE = :INFO_VALUE where INFO_SID = :INFO_SID"));
        IBSQLC_.SetParam(QStringLiteral("INFO_VALUE"), AValue);
        IBSQLC_.SetParam(QStringLiteral("INFO_SID"), ASId);
        IBSQLC_.ExecQuery();
        IBSQLC_.Close();
        // An absent parameter affects no row and raises, so SetInfo only changes parameters that
        // already exist.
        if (IBSQLC_.RowsAffected() == 0)
            RaiseMsgFmt(QStringLiteral("TMain.SetInfo: Параметр \"%s\" не найден в БД."), {ASId});
        if (ACommit)
            CommitTransaction();
    } catch (...) {
        if (ACommit && ActiveTransaction()) {
            try {
                RollbackTransaction();
            } catch (...) {
            }
        }
        throw;
    }
}

// --------------------------------------------------------------- TInsert

TInsert::TInsert(TDB& db, const QString& ATable, const QStringList& AFields, bool AReturnID)
    : db_(db), IBSQL(db.CreateIBSQLC()), Fields(AFields), ReturnID(AReturnID),
      PKField(ATable + QStringLiteral("_ID"))
{
    // Prepares one insert on its own change-transaction statement for repeated rows. Parameter
    // positions are looked up once so Insert binds by index. With AReturnID the key is a parameter
    // filled from a separate gen_id query on the read transaction; without it gen_id(PKField,1)
    // runs inside the insert.
    CheckIdent(ATable);
    CheckIdent(PKField);
    for (const QString& f : AFields)
        CheckIdent(f);
    const QString sep = Fields.isEmpty() ? QString() : QStringLiteral(",");
    QStringList lines{QStringLiteral("insert into ") + ATable + QStringLiteral(" ("), PKField + sep};
    for (qsizetype i = 0; i < Fields.size(); ++i)
        lines << Fields[i] + (i + 1 < Fields.size() ? QStringLiteral(",") : QString());
    lines << QStringLiteral(") values (");
    lines << (ReturnID ? u':' + PKField : QStringLiteral("gen_id(") + PKField + QStringLiteral(",1)")) + sep;
    for (qsizetype i = 0; i < Fields.size(); ++i)
        lines << u':' + Fields[i] + (i + 1 < Fields.size() ? QStringLiteral(",") : QString());
    lines << QStringLiteral(")");
    IBSQL->SetSQL(lines.join(u'\n'));
    if (ReturnID)
        keyAt_ = IBSQL->ParamIndex(PKField);
    for (const QString& f : Fields)
        fieldAt_.push_back(IBSQL->ParamIndex(f));
    if (ReturnID) {
        genSQL_ = db.CreateIBSQLS(false);
        genSQL_->SetSQL(Format(QStringLiteral("select gen_id(%s, %d) from RDB$DATABASE"), {PKField, 1}));
    }
}

qint64 TInsert::Insert(const ValueList& AValues)
{
    // Values pair with the constructor's Fields by position. Returns the drawn key with ReturnID
    // and -1 without, unlike InsRow's 0.
    if (static_cast<qsizetype>(AValues.size()) != Fields.size())
        RaiseMsg(QStringLiteral("TDB: Количество полей и значений не совпадает."));
    qint64 N = -1;
    if (ReturnID) {
        genSQL_->ExecQuery();
        N = genSQL_->Field(0).asInteger();
        genSQL_->Close();
        IBSQL->SetParamAt(keyAt_, Value(static_cast<long long>(N)));
    }
    for (size_t i = 0; i < fieldAt_.size(); ++i)
        IBSQL->SetParamAt(fieldAt_[i], AValues[i]);
    IBSQL->ExecQuery();
    IBSQL->Close();
    return N;
}

// ------------------------------------------------------------- password

QString PasswordHash(const QString& password)
{
    // Encodes the password as windows-1251 when that codec is available and as Latin-1 otherwise,
    // hashes the bytes with SHA-1 and returns the digest in Base64: 20 digest bytes always give 28
    // characters.
    QStringEncoder enc("windows-1251");
    QByteArray bytes = enc.isValid() ? QByteArray(enc(password)) : password.toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toBase64());
}

}  // namespace korvanta
