#pragma once
// A Word document (.docx, or a .dotx template) filled without the word
// processor: the placeholders "[Caption]" of the main text are replaced by
// values, and a table row that holds a child link's placeholders
// "[DepId:Caption]" is repeated once per child record ("[N]" numbering them),
// in every table that carries that link's placeholders; a table left without
// rows goes. A placeholder matches its caption in any letter case. The
// record's placeholders are filled in the headers and footers as well; a
// child table there is left as it is. Every placeholder is replaced in one
// pass over the template's own text, so a value is never searched again for
// placeholders. The other parts of the file are copied unchanged; the
// template file never changes.

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace korvanta {

class TDocxDocument {
public:
    TDocxDocument();
    ~TDocxDocument();

    // Reads the file; fails with a message when it is no Word document.
    void Open(const QString& APath);
    // Replaces the record's placeholders "[Caption]" by the values given
    // (line breaks in a value become line breaks of the document).
    void FillFields(const QMap<QString, QString>& AValues);
    // Fills the tables of one child link: one row per record, each a map from caption to value.
    void FillRows(qint64 ADepId, const std::vector<QMap<QString, QString>>& ARows);
    // Writes the filled document (a .docx, also from a .dotx template).
    void SaveAs(const QString& APath) const;

    // Writes a new document whose body is ABody (WordprocessingML paragraphs
    // and tables; none: one empty paragraph).
    static void WriteNew(const QString& APath, const QByteArray& ABody = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvanta
