#include "TImport.h"

#include "engine/records/TRec.h"
#include "db/TDB.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <functional>

namespace korvanta {

namespace {

// Exchange files are in Windows-1251; a UTF-8 file (as most Linux programs
// write) would be read as strings of odd letters. The whole file decides:
// Russian text in Windows-1251 is practically never valid UTF-8 throughout,
// and a byte that Windows-1251 does not use (0x98) is no Windows-1251 text.
enum class Encoding { Cp1251, Utf8, Unknown };

Encoding EncodingOf(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return Encoding::Cp1251;
    bool valid = true, multibyte = false, cp1251 = true;
    int expect = 0;  // continuation bytes still due
    QByteArray chunk;
    bool first = true;
    while (!(chunk = f.read(1 << 20)).isEmpty()) {
        if (first && chunk.startsWith("\xEF\xBB\xBF"))
            return Encoding::Utf8;
        first = false;
        for (const char ch : chunk) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == 0x98)
                cp1251 = false;
            if (!valid)
                continue;
            if (expect > 0) {
                if ((c & 0xC0) != 0x80)
                    valid = false;
                --expect;
            } else if (c >= 0x80) {
                if (c >= 0xC2 && c <= 0xDF)
                    expect = 1;
                else if (c >= 0xE0 && c <= 0xEF)
                    expect = 2;
                else if (c >= 0xF0 && c <= 0xF4)
                    expect = 3;
                else
                    valid = false;
                multibyte = true;
            }
        }
        if (!cp1251 && !valid)
            return Encoding::Unknown;
    }
    if (valid && expect == 0 && multibyte)
        return Encoding::Utf8;
    return cp1251 ? Encoding::Cp1251 : Encoding::Unknown;
}

}  // namespace

void TImport::SetTarget(TObj* AObj)
{
    obj_ = AObj;
    dep_ = nullptr;
    parentId_ = Value();
    LinkList.clear();
    for (TFld* f : AObj->FldList)
        if (!f->NoTbl() && !f->Virt())
            LinkList.push_back({f, -1});
    finished_ = false;
}

void TImport::SetTarget(TDep* ADep, const Value& AParentId)
{
    SetTarget(ADep->ChildFld->Obj);
    dep_ = ADep;
    parentId_ = AParentId;
}

void TImport::OpenFile(const QString& AFileName)
{
    fileName_.clear();
    FileFields.clear();
    for (TLink& l : LinkList)
        l.FileFldIndex = -1;
    file_.OpenFile(AFileName);
    auto refuse = [&](const QString& text) {
        FileFields.clear();
        file_.CloseFile();
        RaiseMsgFmt(text, {AFileName});
    };
    if (QFileInfo(AFileName).size() == 0)
        refuse(QStringLiteral("Файл \"%s\" пуст: в нем нет даже строки заголовков."));
    switch (EncodingOf(AFileName)) {
    case Encoding::Utf8:
        refuse(QStringLiteral("Файл \"%s\" записан в кодировке UTF-8, а файл обмена должен быть в кодировке "
                              "Windows-1251. Сохраните его в этой кодировке и повторите импорт."));
        break;
    case Encoding::Unknown:
        refuse(QStringLiteral("Файл \"%s\" записан не в кодировке Windows-1251, в которой должен быть файл обмена. "
                              "Сохраните его в этой кодировке и повторите импорт."));
        break;
    case Encoding::Cp1251: break;
    }
    if (file_.ReadLine())
        FileFields = file_.Strings;
    // Only CR LF ends a line; a file saved with bare LF or bare CR ends would
    // read as one header line and import nothing without a word. Captions
    // never hold a line break.
    for (const QString& caption : FileFields) {
        if (caption.contains(u'\n'))
            refuse(QStringLiteral("Строки файла \"%s\" разделены символом LF без CR. В файле обмена каждая "
                                  "строка заканчивается парой CR LF (как в Windows); сохраните файл так и "
                                  "повторите импорт."));
        if (caption.contains(u'\r'))
            refuse(QStringLiteral("Строки файла \"%s\" разделены символом CR без LF. В файле обмена каждая "
                                  "строка заканчивается парой CR LF (как в Windows); сохраните файл так и "
                                  "повторите импорт."));
    }
    fileName_ = AFileName;
    finished_ = false;
}

void TImport::Pair(TFld* AFld, int AFileFldIndex)
{
    if (TLink* l = LinkOf(AFld))
        l->FileFldIndex = AFileFldIndex;
}

void TImport::PairAll()
{
    for (TLink& l : LinkList)
        if (l.FileFldIndex < 0)
            l.FileFldIndex = static_cast<int>(FileFields.indexOf(l.Fld->Name()));
}

TImport::TLink* TImport::LinkOf(const TFld* AFld)
{
    for (TLink& l : LinkList)
        if (l.Fld == AFld)
            return &l;
    return nullptr;
}

void TImport::Order(TLink& ALink, std::vector<TLink*>& AOrder, std::vector<TLink*>& AVisiting)
{
    // Each field once, even when formulas read each other.
    if (std::find(AVisiting.begin(), AVisiting.end(), &ALink) != AVisiting.end())
        return;
    AVisiting.push_back(&ALink);
    // The arguments of the field's formula first: an argument set after the
    // field would have its formula computed over the value the file gives it.
    if (ALink.Fld->HasFrml() && !ALink.Fld->Frml.IsEmpty()) {
        std::function<void(const TFrmlIt&)> args = [&](const TFrmlIt& n) {
            if (n.IsField() && n.Path.empty())
                if (TLink* arg = LinkOf(n.FldValue))
                    Order(*arg, AOrder, AVisiting);
            for (const auto& c : n.FrmlItList)
                args(*c);
        };
        args(*ALink.Fld->Frml.RootFrmlIt);
    }
    if (ALink.FileFldIndex >= 0)
        AOrder.push_back(&ALink);
}

int TImport::Run()
{
    if (!obj_)
        RaiseMsg(QStringLiteral("Не указан объект для импорта."));
    if (fileName_.isEmpty())
        RaiseMsg(QStringLiteral("Не указан файл для импорта."));
    if (std::none_of(LinkList.begin(), LinkList.end(), [](const TLink& l) { return l.FileFldIndex >= 0; }))
        RaiseMsg(QStringLiteral("Не связаны поля для импорта."));
    if (finished_)
        RaiseMsg(QStringLiteral("Этот файл уже импортирован."));
    TDB& db = List.db();
    ChangeTransaction tr(db);
    TRec rec(List, obj_, true);
    rec.DefaultValues = DefaultValues;
    rec.ReuseParentValues = true;
    rec.CalcOnPost = true;
    // Look-ups and counters see the lines imported so far, and commit nothing.
    for (const auto& item : rec.Items())
        item->RefreshValuesInChangeTR = true;
    const TLink* key = nullptr;
    for (const TLink& l : LinkList)
        if (l.Fld == obj_->PKFld && l.FileFldIndex >= 0)
            key = &l;
    // The order in which a line's values are set is the same for every line.
    std::vector<std::pair<const TLink*, TRecItem*>> order;
    {
        std::vector<TLink*> links, visiting;
        for (TLink& l : LinkList)
            Order(l, links, visiting);
        for (const TLink* l : links)
            order.emplace_back(l, rec.RecItemByFld(l->Fld));
    }
    qint64 maxKey = 0;
    file_.StartPos();
    file_.ReadLine();  // the header
    int count = 0;
    QElapsedTimer clock;
    clock.start();
    while (file_.ReadLine()) {
        if (Abort && Abort())
            throw SilentAbort();
        const int lineNo = count + 2;  // the header is line 1
        if (file_.Strings.size() == 1 && file_.Strings[0].isEmpty())
            RaiseMsgFmt(QStringLiteral("Ошибка при импорте.\nСтрока %d файла пуста: в файле обмена пустых строк не бывает."),
                        {lineNo});
        try {
            if (dep_)
                rec.SetDefaultValues(dep_, parentId_);
            else
                rec.SetDefaultValues();
            static const QString kMissing;  // a line shorter than the header
            const QStringList& strings = file_.Strings;
            for (const auto& [link, item] : order) {
                const QString& text = link->FileFldIndex < strings.size() ? strings[link->FileFldIndex] : kMissing;
                item->SetValue(TypedValue(db, *link->Fld, text));
            }
            rec.Post();
        } catch (const SilentAbort&) {
            throw;
        } catch (const std::exception& e) {
            QStringList data;
            for (const TLink& l : LinkList)
                if (l.FileFldIndex >= 0)
                    data << u'\t' + l.Fld->Name() + QStringLiteral(":\t") + file_.Strings.value(l.FileFldIndex);
            RaiseMsg(Format(QStringLiteral("Ошибка при импорте.\nНомер строки: %d.\nДанные для импорта:\n%s"),
                            {lineNo, data.join(u'\n')}) +
                     QStringLiteral("\n") + QString::fromUtf8(e.what()));
        }
        if (key) {
            const Value& v = rec.RecItemByFld(key->Fld)->value();
            if (!v.isNull())
                maxKey = std::max(maxKey, v.asInteger());
        }
        ++count;
        if (Progress && clock.elapsed() >= 500) {
            Progress(count, file_.Proc());
            clock.restart();
        }
    }
    // Keys brought from the file must not be handed out again.
    if (key && maxKey > obj_->GetGenId(0))
        obj_->SetGenId(maxKey);
    tr.Commit();
    finished_ = true;
    if (Progress)
        Progress(count, 100);
    return count;
}

}  // namespace korvanta
