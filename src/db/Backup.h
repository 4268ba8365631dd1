#pragma once
// A copy of a database to go back to, and the way back: Firebird's gbak for
// a file of the embedded engine and a server's database alike (a consistent
// copy while others work; written and read on this machine). The account
// reaches gbak through its environment, never its command line.

#include "FbClient.h"

#include <QString>

namespace korvanta {

// Whether a location is a file path (embedded engine) rather than host:path.
bool IsLocalDatabasePath(const QString& location);

// Writes the backup to `file`, which must not exist; refuses with the
// system's message when it cannot.
void BackupDatabase(const FbConnectParams& params, const QString& file);

// Makes the database at `params.location` (a file or host:path) from a
// backup: a new one, or in place of one that nobody else has open; refuses
// with the system's message otherwise, the database left as it was.
void RestoreDatabase(const QString& file, const FbConnectParams& params);

// A file name beside an embedded database, or in the working folder for a
// server's: the database's name, its version and the moment.
QString DefaultBackupPath(const FbConnectParams& params, int version);

}  // namespace korvanta
