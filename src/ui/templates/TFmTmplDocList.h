#pragma once
// The document templates of a list's object ("Шаблоны документов" in the
// list's "Еще"): "Заполнить" (or a double click) fills the focused template
// from the record the window was opened for into a new document and opens
// it in the desktop's word processor.

#include "catalogue/TObj.h"
#include "ui/common/TWindowRegistry.h"

#include <QDialog>
#include <functional>

namespace korvanta {

class TPnTbl;

class TFmTmplDocList : public QDialog {
public:
    TFmTmplDocList(TObjList& AList, TObj* AObj, const Value& ARecId, QWidget* parent = nullptr);
    TPnTbl* PnTbl;
    // Fills the focused template; the document opened, "Шаблон заполнен." said.
    void Fill();
    // Where the last document was written.
    QString Filled;

protected:
    void done(int r) override;

private:
    TObjList& list_;
    Value recId_;
};

// Opens a filled document: LibreOffice when it is installed, else the
// desktop's handler of the file's kind. Tests put their own in its place.
using TDocumentOpener = std::function<bool(const QString& APath)>;
void SetDocumentOpener(TDocumentOpener AOpener);
bool OpenDocument(const QString& APath);

// The lists' "Шаблоны документов" and the designer window.
void RegisterTemplateWindows(TWindowRegistry& registry);

}  // namespace korvanta
