// Large messages parse without holding their data twice: a large text is judged blank or not
// from its first lines where that settles it, and a large base64 attachment is saved slice by
// slice. Both must give what decoding the whole data gives.
#include "clEncoder.h"
#include "clMailMessage.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// A header, an empty line, then the body cut into lines of ALineLength bytes (0: cut at its
// own line breaks).
TclLines Message(const QByteArray& AHeader, const QByteArray& ABody, int ALineLength = 0) {
    TclLines lines;
    AddTextToLines(lines, AHeader, false);
    lines.append(QByteArray());
    if (ALineLength == 0) {
        AddTextToLines(lines, ABody, false);
    } else {
        for (qsizetype at = 0; at < ABody.size(); at += ALineLength)
            lines.append(ABody.mid(at, ALineLength));
    }
    return lines;
}

QByteArray Repeated(const QByteArray& ALine, int ACount) {
    QByteArray text;
    for (int i = 0; i < ACount; ++i)
        text += ALine + "\r\n";
    return text;
}

QByteArray Base64(const QByteArray& AData) {
    return TclEncoder::EncodeToString(AData, cmBase64);
}

QByteArray Utf16Le(const QString& AText) {
    return QByteArray(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
}

QByteArray Ucs4Le(int ACount, char32_t ACharacter) {
    QByteArray bytes;
    for (int i = 0; i < ACount; ++i)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += char((ACharacter >> shift) & 0xFF);
    return bytes;
}

} // namespace

// The ways a parse gets its source: lines, or bytes with CR LF or with LF line breaks.
enum Feed { fdLines, fdCrlfBytes, fdLfBytes };

void Parse(TclMailMessage& AMessage, const TclLines& ASource, Feed AFeed) {
    if (AFeed == fdLines)
        return AMessage.SetMessageSource(ASource);
    QByteArray bytes;
    for (const QByteArray& line : ASource)
        bytes += line + (AFeed == fdLfBytes ? "\n" : "\r\n");
    AMessage.SetMessageBytes(bytes);
}

// Every text here is well over the 64 KiB of lines tried first.
TEST(LargeMessage, BlankTextIsDroppedAndTextIsKept) {
    const QByteArray plain = "Content-Type: text/plain; charset=us-ascii\r\n";
    const QByteArray qp =
        "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: "
        "quoted-printable\r\n";
    const QByteArray b64 = "Content-Type: text/plain; charset=us-ascii\r\n"
                           "Content-Transfer-Encoding: base64\r\n";
    const QByteArray b64Utf16 = "Content-Type: text/plain; charset=utf-16le\r\n"
                                "Content-Transfer-Encoding: base64\r\n";
    const QByteArray b64Ucs4 = "Content-Type: text/plain; charset=ucs-4le\r\n"
                               "Content-Transfer-Encoding: base64\r\n";
    const QByteArray blanks = Repeated(" \t  ", 40000);
    struct Case {
        const char* name;
        TclLines source;
        bool kept;
    } cases[] = {
        {"words", Message(plain, Repeated("some words of text", 8000)), true},
        {"blank lines", Message(plain, blanks), false},
        {"a letter far after the first lines", Message(plain, blanks + "x\r\n"), true},
        // A soft break ends every line: the one at the cut must not read as a "=".
        {"quoted-printable blanks with soft breaks", Message(qp, Repeated("=20 =09 =", 20000)),
         false},
        {"quoted-printable letter at the end", Message(qp, Repeated("=20 =", 20000) + "=41\r\n"),
         true},
        // Lines of 75 symbols: the first lines end inside a group of four.
        {"base64 blanks in odd lines", Message(b64, Base64(blanks), 75), false},
        {"base64 letter at the end", Message(b64, Base64(blanks + "x"), 75), true},
        // 57 bytes a line: the first lines end inside a character.
        {"base64 UTF-16 blanks", Message(b64Utf16, Base64(Utf16Le(QString(90000, u' '))), 76),
         false},
        {"base64 UCS-4 blanks", Message(b64Ucs4, Base64(Ucs4Le(90000, U' ')), 76), false},
        {"base64 UCS-4 text", Message(b64Ucs4, Base64(Ucs4Le(90000, U'\U0001F600')), 76), true},
        {"base64 UTF-16 text", Message(b64Utf16, Base64(Utf16Le(QString(90000, u'\u00e9'))), 76),
         true},
    };
    for (const Case& c : cases)
        for (Feed feed : {fdLines, fdCrlfBytes, fdLfBytes}) {
            SCOPED_TRACE(testing::Message() << c.name << ", feed " << feed);
            TclMailMessage m;
            Parse(m, c.source, feed);
            EXPECT_EQ(m.Bodies().Count(), c.kept ? 1 : 0);
        }
}

// A base64 attachment of several megabytes, in lines of various lengths with noise lines
// between, is saved exactly as decoding it whole gives it.
TEST(LargeMessage, Base64AttachmentIsSavedExactly) {
    QByteArray data(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    QRandomGenerator rng(13);
    for (char& b : data)
        b = char(rng.bounded(256));
    const QByteArray encoded = Base64(data);
    for (int lineLength : {73, 74, 75, 76})
        for (Feed feed : {fdLines, fdCrlfBytes, fdLfBytes}) {
            SCOPED_TRACE(testing::Message() << lineLength << ", feed " << feed);
            TclLines source = Message("Content-Type: multipart/mixed; boundary=\"b\"\r\n", "--b");
            AddTextToLines(source,
                           "Content-Type: application/octet-stream; name=\"d.bin\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n",
                           false);
            source.append(QByteArray());
            for (qsizetype at = 0, n = 0; at < encoded.size(); at += lineLength, ++n) {
                source.append(encoded.mid(at, lineLength));
                if (n % 1000 == 999)
                    source.append(" !* -- *! "); // nothing of the alphabet: skipped
            }
            source.append("--b--");

            QByteArray saved;
            TclMailMessage m;
            m.OnSaveAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString&,
                                     std::unique_ptr<QIODevice>& AData, bool& Handled) {
                AData = std::make_unique<QBuffer>(&saved);
                Handled = true;
            };
            Parse(m, source, feed);
            ASSERT_EQ(m.Bodies().Count(), 1);
            EXPECT_TRUE(saved == data) << saved.size() << " bytes saved of " << data.size();
            EXPECT_TRUE(m.Bodies().Items(0)->GetData() == data);
        }
}
