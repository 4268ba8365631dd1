/*
 * Validates a JSON model file (root_) against the catalogue before anything is applied.
 * CheckAllKeys first checks every section's keys and value types. CheckRights then matches groups,
 * users and per-object rights against stored names and names the file adds. Check runs two passes
 * over the objects. The first fills declared_, types_, hierarchies_ and parents_. The second
 * checks names, keys, fields, links, row size, templates, indexes and layouts, and then the
 * triggers. Lookups such as FieldKnown, ParentOf and TypeOf read those maps before the catalogue,
 * so the maps must be filled before formulas, paths or triggers are checked. Errors go to
 * loc_.Fail with a position taken from loc_.Start or from objectAt_/fieldAt_.
 */
#include "ModelApplier.h"

namespace korvanta::modelfile {

qsizetype Applier::PosOfObject(const QString& table) const
{
    // Positions are keyed by the upper-case table name; an unknown table gives position 0.
    const auto it = objectAt_.find(table.toUpper());
    return it == objectAt_.end() ? 0 : it->second;
}

qsizetype Applier::PosOfField(const QString& table, const QJsonObject& f) const
{
    // The key is "TABLE.FIELD" in upper case; a field with no recorded position falls back to its
    // object's position.
    const auto it = fieldAt_.find(table.toUpper() + u'.' + f.value(QStringLiteral("field")).toString().toUpper());
    return it == fieldAt_.end() ? PosOfObject(table) : it->second;
}

bool Applier::FieldKnown(const QString& table, const QString& field) const
{
    // Names are compared as given, and declared_ holds upper-case keys, so callers pass upper-case
    // table and field names. A field counts if the file declares it or the catalogue object has
    // it.
    if (declared_.count(table + u'.' + field))
        return true;
    const TObj* o = FindObj(table);
    return o && o->FldList.FindByField(field);
}

QString Applier::ParentOf(const QString& table, const QString& field) const
{
    // A parent the file gives wins over the catalogue's link target; the result is empty when the
    // field is not a known link.
    auto it = parents_.find(table + u'.' + field);
    if (it != parents_.end())
        return it->second;
    const TObj* o = FindObj(table);
    const TFld* f = o ? o->FldList.FindByField(field) : nullptr;
    return f && f->FKObj ? f->FKObj->Table() : QString();
}

bool Applier::PathKnown(QString table, const QString& path) const
{
    // Each step before the last must be a link, and it moves the lookup to its parent table; only
    // the last step is looked up as a field. For "CLIENT.CITY.NAME" from ORDERS: ORDERS.CLIENT
    // leads to its parent, that table's CITY leads to the next, and NAME must be known there. A
    // one-step path skips the loop.
    const QStringList steps = path.split(u'.');
    for (int i = 0; i + 1 < steps.size(); ++i) {
        table = ParentOf(table, steps[i]);
        if (table.isEmpty())
            return false;
    }
    return FieldKnown(table, steps.last());
}

bool Applier::RefKnown(const QString& ref) const
{
    // A "#" reference names a hierarchy: the text before "#", with dots removed, is the table
    // (e.g. "GOODS.#…" gives "GOODS"). It is known if the file turns hierarchy on for that table
    // or the catalogue object already has a tree link.
    if (ref.contains(u'#')) {
        const QString table = ref.left(ref.indexOf(u'#')).remove(u'.');
        const TObj* o = FindObj(table);
        return hierarchies_.count(table) || (o && TreeLinkOf(o));
    }
    const qsizetype dot = ref.indexOf(u'.');
    // Otherwise the reference must be "TABLE.FIELD" with the dot after the first character, so
    // ".X" and text with no dot are unknown.
    return dot > 0 && FieldKnown(ref.left(dot), ref.mid(dot + 1));
}

void Applier::CheckNode(const QString& table, const QJsonObject& n, qsizetype at)
{
    if (n.contains(QStringLiteral("func"))) {
        const QString func = n.value(QStringLiteral("func")).toString();
        // The function name must be one of FrmlFuncSpec's names; the message lists every allowed
        // one.
        if (MemberOf(FrmlFuncSpec(), func) < 0)
            loc_.Fail(QStringLiteral("неизвестная функция формулы \"%1\"; допустимы: %2.")
                          .arg(func, SidsOf(FrmlFuncSpec()).join(QStringLiteral(", "))),
                      Quoted(func), at);
        const QJsonArray args = n.value(QStringLiteral("args")).toArray();
        if (const QString msg = FrmlArgCountError(static_cast<TFrmlFunc>(MemberOf(FrmlFuncSpec(), func)),
                                                  static_cast<size_t>(args.size()));
            !msg.isEmpty()) {
            // "У функции должно быть…" reads on as "в формуле у функции "Mul" должно быть…".
            QString text = msg;
            text.replace(QStringLiteral("У функции"), QStringLiteral("в формуле у функции \"%1\"").arg(func));
            loc_.Fail(text, Quoted(func), at);
        }
        // Arguments are checked against the same table, so field paths inside nested calls also
        // start from the formula's own object.
        for (const QJsonValue& a : args)
            CheckNode(table, a.toObject(), at);
    } else if (n.contains(QStringLiteral("field"))) {
        const QString path = n.value(QStringLiteral("field")).toString();
        // A field node's value is a dotted path that PathKnown resolves from the formula's table.
        if (!PathKnown(table, path))
            loc_.Fail(QStringLiteral("в формуле поле \"%1\" не найдено.").arg(path), Quoted(path), at);
    } else if (n.contains(QStringLiteral("const"))) {
        // A constant needs a known type; the text is then parsed by FormulaConst for that type, so
        // a value that doesn't fit the type is reported at the field's position.
        const int type = MemberOf(FldTypeSpec(), n.value(QStringLiteral("type")).toString());
        if (type < 0)
            loc_.Fail(QStringLiteral("у константы формулы не указан или неизвестен тип."),
                      QStringLiteral("\"const\""), at);
        const QString text = n.value(QStringLiteral("const")).toString();
        At(at, Quoted(text), [&] { FormulaConst(db_, text, static_cast<TFldType>(type)); });
    } else {
        // A node with none of the three keys is reported as an invalid formula element.
        loc_.Fail(QStringLiteral("элемент формулы должен содержать \"func\", \"field\" или \"const\"."),
                  QStringLiteral("\"formula\""), at);
    }
}

void Applier::CheckKeys(const QJsonObject& j, const Keys& known, const QString& where, qsizetype at) const
{
    // All allowed names are gathered first, so that an unknown key's message can list them.
    QStringList names;
    for (const auto& [name, type] : known)
        names << name;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const auto k = std::find_if(known.begin(), known.end(), [&](const auto& p) { return p.first == it.key(); });
        if (k == known.end())
            loc_.Fail(QStringLiteral("неизвестный ключ \"%1\" %2; допустимы: %3.")
                          .arg(it.key(), where, names.join(QStringLiteral(", "))),
                      Quoted(it.key()), at);
        // QJsonValue::Undefined as the expected type accepts a value of any type, and a null value
        // passes whatever type is expected.
        if (k->second != QJsonValue::Undefined && it.value().type() != k->second && !it.value().isNull())
            loc_.Fail(QStringLiteral("значение \"%1\" %2 должно быть %3.").arg(it.key(), where, KindName(k->second)),
                      Quoted(it.key()), at);
    }
}

QString Applier::KindName(QJsonValue::Type t)
{
    switch (t) {
    case QJsonValue::Bool: return QStringLiteral("true или false");
    case QJsonValue::Double: return QStringLiteral("числом");
    case QJsonValue::String: return QStringLiteral("текстом в кавычках");
    case QJsonValue::Array: return QStringLiteral("списком [...]");
    // Object, and any type without a case of its own, is reported as an object.
    default: return QStringLiteral("объектом {...}");
    }
}

void Applier::CheckAllKeys() const
{
    using T = QJsonValue::Type;
    // Checks the file's top level, and then each nested section in the order the file is laid out,
    // each one with its own allowed keys.
    CheckKeys(root_,
              {{QStringLiteral("objects"), T::Array}, {QStringLiteral("triggers"), T::Array},
               {QStringLiteral("rights"), T::Object}},
              QStringLiteral("в файле"), 0);
    // Object and field keys are the listed ones plus the flag keys WithFlags adds from kObjFlags
    // or kFldFlags.
    const Keys objKeys = WithFlags(kObjFlags, {{QStringLiteral("table"), T::String},
                                               {QStringLiteral("name"), T::String},
                                               {QStringLiteral("name2"), T::String},
                                               {QStringLiteral("key"), T::String},
                                               {QStringLiteral("hierarchy"), T::Bool},
                                               {QStringLiteral("fields"), T::Array},
                                               {QStringLiteral("valueTemplate"), T::Array},
                                               {QStringLiteral("template"), T::String},
                                               {QStringLiteral("layouts"), T::Object},
                                               {QStringLiteral("indexes"), T::Array}});
    const Keys indexKeys = {{QStringLiteral("field"), T::String}, {QStringLiteral("descending"), T::Bool}};
    const Keys fldKeys = WithFlags(kFldFlags, {{QStringLiteral("field"), T::String},
                                               {QStringLiteral("name"), T::String},
                                               {QStringLiteral("type"), T::String},
                                               {QStringLiteral("length"), T::Double},
                                               {QStringLiteral("sid"), T::String},
                                               {QStringLiteral("parent"), T::String},
                                               {QStringLiteral("rule"), T::String},
                                               {QStringLiteral("cascadeTrigger"), T::Bool},
                                               {QStringLiteral("linkName"), T::String},
                                               {QStringLiteral("formula"), T::Object}});
    Keys layoutKeys;
    for (const LayoutKind& k : kLayouts)
        layoutKeys.emplace_back(QString::fromLatin1(k.key), T::Array);
    for (const QJsonValue& v : root_.value(QStringLiteral("objects")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString table = o.value(QStringLiteral("table")).toString().toUpper();
        const qsizetype at = PosOfObject(table);
        CheckKeys(o, objKeys, QStringLiteral("у объекта \"%1\"").arg(table), at);
        for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
            const QJsonObject f = fv.toObject();
            const QString field = f.value(QStringLiteral("field")).toString();
            const qsizetype fat = PosOfField(table, f);
            CheckKeys(f, fldKeys, QStringLiteral("у поля \"%1\"").arg(field), fat);
            if (f.contains(QStringLiteral("formula")))
                CheckNodeKeys(f.value(QStringLiteral("formula")).toObject(), fat);
        }
        for (const QJsonValue& iv : o.value(QStringLiteral("indexes")).toArray())
            CheckKeys(iv.toObject(), indexKeys, QStringLiteral("у индекса объекта \"%1\"").arg(table), at);
        const QJsonObject layouts = o.value(QStringLiteral("layouts")).toObject();
        CheckKeys(layouts, layoutKeys, QStringLiteral("в макетах объекта \"%1\"").arg(table), at);
        for (const LayoutKind& k : kLayouts)
            for (const QJsonValue& rv : layouts.value(QString::fromLatin1(k.key)).toArray()) {
                const QJsonObject row = rv.toObject();
                // A layout row may carry any column of its system table with a value of any type,
                // plus its items array; each item may carry any column of the items table.
                CheckKeys(row, ColumnKeys(k.table, QString::fromLatin1(k.itemsKey)),
                          QStringLiteral("в макете объекта \"%1\"").arg(table), at);
                for (const QJsonValue& iv : row.value(QString::fromLatin1(k.itemsKey)).toArray())
                    CheckKeys(iv.toObject(), ColumnKeys(k.items, QString()),
                              QStringLiteral("в макете объекта \"%1\"").arg(table), at);
            }
    }
    const Keys triKeys = {{QStringLiteral("type"), T::String},   {QStringLiteral("link"), T::String},
                          {QStringLiteral("receiver"), T::String}, {QStringLiteral("source"), T::String},
                          {QStringLiteral("source2"), T::String},  {QStringLiteral("position"), T::Double}};
    const QJsonArray triggers = root_.value(QStringLiteral("triggers")).toArray();
    for (qsizetype i = 0; i < triggers.size(); ++i)
        CheckKeys(triggers[i].toObject(), triKeys, QStringLiteral("у триггера"), PosOfTrigger(i));
    const QJsonObject rights = root_.value(QStringLiteral("rights")).toObject();
    // The rights section has no object position, so its own position is taken from loc_.Start with
    // the section's path; each user and each object right gets its own path below.
    const qsizetype rat = loc_.Start(QStringLiteral("rights"));
    CheckKeys(rights, {{QStringLiteral("groups"), T::Array}, {QStringLiteral("users"), T::Array},
                       {QStringLiteral("objects"), T::Array}},
              QStringLiteral("в правах"), rat);
    for (const QJsonValue& g : rights.value(QStringLiteral("groups")).toArray())
        CheckKeys(g.toObject(), {{QStringLiteral("name"), T::String}, {QStringLiteral("parent"), T::String}},
                  QStringLiteral("у группы"), rat);
    const Keys usrKeys = WithFlags(kUsrFlags, {{QStringLiteral("login"), T::String},
                                               {QStringLiteral("name"), T::String},
                                               {QStringLiteral("group"), T::String},
                                               {QStringLiteral("password"), T::String}});
    const QJsonArray users = rights.value(QStringLiteral("users")).toArray();
    for (qsizetype i = 0; i < users.size(); ++i)
        CheckKeys(users[i].toObject(), usrKeys, QStringLiteral("у пользователя"),
                  loc_.Start(QStringLiteral("rights/users/%1").arg(i)));
    const Keys uoaKeys = WithFlags(kUoaFlags, {{QStringLiteral("user"), T::String},
                                               {QStringLiteral("object"), T::String},
                                               {QStringLiteral("own"), T::String},
                                               {QStringLiteral("noOwn"), T::String},
                                               {QStringLiteral("owners"), T::Array},
                                               {QStringLiteral("ownerGroups"), T::Array}});
    const QJsonArray objs = rights.value(QStringLiteral("objects")).toArray();
    for (qsizetype i = 0; i < objs.size(); ++i) {
        const qsizetype at = loc_.Start(QStringLiteral("rights/objects/%1").arg(i));
        const QJsonObject r = objs[i].toObject();
        CheckKeys(r, uoaKeys, QStringLiteral("в правах на объект"), at);
        for (const QJsonValue& o : r.value(QStringLiteral("owners")).toArray())
            CheckKeys(o.toObject(), {{QStringLiteral("user"), T::String}, {QStringLiteral("level"), T::String}},
                      QStringLiteral("у владельца"), at);
        for (const QJsonValue& o : r.value(QStringLiteral("ownerGroups")).toArray())
            CheckKeys(o.toObject(), {{QStringLiteral("group"), T::String}, {QStringLiteral("level"), T::String}},
                      QStringLiteral("у группы владельцев"), at);
    }
}

std::set<QString> Applier::Stored(const char* sql) const
{
    std::set<QString> out;
    auto q = db_.CreateIBSQLS(false);
    q->SetSQL(QString::fromLatin1(sql));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        out.insert(q->Field(0).asString());
    q->Close();
    return out;
}

void Applier::CheckRights()
{
    const QJsonObject rights = root_.value(QStringLiteral("rights")).toObject();
    // Both sets start with the stored names; the loops below add the file's names, so later
    // entries may refer to earlier ones.
    std::set<QString> groups = Stored("select USRGRP_NAME from USRGRP"), users = Stored("select USR_LOGIN from USR");
    std::set<QString> fileGroups, fileUsers, pairs;
    const QJsonArray gs = rights.value(QStringLiteral("groups")).toArray();
    for (qsizetype i = 0; i < gs.size(); ++i) {
        const QJsonObject g = gs[i].toObject();
        const qsizetype at = loc_.Start(QStringLiteral("rights/groups/%1").arg(i));
        const QString name = g.value(QStringLiteral("name")).toString(), parent = g.value(QStringLiteral("parent")).toString();
        if (name.isEmpty())
            loc_.Fail(QStringLiteral("у группы пользователей не указано название (\"name\")."), QString(), at);
        // A name is checked for a repeat only within the file, not against stored groups.
        if (!fileGroups.insert(name).second)
            loc_.Fail(QStringLiteral("группа \"%1\" описана дважды.").arg(name), Quoted(name), at);
        // The parent must be stored or a group described earlier in the file, because the current
        // group is added only after this check. Groups A (parent: a stored group) and B (parent:
        // A) pass in that order and fail in the reverse order. A group cannot name itself as its
        // parent.
        if (!groups.count(parent))
            loc_.Fail(QStringLiteral("у группы \"%1\" не найдена родительская группа \"%2\".").arg(name, parent),
                      Quoted(parent), at);
        groups.insert(name);
    }
    const QJsonArray us = rights.value(QStringLiteral("users")).toArray();
    for (qsizetype i = 0; i < us.size(); ++i) {
        const QJsonObject u = us[i].toObject();
        const qsizetype at = loc_.Start(QStringLiteral("rights/users/%1").arg(i));
        const QString login = u.value(QStringLiteral("login")).toString();
        if (login.isEmpty())
            loc_.Fail(QStringLiteral("у пользователя не указан логин (\"login\")."), QString(), at);
        if (!fileUsers.insert(login).second)
            loc_.Fail(QStringLiteral("пользователь \"%1\" описан дважды.").arg(login), Quoted(login), at);
        const QString group = u.value(QStringLiteral("group")).toString();
        // The group is optional; when given, it must be stored or described in the rights' groups.
        if (!group.isEmpty() && !groups.count(group))
            loc_.Fail(QStringLiteral("у пользователя \"%1\" не найдена группа \"%2\".").arg(login, group),
                      Quoted(group), at);
        users.insert(login);
    }
    const QJsonArray os = rights.value(QStringLiteral("objects")).toArray();
    for (qsizetype i = 0; i < os.size(); ++i) {
        const QJsonObject r = os[i].toObject();
        const qsizetype at = loc_.Start(QStringLiteral("rights/objects/%1").arg(i));
        const QString user = r.value(QStringLiteral("user")).toString();
        const QString table = r.value(QStringLiteral("object")).toString().toUpper();
        if (!users.count(user))
            loc_.Fail(QStringLiteral("в правах пользователь \"%1\" не найден.").arg(user), Quoted(user), at);
        const TObj* obj = FindObj(table);
        // The object must be in the file or in the catalogue without the Meta flag, so metadata
        // tables cannot be granted here.
        if (!objectAt_.count(table) && (!obj || obj->Meta()))
            loc_.Fail(QStringLiteral("в правах объект \"%1\" не найден.").arg(table), Quoted(table), at);
        // The pair is keyed "user|TABLE", so the same user twice on the same table is reported
        // once it is seen again.
        if (!pairs.insert(user + u'|' + table).second)
            loc_.Fail(QStringLiteral("права пользователя \"%1\" на объект \"%2\" описаны дважды.").arg(user, table),
                      Quoted(user), at);
        // An empty level is allowed; a given one must be in the list for its key (kOwnLevels or
        // kNoOwnLevels).
        auto level = [&](const QString& key, const QStringList& allowed) {
            const QString v = r.value(key).toString();
            if (!v.isEmpty() && !allowed.contains(v))
                loc_.Fail(QStringLiteral("уровень доступа \"%1\" недопустим для \"%2\"; допустимы: %3.")
                              .arg(v, key, allowed.join(QStringLiteral(", "))),
                          Quoted(v), at);
        };
        level(QStringLiteral("own"), kOwnLevels);
        level(QStringLiteral("noOwn"), kNoOwnLevels);
        for (const char* kind : {"owners", "ownerGroups"})
            for (const QJsonValue& ov : r.value(QString::fromLatin1(kind)).toArray()) {
                const QJsonObject o = ov.toObject();
                // The same loop serves owners, keyed by "user", and owner groups, keyed by
                // "group"; for a group the message takes the feminine ending.
                const bool byGroup = qstrcmp(kind, "ownerGroups") == 0;
                const QString who = o.value(byGroup ? QStringLiteral("group") : QStringLiteral("user")).toString();
                if (!(byGroup ? groups : users).count(who))
                    loc_.Fail(QStringLiteral("в правах %1 \"%2\" не найден%3.")
                                  .arg(byGroup ? QStringLiteral("группа") : QStringLiteral("пользователь"), who,
                                       byGroup ? QStringLiteral("а") : QString()),
                              Quoted(who), at);
                const QString v = o.value(QStringLiteral("level")).toString();
                // An owner's level is checked against kOwnerLevels with no exception for an empty
                // value.
                if (!kOwnerLevels.contains(v))
                    loc_.Fail(QStringLiteral("уровень доступа владельца \"%1\" недопустим; допустимы: %2.")
                                  .arg(v, kOwnerLevels.join(QStringLiteral(", "))),
                              Quoted(v), at);
            }
    }
}

void Applier::CheckNodeKeys(const QJsonObject& n, qsizetype at) const
{
    using T = QJsonValue::Type;
    // Walks the node and all its args recursively, with the same five keys allowed at every depth.
    CheckKeys(n,
              {{QStringLiteral("func"), T::String},
               {QStringLiteral("args"), T::Array},
               {QStringLiteral("field"), T::String},
               {QStringLiteral("const"), T::String},
               {QStringLiteral("type"), T::String}},
              QStringLiteral("в формуле"), at);
    for (const QJsonValue& a : n.value(QStringLiteral("args")).toArray())
        CheckNodeKeys(a.toObject(), at);
}

Applier::Keys Applier::ColumnKeys(const char* table, const QString& itemsKey)
{
    Keys keys;
    // Every column of the system table is allowed with a value of any type; an items key, when
    // given, is added as an array.
    for (const SysColumn& c : FindSystemTable(QString::fromLatin1(table))->columns)
        keys.emplace_back(c.name, QJsonValue::Undefined);
    if (!itemsKey.isEmpty())
        keys.emplace_back(itemsKey, QJsonValue::Array);
    return keys;
}

void Applier::Check()
{
    // Keys and rights come first; object checks need declared_ and the other maps, which the first
    // loop below fills.
    CheckAllKeys();
    CheckRights();
    const QJsonArray objects = root_.value(QStringLiteral("objects")).toArray();
    std::set<QString> tables, keys;
    // What the file declares, for the references below.
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const QJsonObject o = objects[i].toObject();
        const QString table = o.value(QStringLiteral("table")).toString().toUpper();
        const qsizetype start = loc_.Start(QStringLiteral("objects/%1").arg(i));
        // An empty table name is reported at the object's own position, since no object position
        // is keyed by it.
        if (table.isEmpty())
            loc_.Fail(QStringLiteral("у объекта не указана таблица (\"table\")."), QString(), start);
        if (!tables.insert(table).second)
            loc_.Fail(QStringLiteral("таблица \"%1\" описана дважды.").arg(table), QString(), start);
        if (o.value(QStringLiteral("name")).toString().isEmpty())
            loc_.Fail(QStringLiteral("у объекта \"%1\" не указано название (\"name\").").arg(table), Quoted(table));
        // A table the catalogue marks Sys or Meta cannot be described in a model file.
        if (const TObj* existing = FindObj(table); existing && (existing->Sys() || existing->Meta()))
            loc_.Fail(QStringLiteral("\"%1\" — системная таблица, ее не описывают в модели.").arg(table),
                      Quoted(table));
        for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
            const QJsonObject f = fv.toObject();
            const QString field = f.value(QStringLiteral("field")).toString().toUpper();
            // Recorded in upper case as "TABLE.FIELD"; a field with an unknown type gets no entry
            // in types_, and TypeOf falls back to the catalogue for it.
            declared_.insert(table + u'.' + field);
            if (const int t = MemberOf(FldTypeSpec(), f.value(QStringLiteral("type")).toString()); t >= 0)
                types_[table + u'.' + field] = static_cast<TFldType>(t);
            if (o.value(QStringLiteral("hierarchy")).toBool())
                hierarchies_.insert(table);
            if (f.contains(QStringLiteral("parent")))
                parents_[table + u'.' + field] = f.value(QStringLiteral("parent")).toString().toUpper();
        }
    }
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        const QString table = o.value(QStringLiteral("table")).toString().toUpper();
        const qsizetype at = PosOfObject(table);
        // New names are checked here too, so that a bad one stops the file before any change.
        const TObj* existing = FindObj(table);
        const QString key = o.value(QStringLiteral("key")).toString().toUpper();
        if (!existing) {
            // A new table's name must pass CheckIdent; the key column must be unique among the
            // file's new objects and pass CheckNewKey.
            At(at, Quoted(table), [&] { CheckIdent(table); });
            if (!key.isEmpty()) {
                if (!keys.insert(key).second)
                    loc_.Fail(QStringLiteral("ключ \"%1\" уже назван у другого объекта файла: у каждого объекта свой "
                                             "ключевой столбец.")
                                  .arg(key),
                              QStringLiteral("\"key\""), at);
                At(at, QStringLiteral("\"key\""), [&] { CheckNewKey(db_, key); });
            }
        } else if (!key.isEmpty() && existing->PKFld && existing->PKFld->Field() != key) {
            loc_.Fail(QStringLiteral("ключ существующего объекта \"%1\" (%2) изменить нельзя.")
                          .arg(table, existing->PKFld->Field()),
                      QStringLiteral("\"key\""), at);
        }
        // The row the table would have, with every new column of the file.
        std::vector<ColumnSize> row = existing ? StoredColumns(db_, existing->Table()) : std::vector<ColumnSize>{{4, 4}};
        if (o.value(QStringLiteral("hierarchy")).toBool() && !(existing && TreeLinkOf(existing)))
            row.push_back(SizeOf(ftFK, 0));
        QStringList columns;
        std::set<QString> seen;
        // The existing field names seed the list that CheckColumnFree checks new columns against.
        if (existing)
            for (const TFld* f : existing->FldList)
                columns << f->Field();
        for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
            const QJsonObject f = fv.toObject();
            const QString field = f.value(QStringLiteral("field")).toString();
            const qsizetype fat = PosOfField(table, f);
            const TFld* had = existing ? existing->FldList.FindByField(field.toUpper()) : nullptr;
            // Repeats are found case-insensitively: "Name" and "NAME" in one object are the same
            // field.
            if (!field.isEmpty() && !seen.insert(field.toUpper()).second)
                loc_.Fail(QStringLiteral("поле \"%1\" описано у объекта \"%2\" дважды.").arg(field, table),
                          Quoted(field), fat);
            if (!field.isEmpty() && !had)
                At(fat, Quoted(field), [&] { CheckNewColumn(field.toUpper()); });
            if (!field.isEmpty() && !had) {
                At(fat, Quoted(field), [&] {
                    CheckColumnFree(o.value(QStringLiteral("name")).toString(), columns, field.toUpper());
                });
                // A new column joins the list, so later fields of the same object are checked
                // against it.
                columns << field.toUpper();
            }
            if (field.isEmpty())
                loc_.Fail(QStringLiteral("у поля объекта \"%1\" не указано имя столбца (\"field\").").arg(table),
                          QStringLiteral("\"name\""), at);
            const QString type = f.value(QStringLiteral("type")).toString();
            const int t = MemberOf(FldTypeSpec(), type);
            // The primary-key type is refused like an unknown type; the message's list is fixed
            // text, not built from FldTypeSpec.
            if (t < 0 || t == ftPK)
                loc_.Fail(QStringLiteral("у поля \"%1\" неизвестный тип \"%2\"; допустимы: %3.")
                              .arg(field, type,
                                   QStringLiteral("Str, FK, Integ, Bool, Num182, Num183, Num184, Date, DateTime")),
                          type.isEmpty() ? QStringLiteral("\"field\"") : Quoted(type), fat);
            if (t == ftFK) {
                const QString parent = f.value(QStringLiteral("parent")).toString().toUpper();
                // The parent may be a table from this file or one in the catalogue.
                if (!tables.count(parent) && !FindObj(parent))
                    loc_.Fail(
                        QStringLiteral("у связи \"%1\" родительский объект \"%2\" не найден.").arg(field, parent),
                        f.value(QStringLiteral("parent")).toString(), fat);
                const QString rule = f.value(QStringLiteral("rule")).toString();
                // The rule is optional; when given, it must be one of FKRuleSpec's names.
                if (!rule.isEmpty() && MemberOf(FKRuleSpec(), rule) < 0)
                    loc_.Fail(QStringLiteral("неизвестное правило удаления \"%1\"; допустимы: %2.")
                                  .arg(rule, SidsOf(FKRuleSpec()).join(QStringLiteral(", "))),
                              Quoted(rule), fat);
            }
            if (t == ftStr && f.value(QStringLiteral("length")).toInt() <= 0)
                loc_.Fail(QStringLiteral("у текстового поля \"%1\" должна быть длина (\"length\") больше нуля.")
                              .arg(field),
                          Quoted(field), at);
            const int len = f.value(QStringLiteral("length")).toInt();
            if (t == ftStr)
                At(fat, QStringLiteral("\"length\""), [&] { CheckTextLength(field, len); });
            // A new link's foreign-key name is checked; with cascadeTrigger a second name is
            // checked with parent and child swapped.
            if (t == ftFK && !had) {
                At(fat, Quoted(field), [&] { CheckForeignKeyName(table, field.toUpper()); });
                if (f.value(QStringLiteral("cascadeTrigger")).toBool())
                    At(fat, QStringLiteral("\"cascadeTrigger\""), [&] {
                        CheckForeignKeyName(f.value(QStringLiteral("parent")).toString().toUpper(), table);
                    });
            }
            // Only stored columns count toward the row. A new column adds its full size; a widened
            // text column adds only the growth as {4 * extra, 1}, so going from 50 to 80
            // characters adds {120, 1}.
            if (!f.value(QStringLiteral("virtual")).toBool() && t >= 0) {
                if (!had)
                    row.push_back(SizeOf(static_cast<TFldType>(t), len));
                else if (t == ftStr && len > had->Len())
                    row.push_back({4 * static_cast<int>(len - had->Len()), 1});
            }
            // Fields the catalogue already has must keep their type, flags, parent and rule, and
            // their length may only grow.
            if (had)
                CheckExistingField(*had, f, t, fat);
            if (f.contains(QStringLiteral("formula")))
                CheckNode(table, f.value(QStringLiteral("formula")).toObject(), fat);
        }
        // The row gathered above, existing columns plus everything the file adds, is checked
        // against the row size limit once per object.
        At(at, Quoted(table), [&] { CheckRowSize(o.value(QStringLiteral("name")).toString(), row); });
        if (o.contains(QStringLiteral("valueTemplate")))
            At(at, QStringLiteral("\"template\""), [&] {
                // With no "template" text the template defaults to "%s"; the check compares it
                // with the number of valueTemplate entries.
                CheckValueTemplate(o.value(QStringLiteral("name")).toString(),
                                   o.value(QStringLiteral("template")).toString(QStringLiteral("%s")),
                                   static_cast<size_t>(o.value(QStringLiteral("valueTemplate")).toArray().size()));
            });
        // An index is of a stored column: of the file's fields or the catalogue's.
        for (const QJsonValue& iv : o.value(QStringLiteral("indexes")).toArray()) {
            const QString field = iv.toObject().value(QStringLiteral("field")).toString().toUpper();
            if (!FieldKnown(table, field))
                loc_.Fail(QStringLiteral("у индекса поле \"%1\" не найдено.").arg(field), Quoted(field), at);
            // A field is computed when the file marks it virtual or, if the file doesn't declare
            // it, when the catalogue field is virtual.
            bool computed = false;
            for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray())
                if (fv.toObject().value(QStringLiteral("field")).toString().toUpper() == field)
                    computed = fv.toObject().value(QStringLiteral("virtual")).toBool();
            if (const TObj* had = FindObj(table); had && !declared_.count(table + u'.' + field))
                computed = had->FldList.FindByField(field)->Virt();
            if (computed)
                loc_.Fail(QStringLiteral("поле \"%1\" вычисляется и не хранится в таблице: индекс по нему не строится.")
                              .arg(field),
                          Quoted(field), at);
        }
        // Each valueTemplate entry is a dotted path resolved from the object's own table.
        for (const QJsonValue& tv : o.value(QStringLiteral("valueTemplate")).toArray())
            if (!PathKnown(table, tv.toString()))
                loc_.Fail(QStringLiteral("в шаблоне значения поле \"%1\" не найдено.").arg(tv.toString()),
                          Quoted(tv.toString()), at);
        // Hierarchy is accepted only together with "reference": true in the same object.
        if (o.value(QStringLiteral("hierarchy")).toBool() && !o.value(QStringLiteral("reference")).toBool())
            loc_.Fail(QStringLiteral("иерархию можно включить только у справочника (\"reference\": true)."),
                      QStringLiteral("\"hierarchy\""), at);
        // Every row of every layout is searched for field and link references, including rows
        // nested in arrays.
        for (const QJsonValue& kv : o.value(QStringLiteral("layouts")).toObject())
            for (const QJsonValue& rv : kv.toArray())
                CheckLayoutRefs(rv.toObject(), at);
    }
    const QJsonArray triggers = root_.value(QStringLiteral("triggers")).toArray();
    for (qsizetype i = 0; i < triggers.size(); ++i) {
        const QJsonObject t = triggers[i].toObject();
        const QString type = t.value(QStringLiteral("type")).toString();
        const qsizetype at = PosOfTrigger(i);
        if (MemberOf(TriTypeSpec(), type) < 0)
            loc_.Fail(QStringLiteral("неизвестный тип триггера \"%1\"; допустимы: %2.")
                          .arg(type, SidsOf(TriTypeSpec()).join(QStringLiteral(", "))),
                      Quoted(type), at);
        // Each given reference must be known as "TABLE.FIELD" or as a "#" hierarchy reference;
        // empty ones are skipped.
        for (const char* key : {"link", "receiver", "source", "source2"}) {
            const QString ref = t.value(QString::fromLatin1(key)).toString().toUpper();
            if (!ref.isEmpty() && !RefKnown(ref))
                loc_.Fail(QStringLiteral("у триггера поле \"%1\" не найдено.").arg(ref), ref, at);
        }
        // The trigger's shape, with its link, fields and their types, must satisfy TriRuleError;
        // the error is reported at the receiver's text.
        if (const QString error = TriRuleError(TriShapeOf(t)); !error.isEmpty())
            loc_.Fail(error, Quoted(t.value(QStringLiteral("receiver")).toString()), at);
    }
}

TFldType Applier::TypeOf(const QString& table, const QString& field) const
{
    // The file's declared type wins; otherwise the catalogue field's type is used, and ftNone when
    // neither knows the field.
    if (const auto it = types_.find(table + u'.' + field); it != types_.end())
        return it->second;
    const TObj* o = FindObj(table);
    const TFld* f = o ? o->FldList.FindByField(field) : nullptr;
    return f ? f->FldType() : ftNone;
}

TriShape Applier::TriShapeOf(const QJsonObject& t) const
{
    TriShape r;
    r.type = static_cast<TTriType>(MemberOf(TriTypeSpec(), t.value(QStringLiteral("type")).toString()));
    // Gives a field only for a plain "TABLE.FIELD" reference: empty text, text with no dot and "#"
    // references give nothing.
    auto field = [&](const char* key) -> std::optional<TriField> {
        const QString ref = t.value(QString::fromLatin1(key)).toString().toUpper();
        const qsizetype dot = ref.indexOf(u'.');
        if (ref.isEmpty() || dot < 0 || ref.contains(u'#'))
            return std::nullopt;
        return TriField{ref, ref.left(dot), TypeOf(ref.left(dot), ref.mid(dot + 1))};
    };
    const QString link = t.value(QStringLiteral("link")).toString().toUpper();
    // A link such as "ORDERS.CLIENT" sets depChild to ORDERS and depParent to the parent table of
    // ORDERS.CLIENT, which is empty when that field is not a known link.
    if (const qsizetype dot = link.indexOf(u'.'); dot > 0) {
        r.hasDep = true;
        r.depChild = link.left(dot);
        r.depParent = ParentOf(r.depChild, link.mid(dot + 1));
    }
    r.d = field("receiver");
    r.s = field("source");
    r.s2 = field("source2");
    return r;
}

void Applier::CheckExistingField(const TFld& had, const QJsonObject& f, int type, qsizetype at) const
{
    const QString field = f.value(QStringLiteral("field")).toString();
    // The file's type (a FldTypeSpec index) is compared with the catalogue field's type, and the
    // message shows the current one.
    if (type != had.FldType())
        loc_.Fail(QStringLiteral("тип существующего поля \"%1\" (%2) изменить нельзя.")
                      .arg(field, SidOf(FldTypeSpec(), had.FldType())),
                  Quoted(field), at);
    for (const char* key : {"notNull", "default0", "virtual"}) {
        // Each flag key is mapped through kFldFlags to its catalogue column, and the file's value
        // (false when absent) must equal the stored flag.
        const char* col = std::find_if(std::begin(kFldFlags), std::end(kFldFlags),
                                       [&](const auto& p) { return qstrcmp(p.first, key) == 0; })
                              ->second;
        if (f.value(QString::fromLatin1(key)).toBool() != had.Flag(QString::fromLatin1(col)))
            loc_.Fail(QStringLiteral("у существующего поля \"%1\" нельзя изменить \"%2\".")
                          .arg(field, QString::fromLatin1(key)),
                      Quoted(field), at);
    }
    // A link keeps its parent: the file's parent, upper-cased, must equal the catalogue target's
    // table.
    if (type == ftFK && had.FKObj &&
        f.value(QStringLiteral("parent")).toString().toUpper() != had.FKObj->Table())
        loc_.Fail(QStringLiteral("у существующей связи \"%1\" нельзя сменить родительский объект (%2).")
                      .arg(field, had.FKObj->Table()),
                  Quoted(field), at);
    const QString rule = f.value(QStringLiteral("rule")).toString();
    // An empty rule keeps the current one; a given rule must match the stored rule.
    if (type == ftFK && !rule.isEmpty() && MemberOf(FKRuleSpec(), rule) != had.FKRule())
        loc_.Fail(QStringLiteral("у существующей связи \"%1\" нельзя сменить правило удаления (%2).")
                      .arg(field, SidOf(FKRuleSpec(), had.FKRule())),
                  Quoted(field), at);
    // The file's length may equal or exceed the stored length; a shorter one is refused.
    if (type == ftStr && f.value(QStringLiteral("length")).toInt() < had.Len())
        loc_.Fail(QStringLiteral("длину поля \"%1\" можно только увеличить (сейчас %2).").arg(field).arg(had.Len()),
                  Quoted(field), at);
}

void Applier::CheckLayoutRefs(const QJsonObject& row, qsizetype at)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        // Arrays are walked recursively, so FLD_ID and DEP_ID values are checked at any depth of
        // the layout row.
        if (it.value().isArray()) {
            for (const QJsonValue& v : it.value().toArray())
                CheckLayoutRefs(v.toObject(), at);
        } else if ((it.key() == u"FLD_ID" || it.key() == u"DEP_ID") && !RefKnown(it.value().toString())) {
            loc_.Fail(QStringLiteral("в макете поле \"%1\" не найдено.").arg(it.value().toString()),
                      Quoted(it.value().toString()), at);
        }
    }
}

}  // namespace korvanta::modelfile
