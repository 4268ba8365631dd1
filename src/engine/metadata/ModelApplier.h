#pragma once
// Applying a model file: the whole file is checked first (ModelCheck.cpp),
// then each difference is made, one transaction each (ModelApply.cpp).

#include "ModelFormat.h"

namespace korvanta::modelfile {

class Applier {
public:
    Applier(TObjList& list, const QByteArray& text, const std::function<void(const QString&)>& progress);

    QStringList Run();
    // The check alone: the file against itself and the database, nothing changed.
    void CheckOnly() { Check(); }

private:
    void Say(const QString& line);

    // ---- the check of the whole file, before any change

    qsizetype PosOfObject(const QString& table) const;
    qsizetype PosOfField(const QString& table, const QJsonObject& f) const;
    qsizetype PosOfTrigger(qsizetype i) const { return loc_.Start(QStringLiteral("triggers/%1").arg(i)); }

    TObj* FindObj(const QString& table) const { return list_.FindObjByTable(table); }

    bool FieldKnown(const QString& table, const QString& field) const;
    // The object a link field leads to, from the file or the catalogue.
    QString ParentOf(const QString& table, const QString& field) const;
    // "LINK.LINK.FIELD" from an object: every step a link, the last a field.
    bool PathKnown(QString table, const QString& path) const;
    bool RefKnown(const QString& ref) const;

    void CheckNode(const QString& table, const QJsonObject& n, qsizetype at);

    // Each key a place of the file may hold, with the kind of value it takes.
    using Keys = std::vector<std::pair<QString, QJsonValue::Type>>;

    // A misspelt key, or a value of the wrong kind, would otherwise be passed
    // over and its setting silently lost.
    void CheckKeys(const QJsonObject& j, const Keys& known, const QString& where, qsizetype at) const;

    static QString KindName(QJsonValue::Type t);

    static Keys WithFlags(const auto& flags, Keys keys)
    {
        for (const auto& [key, col] : flags)
            keys.emplace_back(QString::fromLatin1(key), QJsonValue::Bool);
        return keys;
    }

    void CheckAllKeys() const;

    // ---- rights: who may do what with the model's objects

    std::set<QString> Stored(const char* sql) const;

    void CheckRights();

    Value AccCode(const QString& sid) const;

    // Writes a rights row through its record (and so through its rights check)
    // when it differs; returns whether it did.
    bool WriteRow(const QString& table, Value& id, const std::vector<std::pair<QString, Value>>& values);

    void ApplyRights();

    void CheckNodeKeys(const QJsonObject& n, qsizetype at) const;

    // Layout rows are written as stored: their values are looked up by kind when they are written.
    static Keys ColumnKeys(const char* table, const QString& itemsKey);

    void Check();

    // The type of a field the file declares, or the catalogue's.
    TFldType TypeOf(const QString& table, const QString& field) const;
    // A trigger of the file by the kinds of its fields.
    TriShape TriShapeOf(const QJsonObject& t) const;

    // A column keeps what it was made with; the file may not ask otherwise halfway through its changes.
    void CheckExistingField(const TFld& had, const QJsonObject& f, int type, qsizetype at) const;

    void CheckLayoutRefs(const QJsonObject& row, qsizetype at);

    // ---- changes, one transaction each

    // A change refused by the records is named with the line of the file that asked for it.
    template <class F>
    void At(qsizetype pos, const QString& needle, F&& change)
    {
        try {
            change();
        } catch (const ExceptionPos& e) {
            loc_.Fail(e.message(), needle, pos);
        }
    }
    template <class F>
    void AtField(const QString& table, const QJsonObject& f, F&& change)
    {
        At(PosOfField(table, f), Quoted(f.value(QStringLiteral("field")).toString()), change);
    }
    template <class F>
    void AtObject(const QString& table, F&& change)
    {
        At(PosOfObject(table), Quoted(table), change);
    }

    TObj& Obj(const QString& table) const { return *list_.GetObjByTable(table.toUpper()); }
    TFld* Fld(const QString& ref) const;
    // The link fields of a path and the field at its end.
    std::pair<std::vector<qint64>, TFld*> Path(const TObj& from, const QString& path) const;

    static bool SetIfDiffers(TRecMeta& rec, const QString& field, const Value& v);
    static Value Flag(const QJsonObject& j, const char* key);

    void ApplyObject(const QJsonObject& o);

    void ApplyFields(const QJsonObject& o, bool formulas);

    void ApplyLink(TObj& obj, const QString& field, const QJsonObject& f);

    std::unique_ptr<TFrmlIt> Node(const TObj& obj, const QJsonObject& j) const;

    void ApplyTemplateAndTree(const QJsonObject& o);
    // Makes the indexes the file names that the table lacks (drops none).
    void ApplyIndexes(const QJsonObject& o);

    void ApplyTrigger(const QJsonObject& t, qsizetype at);

    Value RefValue(const SysColumn& c, const QJsonValue& v) const;

    qint64 InsertRow(const SysTable& t, const QJsonObject& row, const QStringList& cols0, const ValueList& vals0);

    void ApplyLayouts(const QJsonObject& o);

    TObjList& list_;
    TDB& db_;
    Locator loc_;
    std::function<void(const QString&)> progress_;
    QJsonObject root_;
    std::set<QString> declared_, hierarchies_;
    std::vector<QString> created_;  // the tables this file made, in order
    std::map<QString, TFldType> types_;
    std::map<QString, qsizetype> objectAt_, fieldAt_;  // where each entry begins in the text
    std::map<QString, QString> parents_;
    QStringList done_;
};

}  // namespace korvanta::modelfile
