/*
 * Mirrors the web engine's cookie store into per-host text files in the folder named by the
 * Cookies folder setting, and converts cookies to and from the Netscape cookie-file format for
 * export and import. TCookieMirror listens to the store's added and removed signals, keeps each
 * host's cookies in FHosts under the file name CookieFileName gives, and rewrites only that host's
 * file after each change. The constructor writes a default folder into the setting when none is
 * set, then asks the store to load all cookies so that the signals fill FHosts.
 */
#include "Cookies.h"

#include "core/PrivateFiles.h"
#include "core/Registry.h"
#include "panels/Favorites.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <stdexcept>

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

// Leading dots go and case is folded, so ".Example.com" and "example.com" share one file:
// SafeFavoriteName of "example.com", plus ".txt".
QString CookieFileName(const QString& domain) {
    QString host = domain;
    while (host.startsWith(u'.'))
        host.remove(0, 1);
    return SafeFavoriteName(host.toLower()) + QStringLiteral(".txt");
}

TCookieMirror::TCookieMirror(QWebEngineCookieStore* store, QObject* parent)
    : QObject(parent), FStore(store) {
    // A blank setting is replaced by the default, so write() has a folder.
    if (GetCookiesFolderSetting().trimmed().isEmpty())
        platform::Registry::WriteString(kShellFoldersKey, kCookies, DefaultCookiesFolder());
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &TCookieMirror::added);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &TCookieMirror::removed);
    // Loading makes the store emit cookieAdded for each stored cookie, which fills the mirror.
    store->loadAllCookies();
}

void TCookieMirror::added(const QNetworkCookie& cookie) {
    const QString name = CookieFileName(cookie.domain());
    QList<QNetworkCookie>& list = FHosts[name];
    // A cookie with the same name, domain and path is replaced, not duplicated.
    list.removeIf([&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    list.append(cookie);
    write(name);
}

void TCookieMirror::removed(const QNetworkCookie& cookie) {
    const QString name = CookieFileName(cookie.domain());
    auto it = FHosts.find(name);
    // A host never mirrored has no file to rewrite.
    if (it == FHosts.end())
        return;
    it->removeIf([&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); });
    // If that was the last cookie, write() deletes the file and the map entry.
    write(name);
}

QUrl CookieOrigin(const QNetworkCookie& cookie, const QString& host) {
    QString name = host.isEmpty() ? cookie.domain() : host;
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    QUrl origin;
    origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(name);
    origin.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
    return origin;
}

QByteArray CookiesToNetscape(const QList<QNetworkCookie>& cookies) {
    // Each line holds seven tab-separated fields: domain, subdomain flag, path, secure flag,
    // expiry in seconds (0 for a session cookie), name and value; HttpOnly cookies get a prefix on
    // the domain.
    QByteArray out = "# Netscape HTTP Cookie File\n";
    for (const QNetworkCookie& c : cookies) {
        const QByteArray domain = c.domain().toUtf8();
        const bool subdomains = domain.startsWith('.');
        const qint64 expiry = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
        out += (c.isHttpOnly() ? "#HttpOnly_" : "") + domain + '\t' +
               (subdomains ? "TRUE" : "FALSE") + '\t' +
               (c.path().isEmpty() ? QByteArray("/") : c.path().toUtf8()) + '\t' +
               (c.isSecure() ? "TRUE" : "FALSE") + '\t' + QByteArray::number(expiry) + '\t' +
               c.name() + '\t' + c.value() + '\n';
    }
    return out;
}

QList<TCookieEntry> CookiesFromNetscape(const QByteArray& text) {
    QList<TCookieEntry> cookies;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        bool httpOnly = false;
        if (line.startsWith("#HttpOnly_")) {
            httpOnly = true;
            // The prefix is 10 characters long; other lines starting with "#" are comments.
            line.remove(0, 10);
        } else if (line.startsWith('#') || line.trimmed().isEmpty()) {
            continue;
        }
        const QList<QByteArray> f = line.split('\t');
        // A line needs exactly seven fields and a non-empty domain and name; any other line is
        // skipped silently.
        if (f.size() != 7 || f[0].isEmpty() || f[5].isEmpty())
            continue;
        bool ok = false;
        const qint64 expiry = f[4].toLongLong(&ok);
        // A non-numeric expiry skips the line.
        if (!ok)
            continue;
        QNetworkCookie c(f[5], f[6]);
        const QString domain = QString::fromUtf8(f[0]);
        // A cookie for its host alone carries no domain; the others keep the leading dot.
        if (f[1].toUpper() == "TRUE")
            c.setDomain(domain.startsWith(u'.') ? domain : u'.' + domain);
        else
            c.setDomain(QString());
        c.setPath(QString::fromUtf8(f[2]));
        c.setSecure(f[3].toUpper() == "TRUE");
        c.setHttpOnly(httpOnly);
        // An expiry of 0 or less leaves a session cookie.
        if (expiry > 0)
            c.setExpirationDate(QDateTime::fromSecsSinceEpoch(expiry));
        // The origin is built from the file's domain, so a cookie for one host alone still has a
        // host.
        cookies.append({c, CookieOrigin(c, domain)});
    }
    return cookies;
}

void TCookieMirror::DeleteHostCookies(const QString& fileName) {
    // A copy of the host's list is iterated; with no store nothing is deleted.
    const QList<QNetworkCookie> cookies = FHosts.value(fileName);
    if (!FStore)
        return;
    // The engine finds a cookie by the origin it belongs to as well as by its name.
    for (const QNetworkCookie& c : cookies)
        FStore->deleteCookie(c, CookieOrigin(c));
}

void TCookieMirror::Clear() {
    // Clear empties the map and deletes every .txt file in the folder, hidden and system ones
    // included, without touching the store.
    FHosts.clear();
    const QString folder = GetCookiesFolderSetting();
    if (folder.trimmed().isEmpty())
        return;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

QList<QNetworkCookie> TCookieMirror::AllCookies() const {
    QStringList hosts = FHosts.keys();
    // Sorted by file name, so exports list hosts in a stable order.
    hosts.sort();
    QList<QNetworkCookie> all;
    for (const QString& host : hosts)
        all += FHosts.value(host);
    return all;
}

void TCookieMirror::ExportCookies(const QString& fileName) const {
    const QByteArray bytes = CookiesToNetscape(AllCookies());
    // Session values, HttpOnly ones too: for the user's eyes only.
    QSaveFile f(fileName);
    // QSaveFile replaces the target only on commit; any failed step throws with the error text and
    // leaves an existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(platform::kPrivateFile) ||
        f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\". %2").arg(fileName, f.errorString()).toStdString());
}

int TCookieMirror::ImportCookies(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open \"%1\". %2").arg(fileName, f.errorString()).toStdString());
    const QList<TCookieEntry> entries = CookiesFromNetscape(f.readAll());
    // Without a store the file is parsed but nothing is applied, and 0 is returned.
    if (!FStore)
        return 0;
    for (const TCookieEntry& e : entries)
        FStore->setCookie(e.Cookie, e.Origin);
    // The count is of entries parsed and handed to the store, not of those the store accepted.
    return int(entries.size());
}

void TCookieMirror::write(const QString& fileName) {
    const QString folder = GetCookiesFolderSetting();
    // The files hold session values, HttpOnly ones too: for the user's eyes only.
    if (folder.trimmed().isEmpty() || !platform::MakePrivateFolder(folder))
        return; // nowhere to mirror to: the profile keeps its cookies all the same
    const QString path = QDir(folder).filePath(fileName);
    const QList<QNetworkCookie> cookies = FHosts.value(fileName);
    // A host left with no cookies keeps neither a file nor a map entry.
    if (cookies.isEmpty()) {
        FHosts.remove(fileName);
        QFile::remove(path);
        return;
    }
    QByteArray bytes;
    for (const QNetworkCookie& c : cookies)
        bytes += c.toRawForm() + "\r\n";
    QSaveFile f(path);
    // A failed write is not committed, so the old file stays; no error is reported.
    if (f.open(QIODevice::WriteOnly) && f.setPermissions(platform::kPrivateFile) &&
        f.write(bytes) == bytes.size())
        f.commit();
}
