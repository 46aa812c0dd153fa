/*
 * Tests IniFile, which reads and edits a settings file of [section] headers and key=value lines,
 * and Registry, a static store of string and integer values under keys separated by backslashes.
 * Sections, keys and value names match regardless of case. IniFile writes go to the file at once
 * and keep comments, order and blank lines; Registry deletes whole subtrees.
 */
#include "core/IniFile.h"
#include "core/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::IniFile;
using platform::Registry;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(IniFile, KeysAndSectionsIgnoreCaseAndValuesAreTrimmed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Main.ini");
    writeAll(path,
             "; hot keys\r\n[HotKeys]\r\nKey1 = 123 \r\nkey2=\"456\"\r\n[Other]\r\nKey1=9\r\n");
    // In the file, Key1 has spaces around 123 and key2 has quotes; reads return 123 and 456
    // trimmed and unquoted.
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("hotkeys", "KEY1", "x"), "123");
    EXPECT_EQ(ini.ReadString("HOTKEYS", "Key2", "x"), "456");
    EXPECT_EQ(ini.ReadString("HotKeys", "Key3", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("other", "key1", 0), 9);
    EXPECT_EQ(ini.ReadInteger("HotKeys", "Key3", 77), 77);
    // Keys come back with the case they have in the file.
    EXPECT_EQ(ini.ReadSection("HotKeys"), QStringList({"Key1", "key2"}));
}

TEST(IniFile, MissingFileReadsDefaults) {
    QTemporaryDir dir;
    const IniFile ini(dir.filePath("none.ini"));
    EXPECT_EQ(ini.ReadString("HotKeys", "Key1", "16467"), "16467");
    EXPECT_FALSE(ini.SectionExists("HotKeys"));
}

TEST(IniFile, WriteChangesOneKeyAndKeepsTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Main.ini");
    writeAll(path, "; comment stays\n[HotKeys]\nKey1=1\nKey2=2\n\n[Other]\nA=b\n");
    IniFile ini(path);
    ini.WriteString("hotkeys", "KEY2", "22");
    ini.WriteString("HotKeys", "Key3", "3");
    ini.WriteString("New", "X", "y");
    // KEY2 is rewritten in place with the caller's case, Key3 is added at the end of its section
    // before the blank line, and the new section follows after a blank line. The comment and the
    // other section stay untouched, and the file is read straight after the calls, so each write
    // reaches disk at once.
    EXPECT_EQ(readAll(path), "; comment stays\n[HotKeys]\nKey1=1\nKEY2=22\nKey3=3\n\n[Other]\nA=b\n"
                             "\n[New]\nX=y\n");
    EXPECT_EQ(IniFile(path).ReadString("HotKeys", "key2", ""), "22");
}

TEST(IniFile, ValueWithLineBreakCannotAddKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    IniFile ini(path);
    ini.WriteString("S", "K", "one\n[S]\nEvil=1");
    const IniFile back(path);
    // The line break in the value must not start a new section or key line.
    EXPECT_FALSE(back.ValueExists("S", "Evil"));
    EXPECT_EQ(back.ReadSection("S"), QStringList({"K"}));
}

TEST(Registry, StringsIntegersAndKeys) {
    const QString key = QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main");
    // Removing the whole tree first means nothing already in the store can satisfy the checks.
    Registry::DeleteKey("Software");
    EXPECT_FALSE(Registry::KeyExists(key));
    EXPECT_EQ(Registry::ReadString(key, "Start Page", "about:blank"), "about:blank");

    Registry::WriteString(key, "Start Page", "http://example.org/");
    // Forward slashes also separate keys: the value is read back below under backslashes.
    Registry::WriteInteger("Software/Policies/System", "DisableTaskMgr", 1);
    EXPECT_TRUE(Registry::KeyExists("software\\microsoft"));
    EXPECT_EQ(Registry::ReadString(key.toLower(), "start page"), "http://example.org/");
    EXPECT_EQ(Registry::ReadInteger("Software\\Policies\\System", "DisableTaskMgr", 0), 1);
    // An integer value can also be read as its decimal text.
    EXPECT_EQ(Registry::ReadString("Software\\Policies\\System", "DisableTaskMgr"), "1");

    Registry::DeleteValue("Software\\Policies\\System", "DisableTaskMgr");
    EXPECT_FALSE(Registry::ValueExists("Software\\Policies\\System", "DisableTaskMgr"));

    Registry::CreateKey("Software\\Empty");
    EXPECT_TRUE(Registry::KeyExists("Software\\Empty"));
    EXPECT_TRUE(Registry::ValueNames("Software\\Empty").isEmpty());

    // Deleting a key removes its subkeys and values but leaves sibling keys.
    Registry::DeleteKey("Software\\Microsoft");
    EXPECT_FALSE(Registry::KeyExists(key));
    EXPECT_TRUE(Registry::KeyExists("Software\\Empty"));
}
