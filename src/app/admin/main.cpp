// korvanta-admin: administration without a screen. The database and its
// account come the same way to every command: --db, --db-user and
// --db-password, or --ini FILE (a client.ini), explicit options winning.
#include "Version.h"
#include "catalogue/TObj.h"
#include "db/TDB.h"
#include "engine/session/TLogIn.h"
#include "engine/records/TFldTmpl.h"
#include "engine/records/TRec.h"
#include "engine/metadata/TRecMeta.h"
#include "engine/records/TSQL.h"
#include "engine/transfer/TExport.h"
#include "engine/transfer/TImport.h"
#include "engine/documents/TTmplDoc.h"
#include "engine/layouts/TListSelect.h"
#include "engine/demo/DemoModel.h"
#include "engine/metadata/TIndex.h"
#include "engine/metadata/ModelFile.h"
#include "engine/reminders/TNotice.h"
#include "engine/reports/TPivot.h"
#include "db/Backup.h"
#include "db/CreateDatabase.h"
#include "db/ValueText.h"
#include "net/TCliCon.h"

#include <QCoreApplication>
#include <QFile>
#include <functional>
#include <QTextStream>
#include <optional>
#include <unistd.h>

using namespace korvanta;

namespace {

QTextStream& Out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& Err()
{
    static QTextStream s(stderr);
    return s;
}

// What was wrong with the command line, said before the usage text.
QString& UsageReason()
{
    static QString reason;
    return reason;
}

// False, with the reason for the usage text, when no database is named.
bool NamesDatabase(const FbConnectParams& params)
{
    if (params.location.isEmpty())
        UsageReason() = QStringLiteral("Не указана база данных: --db LOCATION или --ini FILE.");
    return !params.location.isEmpty();
}

int Usage()
{
    if (!UsageReason().isEmpty())
        Err() << UsageReason() << "\n\n";
    Err() << "Использование:\n"
             "  korvanta-admin create-db LOCATION [БАЗА] [--version N]\n"
             "  korvanta-admin upgrade БАЗА [--backup FILE]\n"
             "  korvanta-admin backup БАЗА FILE.fbk\n"
             "  korvanta-admin restore FILE.fbk БАЗА\n"
             "  korvanta-admin ping-server HOST[:PORT]\n"
             "  korvanta-admin select БАЗА --user LOGIN OBJECT [--filter SID|НАЗВАНИЕ] [--count] [--sql] [--server HOST[:PORT]]\n"
             "  korvanta-admin show БАЗА --user LOGIN OBJECT ID\n"
             "  korvanta-admin post БАЗА --user LOGIN OBJECT [ID] FIELD=VALUE...\n"
             "  korvanta-admin delete БАЗА --user LOGIN OBJECT ID\n"
             "  korvanta-admin export БАЗА --user LOGIN OBJECT FILE [--filter SID|НАЗВАНИЕ]\n"
             "  korvanta-admin import БАЗА --user LOGIN OBJECT FILE [--map FIELD=COLUMN]...\n"
             "  korvanta-admin fill БАЗА --user LOGIN TEMPLATE_ID RECORD_ID OUTPUT.docx\n"
             "  korvanta-admin pivot БАЗА --user LOGIN REPORT_ID\n"
             "  korvanta-admin reminders БАЗА --user LOGIN\n"
             "  korvanta-admin demo БАЗА\n"
             "  korvanta-admin model apply БАЗА [--user LOGIN] FILE.json\n"
             "  korvanta-admin model check БАЗА [--user LOGIN] FILE.json   (проверка без изменений)\n"
             "  korvanta-admin model export БАЗА [--user LOGIN] [FILE.json]\n"
             "  korvanta-admin index add|drop БАЗА [--user LOGIN] OBJECT FIELD [--desc]\n"
             "  korvanta-admin index list БАЗА [--user LOGIN] [OBJECT]\n"
             "БАЗА: --db LOCATION [--db-user USER] [--db-password PASSWORD], или --ini FILE (client.ini:\n"
             "      Database, User, Password); явные параметры важнее файла. По умолчанию SYSDBA/pinecrest.\n"
             "LOCATION: путь к файлу (встроенный сервер) или host:path (сервер Firebird).\n";
    Err().flush();
    return 2;
}

// The database options every command takes: --db, --db-user, --db-password
// and --ini; they are taken out of `args`. False on a malformed option.
bool TakeDatabaseOptions(QStringList& args, FbConnectParams& params, bool createDb)
{
    QString ini;
    std::optional<QString> location, user, password;
    for (qsizetype i = 0; i < args.size();) {
        const QString a = args[i];
        // create-db has always called the account --user/--password.
        const bool isUser = a == u"--db-user" || (createDb && a == u"--user");
        const bool isPassword = a == u"--db-password" || (createDb && a == u"--password");
        if (a == u"--db" || a == u"--ini" || isUser || isPassword) {
            if (i + 1 >= args.size()) {
                UsageReason() = QStringLiteral("У параметра \"%1\" нет значения.").arg(a);
                return false;
            }
            const QString v = args[i + 1];
            if (a == u"--db")
                location = v;
            else if (a == u"--ini")
                ini = v;
            else if (isUser)
                user = v;
            else
                password = v;
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (!ini.isEmpty())
        params = DatabaseParamsFromIni(ini);
    if (location)
        params.location = *location;
    if (user)
        params.user = *user;
    if (password)
        params.password = *password;
    return true;
}

int CreateDb(QStringList args)
{
    FbConnectParams params;
    if (!TakeDatabaseOptions(args, params, true))
        return Usage();
    int version = kDbVersion;
    if (const qsizetype at = args.indexOf(QStringLiteral("--version")); at >= 0) {
        bool ok = false;
        version = at + 1 < args.size() ? args[at + 1].toInt(&ok) : 0;
        if (!ok)
            return Usage();
        args.remove(at, 2);
    }
    for (const QString& a : args)
        if (a.startsWith(u"--"))
            return Usage();
    if (args.size() == 1)
        params.location = args[0];
    else if (!args.isEmpty() || params.location.isEmpty())
        return Usage();
    CreateDatabase(
        params,
        [](const QString& line) {
            Out() << line << '\n';
            Out().flush();
        },
        version);
    return 0;
}

// The version and upgrade status of a database, read before anything changes it.
std::pair<int, int> VersionOf(const FbConnectParams& params)
{
    FbAttachment att;
    att.Open(params);
    FbTransaction tra(att, TransactionKind::Read);
    tra.Start();
    auto info = [&](const char* sid) {
        FbStatement q(att, tra);
        q.SetSQL(QStringLiteral("select INFO_VALUE from INFO where INFO_SID = :S"));
        q.SetParam(QStringLiteral("S"), QString::fromLatin1(sid));
        q.ExecQuery();
        const int v = q.Eof() ? 0 : static_cast<int>(Value(q.Field(0).asString()).asInteger());
        q.Close();
        return v;
    };
    const std::pair<int, int> out{info("dbver"), info("UpdateStatus")};
    tra.Commit();
    att.Close();
    return out;
}

// A copy of the database to go back to (gbak), while users may keep working.
int Backup(QStringList args)
{
    FbConnectParams params;
    if (!TakeDatabaseOptions(args, params, false) || args.size() != 1 || !NamesDatabase(params))
        return Usage();
    BackupDatabase(params, args[0]);
    Out() << "Резервная копия базы \"" << params.location << "\" записана в \"" << args[0] << "\".\n";
    Out().flush();
    return 0;
}

// The database made again from a backup: new, or in place of one nobody works in.
int Restore(QStringList args)
{
    FbConnectParams params;
    if (!TakeDatabaseOptions(args, params, false) || args.size() != 1 || !NamesDatabase(params))
        return Usage();
    RestoreDatabase(args[0], params);
    Out() << "База \"" << params.location << "\" восстановлена из \"" << args[0] << "\".\n";
    Out().flush();
    return 0;
}

// Brings an older database to the current version before users connect,
// after a backup copy; takes up an upgrade that stopped in a step.
int Upgrade(QStringList args)
{
    FbConnectParams params;
    QString backup;
    if (const qsizetype at = args.indexOf(QStringLiteral("--backup")); at >= 0) {
        if (at + 1 >= args.size()) {
            UsageReason() = QStringLiteral("У параметра \"--backup\" нет значения.");
            return Usage();
        }
        backup = args[at + 1];
        args.remove(at, 2);
    }
    if (!TakeDatabaseOptions(args, params, false) || !args.isEmpty() || !NamesDatabase(params))
        return Usage();
    const auto [version, status] = VersionOf(params);
    if (version == kDbVersion && status == 0) {
        Out() << "База уже версии " << kDbVersion << ".\n";
        return 0;
    }
    if (version > 0 && version < kDbVersion) {
        if (backup.isEmpty())
            backup = DefaultBackupPath(params, version);
        BackupDatabase(params, backup);
        Out() << "Резервная копия базы версии " << version << ": " << backup << '\n';
        if (status != 0)
            Out() << "Обновление с версии " << version << " было прервано; оно будет продолжено.\n";
        Out().flush();
    }
    TDB db;
    db.SetConnectParams(params);
    db.ResumeUpgrade = true;
    db.NotifyPosition = [&](int, int max, int pos) {
        Out() << "Обновление " << pos << ": с версии " << pos << " на версию " << pos + 1 << " (до " << max << ")\n";
        Out().flush();
    };
    try {
        db.Connect();
    } catch (const ExceptionPos& e) {
        QString text = e.message();
        if (!db.UpdateCause.isEmpty())
            text += QStringLiteral("\nПричина: ") + db.UpdateCause;
        if (!backup.isEmpty())
            text += QStringLiteral("\nРезервная копия базы до обновления: ") + backup;
        throw ExceptionPos(text);
    }
    Out() << "База обновлена до версии " << kDbVersion << ".\n";
    Out().flush();
    return 0;
}

// Connects to the server service, prints its date and date-time, disconnects.
int PingServer(const QStringList& args)
{
    if (args.size() != 1)
        return Usage();
    QString host = args[0];
    QString port = QStringLiteral("3040");
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon > 0 && !host.endsWith(u']')) {
        port = host.mid(colon + 1);
        host = host.left(colon);
    }
    TCliCon con;
    try {
        con.Connect(host, port);
    } catch (const ExceptionPos& e) {
        throw ExceptionPos(Format(QStringLiteral("Не удалось подключиться к серверу \"%s\". %s"),
                                  {host + u':' + port, e.message()}));
    }
    const TDateTime date = con.GetDate();
    const TDateTime now = con.GetDateTime();
    Out() << "Сервер " << host << ':' << port << " отвечает.\n"
          << "Дата: " << DateToText(date.serial) << '\n'
          << "Дата и время: " << DateTimeToLongText(now.serial) << '\n';
    Out().flush();
    con.Disconnect();
    return 0;
}

std::pair<QString, QString> HostPort(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon > 0)
        return {text.left(colon), text.mid(colon + 1)};
    return {text, QStringLiteral("3040")};
}

// What the data commands share: the database, the user, the clock.
struct SessionArgs {
    QString login, filterSid, server;
    bool count = false, sqlOnly = false;
    FbConnectParams params;
    QStringList positional, maps;
};

// A data command's state: its arguments, the database logged into as the
// user, and the object its first argument names (when it names one).
struct Session {
    SessionArgs a;
    TDB db;
    TObj* obj = nullptr;
};

bool ParseSession(QStringList args, SessionArgs& out)
{
    if (!TakeDatabaseOptions(args, out.params, false))
        return false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                UsageReason() = QStringLiteral("У параметра \"%1\" нет значения.").arg(a);
                return false;
            }
            target = args[++i];
            return true;
        };
        bool ok = true;
        if (a == u"--user")
            ok = value(out.login);
        else if (a == u"--filter")
            ok = value(out.filterSid);
        else if (a == u"--server")
            ok = value(out.server);
        else if (a == u"--map") {
            QString m;
            ok = value(m);
            out.maps << m;
        }
        else if (a == u"--count")
            out.count = true;
        else if (a == u"--sql")
            out.sqlOnly = true;
        else if (a.startsWith(u"--")) {
            UsageReason() = QStringLiteral("Неизвестный параметр \"%1\".").arg(a);
            ok = false;
        } else {
            out.positional << a;
        }
        if (!ok)
            return false;
    }
    if (!NamesDatabase(out.params))
        return false;
    if (out.login.isEmpty())
        UsageReason() = QStringLiteral("Не указан пользователь: --user LOGIN.");
    return !out.login.isEmpty();
}

// Connects as the user and loads the catalogue with the user's rights, by
// the same log-in sequence as the program's window.
void LogInSession(const SessionArgs& a, TDB& db)
{
    if (a.server.isEmpty()) {
        db.SetClock(std::make_unique<WorkstationClock>());
    } else {
        auto con = std::make_unique<TCliCon>();
        const auto [host, port] = HostPort(a.server);
        con->Connect(host, port);
        db.SetServerLink(std::move(con));
    }
    db.SetConnectParams(a.params);
    TLogIn login(db);
    login.OpenDatabase({});
    login.AsUser(a.login);
}

// A field's value as the card shows it: links by their value template.
QString ShowValue(TDB& db, TObjList& list, const TFld* f, const Value& v)
{
    if (v.isNull())
        return QString();
    if (f->FldType() == ftFK && f->FKObj && !f->FKObj->TmplFldList.empty())
        return GetValueById(list, f->FKObj, v);
    return db.VarToStrByFldType(v, f->FldType(), false);
}

QString OneLine(QString text)
{
    return text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
}

// The rows of an object as this user's list of it shows them, tab-separated.
int Select(Session& s)
{
    const SessionArgs& a = s.a;
    TDB& db = s.db;
    TListSelect select(db.ObjList(), s.obj, db.CurrentUserId, a.filterSid);
    auto q = select.Prepare(a.count);
    const QString text = select.Text(a.count);
    if (a.sqlOnly) {
        Out() << text << '\n';
        for (const QString& name : q->ParamNames())
            Out() << ':' << name << " = " << q->ParamValue(name).toLogText() << '\n';
        Out().flush();
        return 0;
    }
    q->ExecQuery();
    if (a.count) {
        Out() << q->Field(0).asInteger() << '\n';
        Out().flush();
        return 0;
    }
    QStringList header;
    for (const auto& c : select.Columns)
        header << c.Path;
    Out() << header.join(u'\t') << '\n';
    for (; !q->Eof(); q->Next()) {
        QStringList cells;
        for (const auto& c : select.Columns)
            cells << OneLine(db.VarToStrByFldType(q->Field(c.Pos), c.Fld->FldType(), false));
        Out() << cells.join(u'\t') << '\n';
    }
    Out().flush();
    q->Close();
    return 0;
}

// Progress on a terminal: one line rewritten in place.
void Progress(const QString& text, bool last)
{
    if (!::isatty(2))
        return;
    Err() << '\r' << text << (last ? "\n" : "");
    Err().flush();
}

// The rows of this user's list of an object into an exchange file.
int Export(Session& s)
{
    const SessionArgs& a = s.a;
    TDB& db = s.db;
    TObj* obj = s.obj;
    if (!obj->Meta() && !obj->UOA->Export())
        RaiseMsgFmt(QStringLiteral("У вас нет права экспортировать записи объекта \"%s\"."), {obj->Name()});
    TListSelect select(db.ObjList(), obj, db.CurrentUserId, a.filterSid);
    std::vector<TExportColumn> columns;
    for (size_t i = select.FromLayout ? 1 : 0; i < select.Columns.size(); ++i)
        columns.push_back({select.Columns[i].Caption, select.Columns[i].Pos, select.Columns[i].Fld});
    auto q = select.Prepare();
    TExport ex(db);
    ex.Progress = [](int n) { Progress(QStringLiteral("Экспортировано записей: %1.").arg(n), false); };
    const int n = ex.Run(*q, columns, a.positional[1]);
    Progress(QStringLiteral("Экспортировано записей: %1.").arg(n), true);
    Out() << "Экспорт завершен: " << n << " записей в \"" << a.positional[1] << "\".\n";
    Out().flush();
    return 0;
}

// The lines of an exchange file as records of an object; --map FIELD=CAPTION
// pairs a field with a column, every other field pairs with the column
// captioned with its name.
int Import(Session& s)
{
    const SessionArgs& a = s.a;
    TObj* obj = s.obj;
    TObjList& list = s.db.ObjList();
    if (!obj->Meta() && !obj->UOA->Import())
        RaiseMsgFmt(QStringLiteral("У вас нет права импортировать записи в объект \"%s\"."), {obj->Name()});
    TImport imp(list);
    imp.SetTarget(obj);
    imp.OpenFile(a.positional[1]);
    for (const QString& m : a.maps) {
        const qsizetype eq = m.indexOf(u'=');
        if (eq <= 0)
            return Usage();
        const qsizetype column = imp.FileFields.indexOf(m.mid(eq + 1));
        if (column < 0)
            RaiseMsgFmt(QStringLiteral("В файле нет колонки \"%s\"."), {m.mid(eq + 1)});
        imp.Pair(obj->GetFldByField(m.left(eq)), static_cast<int>(column));
    }
    imp.PairAll();
    imp.Progress = [](int n, int percent) {
        Progress(QStringLiteral("Импортировано записей: %1 (%2%).").arg(n).arg(percent), false);
    };
    const int n = imp.Run();
    Progress(QStringLiteral("Импортировано записей: %1 (100%).").arg(n), true);
    Out() << "Импорт завершен: " << n << " записей в объект \"" << obj->Name() << "\".\n";
    Out().flush();
    return 0;
}

// Fills a document template from one record into a new .docx.
int Fill(Session& s)
{
    const SessionArgs& a = s.a;
    bool okTemplate = false, okRecord = false;
    const qint64 tmpl = a.positional[0].toLongLong(&okTemplate);
    const qint64 record = a.positional[1].toLongLong(&okRecord);
    if (!okTemplate || !okRecord)
        return Usage();
    TTmplDoc doc(s.db.ObjList());
    doc.SetId(Value(static_cast<long long>(tmpl)));
    if (doc.FObj && !doc.FObj->Meta() && !doc.FObj->UOA->TmplDoc())
        RaiseMsgFmt(QStringLiteral("У вас нет права заполнять шаблоны документов записями объекта \"%s\"."),
                    {doc.FObj->Name()});
    doc.Fill(Value(static_cast<long long>(record)), a.positional[2]);
    Out() << "Документ \"" << a.positional[2] << "\" заполнен.\n";
    Out().flush();
    return 0;
}

// A saved pivot report built as this user sees it, printed as the window's
// grid: tab-separated, the captions first, "Итого" last.
int Pivot(Session& s)
{
    bool ok = false;
    const qint64 id = s.a.positional[0].toLongLong(&ok);
    if (!ok)
        return Usage();
    TDB& db = s.db;
    if (!ReadUserMenuRights(db).St)
        RaiseMsg(QStringLiteral("У вас нет права на сводные таблицы."));
    TPivot report(db.ObjList());
    report.SetId(Value(static_cast<long long>(id)));
    report.Build();
    for (const QStringList& line : report.GridTexts()) {
        QStringList cells;
        for (const QString& cell : line)
            cells << OneLine(cell);
        Out() << cells.join(u'\t') << '\n';
    }
    Out().flush();
    return 0;
}

// The records of the demonstration model (applied before from demo/model.json).
int Demo(QStringList args)
{
    FbConnectParams params;
    if (!TakeDatabaseOptions(args, params, false) || !args.isEmpty() || !NamesDatabase(params))
        return Usage();
    TDB db;
    db.SetConnectParams(params);
    db.Connect();
    const int rows = BuildDemoData(db);
    Out() << "Созданы демонстрационные записи: группы, клиенты, товары, заказы и их строки, шаблон счета к заказу (записей: " << rows << ").\n";
    Out().flush();
    return 0;
}

// Logs in as the user named, or ("-") as the administrator the database was
// made with: the metadata commands need no user of their own.
void LogInOrAsAdministrator(SessionArgs& a, TDB& db)
{
    if (a.login == u"-") {
        db.SetConnectParams(a.params);
        db.Connect();
        a.login = db.SelVals(QStringLiteral("USR_LOGIN"), QStringLiteral("USR"), {QStringLiteral("USR_ID")}, {1}).asString();
        db.Disconnect();
    }
    LogInSession(a, db);
}

// Indexes for sorting: add and drop one of a field, list those of an object
// or of every user object. As the model, by default as the administrator the
// database was made with.
int Index(QStringList args)
{
    if (args.isEmpty())
        return Usage();
    const QString verb = args.takeFirst();
    const bool desc = args.removeAll(QStringLiteral("--desc")) > 0;
    SessionArgs a;
    if (!args.contains(QStringLiteral("--user")))
        args << QStringLiteral("--user") << QStringLiteral("-");
    if (!ParseSession(args, a) || a.count || a.sqlOnly || !a.filterSid.isEmpty() || !a.maps.isEmpty())
        return Usage();
    const bool changes = verb == u"add" || verb == u"drop";
    if ((changes && a.positional.size() != 2) || (verb == u"list" && (a.positional.size() > 1 || desc)) ||
        (!changes && verb != u"list"))
        return Usage();
    TDB db;
    LogInOrAsAdministrator(a, db);
    TObjList& list = db.ObjList();
    if (changes) {
        TFld* fld = list.GetObjByTable(a.positional[0])->GetFldByField(a.positional[1]);
        const bool add = verb == u"add";
        if (add)
            AddIndex(list, fld, desc);
        else
            DropIndex(list, fld, desc);
        Out() << (add ? "Создан" : "Удален") << " индекс " << IndexName(*fld, desc) << " поля " << a.positional[0] << "."
              << a.positional[1] << " " << DirectionName(desc) << ".\n";
        return 0;
    }
    std::vector<TObj*> objs;
    if (!a.positional.isEmpty())
        objs.push_back(list.GetObjByTable(a.positional[0]));
    else
        for (const auto& o : list.Objs())
            if (!o->Meta())
                objs.push_back(o.get());
    // A line each: table, field, direction, name, and who keeps it.
    for (TObj* o : objs)
        for (const TIndexInfo& i : ObjIndexes(list, o))
            Out() << o->Table() << '\t' << i.Fld->Field() << '\t' << DirectionName(i.Desc) << '\t'
                  << i.Name << '\t' << (i.Own ? "для сортировки" : "ключа или связи") << '\n';
    return 0;
}

// The model file: apply creates and changes objects as the file describes
// them; export writes the database's model. By default as the administrator
// the database was made with.
int Model(QStringList args)
{
    if (args.isEmpty())
        return Usage();
    const QString verb = args.takeFirst();
    SessionArgs a;
    QStringList withUser = args;
    if (!args.contains(QStringLiteral("--user")))
        withUser << QStringLiteral("--user") << QStringLiteral("-");
    if (!ParseSession(withUser, a) || a.positional.size() > 1 || a.count || a.sqlOnly || !a.filterSid.isEmpty() ||
        !a.maps.isEmpty())
        return Usage();
    const bool reads = verb == u"apply" || verb == u"check";
    if (reads && a.positional.size() != 1)
        return Usage();
    if (!reads && verb != u"export")
        return Usage();
    QByteArray text;
    if (reads) {
        QFile f(a.positional[0]);
        if (!f.open(QIODevice::ReadOnly))
            RaiseMsgFmt(QStringLiteral("Не удалось открыть файл модели \"%s\"."), {a.positional[0]});
        text = f.readAll();
    }
    TDB db;
    LogInOrAsAdministrator(a, db);
    if (verb == u"check") {
        CheckModel(db.ObjList(), text);
        Out() << "Файл модели проверен: его можно применить.\n";
        return 0;
    }
    if (verb == u"apply") {
        ApplyModel(db.ObjList(), text, [](const QString& line) {
            Out() << line << '\n';
            Out().flush();
        });
        return 0;
    }
    const QByteArray model = ExportModel(db.ObjList());
    if (a.positional.isEmpty()) {
        Out().flush();
        fwrite(model.constData(), 1, static_cast<size_t>(model.size()), stdout);
        return 0;
    }
    QFile f(a.positional[0]);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(model) != model.size())
        RaiseMsgFmt(QStringLiteral("Не удалось записать файл модели \"%s\"."), {a.positional[0]});
    return 0;
}

// The user's due reminders: one line per reminder field, "Object>Field<tab>count".
int Reminders(Session& s)
{
    TDB& db = s.db;
    const auto pairs = NoticeFldPairs(db.ObjList());
    if (pairs.empty()) {
        Out() << "Полей-напоминаний нет.\n";
        Out().flush();
        return 0;
    }
    WorkstationClock clock;
    const auto counts = CountDueNotices(db, pairs, clock.CurrentDateTime());
    for (size_t i = 0; i < pairs.size(); ++i)
        Out() << pairs[i].DateFld->Obj->Name() << '>' << pairs[i].DateFld->Name() << '\t' << counts[i] << '\n';
    Out().flush();
    return 0;
}

// A record's key as typed on the command line.
Value RecordKey(const QString& text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok)
        RaiseMsgFmt(QStringLiteral("Неверный код записи \"%s\"."), {text});
    return Value(static_cast<long long>(id));
}

// One record as its card shows it: a line per field, "FIELD<tab>caption<tab>value".
int Show(Session& s)
{
    TObjList& list = s.db.ObjList();
    TRec rec(list, s.obj);
    rec.AddAllToSelect();
    rec.SetRecId(RecordKey(s.a.positional[1]));
    rec.CheckAcc(aReadCrd);
    // What is stored, as the list and the card show it (a formula's value
    // changes when the record is saved, not when it is looked at).
    for (const auto& item : rec.Items()) {
        if (item->Fld->Virt())
            continue;
        Out() << item->Fld->Field() << '\t' << item->Fld->Name() << '\t'
              << OneLine(ShowValue(s.db, list, item->Fld, item->value())) << '\n';
    }
    Out().flush();
    return 0;
}

// Inserts or updates one record through the record class, with every check.
int Post(Session& s)
{
    const SessionArgs& a = s.a;
    TDB& db = s.db;
    TObj* obj = s.obj;
    TObjList& list = db.ObjList();
    QStringList assignments = a.positional.mid(1);
    Value id;
    if (!assignments.isEmpty() && !assignments[0].contains(u'='))
        id = RecordKey(assignments.takeFirst());
    if (assignments.isEmpty())
        return Usage();
    std::vector<std::pair<TFld*, Value>> values;
    for (const QString& as : assignments) {
        const qsizetype eq = as.indexOf(u'=');
        if (eq <= 0)
            return Usage();
        TFld* f = obj->GetFldByField(as.left(eq));
        values.emplace_back(f, TypedValue(db, *f, as.mid(eq + 1)));
    }
    const Value key = PostRecord(list, obj, id, values);
    Out() << "Запись " << key.asString() << " объекта \"" << obj->Name() << "\" сохранена.\n";
    Out().flush();
    return 0;
}

int Delete(Session& s)
{
    DeleteRecord(s.db.ObjList(), s.obj, RecordKey(s.a.positional[1]));
    Out() << "Запись " << s.a.positional[1] << " объекта \"" << s.obj->Name() << "\" удалена.\n";
    Out().flush();
    return 0;
}

// Every command, and how it is run. A data command has its
// arguments parsed and the user logged in by the table's runner; the others
// take their own arguments.
struct Command {
    const char* name;
    int (*plain)(QStringList args) = nullptr;
    int (*data)(Session& s) = nullptr;
    int minArgs = 0, maxArgs = 0;  // a data command's positional arguments
    bool namesObject = false;      // its first argument is an object's table
};

int PingCommand(QStringList args) { return PingServer(args); }

const Command kCommands[] = {
    {"create-db", CreateDb},
    {"upgrade", Upgrade},
    {"backup", Backup},
    {"restore", Restore},
    {"ping-server", PingCommand},
    {"select", nullptr, Select, 1, 1, true},
    {"show", nullptr, Show, 2, 2, true},
    {"post", nullptr, Post, 2, 1000, true},
    {"delete", nullptr, Delete, 2, 2, true},
    {"export", nullptr, Export, 2, 2, true},
    {"import", nullptr, Import, 2, 2, true},
    {"fill", nullptr, Fill, 3, 3},
    {"pivot", nullptr, Pivot, 1, 1},
    {"reminders", nullptr, Reminders, 0, 0},
    {"demo", Demo},
    {"model", Model},
    {"index", Index},
};

int Run(const Command& c, const QStringList& args)
{
    if (c.plain)
        return c.plain(args);
    Session s;
    if (!ParseSession(args, s.a))
        return Usage();
    const auto n = s.a.positional.size();
    if (n < c.minArgs || n > c.maxArgs || (c.data != Import && !s.a.maps.isEmpty()))
        return Usage();
    LogInSession(s.a, s.db);
    if (c.namesObject)
        s.obj = s.db.ObjList().GetObjByTable(s.a.positional[0]);
    return c.data(s);
}

}  // namespace

int main(int argc, char** argv)
{
    UsePrivateLockFolder();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args.takeFirst();
    try {
        for (const Command& c : kCommands)
            if (command == QLatin1String(c.name))
                return Run(c, args);
        if (command == u"--version") {
            Out() << "korvanta-admin " << KORVANTA_VERSION << '\n';
            return 0;
        }
        UsageReason() = QStringLiteral("Неизвестная команда \"%1\".").arg(command);
        return Usage();
    } catch (const SilentAbort&) {
        Err() << "Соединение с сервером закрыто.\n";
        Err().flush();
        return 1;
    } catch (const std::exception& e) {
        Err() << QString::fromUtf8(e.what()) << '\n';
        Err().flush();
        return 1;
    }
}
