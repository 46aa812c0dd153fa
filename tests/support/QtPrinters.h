/*
 * Google Test uses these PrintTo overloads to show QString, QByteArray and QStringList values in
 * failure messages, and the operators below serve `<<` in assertion messages.
 */
#pragma once
// Readable Qt values in test failure messages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Any byte that is not a letter, digit or listed punctuation is shown as %XX, so a newline prints
// as %0A and a double quote as %22.
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toPercentEncoding(" !#$&'()*+,-./:;<=>?@[]^_`{|}~").toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']';
}

// For streaming values into assertion messages (`<< value`).
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}
inline std::ostream& operator<<(std::ostream& os, const QByteArray& b) {
    return os << b.toPercentEncoding(" !#$&'()*+,-./:;<=>?@[]^_`{|}~").toStdString();
}
