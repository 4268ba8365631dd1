// The desktop program.
#include "db/FbClient.h"
#include "net/StopSignals.h"
#include "net/TCliCon.h"
#include "ui/common/Common.h"
#include "ui/mainwindow/TMainForm.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

using namespace korvanta;

namespace {

// Every exception that reaches the event loop is shown as an error box.
class TApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ShowException(std::current_exception());
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    BlockStopSignals();
    UsePrivateLockFolder();
    TApp app(argc, argv);
    // A logout or kill ends the program; unsaved edits of open cards are
    // lost then, as no question can be answered.
    OnStopSignals(&app, [] { QCoreApplication::exit(0); });
    app.setApplicationName(QStringLiteral("Korvanta Platform"));
    app.setOrganizationName(QStringLiteral("Korvanta"));
    app.setWindowIcon(QIcon(QStringLiteral(":/korvanta.png")));
    InstallWheelRedirection();
    // Qt's own dialogs (files, colours) speak the program's language.
    QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtbase);
    TMainForm form(std::make_unique<TCliCon>());
    form.db().OnServerLost = [](const QString& message) {
        MsgDlg(message, MsgKind::Error, QMessageBox::Ok);
        QApplication::exit(1);
    };
    form.show();
    return app.exec();
}
