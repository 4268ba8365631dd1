#pragma once
// The database object of the client: the connection to the Firebird
// database, the read transaction through which everything is read, the one
// change transaction through which everything is written, two shared
// statements, the enumeration tables, the value conversions by field type,
// the schema builder, the catalogue and the identity of the logged-in user.
//
// One instance lives in the program; core classes receive it as a reference
// so that a test can open two at once.
//
// The catalogue is held here but belongs to the layer above: ObjList, Load
// and Clear are defined with the catalogue (catalogue/TObj.cpp), so this
// layer never depends on it.

#include "Enums.h"
#include "FbClient.h"
#include "ServerLink.h"
#include "Value.h"

#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

namespace korvanta {

class TObjList;

using ValueList = std::vector<Value>;

// The names one aggregation rule's database triggers are written with.
// With a link (DepId set) the rule runs on the child's table for its
// parent; without one it keeps a field of the same record.
struct TTriNames {
    TTriType Type = ttAddSum;
    qint64 DepId = 0;
    QString Child, LinkCol, Parent, PK;  // with a link
    QString Table;                       // without a link: the receiver's table
    QString D, S, S2;                    // columns of receiver and sources (empty when absent)
    QString Dn, Sn, S2n;                 // the parts of the trigger names
    int Pos = 0;                         // firing position of a same-record rule
};
bool IsSumTri(TTriType t);
bool IsCntTri(TTriType t);
// The statements that create one rule's triggers, each a complete text.
QStringList TriggerTexts(const TTriNames& n);
QStringList DropTriggerTexts(const TTriNames& n, int AVer);
// The update over existing rows; empty when nothing is recalculated.
QString RecalcText(const TTriNames& n, bool AAdding);

class TDB;

// How database work that may take long (a select that sorts every record
// before its first row, a count) is run: the windows run it on another
// thread while they show that it works and let Escape cancel it. Without
// one the work runs here and now.
class TLongWork {
public:
    virtual ~TLongWork() = default;
    // Returns when AWork has ended, with what it threw.
    virtual void Run(TDB& ADb, const std::function<void()>& AWork) = 0;
};

class TDB {
public:
    TDB();
    ~TDB();
    TDB(const TDB&) = delete;
    TDB& operator=(const TDB&) = delete;

    // ---- the server service
    // The connection to the server service (the packet client in the program).
    void SetServerLink(std::unique_ptr<ServerLink> link);
    ServerLink* CliCon() const { return cliCon_.get(); }
    // client.ini: section Info, keys ServerAddr, ServerPort (3040), Database,
    // User, Password. Beside the program unless set.
    QString IniPath;
    // Connects to the server service, then takes the database location and
    // account from client.ini.
    void ServerConnect();
    bool ServerConnected() const;
    void ServerDisconnect();
    // The clock formulas and filters read: the one set here, else the server
    // service's. A command line without a server sets the workstation's, a
    // test a fixed one.
    void SetClock(std::unique_ptr<TClock> clock) { clock_ = std::move(clock); }
    TClock& Clock();
    TDateTime CurrentDate() { return Clock().CurrentDate(); }
    TDateTime CurrentDateTime() { return Clock().CurrentDateTime(); }
    // The server connection ended unexpectedly: the message to show before the
    // program ends ("Подключение к серверу прервано." and the reason).
    std::function<void(const QString&)> OnServerLost;

    // ---- connection and identity
    // The location and account by which Connect attaches (from client.ini or
    // the command line; the server connection supplies them later).
    void SetConnectParams(const FbConnectParams& params) { params_ = params; }
    const FbConnectParams& ConnectParams() const { return params_; }
    void Connect();
    void Disconnect();
    QString GetDatabaseName() const { return params_.location; }
    bool Login(const Value& ALog, const Value& APas);
    // Names the logged-in user on the connection, so that another program
    // can say who holds a row it waits for (RowHolders).
    void TagSession();
    // The users of other connections whose open transactions have written
    // rows of a table, as "name (address)".
    QStringList RowHolders(const QString& ATable);

    // ---- the catalogue (created on first use, kept for the life of the object)
    TObjList& ObjList();
    // Loads the catalogue; progress (minimum, maximum, position) may be empty.
    void Load(const std::function<void(int, int, int)>& progress = {});
    // Empties the catalogue.
    void Clear();

    bool Connected = false;
    bool Loaded = false;
    QUuid Guid;
    QString GuidStr;
    qint64 CurrentUserId = 0;
    QString CurrentUserName;
    // Progress of a version upgrade (minimum, maximum, position).
    std::function<void(int, int, int)> NotifyPosition;
    // Tests break an upgrade step here (see TUpdateDB::FailPoint).
    std::function<void(int, bool)> UpdateFailPoint;
    // Connect takes up an upgrade that stopped in a step (UpdateStatus 1 or 2)
    // instead of refusing the database: the administrator's command.
    bool ResumeUpgrade = false;
    // Why the last upgrade step failed, in the engine's words.
    QString UpdateCause;

    // ---- transactions and statements
    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool ActiveTransaction() const { return ibtrc_.Active(); }

    std::unique_ptr<FbStatement> CreateIBSQLS(bool AChangeTR);
    std::unique_ptr<FbStatement> CreateIBSQLC(FbTransaction* AChTr = nullptr);
    std::unique_ptr<FbTransaction> CreateChTr();

    FbAttachment& attachment() { return ibdb_; }
    // Work that may take long, run by the long-work runner in force (or here).
    // The work touches only the database: the runner may run it on another thread.
    void RunLong(const std::function<void()>& AWork);
    void SetLongWork(TLongWork* ARunner) { longWork_ = ARunner; }
    FbTransaction& readTransaction() { return ibtrs_; }
    FbTransaction& changeTransaction() { return ibtrc_; }

    void ExecSQL(const QString& AFormat, std::initializer_list<FmtArg> Args, int ARowsAffected = -1);
    Value SelVals(const QString& ASelField, const QString& ATable, const QStringList& AWhereFields,
                  const ValueList& AWhereValues);
    qint64 InsRow(const QString& ATable, const QStringList& AFields, const ValueList& AValues,
                  bool ReturnPKId);
    void UpdRows(const QString& ATable, const QStringList& AFields, const ValueList& AValues,
                 const QStringList& AWhereFields, const ValueList& AWhereValues, int ARowsAffected = -1);
    void DelRows(const QString& ATable, const QStringList& AWhereFields, const ValueList& AWhereValues,
                 int ARowsAffected = -1);
    qint64 GetGenId(const QString& AGenName, int AInc);
    void SetGenId(const QString& AGenName, qint64 Value);
    QString GetInfo(const QString& ASId);
    void SetInfo(const QString& ASId, const QString& AValue, bool ACommit);

    // ---- enumerations (codes are Values; null means "none")
    TFldType CodeToFldType(const Value& ACode);
    Value FldTypeToCode(TFldType AFldType);
    QString FldTypeToName(TFldType AFldType);
    qint64 FldTypeToColWidth(TFldType AFldType);
    Value FldTypeToLen(TFldType AFldType);
    QString FldTypeToDomen(TFldType AFldType);

    TFKRule CodeToFKRule(const Value& ACode);
    Value FKRuleToCode(TFKRule AFKRule);
    QString FKRuleToName(TFKRule AFKRule);
    QString FKRuleToSQL(TFKRule AFKRule);

    TFrmlFunc CodeToFrmlFunc(const Value& ACode);
    Value FrmlFuncToCode(TFrmlFunc AFunc);
    QString FrmlFuncToName(TFrmlFunc AFunc);

    TFltrItType CodeToFltrItType(const Value& ACode);
    Value FltrItTypeToCode(TFltrItType AType);
    QString FltrItTypeToName(TFltrItType AType);
    QString FltrItTypeToShortName(bool ANot, TFltrItType AType);

    TFltrItTypeOfValue CodeToFltrItTypeOfValue(const Value& ACode);
    Value FltrItTypeOfValueToCode(TFltrItTypeOfValue AType);
    QString FltrItTypeOfValueToName(TFltrItTypeOfValue AType);

    TFltrItFn CodeToFltrItFn(const Value& ACode);
    Value FltrItFnToCode(TFltrItFn AFn);
    QString FltrItFnToName(TFltrItFn AFn);

    TCtrlType CodeToCtrlType(const Value& ACode);
    Value CtrlTypeToCode(TCtrlType AType);
    QString CtrlTypeToName(TCtrlType AType);

    TAcc CodeToAcc(const Value& ACode);
    Value AccToCode(TAcc AAcc);
    QString AccToName(TAcc AAcc);

    TAccF CodeToAccF(const Value& ACode);
    Value AccFToCode(TAccF AAccF);
    QString AccFToName(TAccF AAccF);

    TDateGrp CodeToDateGrp(const Value& ACode);
    Value DateGrpToCode(TDateGrp AGrp);
    QString DateGrpToName(TDateGrp AGrp);
    QString DateGrpToShort(TDateGrp AGrp);
    TDateTime StartOfThe(TDateTime ADate, TDateGrp ADateGrp, int ALag);

    TTriType CodeToTriType(qint64 ACode);
    qint64 TriTypeToCode(TTriType AType);
    QString CodeToTriTypeName(qint64 ACode);

    // ---- value conversions by field type
    QString VarToStrByFldType(const Value& AValue, TFldType AFldType, bool AFormat);
    Value StrToVarByFldType(const QString& AValue, TFldType AFldType);
    Value VarToDBStrByFldType(const Value& AValue, TFldType AFldType);
    Value DBStrToVarByFldType(const Value& AValue, TFldType AFldType);

    // ---- schema builder (runs on the change statement; the caller owns the transaction)
    void CreateTable(const QString& ATable, const QString& APKField);
    // A program killed while its new table was being committed (the embedded
    // engine) leaves the pages it took registered under the next table's
    // number, and every later table with a key fails on them. Before new
    // tables are made, in transactions of their own: a table without a key
    // takes that number and is dropped with the stale pages.
    void ClearStaleTablePages();
    void DropTable(const QString& ATable, const QString& APKField);
    void CreateField(const QString& ATable, const QString& AField, bool ANotNull, bool ADef0,
                     TFldType AFldType, int ASize);
    void DropField(const QString& ATable, const QString& AField);
    void ChangeFldLen(const QString& ATable, const QString& AField, int ANewLen);
    void CreateFK(const QString& AChildObjTable, const QString& AParentObjTable,
                  const QString& AChildField, const QString& AParentObjPKField, TFKRule AFKRule);
    void CreateFKTrigger(const QString& AParentTable, const QString& AChildTable,
                         const QString& APKField, const QString& AFKField);
    void DropFKTrigger(const QString& AParentTable, const QString& AChildTable);
    // ---- indexes of one column made by the administrator for sorting (the
    // caller owns the change transaction); names are checked before they run.
    void CreateIndex(const QString& AName, const QString& ATable, const QString& AField, bool ADesc);
    void DropIndex(const QString& AName);

    // Refuses an alter when the table's formats near Firebird's limit of 255.
    void CheckFormats(const QString& ATable);
    static constexpr int kFormatsGuard = 250;

    // ---- aggregation triggers (the caller owns the change transaction)
    void CreateTrigger(const TTriNames& ANames, bool ARecalc);
    void DropTrigger(const TTriNames& ANames, int AVer, bool ARecalc);
    void RecalcField(const TTriNames& ANames, bool AAdding);

    // The enumeration records (loaded on first use, kept across logins).
    EnumTable FldTypes, FKRules, FrmlFuncs, FltrItTypes, FltrItTypesOfValue, FltrItFns, CtrlTypes,
        Accs, AccFs, DateGrps, TriTypes;

private:
    EnumTable& Loaded_(EnumTable& t);
    // Executes text as it stands on the change statement (DDL).
    void ExecDDL(const QString& sql);
    int Member(EnumTable& t, const Value& code);
    Value Code(EnumTable& t, int member);
    QString Name(EnumTable& t, int member, const QString& msg);

    TLongWork* longWork_ = nullptr;
    std::unique_ptr<ServerLink> cliCon_;
    std::unique_ptr<TClock> clock_;
    // Shared only for its deleter: destroying it needs no knowledge of the type here.
    std::shared_ptr<TObjList> objList_;
    FbConnectParams params_;
    FbAttachment ibdb_;
    FbTransaction ibtrs_;
    FbTransaction ibtrc_;
    FbStatement IBSQLS_;
    QString genName_, genSQL_;  // the last generator asked for, and its select
    int genInc_ = 0;
    FbStatement IBSQLC_;
};

// A prepared insert reused for many rows, inside the change transaction.
class TInsert {
public:
    TInsert(TDB& db, const QString& ATable, const QStringList& AFields, bool AReturnID);
    // Returns the new key, or -1 when keys are not returned.
    qint64 Insert(const ValueList& AValues);

private:
    TDB& db_;
    std::unique_ptr<FbStatement> IBSQL;
    // The key's select, prepared once (GetGenId would check and format its text for every row).
    std::unique_ptr<FbStatement> genSQL_;
    QStringList Fields;
    bool ReturnID;
    QString PKField;
    // The places of the key's and the fields' parameters, found once: a bulk
    // insert binds them for every row.
    int keyAt_ = -1;
    std::vector<int> fieldAt_;
};

// Starts the change transaction; rolls it back on leaving the scope unless
// Commit was called, so an exception never leaves it open.
class ChangeTransaction {
public:
    explicit ChangeTransaction(TDB& db);
    ~ChangeTransaction();
    void Commit();
private:
    TDB& db_;
    bool done_ = false;
};

// The database location and account of a client.ini (section Info: Database,
// User, Password; a relative path is taken from the ini's folder).
FbConnectParams DatabaseParamsFromIni(const QString& iniPath);

// Password hash: SHA-1 of the Windows-1251 bytes of the password, Base64.
QString PasswordHash(const QString& password);

}  // namespace korvanta
