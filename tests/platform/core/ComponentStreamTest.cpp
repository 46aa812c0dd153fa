/*
 * Tests TWriter and TReader, which write and read a tagged binary stream of component properties:
 * a signature, names, identifiers, booleans, integers, texts and list ends, most led by a one-byte
 * tag. A TWriter appends to a QByteArray it is given. A TReader walks a buffer it does not copy,
 * advances Position as it reads, and throws EReadError on a wrong tag, bad signature or short
 * input. The tests pin the bytes chosen for each value, the Latin-1 reads that return texts as
 * bytes, skipping of nested values, and behaviour on truncated or too deeply nested data.
 */
#include "core/ComponentStream.h"

#include <gtest/gtest.h>

using platform::EReadError;
using platform::TReader;
using platform::TValueType;
using platform::TWriter;

namespace {
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}
// out is returned while w still exists, so each Write call must put its bytes into out at once
// rather than when the writer is destroyed.
QByteArray written(const std::function<void(TWriter&)>& f) {
    QByteArray out;
    TWriter w(out);
    f(w);
    return out;
}
} // namespace

TEST(ComponentStream, TextTagsFollowTheirContent) {
    const QString a255(255, u'a');
    const QString a256(256, u'a');
    struct Row {
        QString text;
        QByteArray bytes;
    };
    // Short ASCII goes as tag 06 with a one-byte length (255 is ff); 256 needs tag 0c with a
    // four-byte little-endian length. Grüße takes seven UTF-8 bytes against ten in UTF-16 and gets
    // tag 14. é and Привет take as many bytes either way and go as UTF-16 under tag 12, as does
    // the empty text.
    const Row rows[] = {
        {"", hex("1200000000")},
        {"abc", hex("0603616263")},
        {a255, hex("06ff") + a255.toLatin1()},
        {a256, hex("0c00010000") + a256.toLatin1()},
        {QString::fromUtf8("é"), hex("1201000000e900")},
        {QString::fromUtf8("Grüße"), hex("140700000047 72c3bcc39f65")},
        {QString::fromUtf8("Привет"), hex("12060000001f04400438043204350442 04")},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(written([&](TWriter& w) { w.WriteString(r.text); }).toHex(), r.bytes.toHex())
            << r.text.toStdString();
        TReader reader(r.bytes);
        EXPECT_EQ(reader.ReadString(), r.text);
        // The reader must consume exactly the bytes written, leaving nothing behind.
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(ComponentStream, Latin1BytesTakeTheSameTagsAndComeBackExactly) {
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    QList<QByteArray> rows = {"",
                              "abc",
                              QByteArray(300, 'x'),
                              "Gr\xfc\xdf"
                              "e",
                              high,
                              QByteArray("Subject: \xe9t\xe9 ok and more ascii")};
    // Bytes are looked at eight at a time: a high byte at every place in and around a word.
    for (int at = 0; at < 20; ++at) {
        QByteArray line(19, 'a');
        // For at 0 to 18 the é byte sits at each position of 19 'a's; at 19 it goes to position 0
        // and 0xFF to position 7, giving two high bytes in one line.
        line[at % 19] = char(0xE9);
        if (at >= 19)
            line[at - 12] = char(0xFF);
        rows.append(line);
    }
    for (const QByteArray& bytes : rows) {
        const QByteArray viaText =
            written([&](TWriter& w) { w.WriteString(QString::fromLatin1(bytes)); });
        const QByteArray viaBytes = written([&](TWriter& w) { w.WriteLatin1(bytes); });
        // WriteLatin1 must choose the same tag and bytes as writing the widened text, so a reader
        // cannot tell the two paths apart.
        EXPECT_EQ(viaBytes.toHex(), viaText.toHex());
        TReader reader(viaBytes);
        QByteArray back;
        ASSERT_TRUE(reader.ReadLatin1(back));
        EXPECT_EQ(back, bytes);
        EXPECT_TRUE(reader.AtEnd());
    }
    // The 128 high bytes are written in the UTF-16 form: tag 12, then the length 128 as four
    // little-endian bytes.
    EXPECT_EQ(written([&](TWriter& w) { w.WriteLatin1(high); }).left(5), hex("1280000000"));
}

TEST(ComponentStream, TextBeyondLatin1IsNotTakenAsBytes) {
    for (const char* text : {"Привет", "€ and more text here"}) {
        const QByteArray bytes =
            written([&](TWriter& w) { w.WriteString(QString::fromUtf8(text)); });
        TReader reader(bytes);
        QByteArray out;
        // ReadLatin1 returns false for a text holding characters beyond Latin-1 instead of losing
        // them.
        EXPECT_FALSE(reader.ReadLatin1(out));
        EXPECT_EQ(reader.Position(), 0); // nothing consumed: the caller reads it as text
        EXPECT_EQ(reader.ReadString(), QString::fromUtf8(text));
    }
}

// 8-bit texts come out as pieces of the reader's buffer; the other tags, and every text of a
// reader over raw data, as bytes of their own.
TEST(ComponentStream, SharedLatin1ReadsArePiecesOfTheBufferOnlyForEightBitTexts) {
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    struct Row {
        QByteArray bytes;
        bool shared;
    };
    const Row rows[] = {{QByteArray("a\0b\r\n", 5), true}, // short 8-bit form
                        {QByteArray(300, 'x'), true},      // long 8-bit form
                        {"\xe9t\xe9", false},              // UTF-8
                        {high, false}};                    // UTF-16
    QByteArray bytes;
    TWriter w(bytes);
    for (const Row& r : rows)
        w.WriteLatin1(r.bytes);
    // A text beyond Latin-1 ends the stream, so the shared read after the rows can be checked to
    // fail.
    w.WriteString(u"\u041f");
    // True when the piece's data pointer lies inside the buffer, meaning the piece shares the
    // buffer's storage.
    auto inside = [](const QByteArray& piece, const QByteArray& buffer) {
        return piece.constData() >= buffer.constData() &&
               piece.constData() < buffer.constData() + buffer.size();
    };

    QList<QByteArray> pieces;
    {
        // The reader's buffer, gone before the pieces are compared.
        const QByteArray file(bytes.constData(), bytes.size());
        TReader reader(file);
        for (const Row& r : rows) {
            QByteArray out;
            ASSERT_TRUE(reader.ReadLatin1Shared(out));
            EXPECT_EQ(inside(out, file), r.shared) << r.bytes.toHex().toStdString();
            pieces.append(out);
        }
        const qsizetype at = reader.Position();
        QByteArray out;
        EXPECT_FALSE(reader.ReadLatin1Shared(out));
        // A refused shared read leaves the position unchanged, so the same value can then be read
        // as text.
        EXPECT_EQ(reader.Position(), at);
        EXPECT_EQ(reader.ReadString(), QStringView(u"\u041f"));
        EXPECT_TRUE(reader.AtEnd());
    }
    for (qsizetype i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(pieces[i], rows[i].bytes) << i;

    // A reader over raw data, and the plain read, never hand out pieces.
    const QByteArray raw = QByteArray::fromRawData(bytes.constData(), bytes.size());
    TReader rawReader(raw);
    QByteArray out;
    ASSERT_TRUE(rawReader.ReadLatin1Shared(out));
    EXPECT_EQ(out, rows[0].bytes);
    // The result lies outside the raw buffer, so it is a copy.
    EXPECT_FALSE(inside(out, bytes));
    TReader plain(bytes);
    ASSERT_TRUE(plain.ReadLatin1(out));
    EXPECT_EQ(out, rows[0].bytes);
    EXPECT_FALSE(inside(out, bytes));
}

TEST(ComponentStream, IntegersTakeTheSmallestTag) {
    struct Row {
        qint32 value;
        const char* bytes;
    };
    // Tag 02 with one byte holds -128..127, tag 03 with two bytes the rest of the 16-bit range,
    // and tag 04 with four bytes everything beyond. Values are little-endian, so 128 is 03 80 00
    // and -129 is 03 7f ff.
    const Row rows[] = {
        {0, "0200"},           {110, "026e"},          {-128, "0280"},           {127, "027f"},
        {128, "038000"},       {-129, "037fff"},       {32767, "03ff7f"},        {-32768, "030080"},
        {32768, "0400800000"}, {-32769, "04ff7fffff"}, {INT32_MIN, "0400000080"}};
    for (const Row& r : rows) {
        const QByteArray bytes = written([&](TWriter& w) { w.WriteInteger(r.value); });
        EXPECT_EQ(bytes.toHex(), QByteArray(r.bytes)) << r.value;
        TReader reader(bytes);
        EXPECT_EQ(reader.ReadInteger(), r.value);
    }
}

TEST(ComponentStream, SignatureNamesBooleansAndIdents) {
    const QByteArray bytes = written([](TWriter& w) {
        w.WriteSignature();
        w.WriteName(u"TclMailAccounts");
        w.WriteName(u"Status");
        w.WriteIdent(u"msInbox");
        w.WriteBoolean(true);
        w.WriteBoolean(false);
        w.WriteListEnd();
    });
    // A name is a length byte and its characters with no tag (0x0f is 15 for TclMailAccounts). The
    // identifier has tag 07 and a length, true and false are the single bytes 09 and 08, and the
    // list end is a zero byte.
    EXPECT_EQ(bytes, QByteArray("TPF0\x0fTclMailAccounts\x06Status\x07\x07msInbox\x09\x08") + '\0');
    QByteArray flagged = bytes;
    flagged.insert(4, char(0xF1)); // an optional flag byte after the signature is accepted
    for (const QByteArray& b : {bytes, flagged}) {
        TReader r(b);
        r.ReadSignature();
        EXPECT_EQ(r.ReadName(), "TclMailAccounts");
        EXPECT_EQ(r.ReadName(), "Status");
        EXPECT_EQ(r.ReadIdent(), "msInbox");
        EXPECT_TRUE(r.ReadBoolean());
        EXPECT_FALSE(r.ReadBoolean());
        EXPECT_TRUE(r.EndOfList());
    }
}

TEST(ComponentStream, WrongKindAndBadSignatureAreErrors) {
    TReader notInt(hex("0603616263"));
    EXPECT_THROW(notInt.ReadInteger(), EReadError);
    // The wrong tag is found before anything is consumed.
    EXPECT_EQ(notInt.Position(), 0);
    TReader notText(hex("0209"));
    EXPECT_THROW(notText.ReadString(), EReadError);
    TReader notBool(hex("0201"));
    EXPECT_THROW(notBool.ReadBoolean(), EReadError);
    TReader badSignature(QByteArray("TPF1\x00", 5));
    EXPECT_THROW(badSignature.ReadSignature(), EReadError);
    // 0xff is no tag the reader knows, so it cannot tell how far to skip.
    TReader unknownKind(hex("ff"));
    EXPECT_THROW(unknownKind.SkipValue(), EReadError);
}

TEST(ComponentStream, TruncationAtEveryOffsetIsAnErrorNeverAnOverrun) {
    const QByteArray full = written([](TWriter& w) {
        w.WriteSignature();
        w.WriteName(u"Prop");
        w.WriteString(u"abc");
        w.WriteString(QString(300, u'z'));
        w.WriteString(QString::fromUtf8("Grüße"));
        w.WriteString(QString::fromUtf8("Привет"));
        w.WriteInteger(100000);
        w.WriteIdent(u"msSent");
        w.WriteListEnd();
    });
    auto readAll = [](TReader& r) {
        r.ReadSignature();
        r.ReadName();
        r.ReadString();
        r.ReadString();
        r.ReadString();
        r.ReadString();
        r.ReadInteger();
        r.ReadIdent();
        r.ReadListEnd();
    };
    TReader whole(full);
    EXPECT_NO_THROW(readAll(whole));
    // Every prefix shorter than the full stream, including the empty one, must throw.
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        // A copy of exactly the cut length, so reading past it would be caught by tools too.
        const QByteArray part = full.left(cut);
        TReader r(part.constData(), part.size());
        EXPECT_THROW(readAll(r), EReadError) << "cut at " << cut;
        // Even on error, Position never passes the end of the data the reader was given.
        EXPECT_LE(r.Position(), cut);
    }
}

TEST(ComponentStream, SkipValueSkipsNestedListsAndCollections) {
    // One collection value holding nested lists, names and values, followed by the integer 9 (02
    // 09), which must be the next thing read.
    const QByteArray bytes = hex("0e"
                                 "01"
                                 "03554944"
                                 "0603616263"
                                 "00"
                                 "0205"
                                 "01"
                                 "00"
                                 "00") +
                             hex("0209");
    TReader r(bytes);
    r.SkipValue();
    // Reading 9 proves SkipValue stopped exactly at the end of the collection.
    EXPECT_EQ(r.ReadInteger(), 9);
}

TEST(ComponentStream, SkippingDeepNestingIsAnErrorNotACrash) {
    // The deepest nesting SkipValue accepts; one level more is an error.
    const size_t max = TReader::MaxNesting;
    auto nested = [](size_t depth, bool closed) {
        // depth bytes of 01 open nested lists; when closed, as many zero bytes end them, and the
        // integer 9 follows.
        return QByteArray(qsizetype(depth), '\x01') +
               (closed ? QByteArray(qsizetype(depth), '\0') : QByteArray()) + hex("0209");
    };
    // The reader keeps no copy: each stream lives in a variable of its own.
    const QByteArray deepestBytes = nested(max, true);
    TReader deepest(deepestBytes);
    deepest.SkipValue();
    EXPECT_EQ(deepest.ReadInteger(), 9);
    const QByteArray tooDeepBytes = nested(max + 1, true);
    TReader tooDeep(tooDeepBytes);
    EXPECT_THROW(tooDeep.SkipValue(), EReadError);
    // Far deeper than MaxNesting and never closed: the walk must end in EReadError, not a crash.
    const QByteArray neverClosedBytes = nested(86000, false);
    TReader neverClosed(neverClosedBytes);
    EXPECT_THROW(neverClosed.SkipValue(), EReadError);
}
