/*
 * Builds a read-only, non-wrapping text window and fills it with a stored message's lines, one
 * modal window per call.
 */
#include "MessageSourceForm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

TfrmMessageSource::TfrmMessageSource(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMessageSource"));
    setWindowTitle(QStringLiteral("Message Source"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(14);
    setFont(f);
    resize(595, 473);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RichEdit = new QPlainTextEdit(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    RichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette p = RichEdit->palette();
    // The text area takes the button colour as its background. The inactive selection colours copy
    // the active ones, so a selection stays visible when the window loses focus.
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    RichEdit->setPalette(p);
    layout->addWidget(RichEdit);
    // Centres the window on the primary screen's available area, when a primary screen exists.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmMessageSource::ShowMessageSource(const TclLines& AMessage) {
    // Lives on the stack: exec blocks until the window closes, and the window is destroyed on
    // return.
    TfrmMessageSource form;
    // Message bytes shown one character per byte, as they were received.
    QString text;
    for (qsizetype i = 0; i < AMessage.size(); ++i) {
        // Lines are joined with a newline, with none after the last.
        if (i > 0)
            text += u'\n';
        text += QString::fromLatin1(AMessage[i]);
    }
    form.RichEdit->setPlainText(text);
    form.exec();
}
