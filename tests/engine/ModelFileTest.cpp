// The model file: the demonstration model applied to a new database exports
// as the very same file; applying it again changes nothing; a broken file
// names its line and changes nothing; a change the records refuse names the
// line that asked for it, wherever the file puts its keys.
#include "support/MetaFixture.h"

#include "engine/DemoModel.h"
#include "engine/ModelFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

using ModelFileTest = korvanta::test::MetaFixture;

// Returns the 1-based line of the first occurrence of needle: if it sits on the third line, two
// newlines precede it, giving 3.
int LineOf(const QByteArray& text, const char* needle)
{
    return static_cast<int>(text.left(text.indexOf(needle)).count('\n')) + 1;
}

// The file with the fields of one object edited.
QByteArray EditFields(const QByteArray& file, const QString& table, const std::function<void(QJsonArray&)>& edit)
{
    // Every object whose table matches gets its fields array passed to edit. The whole document is
    // then written back indented, which is why line numbers are always taken from the edited text.
    QJsonObject root = QJsonDocument::fromJson(file).object();
    QJsonArray objects = root.value("objects").toArray();
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QJsonObject o = objects[i].toObject();
        if (o.value("table").toString() != table)
            continue;
        QJsonArray fields = o.value("fields").toArray();
        edit(fields);
        o.insert("fields", fields);
        objects[i] = o;
    }
    root.insert("objects", objects);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Applying the demonstration file and exporting the result must give the same text. A second apply
// must report that nothing changed.
TEST_F(ModelFileTest, AppliedModelExportsAsTheSameFile)
{
    const QByteArray file = DemoModelFile();
    const QStringList done = ApplyModel(*list, file);
    EXPECT_TRUE(done.contains("Создан объект \"Заказ\" (ORDERS)."));
    EXPECT_TRUE(done.contains("Создан триггер AddSum → ORDERS.TOTAL."));
    EXPECT_EQ(QString::fromUtf8(ExportModel(*list)), QString::fromUtf8(file));
    EXPECT_EQ(ApplyModel(*list, file), QStringList{"Модель уже такая, как в файле: ничего не изменено."});

    // A changed caption and a longer text column are applied in place.
    QByteArray changed = file;
    // Only the PHONE field of CLIENT is reported as changed by these two replacements, and the new
    // length and caption are read back from the catalogue.
    changed.replace("\"name\": \"Телефон\"", "\"name\": \"Телефон клиента\"");
    changed.replace("\"length\": 30,", "\"length\": 40,");
    EXPECT_EQ(ApplyModel(*list, changed), QStringList{"Изменено поле CLIENT.PHONE."});
    EXPECT_EQ(list->GetObjByTable("CLIENT")->GetFldByField("PHONE")->Len(), 40);
    EXPECT_EQ(list->GetObjByTable("CLIENT")->GetFldByField("PHONE")->Name(), "Телефон клиента");

    // What the columns cannot take is refused before any change...
    const struct {
        const char* key;
        QJsonValue value;
        const char* msg;
    } locked[] = {
        {"length", 20, "длину поля \"PHONE\" можно только увеличить (сейчас 40)."},
        {"type", "Integ", "тип существующего поля \"PHONE\" (Str) изменить нельзя."},
        {"notNull", true, "у существующего поля \"PHONE\" нельзя изменить \"notNull\"."},
    };
    for (const auto& c : locked) {
        const QByteArray edited = EditFields(changed, "CLIENT", [&](QJsonArray& fields) {
            for (qsizetype i = 0; i < fields.size(); ++i)
                if (fields[i].toObject().value("field") == "PHONE") {
                    QJsonObject f = fields[i].toObject();
                    f.insert(c.key, c.value);
                    fields[i] = f;
                }
        });
        EXPECT_MSG(ApplyModel(*list, edited),
                   QString("Файл модели, строка %1: %2").arg(LineOf(edited, "\"PHONE\"")).arg(QString::fromUtf8(c.msg)));
    }
    // After the refusals the length is still 40, so none of them applied partially.
    EXPECT_EQ(list->GetObjByTable("CLIENT")->GetFldByField("PHONE")->Len(), 40);

    // ...and what only the database can tell is named with the line that asked for it.
    {
        // A CLIENT row is inserted so that the table is no longer empty. A new mandatory column
        // then cannot be added, and only the database reveals this.
        ChangeTransaction tr(*db);
        db->InsRow("CLIENT", {"NAME"}, {"ООО «Проба»"}, true);
        tr.Commit();
    }
    const QByteArray mandatory = EditFields(changed, "CLIENT", [](QJsonArray& fields) {
        fields.append(QJsonObject{{"field", "INN"}, {"name", "ИНН"}, {"type", "Str"}, {"length", 12}, {"notNull", true}});
    });
    // The message starts with the line of the "INN" entry. The field is absent from the catalogue
    // afterwards.
    EXPECT_MSG_STARTS(ApplyModel(*list, mandatory),
                      QString("Файл модели, строка %1: В таблице уже есть записи, поэтому обязательное поле \"ИНН\"")
                          .arg(LineOf(mandatory, "\"INN\"")));
    EXPECT_EQ(list->GetObjByTable("CLIENT")->FldList.FindByField("INN"), nullptr);
}

TEST_F(ModelFileTest, BrokenFileNamesItsLineAndChangesNothing)
{
    // The number of objects is taken first, so that after every broken file it can be shown to be
    // unchanged.
    const qint64 objects = Count("select count(*) from OBJ");
    const struct Case {
        const char* text;
        const char* msg;
    } cases[] = {
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\",,}\n  ]\n}", "Файл модели, строка 3: "},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"X\", \"type\": \"Text\"}\n    ]}\n  ]\n}",
         "Файл модели, строка 4: у поля \"X\" неизвестный тип \"Text\""},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"X\", \"type\": \"Str\", \"length\": 10},\n"
         "      {\"field\": \"B_ID\", \"type\": \"FK\", \"parent\": \"NOSUCH\"}\n    ]}\n  ]\n}",
         "Файл модели, строка 5: у связи \"B_ID\" родительский объект \"NOSUCH\" не найден."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"S\", \"type\": \"Num182\",\n"
         "       \"formula\": {\"func\": \"Mul\", \"args\": [{\"field\": \"QTY\"}, {\"field\": \"S\"}]}}\n    ]}\n  ]\n}",
         "Файл модели, строка 5: в формуле поле \"QTY\" не найдено."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"S\", \"type\": \"Integ\",\n       \"formula\": {\"func\": \"If\", \"args\": []}}\n    ]}\n  ]\n}",
         "Файл модели, строка 5: в формуле у функции \"If\" должно быть 3 параметра."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\"}\n  ],\n  \"triggers\": [\n"
         "    {\"type\": \"AddSum\", \"receiver\": \"A.NOPE\"}\n  ]\n}",
         "Файл модели, строка 6: у триггера поле \"A.NOPE\" не найдено."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"X\", \"type\": \"Str\",\n       \"len\": 10}\n    ]}\n  ]\n}",
         "Файл модели, строка 5: неизвестный ключ \"len\" у поля \"X\"; допустимы: field, name, type, length,"},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"X\", \"type\": \"Integ\",\n       \"notNull\": \"yes\"}\n    ]}\n  ]\n}",
         "Файл модели, строка 5: значение \"notNull\" у поля \"X\" должно быть true или false."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\",\n     \"refrence\": true}\n  ]\n}",
         "Файл модели, строка 4: неизвестный ключ \"refrence\" у объекта \"A\""},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"layouts\": {\"tables\": [\n"
         "      {\"TBL_SID\": \"main\", \"columns\": [{\"TBLIT_WIDHT\": 80}]}]}}\n  ]\n}",
         "Файл модели, строка 4: неизвестный ключ \"TBLIT_WIDHT\" в макете объекта \"A\""},
        {"{\n  \"objects\": [\n    {\"name\": \"А\", \"table\": \"A\"},\n    {\"name\": \"Б\",\n     \"table\": \"A\"}\n  ]\n}",
         "Файл модели, строка 4: таблица \"A\" описана дважды."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\"},\n    {\"table\": \"B C\", \"name\": \"Б\"}\n  ]\n}",
         "Файл модели, строка 4: Имя \"B C\" недопустимо"},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"X\", \"type\": \"Integ\"},\n      {\"field\": \"SELECT\", \"type\": \"Integ\"}\n    ]}\n  ]\n}",
         "Файл модели, строка 5: Имя \"SELECT\" недопустимо: это зарезервированное слово базы данных."},
        {"{\n  \"objects\": [\n    {\"table\": \"USR\", \"name\": \"Пользователь\"}\n  ]\n}",
         "Файл модели, строка 3: \"USR\" — системная таблица, ее не описывают в модели."},
    };
    for (const Case& c : cases)
        EXPECT_MSG_STARTS(ApplyModel(*list, c.text), QString::fromUtf8(c.msg));
    EXPECT_EQ(Count("select count(*) from OBJ"), objects);
    // RDB$RELATIONS is the Firebird system table of relations, so no table A was created by any of
    // the cases.
    EXPECT_EQ(Count("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'A'"), 0);
}

// Choosing a parent for a link field proposes the parent's name as the caption. It proposes no
// action for a reference parent and set null for a document parent. Changing the type away from a
// link clears the parent and resets the length to the new type's default.
TEST_F(ModelFileTest, LinkCardsProposeTheirRules)
{
    const qint64 ref = NewObj("Город", "CITY", true);
    const qint64 doc = NewObj("Заказ", "ORD");
    TRecFld f(*list);
    f.SetDefaultValues();
    f.Set("OBJ_ID", doc);
    f.Set("FLDTYPE_ID", db->FldTypeToCode(ftFK));
    f.SetParentObj(Value(ref));
    EXPECT_EQ(f.Val("FLD_NAME").asString(), "Город") << "the caption is the parent's name";
    EXPECT_EQ(f.Rule, fkNoAction) << "a reference parent";
    f.SetParentObj(Value(doc));
    EXPECT_EQ(f.Val("FLD_NAME").asString(), "Заказ") << "a proposed caption follows the parent";
    EXPECT_EQ(f.Rule, fkSetNull);
    f.Set("FLDTYPE_ID", db->FldTypeToCode(ftStr));
    EXPECT_TRUE(f.ParentObjId.isNull()) << "a type other than a link clears the parent";
    EXPECT_EQ(f.Val("FLD_LEN").asInteger(), db->FldTypeToLen(ftStr).asInteger());
    TRecDep d(*list);
    // A new dependency on the reference object defaults to the cascade rule, and its field name is
    // taken from the parent.
    d.SetDefaultValues(nullptr, Value(ref));
    EXPECT_EQ(db->CodeToFKRule(d.Val("FKRULE_ID")), fkCascade);
    EXPECT_EQ(d.FldName, "Город");
}

}  // namespace
