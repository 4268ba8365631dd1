/*
 * Implements three editors of one user's rights. TAccData holds a UOA row and an owner tree for a
 * user and object; TAccInt holds the card, table and detail-book layouts assigned to the user for
 * an object or link; TAccMenu holds the data-menu objects and the window flags of the USR row.
 * Each Set call first saves what is pending for what was shown, then reloads. Save writes inside
 * one ChangeTransaction, and only after Commit does it copy new row keys into memory and clear the
 * pending marks.
 */
#include "TAccEdit.h"

#include "db/FbClient.h"
#include "db/TDB.h"
#include "engine/metadata/TRecMeta.h"
#include "engine/records/TRec.h"

namespace korvanta {

namespace {

// A write in the change transaction; returns the rows it changed.
quint64 Write(TDB& db, const QString& ASql, const QStringList& ANames, const ValueList& AValues)
{
    auto q = db.CreateIBSQLC();
    q->SetSQL(ASql);
    // Parameters are paired by index, so AValues must hold at least as many entries as ANames.
    for (qsizetype i = 0; i < ANames.size(); ++i)
        q->SetParam(ANames[i], AValues[static_cast<size_t>(i)]);
    ExecuteWrite(db, *q);
    // TAccMenu::Save uses this count to tell whether its update found the user's UOA row.
    const quint64 rows = q->RowsAffected();
    q->Close();
    return rows;
}

// Serves both as the USR_ID column name and as the parameter name in the queries below.
const QString kUsr = QStringLiteral("USR_ID");
// The levels of a user's rights on an object for records of one group's or one user's.
const TOwnerRows kOwnerRows{QStringLiteral("UGA"), QStringLiteral("UUA"), QStringLiteral("UOA_ID"), QStringLiteral("ACC_ID")};

}  // namespace

// ------------------------------------------------------------ data rights

TOwnerLevels TAccData::Levels(TDB& db)
{
    TOwnerLevels l;
    // A start level means no row is stored: groups start at no access, users at "as group", and
    // SaveOwnerRows deletes or skips rows at these levels.
    l.GrpStart = aNoAcc;
    l.UsrStart = aAsGroup;
    l.GrpLevels = {aNoAcc, aReadTbl, aReadCrd, aEdit, aFull};
    l.UsrLevels = {aAsGroup, aReadTbl, aReadCrd, aEdit, aFull};
    // The lambdas capture db by reference, so the returned levels must not outlive it.
    l.Name = [&db](int a) { return db.AccToName(static_cast<TAcc>(a)); };
    l.Code = [&db](int a) { return db.AccToCode(static_cast<TAcc>(a)); };
    l.FromCode = [&db](const Value& v) { return static_cast<int>(db.CodeToAcc(v)); };
    return l;
}

TAccData::TAccData(TObjList& AList, const TGrpUsrNode& ARoot)
    : List(AList), UOA(AList.db()), Owners(ARoot, Levels(AList.db()))
{
    // UOA takes its columns from the UOA object's metadata; Reset then leaves it with no user and
    // no object.
    UOA.Init(*AList.GetObjByTable(QStringLiteral("UOA")));
    Reset();
}

bool TAccData::HasOwnerField() const
{
    return obj_ && obj_->GetAccFld();
}

bool TAccData::HasTree() const
{
    return obj_ && obj_->HasTree();
}

void TAccData::SetUsrId(const Value& AUsrId)
{
    // Save runs before Reset so that changes for the previous user and object are written before
    // they are dropped.
    Save();
    Reset();
    usrId_ = AUsrId;
    Load();
}

void TAccData::SetObj(TObj* AObj)
{
    Save();
    Reset();
    obj_ = AObj;
    Load();
}

void TAccData::Reset()
{
    UOA.Reset(0, 0);
    // With USR_ID and OBJ_ID null the row reads as not loaded until Load fills it.
    UOA.Set(kUsr, Value());
    UOA.Set(QStringLiteral("OBJ_ID"), Value());
    modified_.clear();
    Owners.Reset();
}

void TAccData::Load()
{
    // Without both a user and an object nothing is read and the reset state stays.
    if (!Loaded())
        return;
    List.LoadUOA(usrId_.asInteger(), Value(static_cast<long long>(obj_->Id())), &UOA);
    // When the user has no UOA row for this object the Id stays null, the owner levels keep their
    // start values, and Save later inserts a row.
    if (UOA.Id().isNull())
        return;
    LoadOwnerRows(List, Owners, kOwnerRows, UOA.Id());
}

void TAccData::SetFlag(const QString& AColumn, bool AOn)
{
    UOA.Set(AColumn, Value(AOn));
    // modified_ holds column names, so setting the same column twice counts once.
    modified_.insert(AColumn);
}

void TAccData::SetLevel(const QString& AColumn, TAcc AAcc)
{
    // The level is kept as its database code, the form the row stores.
    UOA.Set(AColumn, List.db().AccToCode(AAcc));
    modified_.insert(AColumn);
}

void TAccData::SetOwnerLevel(TOwnerNode& ANode, TAcc AAcc)
{
    Owners.SetLevel(ANode, AAcc);
    // Any per-owner level switches OWNACC_ID to aDetail, so that column and the owner tree never
    // disagree.
    SetLevel(QStringLiteral("OWNACC_ID"), aDetail);
}

void TAccData::Save()
{
    if (!Loaded() || !Modified())
        return;
    TDB& db = List.db();
    Value uoaId;
    std::vector<std::pair<TOwnerNode*, Value>> keys;  // given to the nodes once committed
    {
        ChangeTransaction tr(db);
        // The rights row, inserted or updated; no access is stored as nothing.
        TRec rec(List, List.GetObjByTable(QStringLiteral("UOA")), true);
        rec.AddAllToSelect();
        // A row not stored yet gets the defaults and is inserted by Post; an existing one gets its
        // key and is updated.
        if (UOA.Id().isNull())
            rec.SetDefaultValues();
        else
            rec.SetRecId(UOA.Id());
        for (int i = 0; i < UOA.FldCount(); ++i) {
            const QString& column = UOA.FldName(i);
            // The key is never copied as a value; it comes from SetRecId or from the insert.
            if (column == u"UOA_ID")
                continue;
            Value v = UOA.FldValue(i);
            if ((column == u"OWNACC_ID" || column == u"NOOWNACC_ID") && !v.isNull() && db.CodeToAcc(v) == aNoAcc)
                v = Value();
            rec.RecItemByField(column).SetValue(v);
        }
        rec.Post();
        // After Post, RecId holds the key of the inserted or updated row, which the owner rows
        // need as their parent.
        uoaId = rec.RecId;

        // Must follow Post, since a new UOA row has no key before it.
        keys = SaveOwnerRows(List, Owners, kOwnerRows, uoaId);
        tr.Commit();
    }
    // Reached only after Commit, so an exception above leaves UOA_ID, the node keys and the
    // pending marks as they were.
    UOA.Set(QStringLiteral("UOA_ID"), uoaId);
    for (auto& [node, key] : keys)
        node->RecId = key;
    Owners.ForEach([](TOwnerNode& n) { n.Modified = false; });
    modified_.clear();
    // The logged-in user's own rights change at once; another user's when he next reads them.
    if (usrId_ == Value(static_cast<long long>(db.CurrentUserId)))
        obj_->ReadAcc();
}

// ------------------------------------------------------------ layouts

const char* TAccInt::Table(TKind AKind)
{
    // Indexed by TKind, so the order must match ikCrd, ikTbl, ikDetBk.
    static const char* const tables[] = {"CRD", "TBL", "DETBK"};
    return tables[AKind];
}

TAccInt::TAccInt(TObjList& AList) : List(AList) {}

void TAccInt::SetObjOrDep(TObj* AObj, TDep* ADep)
{
    Save();
    for (auto& l : Lists)
        l.clear();
    obj_ = AObj;
    // An object wins over a link; the link is kept only when no object is given.
    dep_ = AObj ? nullptr : ADep;
    if (obj_ || dep_) {
        TDB& db = List.db();
        const QString owner = obj_ ? QStringLiteral("OBJ") : QStringLiteral("DEP");
        const Value ownerId(static_cast<long long>(obj_ ? obj_->Id() : dep_->Id()));
        for (TKind k : {ikCrd, ikTbl, ikDetBk}) {
            // A link has table layouts only.
            if (dep_ && k != ikTbl)
                continue;
            const QString t = QString::fromLatin1(Table(k));
            // A table layout has its identifier where the others have a name.
            const QString name = k == ikTbl ? QStringLiteral("TBL_SID") : t + QStringLiteral("_NAME");
            // For a table layout of an object this reads: select TBL_ID, TBL_SID, TBL_DEF from TBL
            // where TBL_DEV = 0 and OBJ_ID = :OBJ_ID order by TBL_SID.
            QStringList sql{QStringLiteral("select %1_ID, %2, %1_DEF").arg(t, name), QStringLiteral("from %1").arg(t),
                            QStringLiteral("where %1_DEV = 0 and %2_ID = :%2_ID").arg(t, owner)};
            // For a link only the layouts with no TMDC_ID are listed.
            if (dep_)
                sql << QStringLiteral("and TMDC_ID is null");
            sql << QStringLiteral("order by %1").arg(name);
            auto q = db.CreateIBSQLS(false);
            q->SetSQL(sql.join(u'\n'));
            q->SetParam(owner + QStringLiteral("_ID"), ownerId);
            for (q->ExecQuery(); !q->Eof(); q->Next()) {
                TChoice c;
                c.Id = q->Field(0);
                c.Caption = q->Field(1).asString();
                // A null default flag counts as not default.
                if (!q->Field(2).isNull() && q->Field(2).asBoolean())
                    c.Caption += QStringLiteral(" (по умолчанию)");
                Lists[k].push_back(c);
            }
            q->Close();
        }
    }
    // The check marks are reloaded for the current user against the new lists.
    LoadChoices();
}

void TAccInt::SetUsrId(const Value& AUsrId)
{
    Save();
    usrId_ = AUsrId;
    LoadChoices();
}

void TAccInt::LoadChoices()
{
    // All marks are cleared first, so with no user or no owner every box is unchecked and shown_
    // stays false.
    for (auto& l : Lists)
        for (TChoice& c : l) {
            c.Checked = false;
            c.AssignId = Value();
        }
    shown_ = false;
    if (usrId_.isNull() || !(obj_ || dep_))
        return;
    TDB& db = List.db();
    const QString owner = obj_ ? QStringLiteral("OBJ") : QStringLiteral("DEP");
    const Value ownerId(static_cast<long long>(obj_ ? obj_->Id() : dep_->Id()));
    for (TKind k : {ikCrd, ikTbl, ikDetBk}) {
        // A kind with no layouts needs no query.
        if (Lists[k].empty())
            continue;
        const QString t = QString::fromLatin1(Table(k));
        auto q = db.CreateIBSQLS(false);
        // For cards of an object this joins CRD with CRDUSR on CRD_ID and the user, restricted to
        // OBJ_ID; only rows whose layout is in Lists are matched below.
        q->SetSQL(QStringList{QStringLiteral("select C.%1_ID, U.%1USR_ID").arg(t), QStringLiteral("from %1 C").arg(t),
                              QStringLiteral("join %1USR U on U.%1_ID = C.%1_ID and U.USR_ID = :USR_ID").arg(t),
                              QStringLiteral("where C.%1_ID = :%1_ID").arg(owner)}
                      .join(u'\n'));
        q->SetParam(kUsr, usrId_);
        q->SetParam(owner + QStringLiteral("_ID"), ownerId);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            for (TChoice& c : Lists[k])
                if (c.Id == q->Field(0)) {
                    c.Checked = true;
                    c.AssignId = q->Field(1);
                }
        q->Close();
    }
    shown_ = true;
}

void TAccInt::Check(TKind AKind, size_t AItem, bool AOn)
{
    auto& l = Lists[AKind];
    if (AOn)
        for (TChoice& c : l)
            c.Checked = false;
    l.at(AItem).Checked = AOn;
}

void TAccInt::Save()
{
    if (usrId_.isNull() || !(obj_ || dep_))
        return;
    bool pending = false;
    for (const auto& l : Lists)
        for (const TChoice& c : l)
            pending = pending || (c.Checked == c.AssignId.isNull());
    if (!pending)
        return;
    TDB& db = List.db();
    std::vector<std::pair<TChoice*, Value>> keys;
    {
        ChangeTransaction tr(db);
        for (TKind k : {ikCrd, ikTbl, ikDetBk}) {
            const QString t = QString::fromLatin1(Table(k));
            for (TChoice& c : Lists[k]) {
                if (c.Checked && c.AssignId.isNull()) {
                    const qint64 id =
                        PostSysRow(List, t + QStringLiteral("USR"), {kUsr, t + QStringLiteral("_ID")}, {usrId_, c.Id});
                    keys.emplace_back(&c, Value(static_cast<long long>(id)));
                } else if (!c.Checked && !c.AssignId.isNull()) {
                    db.DelRows(t + QStringLiteral("USR"), {t + QStringLiteral("USR_ID")}, {c.AssignId});
                    keys.emplace_back(&c, Value());
                }
            }
        }
        tr.Commit();
    }
    // The new keys, or null for deleted rows, reach the choices only after the commit.
    for (auto& [choice, key] : keys)
        choice->AssignId = key;
}

// ------------------------------------------------------------ the menu

TAccMenu::TAccMenu(TObjList& AList) : List(AList)
{
    TObj* usr = AList.GetObjByTable(QStringLiteral("USR"));
    auto flag = [usr](const char* AField) {
        TNode n;
        n.Field = QString::fromLatin1(AField);
        // Each window flag is captioned with the name of its field in the USR object.
        n.Caption = usr->GetFldByField(n.Field)->Name();
        return n;
    };
    auto heading = [](const QString& ACaption) {
        TNode n;
        n.Caption = ACaption;
        return n;
    };
    TNode data = heading(QStringLiteral("Данные"));
    for (const auto& o : AList.Objs())
        if (!o->Meta() && !o->NoMenu()) {
            TNode n;
            n.Obj = o.get();
            n.Caption = o->Name2();
            data.Items.push_back(n);
        }
    TNode reports = heading(QStringLiteral("Отчеты"));
    reports.Items.push_back(flag("USR_ST"));
    TNode settings = heading(QStringLiteral("Настройки"));
    // These five and USR_ST must match the columns read in SetUsrId's second query.
    for (const char* f : {"USR_CONF", "USR_ACC", "USR_FLTR", "USR_TMDC", "USR_PARAMS"})
        settings.Items.push_back(flag(f));
    Headings = {data, reports, settings};
}

void TAccMenu::ForEach(const std::function<void(TNode&)>& AVisit)
{
    for (TNode& h : Headings)
        for (TNode& n : h.Items)
            AVisit(n);
}

void TAccMenu::SetUsrId(const Value& AUsrId)
{
    // The previous user's pending changes are written before his marks are dropped.
    if (!usrId_.isNull())
        Save();
    ForEach([](TNode& n) { n.Checked = n.Stored = false; });
    usrId_ = AUsrId;
    if (AUsrId.isNull())
        return;
    TDB& db = List.db();
    auto q = db.CreateIBSQLS(false);
    // Each UOA row with UOA_MENU = 1 checks the data node of its object.
    q->SetSQL(QStringLiteral("select UOA_ID, OBJ_ID from UOA where USR_ID = :USR_ID and UOA_MENU = 1"));
    q->SetParam(kUsr, AUsrId);
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const qint64 obj = q->FieldByName(QStringLiteral("OBJ_ID")).asInteger();
        ForEach([obj](TNode& n) {
            if (n.Obj && n.Obj->Id() == obj)
                n.Checked = n.Stored = true;
        });
    }
    q->Close();
    q->SetSQL(QStringLiteral("select USR_ST, USR_CONF, USR_ACC, USR_FLTR, USR_TMDC, USR_PARAMS from USR where USR_ID = :USR_ID"));
    q->SetParam(kUsr, AUsrId);
    q->ExecQuery();
    // Without a USR row every flag stays unchecked.
    if (!q->Eof())
        ForEach([&](TNode& n) {
            // Only flag nodes have a Field; data nodes were set by the first query.
            if (n.Field.isEmpty())
                return;
            const Value v = q->FieldByName(n.Field);
            n.Checked = n.Stored = !v.isNull() && v.asBoolean();
        });
    q->Close();
}

void TAccMenu::Save()
{
    if (usrId_.isNull())
        return;
    // objects marks a changed data node, flags a changed window flag; the USR row is posted only
    // when a flag changed.
    bool objects = false, flags = false;
    ForEach([&](TNode& n) {
        if (n.Checked != n.Stored)
            (n.Obj ? objects : flags) = true;
    });
    if (!objects && !flags)
        return;
    TDB& db = List.db();
    {
        ChangeTransaction tr(db);
        // By user and object: the row of this user, whichever was loaded before.
        ForEach([&](TNode& n) {
            if (!n.Obj || n.Checked == n.Stored)
                return;
            // Updating by object and user rather than by row key works whichever UOA row exists.
            const quint64 rows =
                Write(db, QStringLiteral("update UOA set UOA_MENU = %1 where OBJ_ID = :OBJ_ID and USR_ID = :USR_ID")
                              .arg(n.Checked ? 1 : 0),
                      {QStringLiteral("OBJ_ID"), kUsr}, {Value(static_cast<long long>(n.Obj->Id())), usrId_});
            // When checking and the update did not change exactly one row, a new UOA row with
            // UOA_MENU set is posted; unchecking with no row needs nothing.
            if (n.Checked && rows != 1)
                PostSysRow(List, QStringLiteral("UOA"), {QStringLiteral("OBJ_ID"), kUsr, QStringLiteral("UOA_MENU")},
                           {Value(static_cast<long long>(n.Obj->Id())), usrId_, Value(true)});
        });
        if (flags) {
            TRec rec(List, List.GetObjByTable(QStringLiteral("USR")), true);
            rec.NoSelect = true;
            rec.NoAcc = true;
            rec.SetRecId(usrId_);
            ForEach([&](TNode& n) {
                // Only the flags that changed are set on the user's row.
                if (!n.Obj && n.Checked != n.Stored)
                    rec.RecItemByField(n.Field).SetValue(Value(n.Checked));
            });
            rec.Post();
        }
        tr.Commit();
    }
    // Stored follows Checked only after the commit, so a failed save keeps every change pending.
    ForEach([](TNode& n) { n.Stored = n.Checked; });
}

}  // namespace korvanta
