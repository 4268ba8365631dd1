#include "FirstStart.h"

#include "DemoModel.h"
#include "db/CreateDatabase.h"
#include "db/ExceptionPos.h"
#include "db/TDB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace korvanta {

ClientFolders DefaultClientFolders()
{
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/korvanta"),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/korvanta")};
}

namespace {

void MakeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        RaiseMsgFmt(QStringLiteral("Не удалось создать папку \"%s\"."), {path});
}

// The demo database under its final name only once it is whole: a half-made
// file keeps a name of its own and is made again by the next start.
QString MakeDemoDatabase(const QString& folder, const std::function<void(const QString&)>& status)
{
    const QString path = folder + QStringLiteral("/demo.fdb");
    if (QFileInfo::exists(path))
        return path;
    const QString part = folder + QStringLiteral("/demo.fdb.part");
    QFile::remove(part);
    if (status)
        status(QStringLiteral("Создается демонстрационная база данных..."));
    FbConnectParams params;
    params.location = part;
    CreateDatabase(params);
    try {
        TDB db;
        db.SetConnectParams(params);
        db.Connect();
        BuildDemoModel(db);
        db.Disconnect();
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    if (!QFile::rename(part, path))
        RaiseMsgFmt(QStringLiteral("Не удалось переименовать \"%s\" в \"%s\"."), {part, path});
    return path;
}

}  // namespace

QString PrepareClientIni(const ClientFolders& folders, const std::function<void(const QString&)>& status, bool* made)
{
    if (made)
        *made = false;
    const QString beside = folders.program + QStringLiteral("/client.ini");
    if (QFileInfo::exists(beside))
        return beside;
    const QString own = folders.config + QStringLiteral("/client.ini");
    if (QFileInfo::exists(own))
        return own;
    MakeFolder(folders.config);
    MakeFolder(folders.data);
    const QString database = MakeDemoDatabase(folders.data, status);
    // The embedded demo database and the server service of this machine
    // (installed with the program); an administrator points these elsewhere.
    // QSettings writes the file whole or not at all.
    QSettings ini(own, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Info"));
    ini.setValue(QStringLiteral("ServerAddr"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("ServerPort"), 3040);
    ini.setValue(QStringLiteral("Database"), database);
    ini.endGroup();
    ini.sync();
    if (ini.status() != QSettings::NoError)
        RaiseMsgFmt(QStringLiteral("Не удалось записать файл \"%s\"."), {own});
    if (made)
        *made = true;
    return own;
}

}  // namespace korvanta
