/*
 * Maps a tree of keys onto one INI file: each key path becomes a section named by its normalized
 * path, and each value an entry in it. Every call opens the file anew through IniFile and every
 * write saves it, so nothing is held between calls. Subkeys are sections whose names start with
 * the key's path and a backslash; the "@" entry holds the default value and the "@@key" marker
 * keeps a key with no values.
 */
#include "Registry.h"

#include "IniFile.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {
// Example: "/Software//Foo/" becomes "Software\Foo", so either separator, doubled or stray ones,
// all name the same section.
QString normalKey(QString key) {
    key.replace(u'/', u'\\');
    while (key.contains(QStringLiteral("\\\\")))
        key.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    while (key.startsWith(u'\\'))
        key.remove(0, 1);
    while (key.endsWith(u'\\'))
        key.chop(1);
    return key;
}

// A key's default value has the empty name, which an INI key cannot have.
QString valueName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("@") : name;
}

// A stored value as text: numbers are kept as "dword:N".
QString valueText(const QString& stored) {
    // The text after "dword:" comes back in decimal as toInt reads it.
    return stored.startsWith(QStringLiteral("dword:")) ? QString::number(stored.mid(6).toInt())
                                                       : stored;
}

// A key with no values is marked by this entry so that it still exists.
const QString kKeyMarker = QStringLiteral("@@key");
} // namespace

QString Registry::FileName() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    folder += QStringLiteral("/Norvalith");
    // The folder is made on every call so that the first write can create the file in it.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/registry.ini");
}

bool Registry::KeyExists(const QString& key) {
    const QString k = normalKey(key);
    const IniFile ini(FileName());
    for (const QString& s : ini.Sections())
        if (s.compare(k, Qt::CaseInsensitive) == 0 || s.startsWith(k + u'\\', Qt::CaseInsensitive))
            return true;
    return false;
}

bool Registry::ValueExists(const QString& key, const QString& name) {
    return IniFile(FileName()).ValueExists(normalKey(key), valueName(name));
}

QString Registry::ReadString(const QString& key, const QString& name, const QString& def) {
    const QString v = IniFile(FileName()).ReadString(normalKey(key), valueName(name), QString());
    // IniFile gives back the null default when the value is missing, which turns into def here.
    return v.isNull() ? def : valueText(v);
}

int Registry::ReadInteger(const QString& key, const QString& name, int def) {
    const QString v = IniFile(FileName()).ReadString(normalKey(key), valueName(name), QString());
    bool ok = false;
    // Accepts both the stored "dword:N" form and plain numeric text; anything else gives def.
    const int n = (v.startsWith(QStringLiteral("dword:")) ? v.mid(6) : v).toInt(&ok);
    return ok ? n : def;
}

QStringList Registry::ValueNames(const QString& key) {
    QStringList names = IniFile(FileName()).ReadSection(normalKey(key));
    // The marker is hidden, and "@" turns back into the empty name of the default value.
    names.removeAll(kKeyMarker);
    for (QString& n : names)
        if (n == QStringLiteral("@"))
            n.clear();
    return names;
}

QList<std::pair<QString, QString>> Registry::ReadValues(const QString& key) {
    const QString k = normalKey(key);
    const IniFile ini(FileName());
    QList<std::pair<QString, QString>> values;
    for (const QString& n : ini.ReadSection(k)) {
        if (n == kKeyMarker)
            continue;
        values.append(
            {n == QStringLiteral("@") ? QString() : n, valueText(ini.ReadString(k, n, QString()))});
    }
    return values;
}

void Registry::WriteString(const QString& key, const QString& name, const QString& value) {
    IniFile(FileName()).WriteString(normalKey(key), valueName(name), value);
}

void Registry::WriteInteger(const QString& key, const QString& name, int value) {
    IniFile(FileName())
        .WriteString(normalKey(key), valueName(name),
                     QStringLiteral("dword:") + QString::number(value));
}

void Registry::SetValues(const QString& key, const QList<std::pair<QString, QString>>& values) {
    QList<std::pair<QString, QString>> named;
    for (const auto& [name, value] : values)
        named.append({valueName(name), value});
    // An emptied key still exists, as a key without values does.
    if (named.isEmpty())
        named.append({kKeyMarker, QStringLiteral("1")});
    // Subkeys are sections of their own, so replacing this section leaves them alone.
    IniFile(FileName()).ReplaceSection(normalKey(key), named);
}

void Registry::DeleteValue(const QString& key, const QString& name) {
    IniFile(FileName()).DeleteKey(normalKey(key), valueName(name));
}

void Registry::DeleteKey(const QString& key) {
    const QString k = normalKey(key);
    IniFile ini(FileName());
    // Sections() is a copy taken before any erase, so erasing does not disturb the loop; each
    // match is erased and saved on its own.
    for (const QString& s : ini.Sections())
        if (s.compare(k, Qt::CaseInsensitive) == 0 || s.startsWith(k + u'\\', Qt::CaseInsensitive))
            ini.EraseSection(s);
}

void Registry::CreateKey(const QString& key) {
    // A key that exists only through its subkeys gets no marker.
    if (!KeyExists(key))
        IniFile(FileName()).WriteString(normalKey(key), kKeyMarker, QStringLiteral("1"));
}

} // namespace platform
