#include "ScriptString.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace platform {

QString ScriptString(const QString& text) {
    // A one-element JSON array is valid script; its brackets are cut to leave the string.
    QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"))
        .replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

} // namespace platform
