/*
 * Converts text made of characters U+0000 to U+00FF into 6-bit symbols of the Symbols table and
 * back, and wires that code to two plain-text boxes. The encoder and the decoder use the same
 * bit-accumulator scheme, and SymbolValue inverts the table by linear search. Encoding refuses any
 * wider character up front. Decoding keeps the encoded box whenever it stops early.
 */
#include "TextEncoder.h"

#include "Application.h"
#include "Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

using platform::Dialogs;

namespace {
// 64 distinct printable ASCII characters; a value v is written as Symbols[v].
constexpr char Symbols[] = "Kq7Zb2Xm9Tc4Rv1Pn8Lw5Hj0Fg3Ds6AyeBuCiEoGaIhJkMlNpOrQStUxVzWdYf-_";
// The size is 64 symbols plus the string's terminating null.
static_assert(sizeof(Symbols) == 65);

int SymbolValue(char16_t c) {
    for (int v = 0; v < 64; ++v)
        if (char16_t(Symbols[v]) == c)
            return v;
    // Any character not in the table gives -1, including every character above U+007F, and that
    // ends decoding.
    return -1;
}
} // namespace

qsizetype FirstNon8BitChar(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() > 0xFF)
            return i;
    return -1;
}

QString EncodeText64(const QString& text) {
    // Narrowing a wider character would silently change the text: it is refused instead.
    if (FirstNon8BitChar(text) >= 0)
        throw std::invalid_argument("Only characters up to U+00FF can be encoded.");
    QString out;
    out.reserve((text.size() * 8 + 5) / 6);
    quint32 acc = 0;
    int bits = 0;
    for (QChar c : text) {
        acc = (acc << 8) | c.unicode();
        bits += 8;
        // Fewer than 6 bits stay in acc between characters, so acc never needs more than 14 bits.
        while (bits >= 6) {
            bits -= 6;
            out += QLatin1Char(Symbols[acc >> bits]);
            acc &= (1u << bits) - 1;
        }
    }
    if (bits > 0)
        out += QLatin1Char(Symbols[acc << (6 - bits)]);
    return out;
}

QString DecodeText64(const QString& text, qsizetype* stoppedAt) {
    if (stoppedAt)
        *stoppedAt = -1;
    QString out;
    out.reserve(text.size() * 6 / 8);
    quint32 acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int v = SymbolValue(text[i].unicode());
        if (v < 0) {
            if (stoppedAt)
                *stoppedAt = i;
            break;
        }
        acc = (acc << 6) | quint32(v);
        bits += 6;
        // Decoding those two 16s gives acc = 16 << 6 | 16 = 1040 with 12 bits. So 1040 >> 4 = 65
        // ('A') is emitted, and the 4 bits left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += QChar(char16_t((acc >> bits) & 0xFF));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

TTextEncoder::TTextEncoder(QGroupBox* groupBox) : QObject(groupBox) {
    setObjectName(QStringLiteral("TextEncoder"));
    groupBox->setTitle(QStringLiteral("Encoding / Decoding Text"));
    auto memo = [groupBox](const char* name) {
        auto* m = new QPlainTextEdit(groupBox);
        m->setObjectName(QLatin1String(name));
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return m;
    };
    HostEdit = memo("HostEdit");
    IPListMemo = memo("IPListMemo");
    btDecode = new QPushButton(QStringLiteral("Dec 64"), groupBox);
    btDecode->setObjectName(QStringLiteral("btDecode"));
    btEncode = new QPushButton(QStringLiteral("Enc 64"), groupBox);
    btEncode->setObjectName(QStringLiteral("btEncode"));

    auto* layout = new QVBoxLayout(groupBox);
    // Both editors get stretch factor 1, so they split the height equally above the button row.
    layout->addWidget(HostEdit, 1);
    layout->addWidget(IPListMemo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btDecode);
    buttons->addWidget(btEncode);
    layout->addLayout(buttons);

    connect(btEncode, &QPushButton::clicked, this,
            [this] { platform::Guard([&] { btEncodeClick(); }); });
    connect(btDecode, &QPushButton::clicked, this,
            [this] { platform::Guard([&] { btDecodeClick(); }); });
}

void TTextEncoder::btEncodeClick() {
    const QString text = HostEdit->toPlainText();
    const qsizetype wide = FirstNon8BitChar(text);
    // The check runs here, before EncodeText64, so the user learns the 1-based position and the
    // code point. For example, a third character U+0100 reads "character 3 (U+0100)", padded to
    // four hex digits.
    if (wide >= 0) {
        Dialogs::ShowMessage(
            QStringLiteral("The text cannot be encoded: character %1 (U+%2) is outside the "
                           "range U+0000 to U+00FF. Nothing was changed.")
                .arg(wide + 1)
                .arg(text[wide].unicode(), 4, 16, QLatin1Char('0')));
        return;
    }
    IPListMemo->clear();
    const QString encoded = EncodeText64(text);
    // The plain text is moved rather than copied: only the encoded form remains.
    HostEdit->clear();
    IPListMemo->setPlainText(encoded);
}

void TTextEncoder::btDecodeClick() {
    const QString encoded = IPListMemo->toPlainText();
    if (encoded.isEmpty()) {
        Dialogs::ShowMessage(QStringLiteral("There is no encoded text to decode."));
        return;
    }
    qsizetype stoppedAt = -1;
    const QString decoded = DecodeText64(encoded, &stoppedAt);
    // Whatever was decoded before a stop is shown, even when the stop is reported.
    HostEdit->setPlainText(decoded);
    if (stoppedAt >= 0) {
        // The encoded text stays, so that the user can mend it and decode again.
        const QChar c = encoded[stoppedAt];
        // Blanks, tabs and line breaks are not symbols, so a trailing line break also stops
        // decoding. They are named in words because they would be invisible in quotes.
        const QString what = c == u' '    ? QStringLiteral("a blank")
                             : c == u'\n' ? QStringLiteral("a line break")
                             : c == u'\r' ? QStringLiteral("a line break")
                             : c == u'\t' ? QStringLiteral("a tab")
                                          : QStringLiteral("\"%1\"").arg(c);
        Dialogs::ShowMessage(QStringLiteral("Decoding stopped at character %1 (%2), which is not "
                                            "part of the encoded text. Only the text before it "
                                            "was decoded; the encoded text is kept.")
                                 .arg(stoppedAt + 1)
                                 .arg(what));
        return;
    }
    // Only a complete decode empties the encoded box.
    IPListMemo->clear();
}
