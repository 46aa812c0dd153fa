#pragma once
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>

class QWebEngineCookieStore;

// The shell folder "Cookies" of the settings; empty when the value is missing.
QString GetCookiesFolderSetting();
// Where the mirror keeps the files when the settings name no folder.
QString DefaultCookiesFolder();
// A cookie's host as a file name ("a.example.com.txt"): the domain without its leading dot,
// with nothing that could leave the folder.
QString CookieFileName(const QString& domain);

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

private:
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);
    void write(const QString& fileName);

    QPointer<QWebEngineCookieStore> FStore;
    QHash<QString, QList<QNetworkCookie>> FHosts; // by file name
};
