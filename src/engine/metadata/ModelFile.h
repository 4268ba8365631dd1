#pragma once
// Configuration as code: a JSON file that describes user objects with their
// fields, links, hierarchies, formulas, value templates, aggregation rules
// and layouts. Applying it creates what is missing and changes what differs,
// through the same metadata records as the configurator, one transaction per
// change; exporting writes a database's model in the same form.

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace korvanta {

class TObjList;

// Checks the whole file first (a broken one changes nothing and names its
// line), then applies it; each line of the result says what was done.
QStringList ApplyModel(TObjList& list, const QByteArray& text, const std::function<void(const QString&)>& progress = {});
// The check alone: whether the file would apply, nothing changed.
void CheckModel(TObjList& list, const QByteArray& text);
QByteArray ExportModel(TObjList& list);

}  // namespace korvanta
