/*
 * Keeps a document template: SetId reads the template record's file name and object, SetObj builds
 * one layout for the object's own fields plus one per child link whose child object is not
 * metadata, and LoadTblTreeList loads the saved layouts into them. Save writes the record and
 * rewrites all its TBL rows in one transaction. Fill selects the record and each link's child rows
 * through those layouts and passes the text to TDocxDocument. A template that is not .docx or
 * .dotx is first converted by LibreOffice into a scratch folder. DocPath only records which file
 * the designer has open in the word processor.
 */
#include "TTmplDoc.h"

#include "TDocxDocument.h"
#include "engine/records/TRec.h"
#include "engine/records/TSQL.h"
#include "db/TDB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

namespace korvanta {

namespace {

Value IdValue(qint64 v)
{
    return Value(static_cast<long long>(v));
}

bool HasColumns(const TTblTree& t)
{
    // A layout counts as used only when its root exists and has at least one child node. Save and
    // Fill both pass over an unused layout.
    return t.Root && !t.Root->TblItList.empty();
}

// The leaf columns of a layout, depth first.
std::vector<TTblIt*> Leaves(TTblIt& root)
{
    // Group nodes are descended into but not returned, and a non-group node without a field is
    // dropped. The recursion needs a named std::function, because a lambda cannot call itself.
    std::vector<TTblIt*> out;
    std::function<void(TTblIt&)> walk = [&](TTblIt& n) {
        for (auto& c : n.TblItList) {
            if (c->IsGroup())
                walk(*c);
            else if (c->Fld)
                out.push_back(c.get());
        }
    };
    walk(root);
    return out;
}

}  // namespace

// ALoadTblTreeList decides whether SetId also loads the template's saved layouts.
TTmplDoc::TTmplDoc(TObjList& list, bool ALoadTblTreeList) : List(list), loadTrees_(ALoadTblTreeList) {}

QString TTmplDoc::ExpandFileName(const QString& AFileName)
{
    // Both separators are accepted and mid(2) drops them, so ".\a.docx" becomes a.docx in the
    // application folder. Every other name, relative or absolute, is returned unchanged.
    if (AFileName.startsWith(QStringLiteral(".\\")) || AFileName.startsWith(QStringLiteral("./")))
        return QDir(QCoreApplication::applicationDirPath()).filePath(AFileName.mid(2));
    return AFileName;
}

void TTmplDoc::SetObj(TObj* AObj)
{
    FObj = AObj;
    // The old layouts are discarded. The first layout, with a null DepId, is created even when
    // there is no object, so front() always exists for Fill.
    TblTreeList.clear();
    TblTreeList.push_back({Value(), std::make_unique<TTblTree>(List)});
    if (!AObj)
        return;
    for (const auto& d : AObj->ChildList)
        if (!d->ChildFld->Obj->Meta())
            TblTreeList.push_back({IdValue(d->Id()), std::make_unique<TTblTree>(List)});
}

void TTmplDoc::CreateDoc(const QString& AFileName)
{
    CloseDoc();
    const QString file = ExpandFileName(AFileName);
    // The file is written at the expanded path, but FileName keeps the name as given, so a "./"
    // name is what Save stores.
    TDocxDocument::WriteNew(file);
    FileName = AFileName;
    DocPath = file;
}

const QString& TTmplDoc::CurrentFileName()
{
    // For a saved template the name is read again from TMDC_FILE; an unsaved one keeps its
    // in-memory name.
    if (!FId.isNull())
        FileName = List.db().SelVals(QStringLiteral("TMDC_FILE"), QStringLiteral("TMDC"), {QStringLiteral("TMDC_ID")}, {FId}).asString();
    return FileName;
}

void TTmplDoc::OpenDoc(const QString& AChosen)
{
    // The previous document is closed first, so a failing check below leaves no document open.
    CloseDoc();
    if (!AChosen.isEmpty())
        FileName = AChosen;
    else
        CurrentFileName();
    if (FileName.isEmpty())
        RaiseMsg(QStringLiteral("Не указан файл документа."));
    const QString file = ExpandFileName(FileName);
    if (!QFileInfo::exists(file))
        RaiseMsgFmt(QStringLiteral("Файл шаблона \"%s\" не найден."), {file});
    DocPath = file;
}

void TTmplDoc::CheckDocOpened() const
{
    if (!DocOpened())
        RaiseMsg(QStringLiteral("Документ не создан или не открыт."));
}

QString TTmplDoc::InsertField(const Value& ADepId, const TTblIt& AColumn) const
{
    CheckDocOpened();
    // A column captioned Sum gives "[Sum]" for the record's own fields, and "[12:Sum]" in the
    // table of link 12.
    if (ADepId.isNull())
        return QStringLiteral("[%1]").arg(AColumn.Capt());
    return QStringLiteral("[%1:%2]").arg(ADepId.asInteger()).arg(AColumn.Capt());
}

void TTmplDoc::SetId(const Value& AId)
{
    // A null id resets this to a new template without a file or an object. Otherwise TMDC_FILE and
    // OBJ_ID are read without the access check (NoAcc).
    CloseDoc();
    FId = AId;
    if (AId.isNull()) {
        FileName.clear();
        SetObj(nullptr);
        return;
    }
    TRec rec(List, List.GetObjByTable(QStringLiteral("TMDC")));
    rec.NoAcc = true;
    rec.AddToSelect({QStringLiteral("TMDC_FILE"), QStringLiteral("OBJ_ID")});
    rec.SetRecId(AId);
    FileName = rec.RecItemByField(QStringLiteral("TMDC_FILE")).AsString();
    const Value obj = rec.RecItemByField(QStringLiteral("OBJ_ID")).value();
    SetObj(obj.isNull() ? nullptr : List.GetObjById(obj.asInteger()));
    // Layouts are loaded only when the object was found and loading was asked for in the
    // constructor.
    if (FObj && loadTrees_)
        LoadTblTreeList(AId);
}

void TTmplDoc::LoadTblTreeList(const Value& AId)
{
    auto q = List.db().CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select TBL_ID, DEP_ID from TBL where TMDC_ID = :TMDC_ID"));
    q->SetParam(QStringLiteral("TMDC_ID"), AId);
    std::vector<std::pair<Value, Value>> rows;
    // All rows are collected and the query closed before any tree is loaded, so no Load runs while
    // this query is open.
    for (q->ExecQuery(); !q->Eof(); q->Next())
        rows.emplace_back(q->Field(0), q->Field(1));
    q->Close();
    for (const auto& [tbl, dep] : rows)
        for (Layout& l : TblTreeList)
            if (l.DepId == dep)  // links the object no longer has are passed over
                l.Tree->Load(tbl);
}

void TTmplDoc::Save()
{
    TDB& db = List.db();
    ChangeTransaction tr(db);
    TRec rec(List, List.GetObjByTable(QStringLiteral("TMDC")), true);
    // A new template gets default values; an existing one is addressed by its id without selecting
    // its row first.
    if (FId.isNull()) {
        rec.SetDefaultValues();
    } else {
        rec.NoSelect = true;
        rec.NoAcc = true;
        rec.SetRecId(FId);
    }
    rec.RecItemByField(QStringLiteral("OBJ_ID")).SetValue(FObj ? IdValue(FObj->Id()) : Value());
    rec.RecItemByField(QStringLiteral("TMDC_FILE")).SetValue(FileName);
    rec.Post();
    const Value id = rec.RecId;
    // Every TBL row of the template is deleted and written again from the current layouts. This
    // happens even when there is no object, which leaves no rows.
    db.ExecSQL(QStringLiteral("delete from TBL where TMDC_ID = %d"), {static_cast<long long>(id.asInteger())});
    std::vector<std::pair<TTblTree*, Value>> keys;
    if (FObj) {
        TRec tbl(List, List.GetObjByTable(QStringLiteral("TBL")), true);
        for (Layout& l : TblTreeList) {
            // A layout without columns gets no row.
            if (!HasColumns(*l.Tree)) {
                keys.emplace_back(l.Tree.get(), Value());
                continue;
            }
            tbl.SetDefaultValues();
            tbl.RecItemByField(QStringLiteral("TMDC_ID")).SetValue(id);
            tbl.RecItemByField(QStringLiteral("DEP_ID")).SetValue(l.DepId);
            tbl.Post();
            // The tree's own rows are keyed by the newly posted TBL row.
            l.Tree->Save(tbl.RecId);
            keys.emplace_back(l.Tree.get(), tbl.RecId);
        }
    }
    // FId and the trees' TblId are assigned only after the commit, so a save that raises leaves
    // them as they were.
    tr.Commit();
    FId = id;
    for (auto& [tree, key] : keys)
        tree->TblId = key;
}

QString TTmplDoc::WordFile(const QString& AScratch) const
{
    const QString file = ExpandFileName(FileName);
    const QString suffix = QFileInfo(file).suffix().toLower();
    // Only the suffix decides, in any letter case: .docx and .dotx are opened directly.
    if (suffix == u"docx" || suffix == u"dotx")
        return file;
    // Older formats go through LibreOffice when it is there.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        RaiseMsgFmt(QStringLiteral("Шаблон \"%s\" не в формате .docx: для его преобразования нужен LibreOffice, а он не "
                                   "установлен. Сохраните шаблон в формате .docx."),
                    {file});
    QProcess p;
    p.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx"),
                      QStringLiteral("--outdir"), AScratch, file});
    // The wait lasts at most 120000 ms. Success is judged only by the converted file existing, not
    // by the process exit code.
    p.waitForFinished(120000);
    // completeBaseName drops only the last suffix, so "act.v2.doc" is expected back as
    // "act.v2.docx" in the scratch folder.
    const QString converted = QDir(AScratch).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".docx"));
    if (!QFileInfo::exists(converted))
        RaiseMsgFmt(QStringLiteral("Не удалось преобразовать шаблон \"%s\" в формат .docx."), {file});
    return converted;
}

void TTmplDoc::Fill(const Value& AId, const QString& AOutput)
{
    if (FileName.isEmpty())
        RaiseMsg(QStringLiteral("Не указан файл документа."));
    if (!FObj)
        RaiseMsg(QStringLiteral("У шаблона не указан объект."));
    TDB& db = List.db();
    const QString templ = ExpandFileName(FileName);
    // The absolute paths are compared first. When the output already exists, canonical paths are
    // compared as well, so a link to the template is refused too.
    if (QFileInfo(AOutput).absoluteFilePath() == QFileInfo(templ).absoluteFilePath() ||
        (QFileInfo::exists(AOutput) && QFileInfo(AOutput).canonicalFilePath() == QFileInfo(templ).canonicalFilePath()))
        RaiseMsgFmt(QStringLiteral("Заполненный документ нельзя записать поверх его шаблона \"%s\"."), {templ});
    // The scratch folder is declared before doc, so it outlives the document and is removed when
    // Fill returns.
    QTemporaryDir scratch;
    TDocxDocument doc;
    doc.Open(WordFile(scratch.path()));

    // Numbers keep their thousands together: a narrow cell does not break them there.
    auto text = [&](const Value& v, const TFld* f) {
        QString t = db.VarToStrByFldType(v, f->FldType(), true);
        const TFldType type = f->FldType();
        if (type == ftInteg || type == ftNum182 || type == ftNum183 || type == ftNum184)
            t.replace(u' ', QChar(0x00A0));
        return t;
    };
    // The record's own fields.
    TTblTree& own = *TblTreeList.front().Tree;
    {
        TSQL sql(List);
        sql.SetObj(FObj);
        // Without columns only the key is selected: the record must still exist, and FillFields
        // receives an empty map.
        if (HasColumns(own))
            AddTblToSelect(sql, FObj->PKFld, *own.Root);
        else
            sql.AddFld(FObj->PKFld);
        TFltr key(List, false);
        key.AddEqual(FObj->PKFld, AId);
        sql.AddFltr(&key);
        auto q = sql.OpenSelect(false);
        if (q->Eof())
            RaiseMsg(QStringLiteral("Запись с данными не найдена."));
        QMap<QString, QString> values;
        if (HasColumns(own))
            for (TTblIt* c : Leaves(*own.Root))
                values.insert(c->Capt(), text(q->Field(c->ColNum), c->Fld));
        q->Close();
        doc.FillFields(values);
    }
    // The children of each link with a layout, in every table that carries its placeholders.
    for (size_t i = 1; i < TblTreeList.size(); ++i) {
        TTblTree& tree = *TblTreeList[i].Tree;
        if (!HasColumns(tree))
            continue;
        TDep* dep = List.GetDepById(TblTreeList[i].DepId.asInteger());
        TObj* child = dep->ChildFld->Obj;
        TSQL sql(List);
        sql.SetObj(child);
        AddTblToSelect(sql, child->PKFld, *tree.Root);
        TFltr byParent(List, false);
        // Only children whose link field equals the record's key are selected.
        byParent.AddEqual(dep->ChildFld, AId);
        sql.AddFltr(&byParent);
        auto q = sql.OpenSelect(true);
        const std::vector<TTblIt*> leaves = Leaves(*tree.Root);
        std::vector<QMap<QString, QString>> rows;
        for (; !q->Eof(); q->Next()) {
            QMap<QString, QString> row;
            for (TTblIt* c : leaves)
                row.insert(c->Capt(), text(q->Field(c->ColNum), c->Fld));
            rows.push_back(std::move(row));
        }
        q->Close();
        // With no child records, an empty vector is still passed, so the link's tables are
        // processed as well.
        doc.FillRows(dep->Id(), rows);
    }
    doc.SaveAs(AOutput);
}

}  // namespace korvanta
