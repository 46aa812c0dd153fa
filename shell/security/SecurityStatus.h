#pragma once
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

// The name of a security level a browser control reports ("128 Bit"); empty for other values.
QString SecurityLevelName(int level);

// text without the first occurrence of needle, compared without regard to letter case; the
// other characters keep their case.
QString RemoveTextIgnoreCase(const QString& text, const QString& needle);

// "favicon.ico" at the root of the site of a page address (http or https, its host and port);
// empty for other addresses.
QUrl FaviconAddress(const QString& pageAddress);

// The file in folder that keeps the icon of favicon's site: one name per scheme, host and port,
// made of letters, digits, "-", "_" and "." only, so it never leaves folder; empty when the
// address has no host.
QString FaviconFileName(const QString& folder, const QUrl& favicon);
// Deletes the site icons FaviconFileName names in folder; other files stay.
void RemoveFaviconFiles(const QString& folder);

// The site icons fetched this run, by site: the image index, or -1 for a site that has none
// (or whose icon is being fetched), so a site is asked once.
class TFaviconCache {
public:
    static QString SiteKey(const QUrl& favicon);
    std::optional<int> Find(const QString& site) const;
    void Set(const QString& site, int image) { FImages.insert(site, image); }
    void Clear() { FImages.clear(); }

private:
    QHash<QString, int> FImages;
};
