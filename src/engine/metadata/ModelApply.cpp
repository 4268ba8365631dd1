/*
 * Applies a model file to the database. The JSON is parsed and the text position of each object
 * and field is noted. Run then checks the whole file and makes the differences in passes over all
 * objects: objects, plain fields and links, formulas, value templates and hierarchy, indexes,
 * triggers, layouts, and last groups, users and rights, so each pass finds what earlier ones made.
 * Every change goes through the metadata records, and a refusal is reported through At at the file
 * position that asked for it. Say records each change made, and that list is returned.
 */
#include "ModelApplier.h"
#include "TIndex.h"

namespace korvanta {

namespace modelfile {

Applier::Applier(TObjList& list, const QByteArray& text, const std::function<void(const QString&)>& progress)
    : list_(list), db_(list.db()), loc_(text), progress_(progress)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError) {
        const QByteArray head = text.left(err.offset);
        RaiseMsgFmt(QStringLiteral("Файл модели, строка %d: %s."),
                    {static_cast<int>(head.count('\n')) + 1, err.errorString()});
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("objects")).isArray())
        loc_.Fail(QStringLiteral("ожидается объект с массивом \"objects\"."), QString());
    root_ = doc.object();
    const QJsonArray objects = root_.value(QStringLiteral("objects")).toArray();
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const QJsonObject o = objects[i].toObject();
        const QString table = o.value(QStringLiteral("table")).toString().toUpper();
        const QString path = QStringLiteral("objects/%1").arg(i);
        // Positions are keyed by upper-case table name, and fields by TABLE.FIELD. When a table or
        // field appears twice, emplace keeps the first position.
        objectAt_.emplace(table, loc_.Start(path));
        const QJsonArray fields = o.value(QStringLiteral("fields")).toArray();
        for (qsizetype j = 0; j < fields.size(); ++j)
            fieldAt_.emplace(table + u'.' + fields[j].toObject().value(QStringLiteral("field")).toString().toUpper(),
                             loc_.Start(path + QStringLiteral("/fields/%1").arg(j)));
    }
}

QStringList Applier::Run()
{
    Check();
    const QJsonArray objects = root_.value(QStringLiteral("objects")).toArray();
    for (const QJsonValue& v : objects)
        ApplyObject(v.toObject());
    // Fields are made for every object before any formula is written, because a formula may reach
    // fields of objects that come later in the file.
    for (const QJsonValue& v : objects)
        ApplyFields(v.toObject(), false);
    for (const QJsonValue& v : objects)
        ApplyFields(v.toObject(), true);
    // Template paths run through link fields, so templates wait until all fields and links exist.
    for (const QJsonValue& v : objects)
        ApplyTemplateAndTree(v.toObject());
    for (const QJsonValue& v : objects)
        ApplyIndexes(v.toObject());
    // Triggers and layouts name fields by reference, so they come after every field pass.
    const QJsonArray triggers = root_.value(QStringLiteral("triggers")).toArray();
    for (qsizetype i = 0; i < triggers.size(); ++i)
        ApplyTrigger(triggers[i].toObject(), PosOfTrigger(i));
    for (const QJsonValue& v : objects)
        ApplyLayouts(v.toObject());
    // Rights come last because they name objects this run may just have made.
    ApplyRights();
    // Say adds this line itself, so the returned list is never empty.
    if (done_.isEmpty())
        Say(QStringLiteral("Модель уже такая, как в файле: ничего не изменено."));
    return done_;
}

void Applier::Say(const QString& line)
{
    done_ << line;
    if (progress_)
        progress_(line);
}

Value Applier::AccCode(const QString& sid) const
{
    // Both an empty name and NoAccess give null. Any other name goes through the access
    // specification to the code stored in the database.
    if (sid.isEmpty() || sid == u"NoAccess")
        return Value();  // no access is stored as nothing
    return db_.AccToCode(static_cast<TAcc>(MemberOf(AccSpec(), sid)));
}

// A null id means a new row: it starts from defaults, every value is set, and it counts as
// changed. Otherwise the row is read by id and only differing values are set. Two nulls count as
// equal; a null and a value do not.
bool Applier::WriteRow(const QString& table, Value& id, const std::vector<std::pair<QString, Value>>& values)
{
    TObj* obj = list_.GetObjByTable(table);
    TRec rec(list_, obj, true);
    if (id.isNull()) {
        rec.SetDefaultValues();
    } else {
        rec.AddAllToSelect();
        rec.NoAcc = true;
        rec.SetRecId(id);
    }
    bool changed = id.isNull();
    for (const auto& [column, v] : values) {
        TRecItem& item = rec.RecItemByField(column);
        const Value cur = item.value();
        if (!id.isNull() && ((cur.isNull() && v.isNull()) || (!cur.isNull() && !v.isNull() && cur == v)))
            continue;
        item.SetValue(v);
        changed = true;
    }
    if (changed) {
        // The posted row's id goes back into id, so the caller can use a freshly made row as
        // parent of further rows.
        rec.Post();
        id = rec.RecId;
    }
    return changed;
}

void Applier::ApplyRights()
{
    const QJsonObject rights = root_.value(QStringLiteral("rights")).toObject();
    TObj& grpObj = *list_.GetObjByTable(QStringLiteral("USRGRP"));
    TTreeGrp tree(list_);
    tree.Load(&grpObj);
    // Searches the whole tree by caption, depth first, so with two groups of one caption the first
    // wins. An unknown name gives null.
    auto groupId = [&](const QString& name) -> Value {
        for (TTreeGrpItem* g : tree.Items())
            if (g->Capt() == name)
                return g->Id();
        return Value();
    };
    const QJsonArray gs = rights.value(QStringLiteral("groups")).toArray();
    // Groups are added in file order, and Add reads the tree again, so a group listed after its
    // parent finds the parent by name in the same run.
    for (qsizetype i = 0; i < gs.size(); ++i) {
        const QJsonObject g = gs[i].toObject();
        const QString name = g.value(QStringLiteral("name")).toString();
        // An existing group is left as it is, even if the file puts it under another parent.
        if (!groupId(name).isNull())
            continue;
        At(loc_.Start(QStringLiteral("rights/groups/%1").arg(i)), Quoted(name), [&] {
            auto item = tree.CreateTreeItem();
            item->SetCapt(name);
            tree.Add(tree.FindById(groupId(g.value(QStringLiteral("parent")).toString())), std::move(item));
        });
        Say(QStringLiteral("Создана группа пользователей \"%1\".").arg(name));
    }
    auto userId = [&](const QString& login) {
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select USR_ID from USR where USR_LOGIN = :L"));
        q->SetParam(QStringLiteral("L"), login);
        q->ExecQuery();
        const Value id = q->Eof() ? Value() : q->Field(0);
        q->Close();
        return id;
    };
    const QJsonArray us = rights.value(QStringLiteral("users")).toArray();
    for (qsizetype i = 0; i < us.size(); ++i) {
        const QJsonObject u = us[i].toObject();
        const QString login = u.value(QStringLiteral("login")).toString();
        const Value had = userId(login);
        TRecUsr rec(list_);
        // A new user gets a login and a password. An existing user's password is never touched;
        // only name, group and flags are compared.
        if (had.isNull()) {
            rec.SetDefaultValues();
            rec.Set(QStringLiteral("USR_LOGIN"), login);
            if (u.contains(QStringLiteral("password")))
                rec.Set(QStringLiteral("USR_PAS"), u.value(QStringLiteral("password")).toString());
        } else {
            rec.Open(had.asInteger());
        }
        bool changed = had.isNull();
        // The display name defaults to the login.
        changed |= SetIfDiffers(rec, QStringLiteral("USR_NAME"), u.value(QStringLiteral("name")).toString(login));
        const QString group = u.value(QStringLiteral("group")).toString();
        // An empty group name clears the user's group, and an unknown name also gives null.
        changed |= SetIfDiffers(rec, QStringLiteral("USRGRP_ID"), group.isEmpty() ? Value() : groupId(group));
        for (const auto& [key, col] : kUsrFlags)
            changed |= SetIfDiffers(rec, QString::fromLatin1(col), Flag(u, key));
        if (!changed)
            continue;
        At(loc_.Start(QStringLiteral("rights/users/%1").arg(i)), Quoted(login), [&] { rec.Save(); });
        Say(had.isNull() ? QStringLiteral("Создан пользователь \"%1\".").arg(login)
                         : QStringLiteral("Изменен пользователь \"%1\".").arg(login));
    }
    // The objects this file made are the applying user's to use (their records
    // gave him every right as they made them) when the file says nothing of him.
    const QString me = db_.SelVals(QStringLiteral("USR_LOGIN"), QStringLiteral("USR"), {QStringLiteral("USR_ID")},
                                   {Value(db_.CurrentUserId)})
                           .asString();
    QJsonArray os = rights.value(QStringLiteral("objects")).toArray();
    const qsizetype described = os.size();
    for (const QString& table : created_) {
        bool named = false;
        for (const QJsonValue& v : os)
            named = named || (v.toObject().value(QStringLiteral("user")).toString() == me &&
                              v.toObject().value(QStringLiteral("object")).toString().toUpper() == table);
        if (!named)
            Say(QStringLiteral("Права пользователя \"%1\" на объект %2 записаны.").arg(me, table));
    }
    for (qsizetype i = 0; i < os.size(); ++i) {
        const QJsonObject r = os[i].toObject();
        const QString user = r.value(QStringLiteral("user")).toString();
        const QString table = r.value(QStringLiteral("object")).toString().toUpper();
        const Value usr = userId(user), obj(Obj(table).Id());
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select UOA_ID from UOA where USR_ID = :U and OBJ_ID = :O"));
        q->SetParam(QStringLiteral("U"), usr);
        q->SetParam(QStringLiteral("O"), obj);
        q->ExecQuery();
        Value uoa = q->Eof() ? Value() : q->Field(0);
        q->Close();
        // isNew is taken here because WriteRow fills uoa with the new row's id.
        const bool isNew = uoa.isNull();
        bool changed = false;
        At(i < described ? loc_.Start(QStringLiteral("rights/objects/%1").arg(i)) : PosOfObject(table), Quoted(user), [&] {
            // The rights row and its owner rows share one transaction. A refusal raised by any of
            // them skips the Commit.
            ChangeTransaction tr(db_);
            std::vector<std::pair<QString, Value>> values{
                {QStringLiteral("USR_ID"), usr},
                {QStringLiteral("OBJ_ID"), obj},
                {QStringLiteral("OWNACC_ID"), AccCode(r.value(QStringLiteral("own")).toString())},
                {QStringLiteral("NOOWNACC_ID"), AccCode(r.value(QStringLiteral("noOwn")).toString())}};
            for (const auto& [key, col] : kUoaFlags)
                values.emplace_back(QString::fromLatin1(col), Flag(r, key));
            // Must run before the owner rows: for a new rights row, this fills uoa, which the
            // owner lookups and rows below need.
            changed = WriteRow(QStringLiteral("UOA"), uoa, values);
            // Owners come in two lists: users go into UUA and groups into UGA. Each row is found
            // by the rights row and the owner, then written only if it differs.
            for (const char* kind : {"owners", "ownerGroups"}) {
                const bool byGroup = qstrcmp(kind, "ownerGroups") == 0;
                const QString table2 = byGroup ? QStringLiteral("UGA") : QStringLiteral("UUA");
                const QString whoColumn = byGroup ? QStringLiteral("USRGRP_ID") : QStringLiteral("USR_ID");
                for (const QJsonValue& ov : r.value(QString::fromLatin1(kind)).toArray()) {
                    const QJsonObject o = ov.toObject();
                    const Value who = byGroup ? groupId(o.value(QStringLiteral("group")).toString())
                                              : userId(o.value(QStringLiteral("user")).toString());
                    auto f = db_.CreateIBSQLC();
                    // For groups this reads: select UGA_ID from UGA where UOA_ID = :U and
                    // USRGRP_ID = :W.
                    f->SetSQL(QStringLiteral("select %1_ID from %1 where UOA_ID = :U and %2 = :W").arg(table2, whoColumn));
                    f->SetParam(QStringLiteral("U"), uoa);
                    f->SetParam(QStringLiteral("W"), who);
                    f->ExecQuery();
                    Value row = f->Eof() ? Value() : f->Field(0);
                    f->Close();
                    changed |= WriteRow(table2, row,
                                        {{QStringLiteral("UOA_ID"), uoa},
                                         {whoColumn, who},
                                         {QStringLiteral("ACC_ID"), AccCode(o.value(QStringLiteral("level")).toString())}});
                }
            }
            tr.Commit();
        });
        if (changed)
            Say(isNew ? QStringLiteral("Права пользователя \"%1\" на объект %2 записаны.").arg(user, table)
                      : QStringLiteral("Изменены права пользователя \"%1\" на объект %2.").arg(user, table));
    }
    // The applying user's rights are read again only when this run made objects.
    if (!created_.empty())
        list_.LoadUOA(db_.CurrentUserId, Value());
}

// Resolves three forms of reference. TABLE.#group is the field linking the object to its tree.
// TABLE#tree.SID is a field of the tree's object, found by SID. Anything else is TABLE.FIELD.
TFld* Applier::Fld(const QString& ref) const
{
    if (ref.endsWith(QStringLiteral(".#group")))
        return TreeLinkOf(Obj(ref.chopped(7)))->ChildFld;
    // For GOODS#tree.NAME, #tree. starts at 5, so the object is GOODS and the SID is NAME. A
    // reference that begins with #tree. is not taken as this form.
    if (const qsizetype tree = ref.indexOf(QStringLiteral("#tree.")); tree > 0)
        return TreeLinkOf(Obj(ref.left(tree)))->ParentObj->GetFldBySId(ref.mid(tree + 6));
    const qsizetype dot = ref.indexOf(u'.');
    return Obj(ref.left(dot)).GetFldByField(ref.mid(dot + 1).toUpper());
}

// Every step but the last must be a link field, and the walk moves to the object it points to. For
// CLIENT.CITY.NAME the result holds the ids of CLIENT and CITY and the NAME field of the city's
// object. A one-step path gives no links.
std::pair<std::vector<qint64>, TFld*> Applier::Path(const TObj& from, const QString& path) const
{
    const QStringList steps = path.toUpper().split(u'.');
    const TObj* obj = &from;
    std::vector<qint64> links;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        const TFld* link = obj->GetFldByField(steps[i]);
        links.push_back(link->Id());
        obj = link->FKObj;
    }
    return {links, obj->GetFldByField(steps.last())};
}

// Compares the text forms, so 1 and "1" count as equal. A record is marked only when a value
// really differs, so a file that matches the model saves nothing.
bool Applier::SetIfDiffers(TRecMeta& rec, const QString& field, const Value& v)
{
    const Value& cur = rec.Val(field);
    const bool same =
        (cur.isNull() && v.isNull()) || (!cur.isNull() && !v.isNull() && cur.asString() == v.asString());
    if (!same)
        rec.Set(field, v);
    return !same;
}

Value Applier::Flag(const QJsonObject& j, const char* key)
{
    // A missing or non-boolean key gives 0.
    return j.value(QString::fromLatin1(key)).toBool() ? 1 : 0;
}

// Opens the object stored for this table, or starts a new one from defaults. Table name and key
// column are set only on creation, so a later file cannot change them.
void Applier::ApplyObject(const QJsonObject& o)
{
    const QString table = o.value(QStringLiteral("table")).toString().toUpper();
    TObj* existing = FindObj(table);
    TRecObj rec(list_);
    if (existing)
        rec.Open(existing->Id());
    else
        rec.SetDefaultValues();
    bool changed = false;
    if (!existing) {
        rec.Set(QStringLiteral("OBJ_TABLE"), table);
        rec.KeyField = o.value(QStringLiteral("key")).toString().toUpper();
    }
    changed |= SetIfDiffers(rec, QStringLiteral("OBJ_NAME"), o.value(QStringLiteral("name")).toString());
    // The second name falls back to the first.
    changed |= SetIfDiffers(rec, QStringLiteral("OBJ_NAME2"),
                            o.value(QStringLiteral("name2")).toString(o.value(QStringLiteral("name")).toString()));
    for (const auto& [key, col] : kObjFlags)
        changed |= SetIfDiffers(rec, QString::fromLatin1(col), Flag(o, key));
    // New tables are listed for the rights pass.
    if (!existing)
        created_.push_back(table);
    // A new object is always saved; an existing one only when some setting differs.
    if (!existing || changed) {
        AtObject(table, [&] { rec.Save(); });
        Say(existing ? QStringLiteral("Изменен объект \"%1\" (%2).")
                           .arg(o.value(QStringLiteral("name")).toString(), table)
                     : QStringLiteral("Создан объект \"%1\" (%2).")
                           .arg(o.value(QStringLiteral("name")).toString(), table));
    }
}

// Runs twice per object. With formulas false it makes or updates fields and links; with formulas
// true it writes only formulas, after the first pass has made every field the file names.
void Applier::ApplyFields(const QJsonObject& o, bool formulas)
{
    TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
    for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject f = fv.toObject();
        const QString field = f.value(QStringLiteral("field")).toString().toUpper();
        const QString ref = obj.Table() + u'.' + field;
        TFld* existing = obj.FldList.FindByField(field);
        if (formulas) {
            const bool want = f.contains(QStringLiteral("formula"));
            const bool has = existing && existing->Frml.RootFrmlIt;
            if (!want && !has)
                continue;
            // The stored formula is turned back into the file's JSON and compared as a whole; an
            // equal one is skipped. A stored formula that the file no longer gives is removed by
            // passing nullptr.
            if (want && has &&
                FormulaNode(list_, *existing->Frml.RootFrmlIt) == f.value(QStringLiteral("formula")).toObject())
                continue;
            TRecFld rec(list_);
            rec.Open(existing->Id());
            rec.SetFrml(f.contains(QStringLiteral("formula"))
                            ? Node(obj, f.value(QStringLiteral("formula")).toObject())
                            : nullptr);
            AtField(obj.Table(), f, [&] { rec.Save(); });
            Say(QStringLiteral("Формула поля %1 записана.").arg(ref));
            continue;
        }
        TRecFld rec(list_);
        const TFldType type =
            static_cast<TFldType>(MemberOf(FldTypeSpec(), f.value(QStringLiteral("type")).toString()));
        bool changed = false;
        // An existing field keeps its type, parent and rule; only the settings below are compared.
        if (existing) {
            rec.Open(existing->Id());
            rec.NoEvents = true;
        } else {
            rec.SetDefaultValues();
            rec.Set(QStringLiteral("OBJ_ID"), obj.Id());
            rec.Set(QStringLiteral("FLD_FIELD"), field);
            rec.Set(QStringLiteral("FLDTYPE_ID"), db_.FldTypeToCode(type));
            if (type == ftBool)
                rec.SetFrml(nullptr);  // a proposal of the card; the file says what it wants
            rec.NoEvents = true;
            // A link's parent object and delete rule are set only when the link is made. An empty
            // rule means fkNone.
            if (type == ftFK) {
                rec.ParentObjId = Value(Obj(f.value(QStringLiteral("parent")).toString()).Id());
                const QString rule = f.value(QStringLiteral("rule")).toString();
                rec.Rule = rule.isEmpty() ? fkNone : static_cast<TFKRule>(MemberOf(FKRuleSpec(), rule));
            }
        }
        changed |= SetIfDiffers(rec, QStringLiteral("FLD_NAME"), f.value(QStringLiteral("name")).toString(field));
        // Length is compared only for text fields.
        if (type == ftStr)
            changed |= SetIfDiffers(rec, QStringLiteral("FLD_LEN"), f.value(QStringLiteral("length")).toInt());
        const QString sid = f.value(QStringLiteral("sid")).toString();
        changed |= SetIfDiffers(rec, QStringLiteral("FLD_SID"), sid.isEmpty() ? Value() : Value(sid));
        for (const auto& [key, col] : kFldFlags)
            changed |= SetIfDiffers(rec, QString::fromLatin1(col), Flag(f, key));
        // Only the flag is set here; the formula itself waits for the second pass.
        changed |= SetIfDiffers(rec, QStringLiteral("FLD_HASFRML"), f.contains(QStringLiteral("formula")) ? 1 : 0);
        if (!existing || changed) {
            AtField(obj.Table(), f, [&] { rec.Save(); });
            Say(existing ? QStringLiteral("Изменено поле %1.").arg(ref)
                         : QStringLiteral("Создано поле %1.").arg(ref));
        }
        // Link settings are applied even when the field itself was unchanged.
        if (type == ftFK)
            ApplyLink(obj, field, f);
    }
}

// Takes the parent link whose child field is this field (the last match wins); if none is found,
// nothing is written. Only the cascade trigger flag and the link name are compared, and an empty
// name is stored as null.
void Applier::ApplyLink(TObj& obj, const QString& field, const QJsonObject& f)
{
    const TFld* fld = obj.GetFldByField(field);
    const TDep* dep = nullptr;
    for (const TDep* d : obj.ParentList)
        if (d->ChildFld == fld)
            dep = d;
    if (!dep)
        return;
    TRecDep rec(list_);
    rec.Open(dep->Id());
    bool changed = SetIfDiffers(rec, QStringLiteral("DEP_DELTR"), Flag(f, "cascadeTrigger"));
    const QString name = f.value(QStringLiteral("linkName")).toString();
    changed |= SetIfDiffers(rec, QStringLiteral("DEP_NAME"), name.isEmpty() ? Value() : Value(name));
    if (changed) {
        AtField(obj.Table(), f, [&] { rec.Save(); });
        Say(QStringLiteral("Изменена связь %1.%2.").arg(obj.Table(), field));
    }
}

// Builds a formula tree recursively. A func node gets its args as children, each pointing back to
// it. A field node gets the link fields of its path and its end field. Anything else is a
// constant, parsed in its declared type.
std::unique_ptr<TFrmlIt> Applier::Node(const TObj& obj, const QJsonObject& j) const
{
    auto n = std::make_unique<TFrmlIt>();
    if (j.contains(QStringLiteral("func"))) {
        n->Func = static_cast<TFrmlFunc>(MemberOf(FrmlFuncSpec(), j.value(QStringLiteral("func")).toString()));
        for (const QJsonValue& a : j.value(QStringLiteral("args")).toArray()) {
            auto c = Node(obj, a.toObject());
            c->Parent = n.get();
            n->FrmlItList.push_back(std::move(c));
        }
    } else if (j.contains(QStringLiteral("field"))) {
        auto [links, fld] = Path(obj, j.value(QStringLiteral("field")).toString());
        for (qint64 l : links)
            n->Path.push_back(list_.GetFldById(l));
        n->FldValue = fld;
    } else {
        n->ConstType = static_cast<TFldType>(MemberOf(FldTypeSpec(), j.value(QStringLiteral("type")).toString()));
        n->ConstValue = db_.DBStrToVarByFldType(j.value(QStringLiteral("const")).toString(), n->ConstType);
    }
    return n;
}

void Applier::ApplyTemplateAndTree(const QJsonObject& o)
{
    TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
    std::vector<TTmplEntry> tmpl;
    // Each entry pairs the end field's id with the link ids of its path.
    for (const QJsonValue& tv : o.value(QStringLiteral("valueTemplate")).toArray()) {
        auto [links, fld] = Path(obj, tv.toString());
        tmpl.push_back({fld->Id(), links});
    }
    TRecObj rec(list_);
    rec.Open(obj.Id());
    bool changed = false;
    // Without valueTemplate the stored entries stay as they are. Assign sets Modified only when
    // they differ.
    if (o.contains(QStringLiteral("valueTemplate"))) {
        rec.Tmpl().Assign(tmpl);
        changed = rec.Tmpl().Modified;
    }
    // The template text defaults to a single %s.
    const QString text = o.value(QStringLiteral("template")).toString(QStringLiteral("%s"));
    changed |= SetIfDiffers(rec, QStringLiteral("OBJ_TMPL"), text);
    changed |= SetIfDiffers(rec, QStringLiteral("OBJ_HASTREE"), Flag(o, "hierarchy"));
    if (changed) {
        AtObject(obj.Table(), [&] { rec.Save(); });
        Say(QStringLiteral("Объект %1: шаблон значения и иерархия записаны.").arg(obj.Table()));
    }
}

void Applier::ApplyIndexes(const QJsonObject& o)
{
    TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
    for (const QJsonValue& iv : o.value(QStringLiteral("indexes")).toArray()) {
        const QJsonObject i = iv.toObject();
        TFld* fld = obj.GetFldByField(i.value(QStringLiteral("field")).toString().toUpper());
        const bool desc = i.value(QStringLiteral("descending")).toBool();
        // An index is looked for by field and direction. One already there is skipped, and none is
        // ever dropped here.
        if (HasSortIndex(list_, fld, desc))
            continue;
        AtObject(obj.Table(), [&] { AddIndex(list_, fld, desc); });
        Say(QStringLiteral("Объект %1: индекс поля %2 %3 создан.")
                .arg(obj.Table(), fld->Field(), DirectionName(desc)));
    }
}

void Applier::ApplyTrigger(const QJsonObject& t, qsizetype at)
{
    TTriRule r;
    r.Type = static_cast<TTriType>(MemberOf(TriTypeSpec(), t.value(QStringLiteral("type")).toString()));
    auto fld = [&](const char* key) {
        const QString ref = t.value(QString::fromLatin1(key)).toString();
        return ref.isEmpty() ? nullptr : Fld(ref);
    };
    // A link is named by its child field; the rule takes the parent link whose child field that
    // is.
    if (TFld* link = fld("link"))
        for (TDep* d : link->Obj->ParentList)
            if (d->ChildFld == link)
                r.Dep = d;
    r.DFld = fld("receiver");
    r.SFld = fld("source");
    r.S2Fld = fld("source2");
    r.Pos = t.value(QStringLiteral("position")).toInt();
    // A trigger counts as present when one has the same type, receiver, sources and link. "is not
    // distinct from" matches null with null, so an absent source matches an absent one. Position
    // is not compared, so a trigger that differs only in position is left as it is.
    auto q = db_.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral(
        "select count(*) from TRI where TRITYPE_ID = :T and DFLD_ID = :D and SFLD_ID is not distinct "
        "from :S and S2FLD_ID is not distinct from :S2 and DEP_ID is not distinct from :DEP"));
    q->SetParam(QStringLiteral("T"), Value(db_.TriTypeToCode(r.Type)));
    q->SetParam(QStringLiteral("D"), Value(r.DFld->Id()));
    q->SetParam(QStringLiteral("S"), r.SFld ? Value(r.SFld->Id()) : Value());
    q->SetParam(QStringLiteral("S2"), r.S2Fld ? Value(r.S2Fld->Id()) : Value());
    q->SetParam(QStringLiteral("DEP"), r.Dep ? Value(r.Dep->Id()) : Value());
    q->ExecQuery();
    const bool exists = q->Field(0).asInteger() > 0;
    q->Close();
    if (exists)
        return;
    At(at, Quoted(t.value(QStringLiteral("receiver")).toString()), [&] { AddTriRule(list_, r, true); });
    Say(QStringLiteral("Создан триггер %1 → %2.")
            .arg(t.value(QStringLiteral("type")).toString(), t.value(QStringLiteral("receiver")).toString()));
}

// A boolean gives 1 or 0 whatever the column refers to. FLD, DEP and OBJ references resolve
// through the file's names. Any other referenced table X is looked up as X_ID where X_SID equals
// the text. A plain number is truncated: 2.7 becomes 2.
Value Applier::RefValue(const SysColumn& c, const QJsonValue& v) const
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (c.refTable == u"FLD")
        return Value(Fld(v.toString())->Id());
    if (c.refTable == u"DEP") {
        TFld* f = Fld(v.toString());
        for (TDep* d : f->Obj->ParentList)
            if (d->ChildFld == f)
                return Value(d->Id());
        // A field that is not the child field of any link gives null.
        return Value();
    }
    if (c.refTable == u"OBJ")
        return Value(Obj(v.toString()).Id());
    if (!c.refTable.isEmpty())
        return db_.SelVals(c.refTable + QStringLiteral("_ID"), c.refTable, {c.refTable + QStringLiteral("_SID")},
                           {v.toString()});
    if (v.isString())
        return v.toString();
    return Value(static_cast<qint64>(v.toDouble()));
}

qint64 Applier::InsertRow(const SysTable& t, const QJsonObject& row, const QStringList& cols0, const ValueList& vals0)
{
    // The preset columns come first. After them, each column of the system table that the row
    // names is added, except arrays, which hold a layout row's items and are written separately.
    QStringList cols = cols0;
    ValueList vals = vals0;
    for (const SysColumn& c : t.columns)
        if (row.contains(c.name) && !row.value(c.name).isArray()) {
            cols << c.name;
            vals.push_back(RefValue(c, row.value(c.name)));
        }
    return PostSysRow(list_, t.table, cols, vals);
}

void Applier::ApplyLayouts(const QJsonObject& o)
{
    TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
    const QJsonObject layouts = o.value(QStringLiteral("layouts")).toObject();
    for (const LayoutKind& k : kLayouts) {
        const QJsonArray rows = layouts.value(QString::fromLatin1(k.key)).toArray();
        if (rows.isEmpty())
            continue;
        // Layouts are written for an object that has none of that kind: later changes are the designers'.
        QString where = QStringLiteral("OBJ_ID = %1").arg(obj.Id());
        QStringList deps;
        for (const TDep* d : obj.ParentList)
            deps << QString::number(d->Id());
        if (QLatin1String(k.table) == u"TBL" && !deps.isEmpty())
            where += QStringLiteral(" or DEP_ID in (%1)").arg(deps.join(u','));
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select count(*) from %1 where %2").arg(QString::fromLatin1(k.table), where));
        q->ExecQuery();
        const bool has = q->Field(0).asInteger() > 0;
        q->Close();
        if (has)
            continue;
        const SysTable& head = *FindSystemTable(QString::fromLatin1(k.table));
        const SysTable& items = *FindSystemTable(QString::fromLatin1(k.items));
        // All rows of one kind, with their items, share one transaction.
        ChangeTransaction tr(db_);
        for (const QJsonValue& rv : rows) {
            const QJsonObject row = rv.toObject();
            // A TBL row that names DEP_ID belongs to a link and gets no OBJ_ID. Every other head
            // row is tied to the object.
            const bool ofLink = row.contains(QStringLiteral("DEP_ID")) && QLatin1String(k.table) == u"TBL";
            const qint64 id = ofLink ? InsertRow(head, row, {}, {})
                                     : InsertRow(head, row, {QStringLiteral("OBJ_ID")}, {Value(obj.Id())});
            // Items carry the head's new id in the column named after the head table plus _ID,
            // such as TBL_ID.
            for (const QJsonValue& iv : row.value(QString::fromLatin1(k.itemsKey)).toArray())
                InsertRow(items, iv.toObject(), {QString::fromLatin1(k.table) + QStringLiteral("_ID")},
                          {Value(id)});
        }
        tr.Commit();
        Say(QStringLiteral("Объект %1: макеты (%2) записаны.").arg(obj.Table(), QString::fromLatin1(k.key)));
    }
}

}  // namespace modelfile

QStringList ApplyModel(TObjList& list, const QByteArray& text, const std::function<void(const QString&)>& progress)
{
    // CheckShape runs on the raw text before an Applier parses it.
    modelfile::CheckShape(text);
    return modelfile::Applier(list, text, progress).Run();
}

void CheckModel(TObjList& list, const QByteArray& text)
{
    modelfile::CheckShape(text);
    // The same checks as ApplyModel, with no progress callback and no writes.
    modelfile::Applier(list, text, {}).CheckOnly();
}

}  // namespace korvanta
