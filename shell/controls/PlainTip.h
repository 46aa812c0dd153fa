#pragma once
#include <QString>
#include <QTextDocument>

// A tooltip shows what looks like markup as rich text. Page titles and status texts come from
// servers: they are shown as the characters they are.
inline QString PlainTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}
