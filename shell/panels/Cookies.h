#pragma once
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEngineCookieStore;

// The shell folder "Cookies" of the settings; empty when the value is missing.
QString GetCookiesFolderSetting();
// Where the mirror keeps the files when the settings name no folder.
QString DefaultCookiesFolder();
// A cookie's host as a file name ("a.example.com.txt"): the domain without its leading dot,
// with nothing that could leave the folder.
QString CookieFileName(const QString& domain);

// Cookies in the Netscape cookies.txt format other browsers and tools read and write: a tab-
// separated line per cookie (domain, subdomains too, path, secure, expiry in seconds since 1970
// or 0 for the session, name, value); "#HttpOnly_" before the domain marks an HttpOnly cookie.
QByteArray CookiesToNetscape(const QList<QNetworkCookie>& cookies);
// A cookie read from such a file and the address it belongs to. A cookie for its host alone has
// no domain: the address names the host.
struct TCookieEntry {
    QNetworkCookie Cookie;
    QUrl Origin;
};
// The cookies of such a file; comments and malformed lines are passed over.
QList<TCookieEntry> CookiesFromNetscape(const QByteArray& text);
// The address a cookie belongs to: its host (without the leading dot) and path, https when the
// cookie is secure.
QUrl CookieOrigin(const QNetworkCookie& cookie, const QString& host = {});

// Mirrors the browser profile's cookie store into the cookies folder: one text file per host,
// a cookie per line, rewritten whole on every change; a host without cookies has no file.
class TCookieMirror : public QObject {
    Q_OBJECT
public:
    // Names the default folder in the settings when they name none, then reads the store.
    explicit TCookieMirror(QWebEngineCookieStore* store, QObject* parent = nullptr);

    // Deletes from the profile every cookie kept in the file of that name.
    void DeleteHostCookies(const QString& fileName);
    // Forgets every cookie and deletes the cookie files of the cookies folder; the profile's
    // own store is emptied by its owner.
    void Clear();
    QList<QNetworkCookie> Cookies(const QString& fileName) const { return FHosts.value(fileName); }
    // Every cookie of the profile, by host.
    QList<QNetworkCookie> AllCookies() const;
    // Writes every cookie to a cookies.txt file; throws when it cannot be written.
    void ExportCookies(const QString& fileName) const;
    // Adds the cookies of a cookies.txt file to the profile; returns how many. Throws when the
    // file cannot be read.
    int ImportCookies(const QString& fileName);

private:
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);
    void write(const QString& fileName);

    QPointer<QWebEngineCookieStore> FStore;
    QHash<QString, QList<QNetworkCookie>> FHosts; // by file name
};
