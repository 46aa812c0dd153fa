#pragma once
#include <QString>
#include <QStringList>
#include <utility>

namespace platform {

// The current user's settings tree (keys like "Software\Microsoft\Internet Explorer\Main")
// kept in an INI file under the user's config folder. Key paths compare without regard to case;
// "/" and "\" both separate their levels.
class Registry {
public:
    static QString FileName();

    static bool KeyExists(const QString& key);
    static bool ValueExists(const QString& key, const QString& name);
    static QString ReadString(const QString& key, const QString& name, const QString& def = {});
    static int ReadInteger(const QString& key, const QString& name, int def = 0);
    static QStringList ValueNames(const QString& key);
    // Every value of the key as name and text, in stored order, in one read.
    static QList<std::pair<QString, QString>> ReadValues(const QString& key);

    static void WriteString(const QString& key, const QString& name, const QString& value);
    static void WriteInteger(const QString& key, const QString& name, int value);
    // The key's values become exactly these, in this order, in one write (subkeys stay).
    static void SetValues(const QString& key, const QList<std::pair<QString, QString>>& values);
    static void DeleteValue(const QString& key, const QString& name);
    // Removes the key with all its values and subkeys.
    static void DeleteKey(const QString& key);
    // Creates the key (with no values) when it is missing.
    static void CreateKey(const QString& key);
};

} // namespace platform
