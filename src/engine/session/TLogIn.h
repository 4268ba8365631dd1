#pragma once
// The log-in sequence and the state it leaves: the server service, the
// database with its checks (and upgrade), the configuration name, the
// catalogue, the user's login and password, and the user's rights. The main
// window runs it with a prompt on screen; korvanta-admin runs its first part
// and names the user on the command line. Whatever fails on the way closes
// everything it opened before the failure travels on.

#include "db/TDB.h"

#include <QString>
#include <functional>

namespace korvanta {

// The main-menu items a user may see (the user's own USR row).
struct TUserMenuRights {
    bool St = false, Conf = false, Acc = false, Fltr = false, TmplDoc = false, Params = false;
};

struct LogInHooks {
    // The progress texts of the status bar: "Подключение...", "Обновление N:", "Загрузка:", " ".
    std::function<void(const QString&)> Status;
    // The upgrade's and the catalogue's progress (minimum, maximum, position).
    std::function<void(int, int, int)> Progress;
    // The database is open and checked (the main window restores its bounds here).
    std::function<void()> DatabaseOpened;
    // The configuration name was read (the caption of the main window).
    std::function<void(const QString&)> ConfigurationRead;
    // Asks for the login and the password (attempt 1..3); false when the user gives up.
    std::function<bool(QString& login, QString& password, int attempt)> Prompt;
    // A wrong login or password was entered.
    std::function<void()> WrongPassword;
};

class TLogIn {
public:
    explicit TLogIn(TDB& db) : db_(db) {}

    // The whole sequence: the server service and the database account from
    // client.ini, then OpenDatabase, then at most three prompts. True when a
    // user is logged in; otherwise everything is closed again.
    bool Run(const LogInHooks& hooks, const QString& lastLogin);

    // The database (already located), its checks, the configuration name and
    // the catalogue. On failure the catalogue is cleared and both connections close.
    void OpenDatabase(const LogInHooks& hooks);
    // One attempt with the login and the password as typed; on success the
    // user's rights are loaded.
    bool Attempt(const QString& login, const QString& password);
    // Logs in by login alone, for administration from the command line where
    // the database account is what guards the data.
    void AsUser(const QString& login);

    QString Configuration;      // PARAMS_CONFNAME, read when the database opens
    QString Login;              // the login that succeeded
    TUserMenuRights MenuRights; // of the logged-in user

private:
    void LoggedIn();
    TDB& db_;
};

// The user's menu rights from the USR row, read without rights checks.
TUserMenuRights ReadUserMenuRights(TDB& db);

// Clears the catalogue, forgets the user and closes the database and the server connection.
void CloseSession(TDB& db);

}  // namespace korvanta
