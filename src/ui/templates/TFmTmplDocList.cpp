/*
 * Fills document templates for a record and opens the result. TFmTmplDocList lists the TMDC rows
 * whose OBJ_ID is the given object. "Заполнить" or activating a row runs Fill: Fill loads the
 * chosen template into a TTmplDoc, writes it filled from the record to a new file in a temporary
 * folder, and opens that file. Opening goes through a single function-local opener, so
 * SetDocumentOpener replaces what every later OpenDocument call does. RegisterTemplateWindows
 * registers the designer window and adds the list command that opens this dialog for the focused
 * record.
 */
#include "TFmTmplDocList.h"

#include "TMDITmplDoc.h"

#include "db/TDB.h"
#include "engine/documents/TTmplDoc.h"
#include "net/StopSignals.h"
#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnTbl.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace korvanta {

namespace {

TDocumentOpener& Opener()
{
    // The opener is built on the first call. Each name is looked up on the PATH in turn, and the
    // first one found is started detached with the file. If neither is found, the file URL goes to
    // the desktop's handler. The result tells whether starting or handing over succeeded.
    static TDocumentOpener opener = [](const QString& APath) {
        const StopSignalsForChildren childSignals;
        for (const char* office : {"libreoffice", "soffice"}) {
            const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(office));
            if (!exe.isEmpty())
                return QProcess::startDetached(exe, {APath});
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(APath));
    };
    return opener;
}

// A new file for each filled document, beside the others of this user: none is written over.
QString NewDocumentName(const QString& ATemplate, const Value& ARecId)
{
    // The folder is created if missing and then entered, so every filled document lands under the
    // same subfolder of the temp location.
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    dir.mkpath(QStringLiteral("korvanta-documents"));
    dir.cd(QStringLiteral("korvanta-documents"));
    QString base = ATemplate;
    // Slashes, backslashes and colons become underscores, so a template name cannot reach another
    // folder or form a drive prefix.
    for (QChar& c : base)
        if (c == u'/' || c == u'\\' || c == u':')
            c = u'_';
    const QString stem = QStringLiteral("%1 %2").arg(base).arg(ARecId.asInteger());
    QString name = dir.filePath(stem + QStringLiteral(".docx"));
    // The numbering starts at 2. For template "Акт" and record 57, the first file is "Акт
    // 57.docx"; if that exists, "Акт 57 (2).docx" is tried next, then "(3)", and so on.
    for (int i = 2; QFileInfo::exists(name); ++i)
        name = dir.filePath(QStringLiteral("%1 (%2).docx").arg(stem).arg(i));
    return name;
}

}  // namespace

void SetDocumentOpener(TDocumentOpener AOpener)
{
    Opener() = std::move(AOpener);
}

bool OpenDocument(const QString& APath)
{
    return Opener()(APath);
}

TFmTmplDocList::TFmTmplDocList(TObjList& AList, TObj* AObj, const Value& ARecId, QWidget* parent)
    : QDialog(parent), list_(AList), recId_(ARecId)
{
    InitForm(this);
    TObj* tmdc = AList.GetObjByTable(QStringLiteral("TMDC"));
    setWindowTitle(tmdc->Name2());
    auto* v = new QVBoxLayout(this);
    PnTbl = new TPnTbl(AList, this);
    PnTbl->DisableAddEditDel = true;
    // The dialog only shows the list: adding, editing and deleting are turned off.
    PnTbl->InitByUser(tmdc, nullptr, AList.db().CurrentUserId);
    // The templates of this object only.
    PnTbl->List.FixedFltr().AddEqual(tmdc->GetFldByField(QStringLiteral("OBJ_ID")), Value(static_cast<long long>(AObj->Id())));
    PnTbl->ActivateOwnsDblClick = true;
    connect(PnTbl, &TPnTbl::activated, this, Guarded([this] { Fill(); }));
    v->addWidget(PnTbl, 1);
    auto* box = new QDialogButtonBox(this);
    QPushButton* fill = box->addButton(QStringLiteral("Заполнить"), QDialogButtonBox::ActionRole);
    QPushButton* close = box->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(fill, &QPushButton::clicked, this, Guarded([this] { Fill(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    v->addWidget(box);
    resize(static_cast<int>(300 * UserScale()), static_cast<int>(300 * UserScale()));
    PnTbl->Open();
}

void TFmTmplDocList::Fill()
{
    // The id is null when the list is not open or has no focused row.
    const Value id = PnTbl->IsOpen() ? PnTbl->RecId() : Value();
    if (id.isNull())
        RaiseMsg(QStringLiteral("Шаблон не выбран."));
    {
        WaitCursor wait;
        TTmplDoc doc(list_);
        doc.SetId(id);
        // The template's name is read by its id and becomes the start of the new file's name.
        const QString name = list_.db().SelVals(QStringLiteral("TMDC_NAME"), QStringLiteral("TMDC"), {QStringLiteral("TMDC_ID")}, {id}).asString();
        const QString out = NewDocumentName(name, recId_);
        doc.Fill(recId_, out);
        // Filled is set before the document is opened, so it names the written file even when
        // opening fails.
        Filled = out;
        if (!OpenDocument(out))
            RaiseMsgFmt(QStringLiteral("Документ заполнен и записан в \"%s\", но открыть его не удалось."), {out});
    }
    // The wait cursor's block has ended here, so the normal cursor is back while the message is
    // shown.
    MsgDlg(QStringLiteral("Шаблон заполнен."), MsgKind::Information, QMessageBox::Ok, this);
}

void TFmTmplDocList::done(int r)
{
    // accept, reject and the close button all pass through done, so the user's columns are saved
    // however the dialog closes.
    PnTbl->SaveUserColumns();
    QDialog::done(r);
}

void RegisterTemplateWindows(TWindowRegistry& registry)
{
    registry.Register(mkTmplDoc, [](TDB& db, TObj*) -> QWidget* { return new TMDITmplDoc(db); });
    // The command's second callable decides per object from o.UOA->TmplDoc(). The third opens the
    // dialog modally, centred over the panel, for the panel's object and focused record.
    TPnTbl::AddListCommand({QStringLiteral("Шаблоны документов"), [](const TObj& o) { return o.UOA->TmplDoc(); }, [](TPnTbl& p) {
                                if (p.RecId().isNull())
                                    RaiseMsg(QStringLiteral("Запись не выделена."));
                                TFmTmplDocList w(p.List.ObjList(), p.List.Obj(), p.RecId(), &p);
                                ExecCentred(&p, w);
                            }});
}

}  // namespace korvanta
