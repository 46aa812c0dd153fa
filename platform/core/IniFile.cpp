/*
 * Keeps an INI file as a list of its lines, each tagged as a section header, a key line or
 * neither, so that a write changes only the lines it touches and every other line goes back out as
 * it was read. The constructor loads the file, and lookups walk the list: a section runs from its
 * header to the next header. Each public write edits the list and then saves the whole file,
 * except a delete that finds nothing. Indexes from findSection and findKey hold only until the
 * list changes.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace platform {

namespace {
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Trims first, so the quotes are found past surrounding blanks; a lone '"' is kept, and only one
// pair goes, so ""a"" becomes "a".
QString unquote(QString v) {
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    return v;
}
} // namespace

IniFile::IniFile(const QString& path) : FPath(path) {
    load();
}

void IniFile::load() {
    FLines.clear();
    QFile f(FPath);
    // A missing or unreadable file leaves an empty list, so reads give their defaults and the
    // first write creates the file.
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    // UTF-8 when it is valid UTF-8, else the bytes as Latin-1: no byte is lost either way.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // A leading U+FEFF is dropped so that the first line's header or key is still recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const auto rows = text.split(u'\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString row = rows[i];
        if (row.endsWith(u'\r'))
            row.chop(1);
        // Text after the final newline is an empty row; dropping it stops save, which ends every
        // line with "\n", from adding a blank line on each round trip.
        if (i == rows.size() - 1 && row.isEmpty())
            break;
        Line line{row, {}, {}, {}};
        const QString t = row.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            // A header without "]" still names a section, the rest of the line after "["; text
            // after "]" is ignored.
            line.section = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
            // An empty section field marks a line that is not a header, so "[]" gets a one-space
            // name, which no trimmed lookup can match.
            if (line.section.isEmpty())
                line.section = QStringLiteral(" ");
        } else if (!t.startsWith(u';') && !t.startsWith(u'#')) {
            const qsizetype eq = t.indexOf(u'=');
            // eq > 0 keeps a line that starts with "=" from being a key; such lines and comments
            // keep only their text.
            if (eq > 0) {
                line.key = t.left(eq).trimmed();
                line.value = unquote(t.mid(eq + 1));
            }
        }
        FLines.append(line);
    }
}

void IniFile::save() const {
    // QSaveFile replaces the target only on commit, so a failure leaves the old file whole. Lines
    // go out as UTF-8 with "\n", whatever encoding and line ends were read.
    QSaveFile f(FPath);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Cannot write " + FPath + ": " + f.errorString()).toStdString());
    QByteArray out;
    for (const Line& l : FLines) {
        out += l.text.toUtf8();
        out += "\n";
    }
    f.write(out);
    if (!f.commit())
        throw std::runtime_error(("Cannot write " + FPath + ": " + f.errorString()).toStdString());
}

int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < FLines.size(); ++i)
        if (!FLines[i].section.isEmpty() && sameName(FLines[i].section, section.trimmed()))
            return i;
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const {
    int i = sectionLine + 1;
    while (i < FLines.size() && FLines[i].section.isEmpty())
        ++i;
    return i;
}

int IniFile::findKey(int sectionLine, const QString& key) const {
    if (sectionLine < 0)
        return -1;
    const int end = sectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i)
        if (!FLines[i].key.isEmpty() && sameName(FLines[i].key, key.trimmed()))
            return i;
    return -1;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const int k = findKey(findSection(section), key);
    return k < 0 ? def : FLines[k].value;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const QString v = ReadString(section, key, QString());
    bool ok = false;
    // "0x1F" gives 31 and "42" gives 42; an empty or non-numeric value, or one beyond int, gives
    // def.
    const int n = v.startsWith(u"0x", Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16) : v.toInt(&ok);
    return ok ? n : def;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return findKey(findSection(section), key) >= 0;
}

bool IniFile::SectionExists(const QString& section) const {
    return findSection(section) >= 0;
}

QStringList IniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const int s = findSection(section);
    if (s < 0)
        return keys;
    for (int i = s + 1, end = sectionEnd(s); i < end; ++i)
        if (!FLines[i].key.isEmpty())
            keys.append(FLines[i].key);
    return keys;
}

QStringList IniFile::Sections() const {
    QStringList names;
    for (const Line& l : FLines)
        if (!l.section.isEmpty())
            names.append(l.section);
    return names;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    setValue(section, key, value);
    save();
}

void IniFile::ReplaceSection(const QString& section,
                             const QList<std::pair<QString, QString>>& values) {
    if (const int s = findSection(section); s >= 0)
        FLines.erase(FLines.begin() + s, FLines.begin() + sectionEnd(s));
    for (const auto& [key, value] : values)
        setValue(section, key, value);
    save();
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    // A value must stay on its line: a line break would start a key of its own.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    int s = findSection(section);
    if (s < 0) {
        // A blank line goes before a new section unless the file is empty or already ends with a
        // blank line.
        if (!FLines.isEmpty() && !FLines.last().text.trimmed().isEmpty())
            FLines.append(Line{QString(), {}, {}, {}});
        FLines.append(Line{u'[' + section.trimmed() + u']', section.trimmed(), {}, {}});
        s = FLines.size() - 1;
    }
    const QString text = key.trimmed() + u'=' + v;
    const int k = findKey(s, key);
    // findKey matches case-insensitively, so rewriting "Name" as "name" puts the new spelling in
    // the line's text.
    if (k >= 0) {
        FLines[k].text = text;
        FLines[k].value = v.trimmed();
    } else {
        // After the section's last non-blank line, so blank separators stay where they were.
        int at = sectionEnd(s);
        // Example: header at 0, key at 1, blank at 2, next header at 3: sectionEnd gives 3, the
        // loop steps back to 2, and the new key goes in at 2, ahead of the blank.
        while (at > s + 1 && FLines[at - 1].text.trimmed().isEmpty())
            --at;
        FLines.insert(at, Line{text, {}, key.trimmed(), v.trimmed()});
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
    const int k = findKey(findSection(section), key);
    // A missing key or section returns before saving, so the file is not rewritten.
    if (k < 0)
        return;
    FLines.removeAt(k);
    save();
}

void IniFile::EraseSection(const QString& section) {
    const int s = findSection(section);
    if (s < 0)
        return;
    FLines.erase(FLines.begin() + s, FLines.begin() + sectionEnd(s));
    save();
}

} // namespace platform
