#pragma once
// Export of a list to a tab-separated exchange file: a header line of
// captions, then each record as the values' text (the form the import reads
// back), records separated by CR LF, none after the last, Windows-1251
// without a byte-order mark. A TAB inside a value is written as a space and
// a CR LF as LF, so the file always reads back; a character Windows-1251
// cannot hold refuses the export, naming the record and the field.

#include "catalogue/TObj.h"

#include <functional>
#include <vector>

namespace korvanta {

struct TExportColumn {
    QString Caption;
    int Pos = -1;         // the place of the column in the select
    TFld* Fld = nullptr;  // its field: the text form follows the field's type
};

class TExport {
public:
    explicit TExport(TDB& db) : db_(db) {}

    // Called with the number of records written, at most every half second and once at the end.
    std::function<void(int)> Progress;
    // Asked before each record: true ends the export, leaving what was written.
    std::function<bool()> Abort;

    // Runs the prepared select (parameters bound) and writes the file; returns the records written.
    int Run(FbStatement& ASelect, const std::vector<TExportColumn>& AColumns, const QString& AFileName);
    // Writes lines of texts as they are (a grid as shown: the first line its
    // captions) in the same form; returns the lines written after the first.
    int RunLines(const std::vector<QStringList>& ALines, const QString& AFileName);

private:
    TDB& db_;
};

}  // namespace korvanta
