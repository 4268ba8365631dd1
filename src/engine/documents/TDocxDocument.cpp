#include "TDocxDocument.h"

#include "db/ExceptionPos.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <zip.h>

namespace korvanta {

namespace {

const char* const kDocumentPart = "word/document.xml";
const char* const kContentTypes = "[Content_Types].xml";

// The headers and footers carry the record's fields too (a number or a date on every page).
bool HeaderOrFooter(const std::string& name)
{
    return (name.rfind("word/header", 0) == 0 || name.rfind("word/footer", 0) == 0) &&
           name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// A placeholder is the caption as written, or in other letter case, as the
// word processor's search found it: "[клиент]" stands for "Клиент".
class Captions {
public:
    explicit Captions(const QMap<QString, QString>& AValues) : values_(AValues)
    {
        for (auto it = AValues.begin(); it != AValues.end(); ++it)
            if (!folded_.contains(it.key().toCaseFolded()))
                folded_.insert(it.key().toCaseFolded(), it.value());
    }
    std::optional<QString> Find(const QString& ACaption) const
    {
        if (auto it = values_.find(ACaption); it != values_.end())
            return *it;
        if (auto it = folded_.find(ACaption.toCaseFolded()); it != folded_.end())
            return *it;
        return std::nullopt;
    }

private:
    const QMap<QString, QString>& values_;
    QHash<QString, QString> folded_;
};

using Lookup = std::function<std::optional<QString>(const QString& inner)>;

// The texts of a paragraph's runs in order, with where each starts in the joined text.
struct Piece {
    pugi::xml_node t;
    qsizetype start;
    QString text;
};

std::vector<Piece> Pieces(pugi::xml_node paragraph)
{
    std::vector<Piece> out;
    qsizetype at = 0;
    for (pugi::xpath_node n : paragraph.select_nodes(".//w:t")) {
        // Text of nested paragraphs (text boxes) is their own.
        pugi::xml_node owner = n.node().parent();
        while (owner && std::string(owner.name()) != "w:p")
            owner = owner.parent();
        if (owner != paragraph)
            continue;
        const QString text = QString::fromUtf8(n.node().text().get());
        out.push_back({n.node(), at, text});
        at += text.size();
    }
    return out;
}

// XML 1.0 refuses most control characters: they are dropped.
QString XmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\n' || c == u'\t')
            out += c;
    return out;
}

// Sets a run text, turning line breaks and tabs into Word's own elements.
void SetRunText(pugi::xml_node t, QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    text = XmlSafe(text);
    pugi::xml_node run = t.parent();
    pugi::xml_node last = t;
    qsizetype from = 0;
    bool first = true;
    auto put = [&](const QString& part) {
        pugi::xml_node node = first ? t : run.insert_child_after("w:t", last);
        node.text().set(part.toUtf8().constData());
        if (!node.attribute("xml:space"))
            node.append_attribute("xml:space") = "preserve";
        last = node;
        first = false;
    };
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != u'\t')
            continue;
        put(text.mid(from, i - from));
        if (i < text.size())
            last = run.insert_child_after(text[i] == u'\n' ? "w:br" : "w:tab", last);
        from = i + 1;
    }
}

// Replaces the placeholders of one paragraph: each one found in the text as
// it stands, the value put into the run where the placeholder starts (so it
// keeps that run's formatting) and the rest of the placeholder taken out.
void ReplaceIn(pugi::xml_node paragraph, const Lookup& lookup)
{
    std::vector<Piece> pieces = Pieces(paragraph);
    QString joined;
    for (const Piece& p : pieces)
        joined += p.text;
    std::vector<std::pair<qsizetype, qsizetype>> spans;  // [start, end) of the matches
    std::vector<QString> values;
    // A caption may hold brackets of its own ("[Товар [шт]]"): a placeholder
    // runs to its balancing bracket; when that is no caption, the brackets
    // inside it are tried as placeholders of their own.
    for (qsizetype i = 0; i < joined.size(); ++i) {
        if (joined[i] != u'[')
            continue;
        int depth = 0;
        qsizetype end = -1;
        for (qsizetype j = i; j < joined.size(); ++j) {
            if (joined[j] == u'[')
                ++depth;
            else if (joined[j] == u']' && --depth == 0) {
                end = j + 1;
                break;
            }
        }
        if (end < 0)
            continue;
        if (std::optional<QString> v = lookup(joined.mid(i + 1, end - i - 2))) {
            spans.emplace_back(i, end);
            values.push_back(*v);
            i = end - 1;
        }
    }
    if (spans.empty())
        return;
    // New texts per piece, built from the original text: inserted values are never searched again.
    std::vector<QString> texts(pieces.size());
    std::vector<bool> touched(pieces.size(), false);
    auto pieceAt = [&](qsizetype pos) {
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pos < pieces[i].start + pieces[i].text.size())
                return i;
        return pieces.size() - 1;
    };
    for (size_t i = 0; i < pieces.size(); ++i)
        texts[i] = pieces[i].text;
    for (size_t k = spans.size(); k-- > 0;) {
        const auto [s, e] = spans[k];
        const size_t a = pieceAt(s), b = pieceAt(e - 1);
        const qsizetype sa = s - pieces[a].start, eb = e - pieces[b].start;
        if (a == b) {
            texts[a] = texts[a].left(sa) + values[k] + texts[a].mid(eb);
        } else {
            texts[a] = texts[a].left(sa) + values[k];
            for (size_t i = a + 1; i < b; ++i)
                texts[i].clear();
            texts[b] = texts[b].mid(eb);
            for (size_t i = a + 1; i <= b; ++i)
                touched[i] = true;
        }
        touched[a] = true;
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        if (touched[i])
            SetRunText(pieces[i].t, texts[i]);
}

QString ParagraphText(pugi::xml_node paragraph)
{
    QString out;
    for (const Piece& p : Pieces(paragraph))
        out += p.text;
    return out;
}

bool InsideTable(pugi::xml_node n)
{
    for (pugi::xml_node p = n.parent(); p; p = p.parent())
        if (std::string(p.name()) == "w:tbl")
            return true;
    return false;
}

}  // namespace

struct TDocxDocument::Impl {
    std::vector<std::pair<std::string, QByteArray>> entries;  // every part of the file, in order
    pugi::xml_document document;
    std::map<std::string, pugi::xml_document> margins;  // the headers and footers
    bool templateFile = false;
};

TDocxDocument::TDocxDocument() : impl_(std::make_unique<Impl>()) {}

TDocxDocument::~TDocxDocument() = default;

void TDocxDocument::Open(const QString& APath)
{
    impl_ = std::make_unique<Impl>();
    if (!QFile::exists(APath))
        RaiseMsgFmt(QStringLiteral("Файл шаблона \"%s\" не найден."), {APath});
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(APath).constData(), ZIP_RDONLY, &error);
    if (!zip)
        RaiseMsgFmt(QStringLiteral("Файл \"%s\" не является документом Word (.docx)."), {APath});
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        const zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
        if (f)
            zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            zip_discard(zip);
            RaiseMsgFmt(QStringLiteral("Не удалось прочитать документ \"%s\"."), {APath});
        }
        impl_->entries.emplace_back(st.name, data);
    }
    zip_discard(zip);
    for (const auto& [name, data] : impl_->entries) {
        const bool margin = HeaderOrFooter(name);
        if (name == kDocumentPart || margin) {
            pugi::xml_document& part = margin ? impl_->margins[name] : impl_->document;
            const auto parsed = part.load_buffer(data.constData(), static_cast<size_t>(data.size()),
                                                 pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration);
            if (!parsed)
                RaiseMsgFmt(QStringLiteral("Документ \"%s\" поврежден: %s"), {APath, QString::fromUtf8(parsed.description())});
        }
        if (name == kContentTypes && data.contains("wordprocessingml.template.main+xml"))
            impl_->templateFile = true;
    }
    if (!impl_->document.document_element())
        RaiseMsgFmt(QStringLiteral("Файл \"%s\" не является документом Word (.docx)."), {APath});
}

void TDocxDocument::FillFields(const QMap<QString, QString>& AValues)
{
    const Captions captions(AValues);
    const Lookup lookup = [&](const QString& inner) { return captions.Find(inner); };
    for (pugi::xpath_node p : impl_->document.select_nodes("//w:p"))
        ReplaceIn(p.node(), lookup);
    for (auto& [name, part] : impl_->margins)
        for (pugi::xpath_node p : part.select_nodes("//w:p"))
            ReplaceIn(p.node(), lookup);
}

void TDocxDocument::FillRows(qint64 ADepId, const std::vector<QMap<QString, QString>>& ARows)
{
    const QString prefix = QString::number(ADepId) + u':';
    const QString marker = u'[' + prefix;
    // A child placeholder must stand in a table row.
    for (pugi::xpath_node p : impl_->document.select_nodes("//w:p")) {
        const QString text = ParagraphText(p.node());
        const qsizetype at = text.indexOf(marker);
        if (at >= 0 && !InsideTable(p.node())) {
            const qsizetype end = text.indexOf(u']', at);
            RaiseMsgFmt(QStringLiteral("Поле \"%s\" должно быть в таблице."), {text.mid(at, end < 0 ? -1 : end - at + 1)});
        }
    }
    // One row at a time, found anew each time (a row removed takes its nodes
    // with it): the row of the innermost table around a placeholder of the
    // link is repeated per record and goes, until no such placeholder is
    // left. A lines table inside a frame repeats its own row, not the frame's;
    // two rows of the link in one table are each repeated.
    std::vector<pugi::xml_node> filled;  // rows made from a template row: what they still show stays
    for (;;) {
        pugi::xml_node row;
        for (pugi::xpath_node p : impl_->document.select_nodes("//w:p")) {
            if (!ParagraphText(p.node()).contains(marker))
                continue;
            for (pugi::xml_node up = p.node().parent(); up; up = up.parent())
                if (std::string(up.name()) == "w:tr") {
                    if (std::find(filled.begin(), filled.end(), up) == filled.end())
                        row = up;
                    break;
                }
            if (row)
                break;
        }
        if (!row)
            break;
        pugi::xml_node table = row.parent();
        for (size_t i = 0; i < ARows.size(); ++i) {
            pugi::xml_node copy = table.insert_copy_before(row, row);
            const Captions values(ARows[i]);
            const Lookup lookup = [&](const QString& inner) -> std::optional<QString> {
                if (inner == u"N" || inner == u"n")
                    return QString::number(i + 1);
                if (!inner.startsWith(prefix))
                    return std::nullopt;
                return values.Find(inner.mid(prefix.size()));
            };
            for (pugi::xpath_node p : copy.select_nodes(".//w:p"))
                ReplaceIn(p.node(), lookup);
            filled.push_back(copy);
        }
        table.remove_child(row);
        if (!table.child("w:tr")) {
            // A table left without rows goes; in a table cell, the cell keeps a paragraph.
            pugi::xml_node holder = table.parent();
            holder.remove_child(table);
            if (std::string(holder.name()) == "w:tc" && !holder.child("w:p"))
                holder.append_child("w:p");
        }
    }
}

void TDocxDocument::WriteNew(const QString& APath, const QByteArray& ABody)
{
    static const char* const types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    static const char* const rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    const QByteArray document = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                           "<w:body>") +
                                (ABody.isEmpty() ? QByteArray("<w:p/>") : ABody) + "</w:body></w:document>";
    TDocxDocument doc;
    doc.impl_->entries = {{kContentTypes, types}, {"_rels/.rels", rels}, {kDocumentPart, document}};
    if (!doc.impl_->document.load_buffer(document.constData(), static_cast<size_t>(document.size()),
                                         pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration))
        RaiseMsg(QStringLiteral("Внутренняя ошибка: текст нового документа не является XML."));
    doc.SaveAs(APath);
}

void TDocxDocument::SaveAs(const QString& APath) const
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        RaiseMsgFmt(QStringLiteral("Не удалось создать файл \"%s\"."), {APath});
    std::vector<QByteArray> keep;  // the data must live until the archive is closed
    keep.reserve(impl_->entries.size());
    for (const auto& [name, data] : impl_->entries) {
        QByteArray bytes = data;
        auto margin = impl_->margins.find(name);
        if (name == kDocumentPart || margin != impl_->margins.end()) {
            std::ostringstream out;
            (margin != impl_->margins.end() ? margin->second : impl_->document).save(out, "", pugi::format_raw, pugi::encoding_utf8);
            bytes = QByteArray::fromStdString(out.str());
        } else if (name == kContentTypes && impl_->templateFile) {
            // A template's main part becomes a document's.
            bytes.replace("wordprocessingml.template.main+xml", "wordprocessingml.document.main+xml");
        }
        keep.push_back(bytes);
        zip_source_t* src = zip_source_buffer(zip, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
        if (!src || zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (src)
                zip_source_free(src);
            zip_discard(zip);
            RaiseMsgFmt(QStringLiteral("Не удалось записать файл \"%s\"."), {APath});
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        RaiseMsgFmt(QStringLiteral("Не удалось записать файл \"%s\"."), {APath});
    }
}

}  // namespace korvanta
