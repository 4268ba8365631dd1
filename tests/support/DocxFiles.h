/*
 * Test helpers that build minimal Word template packages with libzip and read their text back
 * through pugixml. Paragraph and Row produce WordprocessingML fragments, and MakeTemplate wraps a
 * body of them in a document part. It zips that part with the content-types and relationship parts
 * into template.dotx in a temporary directory. Entry pulls one part out of any such archive, and
 * Text walks a part's XML to flatten it into a comparable string, so a test can write a template,
 * run code over it and compare the result as plain text.
 */
#pragma once
// Word documents for the tests: a template written with libzip from a body
// of paragraphs and table rows, and a document's text read back.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <utility>
#include <vector>
#include <pugixml.hpp>
#include <zip.h>

namespace korvanta::test {

// The override types word/document.xml as a template main part rather than a document, which
// matches the .dotx name MakeTemplate gives the file.
inline const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/></Types>";
// The single relationship points the package root at word/document.xml; without it the package has
// no main part to find.
inline const char* kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Each run is bold and keeps its spaces through xml:space; the run text is pasted in unescaped, so
// callers must pass text that is already valid XML.
inline QByteArray Paragraph(std::initializer_list<const char*> runs)
{
    QByteArray p = "<w:p>";
    for (const char* r : runs)
        p += QByteArray("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">") + r + "</w:t></w:r>";
    return p + "</w:p>";
}

// Each cell holds one paragraph of one run, so Text reads Row({"a", "b"}) back as "a|b|".
inline QByteArray Row(std::initializer_list<const char*> cells)
{
    QByteArray r = "<w:tr>";
    for (const char* c : cells)
        r += "<w:tc>" + Paragraph({c}) + "</w:tc>";
    return r + "</w:tr>";
}

// A .dotx with the given body (and further parts, such as a header), written with libzip.
inline QString MakeTemplate(const QTemporaryDir& dir, const QByteArray& body,
                            std::vector<std::pair<const char*, QByteArray>> parts = {})
{
    // The file name is fixed and ZIP_TRUNCATE is used, so a second call in the same directory
    // replaces the first template.
    const QString path = dir.path() + "/template.dotx";
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                "<w:body>" + body + "</w:body></w:document>";
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The three required parts go first; because ZIP_FL_OVERWRITE is passed, an extra part with
    // one of their names replaces it.
    parts.insert(parts.begin(), {{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRels}, {"word/document.xml", document}});
    for (auto [name, data] : parts) {
        // The bytes are copied into malloc memory because the source is created with freep set to
        // 1, so libzip frees the buffer itself after zip_close has written it.
        char* copy = static_cast<char*>(malloc(data.size()));
        memcpy(copy, data.constData(), data.size());
        zip_file_add(zip, name, zip_source_buffer(zip, copy, data.size(), 1), ZIP_FL_OVERWRITE);
    }
    zip_close(zip);
    return path;
}

inline QByteArray Entry(const QString& path, const char* name)
{
    int error = 0;
    // The whole entry is read in one call, with its size taken from zip_stat, so the returned
    // array is exactly the stored part.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    zip_stat_t st;
    zip_stat(zip, name, 0, &st);
    QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_file_t* f = zip_fopen(zip, name, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    zip_discard(zip);
    return data;
}

// The document's text: paragraphs on lines, table cells separated by "|", w:br as "\n".
inline QString Text(const QString& path, const char* part = "word/document.xml")
{
    pugi::xml_document doc;
    const QByteArray xml = Entry(path, part);
    doc.load_buffer(xml.constData(), xml.size());
    QString out;
    // Text is added before the children are walked and separators after them, so a paragraph's
    // runs join without spaces, as in "xy¶". A paragraph inside a cell gets no ¶ because the
    // cell's "|" already ends it.
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        const std::string name = n.name();
        if (name == "w:t")
            out += QString::fromUtf8(n.text().get());
        else if (name == "w:br")
            out += u'\n';
        for (pugi::xml_node c : n.children())
            walk(c);
        if (name == "w:tc")
            out += u'|';
        else if (name == "w:p" && std::string(n.parent().name()) != "w:tc")
            out += QStringLiteral("¶");
    };
    walk(doc.document_element());
    return out;
}

}  // namespace korvanta::test
