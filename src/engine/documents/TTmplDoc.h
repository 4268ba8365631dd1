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

    // The designer's document: the template's file opened for editing in the
    // word processor (empty: none). The word processor is a program of its
    // own and saves the file itself; this keeps which file it is.
    QString DocPath;
    bool DocOpened() const { return !DocPath.isEmpty(); }
    // Fails when no document is open to put a placeholder into.
    void CheckDocOpened() const;
    // A new empty document written as AFileName, which becomes the template's file.
    void CreateDoc(const QString& AFileName);
    // The file name, read again for a saved template (its card may have changed it).
    const QString& CurrentFileName();
    // The template's file for editing: AChosen when given (it becomes the
    // template's file), else the current file name.
    void OpenDoc(const QString& AChosen = {});
    void CloseDoc() { DocPath.clear(); }
    // The placeholder of a column to put into the open document: "[caption]",
    // in a child link's table "[link:caption]".
    QString InsertField(const Value& ADepId, const TTblIt& AColumn) const;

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
