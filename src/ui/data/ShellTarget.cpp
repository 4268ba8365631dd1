/*
 * Turns a text field's value into a URL for the desktop, chosen by the field's control kind.
 * Address kinds get a prefix and a percent-encoded value; web addresses and files are checked
 * first, and a failed check or any other kind raises a message.
 */
#include "ShellTarget.h"

#include "db/ExceptionPos.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace korvanta {

QUrl ShellTarget(TCtrlType AKind, const QString& AValue)
{
    const QString v = AValue.trimmed();
    switch (AKind) {
    case ctStrEmail: return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(v, "@+")));
    case ctStrPhone: return QUrl(QStringLiteral("tel:") + QString::fromLatin1(QUrl::toPercentEncoding(v, "+")));
    case ctStrSkype:
        return QUrl(QStringLiteral("skype:") + QString::fromLatin1(QUrl::toPercentEncoding(v, ".-_")) +
                    QStringLiteral("?chat"));
    case ctStrSite: {
        const bool hasScheme = v.contains(QStringLiteral("://"));
        const QUrl url = QUrl(hasScheme ? v : QStringLiteral("http://") + v, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
            RaiseMsgFmt(QStringLiteral("\"%s\" не является адресом сайта (http или https)."), {v});
        return url;
    }
    case ctStrFile: {
        QString path = v;
        // A "./" or ".\" prefix names a file beside the application: the two characters are
        // dropped and the rest is joined to the executable's folder.
        if (path.startsWith(QStringLiteral(".\\")) || path.startsWith(QStringLiteral("./")))
            path = QCoreApplication::applicationDirPath() + u'/' + path.mid(2);
        const QFileInfo info(path);
        if (!info.isFile())
            RaiseMsgFmt(QStringLiteral("Файл \"%s\" не найден."), {path});
        // A document opens in its application; a program is never started from a field.
        static const QStringList programs{QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
                                          QStringLiteral("cmd"), QStringLiteral("msi"), QStringLiteral("ps1"),
                                          QStringLiteral("vbs"), QStringLiteral("js"), QStringLiteral("jar"),
                                          QStringLiteral("sh"), QStringLiteral("desktop"), QStringLiteral("appimage"),
                                          QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("scr"),
                                          QStringLiteral("lnk")};
        // The suffix is lowercased first, so "SETUP.EXE" is refused like "setup.exe".
        if (info.isExecutable() || programs.contains(info.suffix().toLower()))
            RaiseMsgFmt(QStringLiteral("Файл \"%s\" является программой и не будет открыт."), {path});
        return QUrl::fromLocalFile(info.absoluteFilePath());
    }
    default: RaiseMsg(QStringLiteral("Это поле нельзя открыть."));
    }
}

}  // namespace korvanta
