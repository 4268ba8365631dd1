/*
 * Carries out a log-in against the database held by TDB. CloseSession resets that object and
 * closes both connections. Run connects to the server, calls OpenDatabase, and then prompts up to
 * three times. A successful Attempt or AsUser ends in LoggedIn, which loads the user's access data
 * and menu rights. Each step runs inside OrClose, so any exception closes the session before it
 * propagates; a hook that is not set is skipped.
 */
#include "TLogIn.h"

#include "engine/records/TRec.h"
#include <QScopeGuard>

namespace korvanta {

namespace {

void Say(const LogInHooks& hooks, const QString& text)
{
    if (hooks.Status)
        hooks.Status(text);
}

// Runs a step; on failure closes the session before the failure travels on.
template <typename F>
void OrClose(TDB& db, F&& step)
{
    try {
        step();
    } catch (...) {
        CloseSession(db);
        // The bare rethrow passes on the original exception unchanged, after the session is
        // closed.
        throw;
    }
}

}  // namespace

void CloseSession(TDB& db)
{
    db.Clear();
    db.CurrentUserId = 0;
    db.CurrentUserName.clear();
    // The attachment is checked as well as the flag, so an attachment left open while Connected is
    // false still gets closed.
    if (db.Connected || db.attachment().isOpen())
        db.Disconnect();
    if (db.ServerConnected())
        db.ServerDisconnect();
}

TUserMenuRights ReadUserMenuRights(TDB& db)
{
    TObjList& list = db.ObjList();
    TRec rec(list, list.GetObjByTable(QStringLiteral("USR")));
    rec.NoAcc = true;
    const QStringList columns{QStringLiteral("USR_ST"), QStringLiteral("USR_CONF"), QStringLiteral("USR_ACC"),
                              QStringLiteral("USR_FLTR"), QStringLiteral("USR_TMDC"), QStringLiteral("USR_PARAMS")};
    rec.AddToSelect(columns);
    rec.SetRecId(Value(static_cast<long long>(db.CurrentUserId)));
    auto flag = [&](const QString& column) {
        const Value& v = rec.RecItemByField(column).value();
        // A Null flag counts as false, so an unset column hides that menu item.
        return !v.isNull() && v.asBoolean();
    };
    TUserMenuRights r;
    // These indexes follow the order of columns above, so reordering that list changes which right
    // each flag reads.
    r.St = flag(columns[0]);
    r.Conf = flag(columns[1]);
    r.Acc = flag(columns[2]);
    r.Fltr = flag(columns[3]);
    r.TmplDoc = flag(columns[4]);
    r.Params = flag(columns[5]);
    return r;
}

void TLogIn::OpenDatabase(const LogInHooks& hooks)
{
    OrClose(db_, [&] {
        // The lambda holds hooks by reference, so the guard below must clear it on every exit,
        // including a throw.
        db_.NotifyPosition = [&hooks](int min, int max, int pos) {
            if (hooks.Status)
                hooks.Status(QStringLiteral("Обновление %1:").arg(pos));
            if (hooks.Progress)
                hooks.Progress(min, max, pos);
        };
        const auto forget = qScopeGuard([this] { db_.NotifyPosition = nullptr; });
        db_.Connect();
        if (hooks.DatabaseOpened)
            hooks.DatabaseOpened();
        // The configuration name is taken from the PARAMS row whose PARAMS_ID is 1.
        Configuration = db_.VarToStrByFldType(
            db_.SelVals(QStringLiteral("PARAMS_CONFNAME"), QStringLiteral("PARAMS"), {QStringLiteral("PARAMS_ID")}, {1}),
            ftStr, false);
        if (hooks.ConfigurationRead)
            hooks.ConfigurationRead(Configuration);
        Say(hooks, QStringLiteral("Загрузка:"));
        db_.Load(hooks.Progress);
        Say(hooks, QStringLiteral(" "));
    });
}

bool TLogIn::Attempt(const QString& login, const QString& password)
{
    bool ok = false;
    OrClose(db_, [&] {
        ok = db_.Login(login, PasswordHash(password));
        if (ok) {
            Login = login;
            LoggedIn();
        }
    });
    return ok;
}

void TLogIn::AsUser(const QString& login)
{
    OrClose(db_, [&] {
        Value id;
        try {
            id = db_.SelVals(QStringLiteral("USR_ID"), QStringLiteral("USR"), {QStringLiteral("USR_LOGIN")}, {login});
        } catch (const ExceptionPos&) {
            RaiseMsgFmt(QStringLiteral("Пользователь с логином \"%s\" не найден."), {login});
        }
        db_.CurrentUserId = id.asInteger();
        db_.CurrentUserName =
            db_.SelVals(QStringLiteral("USR_NAME"), QStringLiteral("USR"), {QStringLiteral("USR_ID")}, {id}).asString();
        Login = login;
        db_.TagSession();
        LoggedIn();
    });
}

void TLogIn::LoggedIn()
{
    db_.ObjList().LoadUOA(db_.CurrentUserId, Value());
    MenuRights = ReadUserMenuRights(db_);
}

bool TLogIn::Run(const LogInHooks& hooks, const QString& lastLogin)
{
    // Starting from a closed state keeps no user or connection from an earlier session.
    CloseSession(db_);
    Say(hooks, QStringLiteral("Подключение..."));
    OrClose(db_, [&] { db_.ServerConnect(); });
    OpenDatabase(hooks);
    // login is kept outside the loop, so whatever the prompt sets is offered again at the next
    // attempt.
    QString login = lastLogin;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QString password;
        bool answered = false;
        // A Prompt hook that is not set counts as the user giving up.
        OrClose(db_, [&] { answered = hooks.Prompt && hooks.Prompt(login, password, attempt); });
        if (!answered)
            break;
        if (Attempt(login, password))
            return true;
        OrClose(db_, [&] {
            if (hooks.WrongPassword)
                hooks.WrongPassword();
        });
    }
    // Reached after three refused attempts or when the user gives up.
    CloseSession(db_);
    return false;
}

}  // namespace korvanta
