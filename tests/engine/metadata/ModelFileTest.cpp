// The model file: the demonstration model applied to a new database exports
// as the very same file; applying it again changes nothing; a broken file
// names its line and changes nothing; a change the records refuse names the
// line that asked for it, wherever the file puts its keys.
#include "support/MetaFixture.h"

#include "engine/demo/DemoModel.h"
#include "engine/metadata/ModelFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

using ModelFileTest = korvanta::test::MetaFixture;

// Gives the 1-based line of the first occurrence of needle by counting the newlines before it; for
// example, in "{\n  \"PHONE\"" one newline comes first, so the result is 2.
int LineOf(const QByteArray& text, const char* needle)
{
    return static_cast<int>(text.left(text.indexOf(needle)).count('\n')) + 1;
}

// The file with the fields of one object edited.
QByteArray EditFields(const QByteArray& file, const QString& table, const std::function<void(QJsonArray&)>& edit)
{
    // Parses the whole file, so this helper only works on text that is valid JSON; a malformed
    // file would yield an empty root and an almost empty result.
    QJsonObject root = QJsonDocument::fromJson(file).object();
    QJsonArray objects = root.value("objects").toArray();
    // Every object whose table matches is edited, not only the first; in the demo model each table
    // appears once, so this edits a single object.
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
    // The result is re-serialized from QJsonObject, which keeps keys in sorted order, so each
    // object's keys come back alphabetized and the lines shift away from the exported layout;
    // callers must therefore compute expected lines on the returned bytes, never on the input.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The demo model round-trips through a fresh database, a repeat apply is a no-op, in-place edits
// are accepted, and refused edits leave the columns as they were.
TEST_F(ModelFileTest, AppliedModelExportsAsTheSameFile)
{
    const QByteArray file = DemoModelFile();
    const QStringList done = ApplyModel(*list, file);
    EXPECT_TRUE(done.contains("Создан объект \"Заказ\" (ORDERS)."));
    EXPECT_TRUE(done.contains("Создан триггер AddSum → ORDERS.TOTAL."));
    // The export must match the source byte for byte, so key order, indentation and field order of
    // the demo file are exactly what the exporter writes.
    EXPECT_EQ(QString::fromUtf8(ExportModel(*list)), QString::fromUtf8(file));
    // A second apply of the same file reports a single line and nothing else, which proves the
    // first apply left no pending difference.
    EXPECT_EQ(ApplyModel(*list, file), QStringList{"Модель уже такая, как в файле: ничего не изменено."});

    // A changed caption and a longer text column are applied in place.
    QByteArray changed = file;
    // Plain text replacement hits every match; the expected result names only CLIENT.PHONE, so
    // these patterns must occur only at that field in the demo file.
    changed.replace("\"name\": \"Телефон\"", "\"name\": \"Телефон клиента\"");
    changed.replace("\"length\": 30,", "\"length\": 40,");
    EXPECT_EQ(ApplyModel(*list, changed), QStringList{"Изменено поле CLIENT.PHONE."});
    // The new length of 40 becomes the baseline that the refused "length" case below quotes
    // ("сейчас 40").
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
    // Every case edits the accepted file `changed`, not the previous case's result, so each text
    // carries exactly one forbidden change.
    for (const auto& c : locked) {
        const QByteArray edited = EditFields(changed, "CLIENT", [&](QJsonArray& fields) {
            for (qsizetype i = 0; i < fields.size(); ++i)
                if (fields[i].toObject().value("field") == "PHONE") {
                    QJsonObject f = fields[i].toObject();
                    f.insert(c.key, c.value);
                    fields[i] = f;
                }
        });
        // The expected message points at the line holding "PHONE" in the re-serialized text,
        // checking that the line is found even though the keys were reordered.
        EXPECT_MSG(ApplyModel(*list, edited),
                   QString("Файл модели, строка %1: %2").arg(LineOf(edited, "\"PHONE\"")).arg(QString::fromUtf8(c.msg)));
    }
    // After all three refusals the length is still 40, so none of the refused files changed the
    // column halfway.
    EXPECT_EQ(list->GetObjByTable("CLIENT")->GetFldByField("PHONE")->Len(), 40);

    // ...and what only the database can tell is named with the line that asked for it.
    {
        // One committed CLIENT row makes the table non-empty, which is what turns a new mandatory
        // column into a refusal only the database contents can justify.
        ChangeTransaction tr(*db);
        db->InsRow("CLIENT", {"NAME"}, {"ООО «Проба»"}, true);
        tr.Commit();
    }
    // Appends a new not-null INN field; its definition is valid on its own, so only the existing
    // row can cause the refusal.
    const QByteArray mandatory = EditFields(changed, "CLIENT", [](QJsonArray& fields) {
        fields.append(QJsonObject{{"field", "INN"}, {"name", "ИНН"}, {"type", "Str"}, {"length", 12}, {"notNull", true}});
    });
    // Only the start of the message is compared, with the line taken from where "INN" landed in
    // the reordered text.
    EXPECT_MSG_STARTS(ApplyModel(*list, mandatory),
                      QString("Файл модели, строка %1: В таблице уже есть записи, поэтому обязательное поле \"ИНН\"")
                          .arg(LineOf(mandatory, "\"INN\"")));
    // The refused field must not exist in the object's field list afterwards.
    EXPECT_EQ(list->GetObjByTable("CLIENT")->FldList.FindByField("INN"), nullptr);
}

// Each malformed or inconsistent file is refused with the line at fault, by the check alone as
// well as by apply, and no object is created.
TEST_F(ModelFileTest, BrokenFileNamesItsLineAndChangesNothing)
{
    // The number of OBJ rows before the cases; it must be unchanged at the end, whatever each case
    // did.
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
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\",\n     \"indexes\": [{\"field\": \"NOPE\"}]}\n  ]\n}",
         "Файл модели, строка 4: у индекса поле \"NOPE\" не найдено."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"fields\": [\n"
         "      {\"field\": \"X\", \"type\": \"Integ\", \"virtual\": true}],\n     \"indexes\": [{\"field\": \"X\"}]}\n  ]\n}",
         "Файл модели, строка 4: поле \"X\" вычисляется и не хранится в таблице: индекс по нему не строится."},
        {"{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\",\n     \"indexes\": [{\"field\": \"A_ID\", \"desc\": true}]}\n  ]\n}",
         "Файл модели, строка 4: неизвестный ключ \"desc\" у индекса объекта \"A\""},
        {"{\n  \"objects\": [\n    {\"table\": \"USR\", \"name\": \"Пользователь\"}\n  ]\n}",
         "Файл модели, строка 3: \"USR\" — системная таблица, ее не описывают в модели."},
    };
    // Check and apply must give the same message for the same text, so apply cannot find problems
    // that the check misses.
    for (const Case& c : cases) {
        // The check alone says what applying would.
        EXPECT_MSG_STARTS(CheckModel(*list, c.text), QString::fromUtf8(c.msg));
        EXPECT_MSG_STARTS(ApplyModel(*list, c.text), QString::fromUtf8(c.msg));
    }
    // A good file checked is not applied.
    CheckModel(*list, "{\"objects\": [{\"table\": \"A\", \"name\": \"А\"}]}");
    EXPECT_EQ(Count("select count(*) from OBJ"), objects);
    // RDB$RELATIONS is Firebird's table catalogue, so a zero count means no table A was created,
    // not merely no metadata row.
    EXPECT_EQ(Count("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'A'"), 0);
}

// Whatever the records would refuse halfway stops the file before its first
// change: a first, valid object of each file is not made either.
TEST_F(ModelFileTest, EveryRefusalOfTheRecordsStopsTheFileBeforeItsFirstChange)
{
    auto file = [](const QString& second, const QString& triggers = QString()) {
        return QString("{\n  \"objects\": [\n    {\"table\": \"FIRST\", \"name\": \"Первый\", \"fields\": [\n"
                       "      {\"field\": \"NAME\", \"type\": \"Str\", \"length\": 20},\n"
                       "      {\"field\": \"QTY\", \"type\": \"Integ\"}]},\n    %1\n  ]%2\n}")
            .arg(second, triggers.isEmpty() ? QString() : ",\n  \"triggers\": [\n    " + triggers + "\n  ]");
    };
    // Nine 2000-character text columns, each allowed on its own, together exceed the row size that
    // the "a row over 64 KB" case quotes.
    QStringList wide;
    for (int i = 0; i < 9; ++i)
        wide << QString("{\"field\": \"T%1\", \"type\": \"Str\", \"length\": 2000}").arg(i);
    const struct Case {
        const char* name;
        QString text;
        const char* msg;
    } cases[] = {
        {"a text longer than 8191", file("{\"table\": \"B\", \"name\": \"Б\", \"fields\": [{\"field\": \"X\", \"type\": \"Str\", \"length\": 9000}]}"),
         "Файл модели, строка 6: Длина текстового поля \"X\" (9000) больше допустимой: не больше 8191 символа."},
        {"the same field twice",
         file("{\"table\": \"B\", \"name\": \"Б\", \"fields\": [{\"field\": \"X\", \"type\": \"Integ\"},\n"
              "      {\"field\": \"x\", \"type\": \"Integ\"}]}"),
         "Файл модели, строка 7: поле \"x\" описано у объекта \"B\" дважды."},
        {"a constant its type cannot take",
         file("{\"table\": \"B\", \"name\": \"Б\", \"fields\": [{\"field\": \"X\", \"type\": \"Integ\",\n"
              "       \"formula\": {\"const\": \"abc\", \"type\": \"Integ\"}}]}"),
         "Файл модели, строка 7: Константа формулы \"abc\" не подходит к ее типу \"Целое\"."},
        {"a receiver that is its own source", file("{\"table\": \"B\", \"name\": \"Б\"}",
              "{\"type\": \"Add\", \"receiver\": \"FIRST.QTY\", \"source\": \"FIRST.QTY\", \"source2\": \"FIRST.QTY\"}"),
         "Файл модели, строка 9: Поля \"Источник\" и \"Источник 2\" не должны ссылаться на одно поле."},
        {"a text source", file("{\"table\": \"B\", \"name\": \"Б\"}",
              "{\"type\": \"Add\", \"receiver\": \"FIRST.QTY\", \"source\": \"FIRST.NAME\", \"source2\": \"FIRST.QTY\"}"),
         "Файл модели, строка 9: Источником может быть только логическое, целое или дробное поле."},
        {"no second source", file("{\"table\": \"B\", \"name\": \"Б\", \"fields\": [{\"field\": \"N\", \"type\": \"Integ\"}]}",
              "{\"type\": \"Mul\", \"receiver\": \"FIRST.QTY\", \"source\": \"B.N\"}"),
         "Файл модели, строка 9: Поле \"Источник 2\" обязательно к заполнению."},
        {"a row over 64 KB", file("{\"table\": \"B\", \"name\": \"Б\", \"fields\": [" + wide.join(",\n      ") + "]}"),
         "Файл модели, строка 6: Запись объекта \"Б\" заняла бы 72026 байт, а Firebird допускает не больше 65535"},
        {"a foreign key name over 31 bytes",
         file("{\"table\": \"AVERYLONGNAMEOFATABLE\", \"name\": \"Б\", \"fields\": [\n"
              "      {\"field\": \"FIRST_LINK\", \"type\": \"FK\", \"parent\": \"FIRST\"}]}"),
         "Файл модели, строка 7: Имя внешнего ключа \"FK_AVERYLONGNAMEOFATABLE_FIRST_LINK\" длиннее 31 байт"},
        {"two objects with one key",
         "{\n  \"objects\": [\n    {\"table\": \"A\", \"name\": \"А\", \"key\": \"K_ID\"},\n"
         "    {\"table\": \"B\", \"name\": \"Б\", \"key\": \"K_ID\"}\n  ]\n}",
         "Файл модели, строка 4: ключ \"K_ID\" уже назван у другого объекта файла"},
        {"a value template without a place for each field",
         file("{\"table\": \"B\", \"name\": \"Б\", \"fields\": [{\"field\": \"N\", \"type\": \"Integ\"}],\n"
              "     \"valueTemplate\": [\"N\"], \"template\": \"%s, %s\"}"),
         "Файл модели, строка 7: У объекта \"Б\" количество значений \"%s\" в шаблоне не соответствует"},
        {"a key the database has",
         file("{\"table\": \"B\", \"name\": \"Б\", \"key\": \"USR_ID\"}"),
         "Файл модели, строка 6: Ключ \"USR_ID\" уже есть в базе: у каждого объекта свой ключевой столбец."},
    };
    // SCOPED_TRACE tags any failure with the case name, since the messages alone look alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_MSG_STARTS(ApplyModel(*list, c.text.toUtf8()), QString::fromUtf8(c.msg));
        // Neither the valid FIRST object nor table A of the two-key case may exist after a
        // refusal, so every check must run before the first change.
        EXPECT_EQ(Count("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME in ('FIRST', 'A')"), 0);
    }

    // An object the database has keeps its key, and a link its rule.
    const QString made = "{\"objects\": [{\"table\": \"P\", \"name\": \"П\", \"reference\": true},\n"
                         "  {\"table\": \"C\", \"name\": \"Ц\", \"key\": \"C_ID\", \"fields\": [\n"
                         "    {\"field\": \"P_ID\", \"type\": \"FK\", \"parent\": \"P\", \"rule\": \"NoAction\"}]}]}";
    // Creates P and C in the database so the following edits apply to objects that already exist.
    ApplyModel(*list, made.toUtf8());
    QString rekeyed = made;
    rekeyed.replace("\"C_ID\"", "\"CC_ID\"");
    EXPECT_MSG_STARTS(ApplyModel(*list, rekeyed.toUtf8()),
                      "Файл модели, строка 2: ключ существующего объекта \"C\" (C_ID) изменить нельзя.");
    QString ruled = made;
    ruled.replace("NoAction", "Cascade");
    EXPECT_MSG_STARTS(ApplyModel(*list, ruled.toUtf8()),
                      "Файл модели, строка 3: у существующей связи \"P_ID\" нельзя сменить правило удаления (NoAction).");
}

// A file far deeper or larger than any model is refused before it is parsed,
// at once and in memory that does not grow with it.
TEST_F(ModelFileTest, AnOverDeepOrOversizedFileIsRefusedBeforeItIsParsed)
{
    // The timer bounds the total time of both refusals, showing that neither text is fully parsed.
    QElapsedTimer took;
    took.start();
    EXPECT_MSG(ApplyModel(*list, "{\"objects\": [\n" + QByteArray(200 * 1024, '[')),
               "Файл модели, строка 2: вложенность глубже 128 уровней, такой модели не бывает.");
    QByteArray huge = "{\"objects\": [], \"x\": \"";
    // A 17 MB string value pushes the file past the 16 MB limit, which is refused as a whole with
    // no line number.
    huge += QByteArray(17 * 1024 * 1024, 'a') + "\"}";
    EXPECT_MSG(ApplyModel(*list, huge), "Файл модели больше 16 МБ: такой модели не бывает, проверьте, тот ли это файл.");
    EXPECT_LT(took.elapsed(), 5000);
    // Brackets inside texts are text.
    EXPECT_NO_THROW(ApplyModel(*list, "{\"objects\": [{\"table\": \"T\", \"name\": \"" + QByteArray(500, '[') + "\"}]}"));
}

// Who may do what travels with the model: groups, users and their rights on
// the file's objects (with the levels per owner) are applied, and an object
// the file makes is the applying administrator's to use when the file says
// nothing of him.
TEST_F(ModelFileTest, RightsTravelWithTheModel)
{
    // A file with no rights section: the object it creates must still be usable by the
    // administrator who applies it.
    const QByteArray plain = "{\"objects\": [{\"table\": \"CITY\", \"name\": \"Город\", \"reference\": true,\n"
                             "  \"fields\": [{\"field\": \"NAME\", \"type\": \"Str\", \"length\": 40}]}]}";
    const QStringList done = ApplyModel(*list, plain);
    EXPECT_TRUE(done.contains("Права пользователя \"admin\" на объект CITY записаны.")) << done.join("\n").toStdString();
    TObj* city = list->GetObjByTable("CITY");
    // The administrator gets full access to records he does not own.
    EXPECT_EQ(city->UOA->NoOwn(), aFull);
    {
        // Posts a CITY record so the table already holds data when the second file adds the
        // OWNER_ID link to it.
        TRec rec(*list, city);
        rec.SetDefaultValues();
        rec.RecItemByField("NAME").SetValue("Тула");
        ChangeTransaction tr(*db);
        rec.Post();
        tr.Commit();
    }

    // Adds an owner link to USR and a rights section: a group, a user in it, and that user's
    // rights on CITY with per-owner levels for a user and a group.
    const QByteArray withRights =
        "{\"objects\": [{\"table\": \"CITY\", \"name\": \"Город\", \"reference\": true,\n"
        "  \"fields\": [{\"field\": \"NAME\", \"type\": \"Str\", \"length\": 40},\n"
        "    {\"field\": \"OWNER_ID\", \"type\": \"FK\", \"parent\": \"USR\", \"owner\": true}]}],\n"
        " \"rights\": {\"groups\": [{\"name\": \"Склад\", \"parent\": \"Все пользователи\"}],\n"
        "  \"users\": [{\"login\": \"kate\", \"name\": \"Катя\", \"group\": \"Склад\", \"pivot\": true, \"password\": \"7\"}],\n"
        "  \"objects\": [{\"user\": \"kate\", \"object\": \"CITY\", \"own\": \"Detail\", \"noOwn\": \"ReadTbl\",\n"
        "    \"menu\": true, \"add\": true, \"owners\": [{\"user\": \"kate\", \"level\": \"Full\"}],\n"
        "    \"ownerGroups\": [{\"group\": \"Склад\", \"level\": \"ReadCrd\"}]}]}}";
    const QStringList second = ApplyModel(*list, withRights);
    for (const char* line : {"Создана группа пользователей \"Склад\".", "Создан пользователь \"kate\".",
                             "Права пользователя \"kate\" на объект CITY записаны."})
        EXPECT_TRUE(second.contains(line)) << line << "\n" << second.join("\n").toStdString();
    // The user must be in the new group, stored with USR_ST = 1, and carry the hash of the
    // password "7" rather than the text itself.
    EXPECT_EQ(Count("select count(*) from USR U join USRGRP G on G.USRGRP_ID = U.USRGRP_ID where U.USR_LOGIN = 'kate' "
                    "and G.USRGRP_NAME = 'Склад' and U.USR_ST = 1 and U.USR_PAS = '" + PasswordHash("7") + "'"),
              1);
    // UUA and UGA each hold exactly one row after this file.
    EXPECT_EQ(Count("select count(*) from UUA"), 1);
    EXPECT_EQ(Count("select count(*) from UGA"), 1);
    // Applied again, nothing changes; exported, the rights come back.
    EXPECT_EQ(ApplyModel(*list, withRights), QStringList{"Модель уже такая, как в файле: ничего не изменено."});
    // Parses the exported file and keeps only its rights section, so the checks look at what a new
    // database would receive.
    const QJsonObject exported = QJsonDocument::fromJson(ExportModel(*list)).object().value("rights").toObject();
    EXPECT_EQ(exported.value("groups").toArray().size(), 1);
    bool kate = false;
    for (const QJsonValue& r : exported.value("objects").toArray())
        if (r.toObject().value("user") == "kate") {
            kate = true;
            EXPECT_EQ(r.toObject().value("own").toString(), "Detail");
            EXPECT_EQ(r.toObject().value("owners").toArray().size(), 1);
        }
    EXPECT_TRUE(kate);
    // The exported users must carry no password key at all, not even a hashed one.
    for (const QJsonValue& u : exported.value("users").toArray())
        EXPECT_FALSE(u.toObject().contains("password")) << "passwords stay with their database";

    // What the rights name must exist and be a level the place takes, before any change.
    const struct Case {
        const char* text;
        const char* msg;
    } cases[] = {
        {"{\"objects\": [],\n \"rights\": {\"objects\": [\n  {\"user\": \"nobody\", \"object\": \"CITY\"}]}}",
         "Файл модели, строка 3: в правах пользователь \"nobody\" не найден."},
        {"{\"objects\": [],\n \"rights\": {\"objects\": [\n  {\"user\": \"kate\", \"object\": \"CITY\", \"own\": \"Всё\"}]}}",
         "Файл модели, строка 3: уровень доступа \"Всё\" недопустим для \"own\""},
        {"{\"objects\": [],\n \"rights\": {\"users\": [\n  {\"login\": \"bob\", \"group\": \"Нет такой\"}]}}",
         "Файл модели, строка 3: у пользователя \"bob\" не найдена группа \"Нет такой\"."},
        {"{\"objects\": [],\n \"rights\": {\"objects\": [\n  {\"user\": \"kate\", \"object\": \"CITY\",\n"
         "   \"owners\": [{\"user\": \"kate\", \"level\": \"Detail\"}]}]}}",
         "Файл модели, строка 4: уровень доступа владельца \"Detail\" недопустим"},
    };
    for (const Case& c : cases)
        EXPECT_MSG_STARTS(ApplyModel(*list, c.text), QString::fromUtf8(c.msg));
    // The third case would create bob but names a missing group; bob's absence shows the refusal
    // came before the user was written.
    EXPECT_EQ(Count("select count(*) from USR where USR_LOGIN = 'bob'"), 0);
}

// A new link field's card proposes its caption from the parent's name and its delete rule from the
// parent's kind.
TEST_F(ModelFileTest, LinkCardsProposeTheirRules)
{
    const qint64 ref = NewObj("Город", "CITY", true);
    const qint64 doc = NewObj("Заказ", "ORD");
    TRecFld f(*list);
    f.SetDefaultValues();
    f.Set("OBJ_ID", doc);
    f.Set("FLDTYPE_ID", db->FldTypeToCode(ftFK));
    // Choosing a reference object as parent proposes that object's name as the caption and
    // NoAction as the rule.
    f.SetParentObj(Value(ref));
    EXPECT_EQ(f.Val("FLD_NAME").asString(), "Город") << "the caption is the parent's name";
    EXPECT_EQ(f.Rule, fkNoAction) << "a reference parent";
    // Choosing a non-reference parent replaces the proposed caption and switches the rule to
    // SetNull.
    f.SetParentObj(Value(doc));
    EXPECT_EQ(f.Val("FLD_NAME").asString(), "Заказ") << "a proposed caption follows the parent";
    EXPECT_EQ(f.Rule, fkSetNull);
    // Switching the type to text clears the parent and resets the length to the text type's
    // default.
    f.Set("FLDTYPE_ID", db->FldTypeToCode(ftStr));
    EXPECT_TRUE(f.ParentObjId.isNull()) << "a type other than a link clears the parent";
    EXPECT_EQ(f.Val("FLD_LEN").asInteger(), db->FldTypeToLen(ftStr).asInteger());
    TRecDep d(*list);
    // A dependency card for a reference parent proposes the Cascade rule and takes the parent's
    // name.
    d.SetDefaultValues(nullptr, Value(ref));
    EXPECT_EQ(db->CodeToFKRule(d.Val("FKRULE_ID")), fkCascade);
    EXPECT_EQ(d.FldName, "Город");
}

}  // namespace
