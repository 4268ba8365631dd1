// The texts of the aggregation rules' database triggers. A trigger applies
// only the change one row causes (a difference, one row more or less), so it
// never recomputes a total; a full recalculation is one update run when a
// rule is added or dropped.
#include "TDB.h"

#include "Identifiers.h"

namespace korvanta {

bool IsSumTri(TTriType t)
{
    return t == ttAddSum || t == ttDedSum;
}

bool IsCntTri(TTriType t)
{
    return t == ttAddCnt || t == ttDedCnt;
}

namespace {

// The sum, count and plain add types add, and the deduct types subtract. Any value not listed
// falls back to "+".
QString Op(TTriType t)
{
    switch (t) {
    case ttAddSum:
    case ttAddCnt:
    case ttAdd: return QStringLiteral("+");
    case ttDedSum:
    case ttDedCnt:
    case ttDed: return QStringLiteral("-");
    case ttMul: return QStringLiteral("*");
    case ttDiv: return QStringLiteral("/");
    }
    return QStringLiteral("+");
}

// Gives the operator that undoes Op: "+" becomes "-", and every other operator, "*" and "/"
// included, becomes "+".
QString InvOp(TTriType t)
{
    return Op(t) == u"+" ? QStringLiteral("-") : QStringLiteral("+");
}

QString F(const char* fmt, std::initializer_list<FmtArg> args)
{
    return Format(QString::fromLatin1(fmt), args);
}

// Lists the source columns S and S2 and drops empty names, so a rule with one source yields a
// one-item list.
QStringList Sources(const TTriNames& n)
{
    QStringList out;
    for (const QString& x : {n.S, n.S2})
        if (!x.isEmpty())
            out << x;
    return out;
}

// Names are checked before any text reaches the database.
void CheckNames(const TTriNames& n)
{
    // Only non-empty names are checked, because a rule need not use every field.
    for (const QString& s : {n.Child, n.LinkCol, n.Parent, n.PK, n.Table, n.D, n.S, n.S2})
        if (!s.isEmpty())
            CheckIdent(s);
    // The name parts are column names or field ids: the whole trigger name is the identifier.
    const QString name = n.DepId ? F("T%s_%s_%s_%dAI", {n.Dn, n.Sn, n.S2n, n.DepId}) : F("T%s_%s_%s_BI", {n.Dn, n.Sn, n.S2n});
    // The name ends in _<DepId>AI when DepId is set and in _BI otherwise. It is checked in upper
    // case.
    CheckIdent(name.toUpper());
}

QString Join(const QStringList& lines)
{
    return lines.join(u'\n');
}

// Builds three AFTER triggers on the child table, for insert, delete and update, in that order.
// Each changes the parent's column D for the parent row that the child's link points to.
QStringList LinkTexts(const TTriNames& n)
{
    const QString op = Op(n.Type), inv = InvOp(n.Type);
    const bool cnt = IsCntTri(n.Type);
    auto head = [&](const char* suffix, const char* when) {
        return QStringList{F("create trigger t%s_%s_%s_%d%s for %s", {n.Dn, n.Sn, n.S2n, n.DepId, suffix, n.Child}),
                           F("active after %s position 0", {when}), QStringLiteral("as"), QStringLiteral("begin")};
    };
    auto body = [&](const char* rec, const QString& o) {
        QStringList b;
        // Count rules add or subtract 1 whenever the link is not null. Inserting a child whose
        // LinkCol is 7 runs D = coalesce(D, 0) + 1 on the parent whose PK is 7.
        if (cnt) {
            b << F("  if (%s.%s is not null) then", {rec, n.LinkCol}) << F("    update %s T", {n.Parent})
              << F("    set T.%s = coalesce(T.%s, 0) %s 1", {n.D, n.D, o})
              << F("    where T.%s = %s.%s;", {n.PK, rec, n.LinkCol});
            return b;
        }
        // Sum rules emit one block per source and skip rows where the source is null or 0. Delete
        // uses OLD with the inverse operator, so for ttAddSum, deleting a row with 5 subtracts 5.
        for (const QString& x : Sources(n))
            b << F("  if ((coalesce(%s.%s, 0) <> 0) and (%s.%s is not null)) then", {rec, x, rec, n.LinkCol})
              << F("    update %s T", {n.Parent}) << F("    set T.%s = coalesce(T.%s, 0) %s %s.%s", {n.D, n.D, o, rec, x})
              << F("    where T.%s = %s.%s;", {n.PK, rec, n.LinkCol});
        return b;
    };
    QStringList ai = head("AI", "insert") + body("NEW", op);
    ai << QStringLiteral("end");
    QStringList ad = head("AD", "delete") + body("OLD", inv);
    ad << QStringLiteral("end");
    QStringList au = head("AU", "update");
    for (const QString& x : Sources(n)) {
        // If the link is unchanged, only the difference is applied: for ttAddSum, OLD 5 and NEW 8
        // give D + 8 - 5. If the link changed, the old value is removed from the old parent and
        // the new value is added to the new parent.
        au << F("  if (NEW.%s is not distinct from OLD.%s) then", {n.LinkCol, n.LinkCol})
           << F("    if ((coalesce(NEW.%s, 0) <> coalesce(OLD.%s, 0)) and (NEW.%s is not null)) then", {x, x, n.LinkCol})
           << F("      update %s T", {n.Parent})
           << F("      set T.%s = coalesce(T.%s, 0) %s coalesce(NEW.%s, 0) %s coalesce(OLD.%s, 0)", {n.D, n.D, op, x, inv, x})
           << F("      where T.%s = NEW.%s;", {n.PK, n.LinkCol}) << QStringLiteral("    else")
           << QStringLiteral("    begin") << QStringLiteral("    end") << QStringLiteral("  else")
           << QStringLiteral("  begin")
           << F("    if ((coalesce(OLD.%s, 0) <> 0) and (OLD.%s is not null)) then", {x, n.LinkCol})
           << F("      update %s T", {n.Parent})
           << F("      set T.%s = coalesce(T.%s, 0) %s coalesce(OLD.%s, 0)", {n.D, n.D, inv, x})
           << F("      where T.%s = OLD.%s;", {n.PK, n.LinkCol})
           << F("    if ((coalesce(NEW.%s, 0) <> 0) and (NEW.%s is not null)) then", {x, n.LinkCol})
           << F("      update %s T", {n.Parent})
           << F("      set T.%s = coalesce(T.%s, 0) %s coalesce(NEW.%s, 0)", {n.D, n.D, op, x})
           << F("      where T.%s = NEW.%s;", {n.PK, n.LinkCol}) << QStringLiteral("  end");
    }
    // Count rules move one unit from the old parent to the new one, but only when the link
    // changes.
    if (cnt)
        au << F("  if (NEW.%s is distinct from OLD.%s) then", {n.LinkCol, n.LinkCol}) << QStringLiteral("  begin")
           << F("    if (OLD.%s is not null) then", {n.LinkCol}) << F("      update %s T", {n.Parent})
           << F("      set T.%s = coalesce(T.%s, 0) %s 1", {n.D, n.D, inv})
           << F("      where T.%s = OLD.%s;", {n.PK, n.LinkCol}) << F("    if (NEW.%s is not null) then", {n.LinkCol})
           << F("      update %s T", {n.Parent}) << F("      set T.%s = coalesce(T.%s, 0) %s 1", {n.D, n.D, op})
           << F("      where T.%s = NEW.%s;", {n.PK, n.LinkCol}) << QStringLiteral("  end");
    au << QStringLiteral("end");
    return {Join(ai), Join(ad), Join(au)};
}

// Division turns a zero divisor into null, so D becomes null instead of raising. Multiplication
// and division cast S2 to double precision.
QString ReplacingLine(const TTriNames& n)
{
    if (n.Type == ttDiv)
        return F("    NEW.%s = NEW.%s %s cast(nullif(NEW.%s, 0) as double precision);", {n.D, n.S, Op(n.Type), n.S2});
    if (n.Type == ttMul)
        return F("    NEW.%s = NEW.%s %s cast(NEW.%s as double precision);", {n.D, n.S, Op(n.Type), n.S2});
    return F("    NEW.%s = NEW.%s %s NEW.%s;", {n.D, n.S, Op(n.Type), n.S2});
}

// Builds two BEFORE triggers on Table at position Pos, for insert and update, that set NEW.D in
// the row being written.
QStringList SameRecordTexts(const TTriNames& n)
{
    const QString op = Op(n.Type), inv = InvOp(n.Type);
    auto head = [&](const char* suffix, const char* when) {
        return QStringList{F("create trigger t%s_%s_%s_%s for %s", {n.Dn, n.Sn, n.S2n, suffix, n.Table}),
                           F("active before %s position %d", {when, n.Pos}), QStringLiteral("as"),
                           QStringLiteral("begin")};
    };
    QStringList bi = head("BI", "insert"), bu = head("BU", "update");
    if (IsSumTri(n.Type)) {
        // Sum types accumulate. Insert adds each non-zero source, and update applies the
        // difference: for ttAddSum, S going from 3 to 10 adds 7.
        for (const QString& x : Sources(n)) {
            bi << F("  if (coalesce(NEW.%s, 0) <> 0) then", {x})
               << F("    NEW.%s = coalesce(NEW.%s, 0) %s NEW.%s;", {n.D, n.D, op, x});
            bu << F("  if (coalesce(NEW.%s, 0) <> coalesce(OLD.%s, 0)) then", {x, x})
               << F("    NEW.%s = coalesce(NEW.%s, 0) %s coalesce(NEW.%s, 0) %s coalesce(OLD.%s, 0);",
                    {n.D, n.D, op, x, inv, x});
        }
    } else {
        // Other types recompute D from both operands whenever either one is set on insert or
        // changes on update.
        bi << F("  if ((NEW.%s is not null) or (NEW.%s is not null)) then", {n.S, n.S2}) << ReplacingLine(n);
        bu << F("  if ((NEW.%s is distinct from OLD.%s) or", {n.S, n.S})
           << F("    (NEW.%s is distinct from OLD.%s)) then", {n.S2, n.S2}) << ReplacingLine(n);
    }
    bi << QStringLiteral("end");
    bu << QStringLiteral("end");
    return {Join(bi), Join(bu)};
}

}  // namespace

QStringList TriggerTexts(const TTriNames& n)
{
    // A non-zero DepId selects the child-to-parent triggers; zero selects the same-row triggers.
    return n.DepId ? LinkTexts(n) : SameRecordTexts(n);
}

QStringList DropTriggerTexts(const TTriNames& n, int AVer)
{
    // From version 1 on, the names are the ones that TriggerTexts builds.
    if (AVer >= 1) {
        if (n.DepId)
            return {F("drop trigger t%s_%s_%s_%dAI", {n.Dn, n.Sn, n.S2n, n.DepId}),
                    F("drop trigger t%s_%s_%s_%dAD", {n.Dn, n.Sn, n.S2n, n.DepId}),
                    F("drop trigger t%s_%s_%s_%dAU", {n.Dn, n.Sn, n.S2n, n.DepId})};
        return {F("drop trigger t%s_%s_%s_BI", {n.Dn, n.Sn, n.S2n}), F("drop trigger t%s_%s_%s_BU", {n.Dn, n.Sn, n.S2n})};
    }
    // Rules made before the current naming keep their old names.
    if (n.DepId) {
        // In the older names, count rules start with CNT and any other rule starts with its source
        // column; only sum rules also have an AU trigger to drop.
        const QString first = IsCntTri(n.Type) ? QStringLiteral("CNT") : n.S;
        QStringList out{F("drop trigger %s_%s_%dAI", {first, n.D, n.DepId}),
                        F("drop trigger %s_%s_%dAD", {first, n.D, n.DepId})};
        if (IsSumTri(n.Type))
            out << F("drop trigger %s_%s_%dAU", {first, n.D, n.DepId});
        return out;
    }
    return {F("drop trigger %s_%s_BI", {n.S, n.D}), F("drop trigger %s_%s_BU", {n.S, n.D})};
}

// Builds a one-time update that brings D in line with the existing data. When a sum or count rule
// is removed, the inverse operator takes back what the triggers had added.
QString RecalcText(const TTriNames& n, bool AAdding)
{
    QString op = Op(n.Type);
    if (!AAdding && (IsSumTri(n.Type) || IsCntTri(n.Type)))
        op = InvOp(n.Type);
    if (n.DepId) {
        // Linked rules add, per parent row, either count(*) of its child rows or the sum of every
        // source column over them, for example "coalesce(sum(T2.A), 0) + coalesce(sum(T2.B), 0)".
        QStringList l{F("update %s T1", {n.Parent}), F("set T1.%s = coalesce(T1.%s, 0) %s (", {n.D, n.D, op})};
        if (IsCntTri(n.Type)) {
            l << QStringLiteral("  select count(*)");
        } else {
            l << QStringLiteral("  select");
            const QStringList src = Sources(n);
            for (int i = 0; i < src.size(); ++i) {
                if (i)
                    l << QStringLiteral("  +");
                l << F("  coalesce(sum(T2.%s), 0)", {src[i]});
            }
        }
        l << F("  from %s T2", {n.Child}) << F("  where T2.%s = T1.%s", {n.LinkCol, n.PK}) << QStringLiteral("  )");
        return Join(l);
    }
    // A same-row count rule has nothing to recompute; the empty text makes RecalcField skip it.
    if (IsCntTri(n.Type))
        return QString();
    if (IsSumTri(n.Type)) {
        QStringList l{F("update %s set %s = coalesce(%s, 0)", {n.Table, n.D, n.D})};
        for (const QString& x : Sources(n))
            l << F("%s coalesce(%s, 0)", {op, x});
        return Join(l);
    }
    // Removing any other same-row rule that is not a sum clears D to null.
    if (!AAdding)
        return F("update %s set %s = null", {n.Table, n.D});
    if (n.Type == ttDiv)
        return F("update %s set %s = %s %s cast(nullif(%s, 0) as double precision)", {n.Table, n.D, n.S, op, n.S2});
    if (n.Type == ttMul)
        return F("update %s set %s = %s %s cast(%s as double precision)", {n.Table, n.D, n.S, op, n.S2});
    return F("update %s set %s = %s %s %s", {n.Table, n.D, n.S, op, n.S2});
}

// The trigger statements run first; the recalculation then runs only when ARecalc is set.
void TDB::CreateTrigger(const TTriNames& ANames, bool ARecalc)
{
    CheckNames(ANames);
    for (const QString& text : TriggerTexts(ANames))
        ExecDDL(text);
    if (ARecalc)
        RecalcField(ANames, true);
}

// AVer selects which naming scheme the drop statements use.
void TDB::DropTrigger(const TTriNames& ANames, int AVer, bool ARecalc)
{
    CheckNames(ANames);
    for (const QString& text : DropTriggerTexts(ANames, AVer))
        ExecDDL(text);
    if (ARecalc)
        RecalcField(ANames, false);
}

void TDB::RecalcField(const TTriNames& ANames, bool AAdding)
{
    CheckNames(ANames);
    const QString text = RecalcText(ANames, AAdding);
    // Empty text means there is nothing to recompute.
    if (!text.isEmpty())
        ExecDDL(text);
}

}  // namespace korvanta
