#pragma once
// Where the client finds its client.ini, and its first start on a machine
// where nothing is configured: an installed program lives in a folder the
// user may not write, so the user's own settings folder holds the file, and
// a first start makes it with a demonstration database of the user's own.

#include <QString>
#include <functional>

namespace korvanta {

struct ClientFolders {
    QString program;  // the program's folder: a client.ini there wins (a working copy, a site-wide setup)
    QString config;   // the user's settings folder (~/.config/korvanta)
    QString data;     // the user's data folder (~/.local/share/korvanta), where the demo database goes
};

// The folders of this user and program.
ClientFolders DefaultClientFolders();

// The client.ini the client reads. When neither folder has one, the demo
// database is made in the data folder (embedded, opened in-process) and a
// client.ini naming it and the local server service is written; `status`
// hears what is being done, `made` whether this call wrote the file. A start
// killed halfway leaves nothing that the next start would take for finished.
QString PrepareClientIni(const ClientFolders& folders, const std::function<void(const QString&)>& status = {},
                         bool* made = nullptr);

// The login of the demo database's administrator (the empty password).
inline const QString kDemoLogin = QStringLiteral("admin");

}  // namespace korvanta
