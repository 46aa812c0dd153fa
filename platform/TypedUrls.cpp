/*
 * Keeps the typed-address list as numbered values under one settings key through Registry. Each
 * change reads the list whole, edits it in memory and writes it back whole.
 */
#include "TypedUrls.h"

#include "core/Registry.h"

#include <QHash>

namespace platform {

QString TypedUrls::Key() {
    return QStringLiteral("Software\\Microsoft\\Internet Explorer\\TypedURLs");
}

QStringList TypedUrls::List() {
    QHash<QString, QString> byName;
    // Value names are lowercased, so URL1 and url1 both match the lookup below.
    for (const auto& [name, value] : Registry::ReadValues(Key()))
        byName.insert(name.toLower(), value);
    QStringList urls;
    // Stops at the first missing number: with url1, url2 and url4, only two addresses come back.
    for (int i = 1;; ++i) {
        const auto it = byName.constFind(QStringLiteral("url%1").arg(i));
        if (it == byName.constEnd())
            break;
        urls.append(*it);
    }
    return urls;
}

void TypedUrls::Add(const QString& url) {
    // Only Add trims; Remove compares the address as given.
    const QString u = url.trimmed();
    if (u.isEmpty())
        return;
    QStringList urls = List();
    // An exact, case-sensitive match.
    urls.removeAll(u);
    urls.prepend(u);
    // Keeps at most the MaxCount most recent addresses.
    store(urls.mid(0, MaxCount));
}

bool TypedUrls::Remove(const QString& url) {
    QStringList urls = List();
    if (urls.removeAll(url) == 0)
        return false;
    store(urls);
    return true;
}

void TypedUrls::Clear() {
    Registry::DeleteKey(Key());
}

void TypedUrls::store(const QStringList& urls) {
    // One write for the whole list: the numbers stay without gaps.
    QList<std::pair<QString, QString>> values;
    for (int i = 0; i < urls.size(); ++i)
        values.append({QStringLiteral("url%1").arg(i + 1), urls[i]});
    Registry::SetValues(Key(), values);
}

} // namespace platform
