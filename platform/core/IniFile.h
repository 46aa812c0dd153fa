#pragma once
#include <QList>
#include <QString>
#include <utility>

namespace platform {

// A small INI file reader/writer. Sections and keys compare without regard to case; a write
// rewrites the file with only that key changed, so comments, order and other keys survive.
// Values are trimmed of surrounding blanks; one pair of enclosing double quotes is removed.
class IniFile {
public:
    explicit IniFile(const QString& path);

    const QString& FileName() const { return FPath; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    bool SectionExists(const QString& section) const;
    QStringList ReadSection(const QString& section) const; // key names in file order
    QStringList Sections() const;

    // Each write is saved at once, whole or not at all. Throws std::runtime_error on failure.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);
    // The section's keys become exactly these, in this order, in one write.
    void ReplaceSection(const QString& section, const QList<std::pair<QString, QString>>& values);

private:
    struct Line {
        QString text;    // the line as it stands in the file
        QString section; // set on section header lines
        QString key;     // set on key lines
        QString value;
    };
    int findSection(const QString& section) const;          // header line index or -1
    int findKey(int sectionLine, const QString& key) const; // key line index or -1
    int sectionEnd(int sectionLine) const;                  // one past its last line
    void setValue(const QString& section, const QString& key, const QString& value);
    void load();
    void save() const;

    QString FPath;
    QList<Line> FLines;
};

} // namespace platform
