#pragma once
#include <QObject>
#include <QString>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

// The 64-symbol text code: every character (0..255) gives 8 bits, written as 6-bit symbols of
// the program's own table without fill characters, so n characters give (8n + 5) / 6 symbols.
QString EncodeText64(const QString& text);
// Decodes up to the first character that is not a symbol; stoppedAt (when given) receives that
// character's index, or -1 when the whole text was decoded. Left-over bits are dropped.
QString DecodeText64(const QString& text, qsizetype* stoppedAt = nullptr);
// The index of the first character above U+00FF (outside the code's domain), or -1.
qsizetype FirstNon8BitChar(const QString& text);

// The side panel's encoder: the plain text above, the encoded text below, "Enc 64" and "Dec 64".
// Built into the group box it is given, which owns it.
class TTextEncoder : public QObject {
    Q_OBJECT
public:
    explicit TTextEncoder(QGroupBox* groupBox);

    void btEncodeClick();
    void btDecodeClick();

    QPlainTextEdit* HostEdit = nullptr;
    QPlainTextEdit* IPListMemo = nullptr;
    QPushButton* btDecode = nullptr;
    QPushButton* btEncode = nullptr;
};
