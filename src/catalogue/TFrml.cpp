// Formula trees: the configurator's text and the validity rules.
#include "TObj.h"

#include "db/ExceptionPos.h"
#include "db/TDB.h"

namespace korvanta {

namespace {
bool IsArith(TFrmlFunc f)
{
    // The four arithmetic functions. Text uses this to decide which operands of * and / get
    // parentheses.
    return f == ffAdd || f == ffDed || f == ffMul || f == ffDiv;
}
}  // namespace

std::unique_ptr<TFrmlIt> TFrmlIt::Clone() const
{
    // Makes a deep copy: each child is cloned recursively and its Parent set to the new node, so
    // the copy shares no child nodes with this one.
    auto n = std::make_unique<TFrmlIt>();
    n->CopyAllFrom(*this);
    n->Func = Func;
    n->FldValue = FldValue;
    n->ConstType = ConstType;
    n->ConstValue = ConstValue;
    n->Path = Path;
    for (const auto& c : FrmlItList) {
        auto child = c->Clone();
        child->Parent = n.get();
        n->FrmlItList.push_back(std::move(child));
    }
    return n;
}

QString TFrmlIt::FuncName(TDB& db) const
{
    // When the database cannot name the function, its numeric code is shown instead of letting the
    // error escape.
    try {
        return db.FrmlFuncToName(Func);
    } catch (const ExceptionPos&) {
        return QString::number(static_cast<int>(Func));
    }
}

QString TFrmlIt::Text(TDB& db, bool AFull) const
{
    // Leaves: a field shows its path text before its name, a string constant is wrapped in single
    // quotes, and a Null or untyped constant uses its plain string form.
    if (!IsFunc()) {
        if (FldValue)
            return Path.TextPath() + FldValue->Name();
        if (ConstType == ftStr)
            return u'\'' + ConstValue.asString() + u'\'';
        return ConstValue.isNull() || ConstType == ftNone ? ConstValue.asString()
                                                          : db.VarToStrByFldType(ConstValue, ConstType, false);
    }
    const QString name = FuncName(db);
    // With AFull false, or with no arguments, a function shows just its name.
    if (FrmlItList.empty() || !AFull)
        return name;
    auto child = [&](size_t i) { return FrmlItList[i]->Text(db, AFull); };
    auto join = [&](const QString& op, const std::function<bool(const TFrmlIt&, size_t)>& paren) {
        QStringList parts;
        for (size_t i = 0; i < FrmlItList.size(); ++i) {
            const QString t = child(i);
            parts << (paren(*FrmlItList[i], i) ? u'(' + t + u')' : t);
        }
        return parts.join(op);
    };
    auto args = [&] {
        QStringList parts;
        for (size_t i = 0; i < FrmlItList.size(); ++i)
            parts << child(i);
        return name + u'(' + parts.join(u';') + u')';
    };
    // Comparisons print the first operand, the operator, and the second operand if present.
    auto binary = [&](const char* op) {
        return child(0) + QString::fromUtf8(op) + (FrmlItList.size() > 1 ? child(1) : QString());
    };
    switch (Func) {
    // Operators are infix. Example: ffMul over ffAdd(a; b) and c gives "(a + b) * c". ffDed
    // parenthesizes only ffAdd and ffDed children, and ffAnd/ffOr parenthesize any child with two
    // or more arguments.
    case ffAdd: return join(QStringLiteral(" + "), [](const TFrmlIt&, size_t) { return false; });
    case ffDed:
        return join(QStringLiteral(" - "),
                    [](const TFrmlIt& c, size_t) { return c.Func == ffAdd || c.Func == ffDed; });
    case ffMul: return join(QStringLiteral(" * "), [](const TFrmlIt& c, size_t) { return IsArith(c.Func); });
    case ffDiv: return join(QStringLiteral(" / "), [](const TFrmlIt& c, size_t) { return IsArith(c.Func); });
    case ffAnd:
    case ffOr:
        return join(Func == ffAnd ? QStringLiteral(" и ") : QStringLiteral(" или "),
                    [](const TFrmlIt& c, size_t) { return c.FrmlItList.size() >= 2; });
    case ffEqual: return binary(" = ");
    case ffGreater: return binary(" > ");
    case ffGreaterEqual: return binary(" >= ");
    case ffLess: return binary(" < ");
    case ffLessEqual: return binary(" <= ");
    case ffContaining: return binary(" содержится в ");
    // The remaining listed functions print as name(arg1;arg2), with semicolons between arguments.
    case ffRate:
    case ffIf:
    case ffEmpty:
    case ffNot:
    case ffSimpleRoundTo:
    case ffPercent:
    case ffNumberPercent:
    case ffDayOf:
    case ffWeekOf:
    case ffMonthOf:
    case ffYearOf:
    case ffInc: return args();
    // Any other function code raises.
    default: RaiseMsgFmt(QStringLiteral("TFrmlIt.Text: Неизвестная функция \"%s\"."), {name});
    }
}

// Returns the argument-count error for a function, or an empty string when the count fits. isValid
// stops on the first non-empty message. Functions without a case here always get a message.
QString FrmlArgCountError(TFrmlFunc func, size_t count)
{
    switch (func) {
    case ffAdd:
    case ffDed:
    case ffMul:
    case ffDiv:
    case ffAnd:
    case ffOr:
        return count < 2 ? QStringLiteral("У функции должно быть 2 параметра или больше.") : QString();
    case ffCurD:
    case ffCurDT:
    case ffCurU:
    case ffParId:
        return count != 0 ? QStringLiteral("У функции не должно быть параметров.") : QString();
    case ffIf:
        return count != 3 ? QStringLiteral("У функции должно быть 3 параметра.") : QString();
    case ffEmpty:
    case ffNot:
    case ffDayOf:
    case ffWeekOf:
    case ffMonthOf:
    case ffYearOf:
    case ffInc:
        return count != 1 ? QStringLiteral("У функции должен быть 1 параметр.") : QString();
    case ffRate:
    case ffEqual:
    case ffGreater:
    case ffGreaterEqual:
    case ffLess:
    case ffLessEqual:
    case ffContaining:
    case ffSimpleRoundTo:
    case ffPercent:
    case ffNumberPercent:
        return count != 2 ? QStringLiteral("У функции должно быть 2 параметра.") : QString();
    default: return QStringLiteral("Для этой функции забыли добавить проверки.");
    }
}

bool TFrml::isValid(TDB& db, const TFrmlIt*& ErrFrmlIt, QString& ErrMsg) const
{
    // Checks nodes depth first, parent before children, and stops at the first failure. That node
    // and its message are left in ErrFrmlIt and ErrMsg.
    std::function<bool(const TFrmlIt&)> check = [&](const TFrmlIt& n) {
        auto fail = [&](const QString& msg) {
            ErrFrmlIt = &n;
            ErrMsg = msg;
            return false;
        };
        const size_t count = n.FrmlItList.size();
        if (n.IsFunc()) {
            if (const QString msg = FrmlArgCountError(n.Func, count); !msg.isEmpty())
                return fail(msg);
            // A node with a Parent is not the root, so ffParId is accepted only at the top.
            if (n.Func == ffParId && n.Parent)
                return fail(QStringLiteral("Функция может быть только корневым элементом иерархии формулы."));
            // The count check above guarantees ffInc has exactly one argument, so index 0 exists.
            // It must be an integer field reached through a non-empty path, with TriDst not above
            // zero.
            if (n.Func == ffInc) {
                const TFrmlIt& a = *n.FrmlItList[0];
                if (!a.IsField())
                    return fail(QStringLiteral("У функции параметром должно быть поле."));
                if (a.Path.empty())
                    return fail(QStringLiteral("У функции параметром должно быть поле родительского объекта."));
                if (a.FldValue->FldType() != ftInteg)
                    return fail(Format(QStringLiteral("У функции параметром должно быть поле типа \"%s\"."),
                                       {db.FldTypeToName(ftInteg)}));
                if (a.FldValue->TriDst() > 0)
                    return fail(QStringLiteral("У функции параметром не может быть поле-приемник."));
            }
        } else if (n.IsField()) {
            if (count != 0)
                return fail(QStringLiteral("У поля не должно быть параметров."));
        } else if (count != 0) {
            return fail(QStringLiteral("У константы не должно быть параметров."));
        }
        for (const auto& c : n.FrmlItList)
            if (!check(*c))
                return false;
        return true;
    };
    // An empty formula, with no root, counts as valid.
    return !RootFrmlIt || check(*RootFrmlIt);
}

void TFrml::SetLftRgt()
{
    // Numbers the tree as a nested set starting at 1 and stores FRMLIT_LFT and FRMLIT_RGT on each
    // node, adding the fields when missing. Example: a root with two leaf children gets 1 and 6,
    // and the children get 2-3 and 4-5. Each call returns its node's right number.
    std::function<int(TFrmlIt&, int)> number = [&](TFrmlIt& n, int next) {
        const int lft = next++;
        for (const auto& c : n.FrmlItList)
            next = number(*c, next) + 1;
        for (const auto& [name, v] : {std::pair{QStringLiteral("FRMLIT_LFT"), lft}, std::pair{QStringLiteral("FRMLIT_RGT"), next}}) {
            if (Value* f = n.FindFld(name))
                *f = Value(v);
            else
                n.AddFld(name, Value(v));
        }
        return next;
    };
    if (RootFrmlIt)
        number(*RootFrmlIt, 1);
}

bool TFrml::HasExtFld() const
{
    // True when any leaf of the tree is a field. A tree of only constants and functions gives
    // false.
    std::function<bool(const TFrmlIt&)> any = [&](const TFrmlIt& n) {
        if (n.FrmlItList.empty())
            return n.IsField();
        for (const auto& c : n.FrmlItList)
            if (any(*c))
                return true;
        return false;
    };
    // No root means no fields.
    return RootFrmlIt && any(*RootFrmlIt);
}

}  // namespace korvanta
