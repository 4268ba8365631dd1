#pragma once
// The model file's vocabulary, shared by its check, its application and its
// export: the names of enumeration members and flags in the file, the levels
// of rights, the layout tables, and where in the text a fault lies.

#include "ModelFile.h"
#include "MetaRules.h"
#include "TRecMeta.h"
#include "engine/layouts/TTreeGrp.h"
#include "db/Identifiers.h"
#include "db/SystemTables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <set>

namespace korvanta::modelfile {

// ---- names of enumeration members in the file: their SIDs

inline QString SidOf(const EnumSpec& spec, int member)
{
    for (size_t i = 0; i < spec.sids.size(); ++i) {
        const int m = spec.members.empty() ? spec.firstMember + static_cast<int>(i) : spec.members[i];
        if (m == member)
            return spec.sids[i];
    }
    return QString();
}

inline int MemberOf(const EnumSpec& spec, const QString& sid)
{
    for (size_t i = 0; i < spec.sids.size(); ++i)
        if (spec.sids[i] == sid)
            return spec.members.empty() ? spec.firstMember + static_cast<int>(i) : spec.members[i];
    return -1;
}

inline QStringList SidsOf(const EnumSpec& spec)
{
    QStringList out;
    for (const QString& s : spec.sids)
        out << s;
    return out;
}

// The flags of objects and fields, by their names in the file.
inline const std::pair<const char*, const char*> kObjFlags[] = {
    {"reference", "OBJ_REF"}, {"noMenu", "OBJ_NOMENU"}, {"fetchAll", "OBJ_FETCHALL"}};
inline const std::pair<const char*, const char*> kFldFlags[] = {{"notNull", "FLD_NOTNULL"},
                                                         {"default0", "FLD_DEF0"},
                                                         {"virtual", "FLD_VIRT"},
                                                         {"system", "FLD_SYS"},
                                                         {"owner", "FLD_ACC"},
                                                         {"hiddenInTables", "FLD_NOTBL"},
                                                         {"hiddenInCards", "FLD_NOCRD"},
                                                         {"threeState", "FLD_BOOL3"},
                                                         {"reminder", "FLD_NOTICE"},
                                                         {"updateFormula", "FLD_UPDFRML"},
                                                         {"copyChildren", "FLD_COPYCHLD"},
                                                         {"updateOnDuplicate", "FLD_UPDFRMLDBL"}};

// The user-level rights and an object's feature flags, by their names in the file.
inline const std::pair<const char*, const char*> kUsrFlags[] = {
    {"pivot", "USR_ST"},         {"configurator", "USR_CONF"}, {"rights", "USR_ACC"}, {"filters", "USR_FLTR"},
    {"templates", "USR_TMDC"},   {"parameters", "USR_PARAMS"}, {"hidden", "USR_HIDE"}};
inline const std::pair<const char*, const char*> kUoaFlags[] = {
    {"menu", "UOA_MENU"},        {"add", "UOA_ADD"},           {"tree", "UOA_TREE"},     {"import", "UOA_IMPORT"},
    {"export", "UOA_EXPORT"},    {"templates", "UOA_TMDC"},    {"duplicate", "UOA_DOUBLE"},
    {"advancedFilter", "UOA_ADVFLTR"}};
// The levels each place takes, as the rights window offers them.
inline const QStringList kOwnLevels{QStringLiteral("NoAccess"), QStringLiteral("ReadTbl"), QStringLiteral("ReadCrd"),
                             QStringLiteral("Edit"),     QStringLiteral("Full"),    QStringLiteral("Detail")};
inline const QStringList kNoOwnLevels{QStringLiteral("NoAccess"), QStringLiteral("ReadTbl"), QStringLiteral("ReadCrd"),
                               QStringLiteral("Edit"), QStringLiteral("Full")};
inline const QStringList kOwnerLevels{QStringLiteral("ReadTbl"), QStringLiteral("ReadCrd"), QStringLiteral("Edit"),
                               QStringLiteral("Full")};

// The layout tables and the rows that hang from them.
struct LayoutKind {
    const char* key;    // in the file
    const char* table;  // head row
    const char* items;  // rows under it
    const char* itemsKey;
    const char* order;  // of the items
};
inline const LayoutKind kLayouts[] = {{"tables", "TBL", "TBLIT", "columns", "TBLIT_LFT"},
                               {"cards", "CRD", "CTRL", "controls", "CTRL_LFT"},
                               {"details", "DETBK", "DETBKDEP", "tabs", "DETBKDEP_POS"}};

// A broken file names the line where the fault is: the first line, at or after
// the place of the enclosing entry, that holds the offending text.
class Locator {
public:
    explicit Locator(const QByteArray& text) : text_(QString::fromUtf8(text)) { ScanStarts(); }
    // Where an object or array of the file begins, by its path: "objects/2/fields/0".
    qsizetype Start(const QString& path) const
    {
        const auto it = starts_.find(path);
        return it == starts_.end() ? 0 : it->second;
    }
    int LineOf(const QString& needle, qsizetype from = 0) const
    {
        qsizetype at = needle.isEmpty() ? -1 : text_.indexOf(needle, from);
        if (at < 0)
            at = from;
        return static_cast<int>(text_.left(at).count(u'\n')) + 1;
    }
    [[noreturn]] void Fail(const QString& msg, const QString& needle, qsizetype from = 0) const
    {
        RaiseMsgFmt(QStringLiteral("Файл модели, строка %d: %s"), {LineOf(needle, from), msg});
    }

private:
    // Keys may come in any order (an exported file has them sorted), so the
    // place of an entry is taken from the text's own structure.
    void ScanStarts()
    {
        struct Level {
            bool array;
            int index = 0;
            QString key;
            QString path;
        };
        std::vector<Level> levels;
        bool keyNext = false;
        for (qsizetype i = 0; i < text_.size(); ++i) {
            const QChar c = text_[i];
            if (c == u'"') {
                const qsizetype from = ++i;
                while (i < text_.size() && text_[i] != u'"')
                    i += text_[i] == u'\\' ? 2 : 1;
                if (keyNext && !levels.empty() && !levels.back().array) {
                    levels.back().key = text_.mid(from, i - from);
                    keyNext = false;
                }
            } else if (c == u'{' || c == u'[') {
                QString path;
                if (!levels.empty()) {
                    const Level& up = levels.back();
                    const QString step = up.array ? QString::number(up.index) : up.key;
                    path = up.path.isEmpty() ? step : up.path + u'/' + step;
                }
                starts_.emplace(path, i);
                levels.push_back({c == u'[', 0, QString(), path});
                keyNext = c == u'{';
            } else if (c == u'}' || c == u']') {
                if (!levels.empty())
                    levels.pop_back();
            } else if (c == u',' && !levels.empty()) {
                if (levels.back().array)
                    ++levels.back().index;
                else
                    keyNext = true;
            }
        }
    }

    QString text_;
    std::map<QString, qsizetype> starts_;
};

// A model is a few kilobytes nested a few levels deep (a formula a level or
// two more per function): anything far beyond is refused before it is parsed,
// in memory that does not grow with it.
inline constexpr qsizetype kMaxModelBytes = 16 * 1024 * 1024;
inline constexpr int kMaxModelDepth = 128;

inline void CheckShape(const QByteArray& text)
{
    if (text.size() > kMaxModelBytes)
        RaiseMsgFmt(QStringLiteral("Файл модели больше %d МБ: такой модели не бывает, проверьте, тот ли это файл."),
                    {static_cast<long long>(kMaxModelBytes / (1024 * 1024))});
    int depth = 0, line = 1;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n')
            ++line;
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxModelDepth)
                RaiseMsgFmt(QStringLiteral("Файл модели, строка %d: вложенность глубже %d уровней, такой модели не бывает."),
                            {line, kMaxModelDepth});
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

inline QString Quoted(const QString& s)
{
    return u'"' + s + u'"';
}

// A formula as the file writes it (the export's form, which the application compares with).
QJsonObject FormulaNode(TObjList& list, const TFrmlIt& node);

}  // namespace korvanta::modelfile
