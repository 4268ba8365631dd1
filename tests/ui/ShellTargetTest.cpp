// What a text field's side button hands to the desktop, without a window.
#include "support/Expect.h"
#include "ui/data/ShellTarget.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;

TEST(ShellTarget, OpensOnlyWhatIsSafeToOpen)
{
    QTemporaryDir dir;
    // Writes a one-byte file named name into the temporary folder, adds the owner's execute bit
    // when asked, and returns the full path, so each file case checks a real file on disk.
    auto file = [&](const QString& name, bool executable) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    };
    // "run.sh" is written without the execute bit, yet the cases expect it refused like "tool", so
    // refusal does not rest on the permission alone.
    const QString doc = file("письмо.txt", false), script = file("run.sh", false), program = file("tool", true);
    // Each case expects exactly one outcome: an address when refusal is empty, otherwise the
    // refusal message.
    struct Case {
        TCtrlType kind;
        QString value;
        QString opened;   // the address handed to the desktop
        QString refusal;  // or the message
    } cases[] = {
        {ctStrSite, "example.com", "http://example.com", ""},
        {ctStrSite, "https://shop.example.ru/a?b=1", "https://shop.example.ru/a?b=1", ""},
        {ctStrSite, "javascript:alert(1)", "", "\"javascript:alert(1)\" не является адресом сайта (http или https)."},
        {ctStrSite, "file:///etc/passwd", "", "\"file:///etc/passwd\" не является адресом сайта (http или https)."},
        {ctStrSite, "ftp://host/x", "", "\"ftp://host/x\" не является адресом сайта (http или https)."},
        {ctStrEmail, "anna sokolova@example.ru", "mailto:anna%20sokolova@example.ru", ""},
        {ctStrPhone, "+7 495 555-43-02", "tel:+7%20495%20555-43-02", ""},
        {ctStrSkype, "anna.s?call", "skype:anna.s%3Fcall?chat", ""},
        {ctStrFile, doc, QUrl::fromLocalFile(doc).toString(QUrl::FullyEncoded), ""},
        {ctStrFile, script, "", QStringLiteral("Файл \"%1\" является программой и не будет открыт.").arg(script)},
        {ctStrFile, program, "", QStringLiteral("Файл \"%1\" является программой и не будет открыт.").arg(program)},
        {ctStrFile, dir.path() + "/нет.txt", "", QStringLiteral("Файл \"%1\" не найден.").arg(dir.path() + "/нет.txt")},
    };
    for (const Case& c : cases) {
        // Failures name the value being checked.
        SCOPED_TRACE(c.value.toStdString());
        // An empty refusal means the target is built and its fully encoded address is compared;
        // for example, "anna.s?call" gives "skype:anna.s%3Fcall?chat", so the value's own "?" is
        // escaped before "?chat" is added.
        if (c.refusal.isEmpty())
            EXPECT_EQ(ShellTarget(c.kind, c.value).toString(QUrl::FullyEncoded), c.opened);
        else
            EXPECT_MSG(ShellTarget(c.kind, c.value), c.refusal);
    }
}
