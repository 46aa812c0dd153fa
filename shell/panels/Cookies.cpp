#include "Cookies.h"

#include "core/PrivateFiles.h"
#include "core/Registry.h"
#include "panels/Favorites.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace {
const QString kShellFoldersKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
const QString kCookies = QStringLiteral("Cookies");
} // namespace

QString GetCookiesFolderSetting() {
    return platform::Registry::ReadString(kShellFoldersKey, kCookies);
}

QString DefaultCookiesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Norvalith/Cookies");
}

QString CookieFileName(const QString& domain) {
    QString host = domain;
    while (host.startsWith(u'.'))
        host.remove(0, 1);
    return SafeFavoriteName(host.toLower()) + QStringLiteral(".txt");
}

TCookieMirror::TCookieMirror(QWebEngineCookieStore* store, QObject* parent)
    : QObject(parent), FStore(store) {
    if (GetCookiesFolderSetting().trimmed().isEmpty())
        platform::Registry::WriteString(kShellFoldersKey, kCookies, DefaultCookiesFolder());
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &TCookieMirror::added);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &TCookieMirror::removed);
    store->loadAllCookies();
}

void TCookieMirror::added(const QNetworkCookie& cookie) {
    const QString name = CookieFileName(cookie.domain());
    QList<QNetworkCookie>& list = FHosts[name];
    list.removeIf([&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    list.append(cookie);
    write(name);
}

void TCookieMirror::removed(const QNetworkCookie& cookie) {
    const QString name = CookieFileName(cookie.domain());
    auto it = FHosts.find(name);
    if (it == FHosts.end())
        return;
    it->removeIf([&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    write(name);
}

void TCookieMirror::DeleteHostCookies(const QString& fileName) {
    const QList<QNetworkCookie> cookies = FHosts.value(fileName);
    if (!FStore)
        return;
    // The engine finds a cookie by the origin it belongs to as well as by its name.
    for (const QNetworkCookie& c : cookies) {
        QString host = c.domain();
        while (host.startsWith(u'.'))
            host.remove(0, 1);
        QUrl origin;
        origin.setScheme(c.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
        origin.setHost(host);
        origin.setPath(c.path().isEmpty() ? QStringLiteral("/") : c.path());
        FStore->deleteCookie(c, origin);
    }
}

void TCookieMirror::Clear() {
    FHosts.clear();
    const QString folder = GetCookiesFolderSetting();
    if (folder.trimmed().isEmpty())
        return;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

void TCookieMirror::write(const QString& fileName) {
    const QString folder = GetCookiesFolderSetting();
    // The files hold session values, HttpOnly ones too: for the user's eyes only.
    if (folder.trimmed().isEmpty() || !platform::MakePrivateFolder(folder))
        return; // nowhere to mirror to: the profile keeps its cookies all the same
    const QString path = QDir(folder).filePath(fileName);
    const QList<QNetworkCookie> cookies = FHosts.value(fileName);
    if (cookies.isEmpty()) {
        FHosts.remove(fileName);
        QFile::remove(path);
        return;
    }
    QByteArray bytes;
    for (const QNetworkCookie& c : cookies)
        bytes += c.toRawForm() + "\r\n";
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.setPermissions(platform::kPrivateFile) &&
        f.write(bytes) == bytes.size())
        f.commit();
}
