#pragma once
#include <QString>
#include <QStringList>

namespace platform {

// The list of addresses typed into the address box, kept in the settings tree the way the
// browser kept it: values "url1".."urlN" of one key, the most recent first.
class TypedUrls {
public:
    static QString Key(); // "Software\Microsoft\Internet Explorer\TypedURLs"
    static constexpr int MaxCount = 25;

    // url1, url2, ... up to the first missing number.
    static QStringList List();
    // Puts the address first; an equal entry further down goes, the oldest past MaxCount too.
    static void Add(const QString& url);
    // Removes every entry equal to the address; false when there was none.
    static bool Remove(const QString& url);
    // Deletes the whole key.
    static void Clear();

private:
    static void store(const QStringList& urls);
};

} // namespace platform
