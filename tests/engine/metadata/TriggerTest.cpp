// Aggregation rules on a real database: the parent's receiver follows its
// children through inserts, updates, moves and deletes; same-record rules;
// recalculation; the refusals of the trigger card.
#include "support/MetaFixture.h"
#include "engine/metadata/TFrmlEdit.h"
#include "engine/records/TRec.h"

#include "engine/layouts/TRecList.h"

#include <gtest/gtest.h>
#include <set>

using namespace korvanta;
using korvanta::test::SqlLogCapture;

namespace {

// Fixture that builds a parent object P and a child object C joined by the link column P_ID, with
// receiver fields on P and source fields on C, and inserts two parent rows keyed 1 and 2. Each
// test starts from this metadata and uses the pk/ck key names read back from the catalogue instead
// of assuming them.
class TriggerTest : public korvanta::test::MetaFixture {
protected:
    TriggerTest()
    {
        parent = NewObj("Заказ", "P");
        child = NewObj("Строка", "C");
        dep = NewLink(parent, child, "P_ID");
        NewFld(parent, "TOT", ftNum184);
        // CNT is the only integer receiver on P. The count rules rely on it, and the card refuses
        // a count into TOT.
        NewFld(parent, "CNT", ftInteg);
        // TOT2 and A3 differ in type so that the refusal test can pair them and expect the
        // decimals message.
        NewFld(parent, "TOT2", ftNum182);
        NewFld(child, "A", ftNum182);
        NewFld(child, "B", ftInteg);
        NewFld(child, "A3", ftNum183);
        NewFld(child, "R", ftNum184);
        pk = Obj(parent)->PKFld->Field();
        ck = Obj(child)->PKFld->Field();
        // Two parents let every check see both the parent that gained a child and the one that
        // lost it.
        Exec(QString("insert into P (%1) values (1)").arg(pk));
        Exec(QString("insert into P (%1) values (2)").arg(pk));
    }
    TFld* PF(const char* f) const { return Obj(parent)->GetFldByField(f); }
    TFld* CF(const char* f) const { return Obj(child)->GetFldByField(f); }
    // The link is looked up again by id on each call, so every rule and card gets the TDep the
    // list currently holds.
    TDep* Link() const { return list->GetDepById(dep); }
    // The values are spliced into the SQL as text, so passing "null" stores an SQL null. For
    // example, Child(3, "2", "7", "null") runs insert into C (ck, P_ID, A, B) values (3, 2, 7,
    // null).
    void Child(int id, const char* parentId, const char* a, const char* b)
    {
        // The first two arg calls fill %1 and %2. The three-argument arg then fills %3, %4 and %5
        // in one pass.
        Exec(QString("insert into C (%1, P_ID, A, B) values (%2, %3, %4, %5)").arg(ck).arg(id).arg(parentId, a, b));
    }
    // The receiver of each parent against what its children say now.
    void ExpectParentsAgree(const QString& receiver, const QString& expected, const std::string& step)
    {
        // coalesce turns a receiver that was never written into 0, so it compares equal to an
        // aggregate over no children.
        for (int p : {1, 2}) {
            const Value got = tdb.Query(QString("select coalesce(%1, 0) from P where %2 = %3").arg(receiver, pk).arg(p));
            // The expected query becomes a subselect against the one-row RDB$DATABASE, with %P
            // replaced by the parent number. An aggregate over no rows gives null there, which
            // coalesce also turns into 0.
            const Value want = tdb.Query(QString("select coalesce((%1), 0) from RDB$DATABASE")
                                             .arg(QString(expected).replace("%P", QString::number(p))));
            EXPECT_DOUBLE_EQ(got.asDouble(), want.asDouble()) << step << ", parent " << p;
        }
    }
    // Ids of the parent object, the child object and the link between them. They are filled in by
    // the constructor.
    qint64 parent = 0, child = 0, dep = 0;
    QString pk, ck;
};

TEST_F(TriggerTest, ParentReceiverFollowsItsChildren)
{
    // Each case gives the rule type, the receiver on P, the sources on C, and the aggregate the
    // receiver must equal.
    const struct Case {
        TTriType type;
        const char* d;
        const char* s;
        const char* s2;
        const char* expected;  // over the children of parent %P
    } cases[] = {
        {ttAddSum, "TOT", "A", nullptr, "select sum(A) from C where P_ID = %P"},
        {ttAddSum, "TOT", "A", "B", "select sum(coalesce(A, 0) + coalesce(B, 0)) from C where P_ID = %P"},
        {ttDedSum, "TOT", "A", nullptr, "select -sum(A) from C where P_ID = %P"},
        {ttDedSum, "TOT", "A", "B", "select -sum(coalesce(A, 0) + coalesce(B, 0)) from C where P_ID = %P"},
        {ttAddSum, "TOT", "B", nullptr, "select sum(B) from C where P_ID = %P"},
        {ttAddCnt, "CNT", nullptr, nullptr, "select count(*) from C where P_ID = %P"},
        {ttDedCnt, "CNT", nullptr, nullptr, "select -count(*) from C where P_ID = %P"},
    };
    // Each case runs a full lifecycle of inserts, updates, a move, link changes and a delete. It
    // then drops its rule and resets the data so that the next case starts clean.
    for (const Case& c : cases) {
        // For example, the second case is named "<number of ttAddSum> TOT A+B".
        const std::string name = std::to_string(static_cast<int>(c.type)) + " " + c.d + (c.s ? std::string(" ") + c.s : "") +
                                 (c.s2 ? std::string("+") + c.s2 : "");
        // The fields are type, link, receiver, source, second source and position. The false flag
        // differs from the true that RecalculationOnAddAndRemove passes when the existing rows
        // must be recomputed.
        TTriRule rule{c.type, Link(), PF(c.d), c.s ? CF(c.s) : nullptr, c.s2 ? CF(c.s2) : nullptr, 0};
        const qint64 tri = AddTriRule(*list, rule, false);
        // Parent 1 gets two children and parent 2 gets one whose B is null. Child 4 has no parent,
        // so the rule must ignore it. For sum(A) this gives 15.5 for parent 1 and 7 for parent 2.
        Child(1, "1", "10.5", "1");
        Child(2, "1", "5", "2");
        Child(3, "2", "7", "null");
        Child(4, "null", "1", "1");
        ExpectParentsAgree(c.d, c.expected, name + ": insert");
        // For sum(A), parent 1 now holds 12.25 + 5 = 17.25.
        Exec(QString("update C set A = 12.25 where %1 = 1").arg(ck));
        Exec(QString("update C set B = 4 where %1 = 2").arg(ck));
        ExpectParentsAgree(c.d, c.expected, name + ": sources changed");
        // The parent and the source change in one statement. The old value must leave parent 1 and
        // the new one reach parent 2. For sum(A), parent 1 holds 12.25 and parent 2 holds 7 + 6 =
        // 13.
        Exec(QString("update C set P_ID = 2, A = 6 where %1 = 2").arg(ck));
        ExpectParentsAgree(c.d, c.expected, name + ": moved to another parent");
        // Child 3 leaves parent 2, so parent 2 drops to 6. Child 4 joins parent 1, which rises to
        // 13.25.
        Exec(QString("update C set P_ID = null where %1 = 3").arg(ck));
        Exec(QString("update C set P_ID = 1 where %1 = 4").arg(ck));
        ExpectParentsAgree(c.d, c.expected, name + ": link cleared and set");
        // Deleting child 1 leaves parent 1 with only child 4's A of 1.
        Exec(QString("delete from C where %1 = 1").arg(ck));
        ExpectParentsAgree(c.d, c.expected, name + ": deleted");
        DeleteTriRule(*list, tri, false);
        // The rule is already gone, so deleting the children does not touch P. That is why the
        // receiver is nulled by hand on the next line.
        Exec("delete from C");
        Exec(QString("update P set %1 = null").arg(c.d));
    }
    // The new trigger names begin with t, as TriggerTexts shows. Firebird stores unquoted names in
    // upper case, so the catalogue lists them under 'T'.
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'T' and "
                    "RDB$RELATION_NAME = 'C'"),
              0)
        << "every rule's triggers went with it";
}

// The rules here have no link: the receiver R sits in the same C row as its sources.
TEST_F(TriggerTest, SameRecordRules)
{
    const struct Case {
        TTriType type;
        const char* s;
        const char* s2;
        const char* expected;  // in the row
    } cases[] = {
        {ttAddSum, "A", nullptr, "coalesce(A, 0)"},
        {ttAddSum, "A", "B", "coalesce(A, 0) + coalesce(B, 0)"},
        {ttDedSum, "A", nullptr, "-coalesce(A, 0)"},
        {ttAdd, "A", "B", "A + B"},
        {ttDed, "A", "B", "A - B"},
        {ttMul, "A", "B", "A * B"},
        {ttDiv, "A", "B", "A / nullif(B, 0)"},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(static_cast<int>(c.type));
        TTriRule rule{c.type, nullptr, CF("R"), CF(c.s), c.s2 ? CF(c.s2) : nullptr, 0};
        const qint64 tri = AddTriRule(*list, rule, false);
        // The rows are first inserted and then updated, so both the insert trigger and the update
        // trigger are exercised. Row 2 starts with B = 0.
        Child(1, "null", "10.5", "2");
        Child(2, "null", "3", "0");
        Exec(QString("update C set A = 7 where %1 = 1").arg(ck));
        Exec(QString("update C set B = 4 where %1 = 2").arg(ck));
        for (int id : {1, 2}) {
            const Value got = tdb.Query(QString("select R from C where %1 = %2").arg(ck).arg(id));
            // The database evaluates the expected expression on the row's current A and B. This
            // gives SQL null rules, such as A + B being null when one side is null.
            const Value want = tdb.Query(QString("select %1 from C where %2 = %3").arg(c.expected, ck).arg(id));
            // Null-ness is compared first. A value is compared, within 1e-4, only when one is
            // expected.
            EXPECT_EQ(got.isNull(), want.isNull()) << name << " row " << id;
            if (!want.isNull()) {
                EXPECT_NEAR(got.asDouble(), want.asDouble(), 1e-4) << name << " row " << id;
            }
        }
        // The generated text wraps the divisor in nullif(B, 0), so a zero divisor leaves R null
        // instead of raising an error.
        if (c.type == ttDiv) {
            Exec(QString("update C set B = 0 where %1 = 1").arg(ck));
            EXPECT_TRUE(tdb.Query(QString("select R from C where %1 = 1").arg(ck)).isNull()) << "divided by zero";
        }
        DeleteTriRule(*list, tri, false);
        Exec("delete from C");
    }
}

TEST_F(TriggerTest, RecalculationOnAddAndRemove)
{
    // The children exist before the rule does, so only the recalculation can fill TOT. For sum(A +
    // B), parent 1 gets 11 + 7 = 18 and parent 2 gets 10.
    Child(1, "1", "10", "1");
    Child(2, "1", "5", "2");
    Child(3, "2", "7", "3");
    const qint64 sum = AddTriRule(*list, {ttAddSum, Link(), PF("TOT"), CF("A"), CF("B"), 0}, true);
    ExpectParentsAgree("TOT", "select sum(A + B) from C where P_ID = %P", "recalculated on add");
    // Adding a rule raises the receiver's TriDst and the source's TriSrc. Removing it lowers them
    // again.
    EXPECT_EQ(PF("TOT")->TriDst(), 1) << "the catalogue follows the counters";
    EXPECT_EQ(CF("A")->TriSrc(), 1);
    DeleteTriRule(*list, sum, true);
    // Removing with recalculation takes the rule's contribution back out, so each receiver ends at
    // 0.
    ExpectParentsAgree("TOT", "select 0 from RDB$DATABASE", "recalculated on remove");
    EXPECT_EQ(PF("TOT")->TriDst(), 0);

    const qint64 cnt = AddTriRule(*list, {ttAddCnt, Link(), PF("CNT"), nullptr, nullptr, 0}, true);
    ExpectParentsAgree("CNT", "select count(*) from C where P_ID = %P", "count recalculated");
    DeleteTriRule(*list, cnt, true);

    // A replacing rule computes every row on add and empties the receiver on remove.
    const qint64 mul = AddTriRule(*list, {ttMul, nullptr, CF("R"), CF("A"), CF("B"), 0}, true);
    // All three rows already exist, so the recalculation on add fills R for each of them.
    EXPECT_EQ(Count("select count(*) from C where R = A * B"), 3);
    EXPECT_TRUE(CF("R")->Flag("FLD_TRIDST1"));
    // While FLD_TRIDST1 marks R as the receiver of a replacing rule, no other rule may write into
    // R.
    EXPECT_MSG(AddTriRule(*list, {ttAddSum, nullptr, CF("R"), CF("A3"), nullptr, 0}, false),
               "Поле-приемник уже используется в заменяющем триггере.\r\n"
               "Вы не можете его использовать как поле-приемник в новых триггерах.");
    DeleteTriRule(*list, mul, true);
    // For a same-record rule the recalculation on remove is "update C set R = null", as the last
    // text test shows.
    EXPECT_EQ(Count("select count(*) from C where R is null"), 3);
    EXPECT_FALSE(CF("R")->Flag("FLD_TRIDST1"));
}

TEST_F(TriggerTest, TheTriggerListOfAFieldShowsTheRulesOfItsRole)
{
    const qint64 sum = AddTriRule(*list, {ttAddSum, Link(), PF("TOT"), CF("A"), CF("B"), 0}, false);
    const qint64 sum2 = AddTriRule(*list, {ttAddSum, Link(), PF("TOT2"), CF("A"), nullptr, 0}, false);
    const qint64 cnt = AddTriRule(*list, {ttAddCnt, Link(), PF("CNT"), nullptr, nullptr, 0}, false);
    // Opens the TRI object's record list through the role's link, with the field's id as parent,
    // and collects the ids of the rules it shows.
    auto shown = [&](TTriRole role, TFld* fld) {
        TRecList rules(*list);
        rules.InitByUser(list->GetObjByTable("TRI"), TriListLink(*list, role), 1);
        rules.SetParentId(Value(fld->Id()));
        rules.Open();
        rules.FetchAll();
        std::set<qint64> ids;
        for (int r = 0; r < static_cast<int>(rules.RowCount()); ++r)
            ids.insert(rules.RecId(r).asInteger());
        return ids;
    };
    const struct {
        TTriRole role;
        TFld* fld;
        std::set<qint64> ids;
        qint64 counter;
    } cases[] = {
        {TTriRole::Receiver, PF("TOT"), {sum}, PF("TOT")->TriDst()},
        {TTriRole::Receiver, PF("CNT"), {cnt}, PF("CNT")->TriDst()},
        {TTriRole::Source, CF("A"), {sum, sum2}, CF("A")->TriSrc()},
        {TTriRole::Source2, CF("B"), {sum}, static_cast<int>(CF("B")->V("FLD_TRISRC2").asInteger())},
        {TTriRole::Source, CF("B"), {}, CF("B")->TriSrc()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.role, c.fld), c.ids) << c.fld->Field().toStdString();
        EXPECT_EQ(static_cast<qint64>(c.ids.size()), c.counter) << "the field card's counter agrees";
    }
}

TEST_F(TriggerTest, TheCardRefusesBeforeAnythingIsWritten)
{
    const struct Case {
        TTriRule rule;
        const char* msg;
    } cases[] = {
        {{ttAddSum, Link(), PF("TOT2"), CF("A3"), nullptr, 0},
         "У приемника знаков после запятой должно быть больше или равно источнику."},
        {{ttAddSum, Link(), PF("TOT2"), CF("A"), CF("A3"), 0},
         "У приемника знаков после запятой должно быть больше или равно источнику 2."},
        {{ttAddSum, nullptr, CF("A"), CF("A"), nullptr, 0}, "Поля \"Приемник\" и \"Источник\" не должны ссылаться на одно поле."},
        {{ttAdd, nullptr, CF("R"), CF("A"), CF("A"), 0}, "Поля \"Источник\" и \"Источник 2\" не должны ссылаться на одно поле."},
        {{ttAddCnt, Link(), PF("TOT"), nullptr, nullptr, 0}, "В приемнике должно быть поле целого типа."},
    };
    // The captured SQL log proves that every refusal comes before any TRI row or trigger is
    // written.
    SqlLogCapture log;
    for (const Case& c : cases)
        EXPECT_MSG(AddTriRule(*list, c.rule, false), c.msg);
    EXPECT_TRUE(log.Statements().filter("insert into TRI").isEmpty());
    EXPECT_TRUE(log.Statements().filter("create trigger").isEmpty());

    // An adding and a deducting rule over the same fields would share the trigger names.
    AddTriRule(*list, {ttAddSum, Link(), PF("TOT"), CF("A"), nullptr, 0}, false);
    EXPECT_MSG(AddTriRule(*list, {ttDedSum, Link(), PF("TOT"), CF("A"), nullptr, 0}, false),
               "Триггер с этими же полями и связью уже есть.\r\nЧтобы поменять его тип, удалите его и добавьте новый.");
    // A receiver read by a formula makes the card ask first.
    EXPECT_FALSE(TriReceiverInFormulas(*db, {ttAddSum, Link(), PF("TOT"), CF("A"), nullptr, 0}));
}

TEST_F(TriggerTest, TheCardOffersWhatTheFieldsRoleAllows)
{
    // From a receiver's counter: counts only into an integer; the sources come from the link's child.
    TTriCard total(TTriRole::Receiver, PF("TOT"));
    EXPECT_EQ(total.Types().size(), 6u);
    // A numeric receiver is offered 6 types and an integer one 8. The 2 extra are the count types,
    // which need an integer receiver.
    EXPECT_EQ(TTriCard(TTriRole::Receiver, PF("CNT")).Types().size(), 8u);
    EXPECT_EQ(total.Links(), std::vector<TDep*>{Link()});
    // Until a type is chosen, the link, the other field and the position are all locked.
    EXPECT_TRUE(total.LinkLocked() && total.OtherLocked() && total.PosLocked()) << "nothing before a type";
    total.HasType = true;
    total.Type = ttAddSum;
    total.Dep = Link();
    EXPECT_EQ(total.SourceObj(), Obj(child));
    EXPECT_TRUE(total.PosLocked()) << "a rule over a link fires in its own order";
    EXPECT_MSG(total.Rule(), "Поле \"Источник\" обязательно к заполнению.");
    total.Other = CF("A");
    const TTriRule sum = total.Rule();
    EXPECT_EQ(sum.DFld, PF("TOT"));
    EXPECT_EQ(sum.SFld, CF("A"));
    EXPECT_EQ(sum.Dep, Link());
    TTriCard count(TTriRole::Receiver, PF("CNT"));
    count.HasType = true;
    count.Type = ttAddCnt;
    // A count is given a source here, yet the rule drops it. The link is still required, and its
    // absence is refused first.
    count.Other = CF("A");
    EXPECT_MSG(count.Rule(), "Поле \"Связь\" обязательно к заполнению.");
    count.Dep = Link();
    EXPECT_EQ(count.Rule().SFld, nullptr) << "a count reads no source";

    // From a source's counter: the receiver is the link's parent's, or the record's own.
    TTriCard source(TTriRole::Source, CF("A"));
    EXPECT_EQ(source.Types().size(), 6u);
    EXPECT_EQ(source.Links(), std::vector<TDep*>{Link()});
    source.HasType = true;
    source.Type = ttDedSum;
    source.Dep = Link();
    EXPECT_EQ(source.ReceiverObj(), Obj(parent));
    EXPECT_MSG(source.Rule(), "Поле \"Приемник\" обязательно к заполнению.");
    source.Other = PF("TOT");
    EXPECT_EQ(source.Rule().DFld, PF("TOT"));
    EXPECT_EQ(source.Rule().SFld, CF("A"));

    // From a second source's counter, a replacing rule: no link, its own position, both sources.
    TTriCard product(TTriRole::Source2, CF("B"));
    product.HasType = true;
    product.Type = ttMul;
    // A Dep is set, but a replacing rule locks the link and the built rule carries none. Its
    // position stays free, so Pos = 3 is kept.
    product.Dep = Link();
    product.Pos = 3;
    EXPECT_TRUE(product.LinkLocked());
    EXPECT_EQ(product.ReceiverObj(), Obj(child));
    EXPECT_FALSE(product.PosLocked());
    product.Other = CF("R");
    EXPECT_MSG(product.Rule(), "Поле \"Источник\" обязательно к заполнению.");
    product.Other2 = CF("A");
    const TTriRule mul = product.Rule();
    EXPECT_EQ(mul.Dep, nullptr);
    EXPECT_EQ(mul.Pos, 3);
    EXPECT_EQ(mul.DFld, CF("R"));
    EXPECT_EQ(mul.SFld, CF("A"));
    EXPECT_EQ(mul.S2Fld, CF("B"));
    AddTriRule(*list, mul, false);
    Child(1, "null", "2.5", "4");
    // 2.5 * 4 gives 10, computed by the new before-insert trigger.
    EXPECT_EQ(tdb.Query(QString("select R from C where %1 = 1").arg(ck)).asDouble(), 10.0);
}

TEST(TriggerTexts, MatchTheGeneratedNamingAndTheOldOne)
{
    // The name fragments are filled by hand. In the new naming, Dn, Sn and DepId make up
    // t11_12__7, followed by a suffix for the event.
    TTriNames n;
    n.Type = ttAddSum;
    n.DepId = 7;
    n.Child = "C";
    n.LinkCol = "P_ID";
    n.Parent = "P";
    n.PK = "P_ID";
    n.D = "TOT";
    n.S = "A";
    n.Dn = "11";
    n.Sn = "12";
    const QStringList texts = TriggerTexts(n);
    // A sum over a link needs three triggers: after insert, after delete and after update.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], "create trigger t11_12__7AI for C\nactive after insert position 0\nas\nbegin\n"
                        "  if ((coalesce(NEW.A, 0) <> 0) and (NEW.P_ID is not null)) then\n    update P T\n"
                        "    set T.TOT = coalesce(T.TOT, 0) + NEW.A\n    where T.P_ID = NEW.P_ID;\nend");
    // The second argument chooses the naming. 1 gives the t-names, and 0 gives the old names built
    // from the type, the receiver and the link id.
    EXPECT_EQ(DropTriggerTexts(n, 1),
              QStringList({"drop trigger t11_12__7AI", "drop trigger t11_12__7AD", "drop trigger t11_12__7AU"}));
    EXPECT_EQ(DropTriggerTexts(n, 0), QStringList({"drop trigger A_TOT_7AI", "drop trigger A_TOT_7AD", "drop trigger A_TOT_7AU"}));
    n.Type = ttAddCnt;
    // An old count rule has only insert and delete triggers, prefixed CNT_.
    EXPECT_EQ(DropTriggerTexts(n, 0), QStringList({"drop trigger CNT_TOT_7AI", "drop trigger CNT_TOT_7AD"}));
    // With false, the recalculation subtracts each parent's current count from the receiver.
    EXPECT_EQ(RecalcText(n, false), "update P T1\nset T1.TOT = coalesce(T1.TOT, 0) - (\n  select count(*)\n  from C T2\n"
                                    "  where T2.P_ID = T1.P_ID\n  )");
    // A same-record rule fires before insert and before update at its own position, so it needs no
    // link fields.
    TTriNames same;
    same.Type = ttDiv;
    same.Table = "C";
    same.D = "R";
    same.S = "A";
    same.S2 = "B";
    same.Dn = "5";
    same.Sn = "6";
    same.S2n = "7";
    same.Pos = 2;
    EXPECT_EQ(TriggerTexts(same)[0], "create trigger t5_6_7_BI for C\nactive before insert position 2\nas\nbegin\n"
                                     "  if ((NEW.A is not null) or (NEW.B is not null)) then\n"
                                     "    NEW.R = NEW.A / cast(nullif(NEW.B, 0) as double precision);\nend");
    EXPECT_EQ(DropTriggerTexts(same, 0), QStringList({"drop trigger A_R_BI", "drop trigger A_R_BU"}));
    // Recalculating a replacing rule empties its receiver.
    EXPECT_EQ(RecalcText(same, false), "update C set R = null");
}

}  // namespace

// The formula editor's commands, without its window: Mul(A;B) built node by
// node and saved on a field reads back as written; a node changed into
// another kind keeps its children; a node is not dragged into its own
// subtree; a formula reading a field a rule keeps names that node, but not
// when the field is reached through a link.
TEST_F(TriggerTest, TheFormulaEditorsCommandsBuildTheTreeAndNameReceivers)
{
    // M is the field that receives the formula under test.
    NewFld(child, "M", ftNum184);
    TFrml f;
    TFrmlIt* mul = AddFrmlIt(f, nullptr, FuncFrmlIt(ffMul));
    TFrmlIt* a = AddFrmlIt(f, mul, FieldFrmlIt(CF("A"), {}));
    AddFrmlIt(f, mul, FieldFrmlIt(CF("B"), {}));
    // A formula has exactly one root, so adding a second top-level node throws.
    EXPECT_THROW(AddFrmlIt(f, nullptr, ValueFrmlIt(ftInteg, Value(1))), ExceptionPos) << "one root";
    const TFrmlIt* bad = nullptr;
    QString why;
    EXPECT_TRUE(f.isValid(*db, bad, why)) << why.toStdString();
    {
        TRecFld rec(*list);
        rec.Open(CF("M")->Id());
        // A clone of the root is saved, so f keeps its own tree for the edits that follow.
        rec.SetFrml(f.RootFrmlIt->Clone());
        rec.Save();
    }
    EXPECT_EQ(CF("M")->Frml.Text(*db), f.Text(*db));
    Exec(QString("insert into C (%1, P_ID, A, B) values (7, 1, 2.5, 4)").arg(ck));
    {
        TRec line(*list, Obj(child));
        line.AddAllToSelect();
        line.SetRecId(Value(7));
        line.CalcRecItems(false);
        // The row inserted above has A = 2.5 and B = 4, so Mul gives 10.
        EXPECT_DOUBLE_EQ(line.RecItemByField("M").value().asDouble(), 10.0) << "the formula computes as written";
    }

    // Changed into an addition, its two fields stay; the second field dragged under the first is refused the other way.
    ChangeFrmlIt(*mul, *FuncFrmlIt(ffAdd));
    EXPECT_EQ(mul->Func, ffAdd);
    EXPECT_EQ(mul->FrmlItList.size(), 2u);
    TFrmlIt* b = mul->FrmlItList[1].get();
    // A node cannot move under its own descendant, nor under itself.
    EXPECT_FALSE(CanMoveFrmlIt(*mul, *a)) << "not into its own subtree";
    EXPECT_FALSE(CanMoveFrmlIt(*a, *a));
    // b moves under a, which leaves mul with a as its only child.
    MoveFrmlIt(f, *b, *a);
    EXPECT_EQ(mul->FrmlItList.size(), 1u);
    EXPECT_EQ(a->FrmlItList.size(), 1u);
    EXPECT_EQ(b->Parent, a);
    // Removing a also removes b, which now hangs under it.
    RemoveFrmlIt(f, *a);
    EXPECT_TRUE(mul->FrmlItList.empty());
    RemoveFrmlIt(f, *mul);
    EXPECT_TRUE(f.IsEmpty());

    // Receivers: a field a rule keeps, on its own object, is named; through a link it is not.
    AddTriRule(*list, {ttAddSum, Link(), PF("TOT"), CF("A"), nullptr, 0}, false);
    TFrml own;
    TFrmlIt* add = AddFrmlIt(own, nullptr, FuncFrmlIt(ffAdd));
    const TFrmlIt* tot = AddFrmlIt(own, add, FieldFrmlIt(PF("TOT"), {}));
    AddFrmlIt(own, add, FieldFrmlIt(PF("CNT"), {}));
    // Only the TOT node is reported. CNT is kept by no rule.
    EXPECT_EQ(ReceiverFrmlIts(own), std::vector<const TFrmlIt*>{tot});
    TFrml far;
    // TOT reached from C through P_ID is not reported as a receiver.
    AddFrmlIt(far, nullptr, FieldFrmlIt(PF("TOT"), {Obj(child)->GetFldByField("P_ID")}));
    EXPECT_TRUE(ReceiverFrmlIts(far).empty());
}
