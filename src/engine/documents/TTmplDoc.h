#pragma once
// A document template (TMDC): its Word file, the object whose records fill
// it and the table layouts it owns (the object's fields it uses, and per
// child link the child's fields used in that link's tables). Filling takes
// one record and its children into a new document; the template file never
// changes.

#include "engine/layouts/TTbl.h"

#include <memory>
#include <vector>

namespace korvanta {

class TTmplDoc {
public:
    explicit TTmplDoc(TObjList& list, bool ALoadTblTreeList = true);
    TObjList& List;

    Value FId;
    QString FileName;
    TObj* FObj = nullptr;
    struct Layout {
        Value DepId;  // Null for the object's own fields
        std::unique_ptr<TTblTree> Tree;
    };
    std::vector<Layout> TblTreeList;

    void SetId(const Value& AId);
    void SetObj(TObj* AObj);
    void LoadTblTreeList(const Value& AId);
    // The template record and its layouts, in one transaction.
    void Save();
    // Fills the template from record AId into AOutput (a .docx).
    void Fill(const Value& AId, const QString& AOutput);

    // ".\" or "./" at the start of a file name means the program's folder.
    static QString ExpandFileName(const QString& AFileName);

private:
    QString WordFile(const QString& AScratch) const;
    bool loadTrees_;
};

}  // namespace korvanta
