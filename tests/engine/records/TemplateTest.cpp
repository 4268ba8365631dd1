// Value templates: a record as a short text, and the list of records for a
// drop-down list.
#include "support/ModelFixture.h"

#include "engine/records/TFldTmpl.h"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

// Each case runs as model.u1, because the constructor logs in before any test body starts.
class TemplateTest : public ::testing::Test, public ModelFixture {
protected:
    TemplateTest() { LoginAs(model.u1); }
};

TEST_F(TemplateTest, RecordsAsShortTexts)
{
    TObj* client = Obj("CLIENT");
    EXPECT_EQ(GetValueById(*list, client, model.rows["CLIENT:Альфа"]), "Альфа, Москва");
    // An empty optional link renders its slot empty.
    EXPECT_EQ(GetValueById(*list, client, model.rows["CLIENT:Дельта"]), "Дельта, ");
    // A record the user may not list is still shown by its template.
    EXPECT_EQ(GetValueById(*list, client, model.rows["CLIENT:Гамма"]), "Гамма, Москва");
    // With id 424242 both slots come out empty, so only the template's own text between them, ",
    // ", remains.
    EXPECT_EQ(GetValueById(*list, client, 424242), ", ");
}

TEST_F(TemplateTest, AFieldNamedTwiceFillsBothPlaces)
{
    TObj* client = Obj("CLIENT");
    // The template now has two "%s" slots in the form "first (second)".
    client->Set("OBJ_TMPL", "%s (%s)");
    // The second template item is replaced by a new one pointing at the first item's field, so
    // both slots are filled from the same field.
    auto again = std::make_unique<TObjValue>();
    again->Fld = client->TmplFldList[0]->Fld;
    client->TmplFldList[1] = std::move(again);
    EXPECT_EQ(GetValueById(*list, client, model.rows["CLIENT:Бета"]), "Бета (Бета)");
}

TEST_F(TemplateTest, DropDownListsWhatTheUserSeesSortedAfterAnEmptyEntry)
{
    TFldTmpl t(*list, Obj("CLIENT"));
    // FillCombo reads what CreateSQL prepared, so the combo query must be created first and must
    // succeed.
    ASSERT_TRUE(t.CreateSQL(fttCombo));
    const auto entries = t.FillCombo();
    QStringList texts;
    for (const auto& [text, key] : entries)
        texts << text;
    // The empty entry comes first and the rest follow sorted by text. "Гамма" is absent: unlike
    // GetValueById, the list keeps to records the user may see.
    EXPECT_EQ(texts, QStringList({"", "Альфа, Москва", "Бета, Казань", "Дельта, "}));
    // The empty entry carries a null key, and each other entry carries its record's id.
    EXPECT_TRUE(entries[0].second.isNull());
    EXPECT_EQ(entries[1].second, Value(model.rows["CLIENT:Альфа"]));
}

TEST_F(TemplateTest, ConfigurationFaults)
{
    TObj* city = Obj("CITY");  // no template items
    TFldTmpl combo(*list, city);
    // The combo mode simply answers false for an object with no template items. The value mode
    // below reports the same case with a message instead.
    EXPECT_FALSE(combo.CreateSQL(fttCombo));
    TFldTmpl value(*list, city);
    EXPECT_MSG(value.CreateSQL(fttValue, 1), "У объекта \"Город\" не указаны поля для шаблона значения.");
    TObj* client = Obj("CLIENT");
    // One "%s" against the client's template fields, whose count differs, gives the mismatch
    // message.
    client->Set("OBJ_TMPL", "%s");
    TFldTmpl wrongCount(*list, client);
    EXPECT_MSG(wrongCount.CreateSQL(fttValue, 1),
               "У объекта \"Клиент\" количество значений \"%s\" в шаблоне не соответствует количеству полей шаблона.");
    // A null template is refused before any slot counting.
    client->Set("OBJ_TMPL", Value());
    TFldTmpl empty(*list, client);
    EXPECT_MSG(empty.CreateSQL(fttValue, 1), "У объекта \"Клиент\" не указан шаблон значения.");
}
