#pragma once
// A copy of a database to go back to: a file copy for a file opened by the
// embedded engine, Firebird's gbak for a database on a server (written on
// this machine). Nothing may hold an embedded file while it is copied.

#include "FbClient.h"

#include <QString>

namespace korvanta {

// Whether a location is a file path (embedded engine) rather than host:path.
bool IsLocalDatabasePath(const QString& location);

// Writes the backup to `file`, which must not exist; refuses with the
// system's message when it cannot.
void BackupDatabase(const FbConnectParams& params, const QString& file);

// A file name beside an embedded database, or in the working folder for a
// server's: the database's name, its version and the moment.
QString DefaultBackupPath(const FbConnectParams& params, int version);

}  // namespace korvanta
