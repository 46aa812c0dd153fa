#pragma once
// "Message Source": a stored message's lines, read-only, in a modal window.

#include "clUtils.h"

#include <QDialog>

class QPlainTextEdit;

class TfrmMessageSource : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessageSource(QWidget* parent = nullptr);

    // Shows the lines modally; the window goes when it is closed.
    static void ShowMessageSource(const TclLines& AMessage);

    QPlainTextEdit* RichEdit = nullptr;
};
