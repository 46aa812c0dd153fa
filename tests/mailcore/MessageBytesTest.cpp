// The byte path (SetMessageBytes) against the line path (SetMessageSource): the same messages
// must give the same model, every part decoded alike; and a binary part parsed from bytes is
// its bytes exactly, lone CR and LF included.
#include "MessageTestSupport.h"
#include "clEncoder.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QByteArray RandomBytes(qsizetype ASize, quint32 ASeed) {
    QRandomGenerator rng(ASeed);
    QByteArray b(ASize, Qt::Uninitialized);
    for (char& c : b)
        c = char(rng.bounded(256));
    return b;
}

QByteArray Encoded(const QByteArray& AData, TclEncodeMethod AMethod) {
    return TclEncoder::EncodeToString(AData, AMethod);
}

// Messages written with "\n" between lines: structures, encodings and malformed forms the
// parser must treat the same whichever way the bytes come.
QList<QByteArray> Sources() {
    QList<QByteArray> s{
        "Subject: plain\nFrom: A <a@example.org>\nTo: b@example.org, \"C, D\" <c@example.org>\n"
        "Date: Tue, 6 Jul 2021 09:05:03 +0200\n\nHello\n\nworld\n",
        "Subject: =?utf-8?Q?K=C3=A4se?=\nMIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
        "K=C3=A4se und =\nBrot\n",
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\nX-Mailer: x\n"
        " folded\n\npreamble\n--b\nContent-Type: text/plain; charset=iso-8859-1\n\ntext\n"
        "--b\nContent-Type: application/pdf; name=\"r.pdf\"\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"r.pdf\"\n\n" +
            Encoded(RandomBytes(3000, 7), cmBase64) +
            "\n--b\nContent-Type: text/plain\n\n\n--b--\nepilogue\n",
        // Nested, with an html alternative and an inline image.
        "Content-Type: multipart/related; boundary=r; type=\"multipart/alternative\"\n\n--r\n"
        "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\n"
        "plain\n--a\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
        "<p>=3D html</p>\n--a--\n--r\nContent-Type: image/png; name=p.png\n"
        "Content-ID: <p@x>\nContent-Transfer-Encoding: base64\n\n" +
            Encoded(RandomBytes(900, 8), cmBase64) + "\n--r--\n",
        // A last part without its closing delimiter; a boundary that never stands on a line.
        "Content-Type: multipart/mixed; boundary=q\n\n--q\n\nopen part\nto the end",
        "Content-Type: multipart/mixed; boundary=never\n\nno delimiter here\n",
        // An attached message, a digest, a part with an unknown encoding.
        "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: inner\n\nbody\n"
        "--d\nContent-Type: message/rfc822\n\nSubject: second\n\ntext\n--d--\n",
        "Content-Type: message/rfc822\n\nX-A: 1\nSubject: only\n folded\n\nbody\n",
        "Content-Type: multipart/mixed; boundary=u\n\n--u\nContent-Type: application/x-y\n"
        "Content-Transfer-Encoding: x-unknown\n\nabc\n--u--\n",
        // UUencoded blocks in a plain message.
        "Subject: uu\n\nbefore\nbegin 644 a.bin\n" + Encoded("uuencoded data", cmUUEncode) +
            "end\nafter\n",
        // Header only; no empty line; a mailbox "From " line.
        "Subject: header only\n",
        "From sender Tue Jul  6 09:05:03 2021\nSubject: mbox\n\nbody\n",
        "Subject: x\n\n",
        // A single part that is not text, sent as 8bit.
        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: 8bit\n\n"
        "\xC3\xA4 bytes\n\x01\x02\n",
    };
    // Typical messages of several sizes.
    for (int n = 0; n < 6; ++n) {
        const QByteArray num = QByteArray::number(n);
        QByteArray m = "Received: from x\n\tby y; Tue, 6 Jul 2021 09:05:03 +0200\n"
                       "Subject: =?utf-8?B?SsO2cmc=?= " +
                       num + "\nContent-Type: multipart/mixed;\n\tboundary=\"o" + num +
                       "\"\n\n--o" + num + "\nContent-Type: text/plain; charset=utf-8\n" +
                       "Content-Transfer-Encoding: quoted-printable\n\n" +
                       Encoded(RandomBytes(200 * (n + 1), 20 + n).toBase64().repeated(3) +
                                   "\xC3\xA4\r\nline\r\n",
                               cmQuotedPrintable) +
                       "\n--o" + num +
                       "\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n\n" +
                       Encoded(RandomBytes(1000 << n, 30 + n), cmBase64) + "\n--o" + num + "--\n";
        s.append(m);
    }
    for (QByteArray& m : s) // the encoders end their lines with CR LF
        m.replace("\r\n", "\n");
    return s;
}

QByteArray Wire(const QByteArray& AText, const char* ABreak) {
    QByteArray out;
    for (const QByteArray& line : Source(AText))
        out += line + ABreak;
    return out;
}

// What the two parses must agree on: header values, and per part its place, header, sizes,
// decoding result, and what the events handed out.
struct Parsed {
    QStringList facts;
    QStringList events;
};

void DescribeParts(const TclMessageBodies& ABodies, QStringList& AOut) {
    for (const auto& p : ABodies) {
        AOut << p->ClassName() << QString::number(p->RawStart())
             << QString::number(p->EncodedStart()) << QString::number(p->EncodedSize())
             << QString::number(p->EncodedLines()) << QString::number(p->OwnEncoding())
             << p->DecodeError() << QString::fromLatin1(p->RawHeader().join('|'))
             << QString::fromLatin1(p->ExtraFields().join('|'));
        if (auto* multi = dynamic_cast<TclMultipartBody*>(p.get()))
            DescribeParts(multi->Bodies(), AOut);
    }
}

Parsed Parse(const std::function<void(TclMailMessage&)>& AFeed) {
    Parsed r;
    TclMailMessage m;
    m.OnSaveAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString& AName,
                             std::unique_ptr<QIODevice>& AData, bool&) {
        r.events << QStringLiteral("save ") + AName;
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        AData = std::move(buffer);
    };
    m.OnDataAdded = [&](TclMailMessage*, TclMessageBody* ABody, QIODevice* AData) {
        r.events << ABody->ClassName() + QString::fromLatin1(AData->readAll().toHex());
    };
    AFeed(m);
    r.facts << m.Subject() << m.From().FullAddress() << QString::number(m.ToList().Count())
            << QString::number(m.Date()) << m.ContentType() << m.Boundary() << m.CharSet()
            << QString::number(m.Encoding()) << QString::number(m.MessageFormat())
            << QString::fromLatin1(m.ExtraFields().join('|'))
            << QString::fromLatin1(m.RawHeader().join('|')) << QString::number(m.EncodedStart())
            << Describe(m.Bodies()) << m.MessageText().join('|');
    DescribeParts(m.Bodies(), r.facts);
    return r;
}

} // namespace

TEST(MessageBytes, ByteAndLinePathsGiveTheSameModel) {
    const QList<QByteArray> sources = Sources();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        const TclLines lines = Source(sources[i]);
        const Parsed byLines = Parse([&](TclMailMessage& m) { m.SetMessageSource(lines); });
        const Parsed byBytes =
            Parse([&](TclMailMessage& m) { m.SetMessageBytes(Wire(sources[i], "\r\n")); });
        EXPECT_EQ(byBytes.facts, byLines.facts);
        EXPECT_EQ(byBytes.events, byLines.events);
        // Stored with bare LF line breaks: the same text, the same decoded data (parts sent as
        // they are, 7bit, 8bit or binary, keep their bytes, LF breaks included).
        if (sources[i].contains("Received:")) {
            const Parsed byLf =
                Parse([&](TclMailMessage& m) { m.SetMessageBytes(Wire(sources[i], "\n")); });
            EXPECT_EQ(byLf.facts, byLines.facts);
        }
    }
}

// Parts whose data is decoded or read as text (everything but data sent as it is) and every
// part's encoded size.
void DescribeDecoded(const TclMessageBodies& ABodies, QStringList& AOut) {
    for (const auto& p : ABodies) {
        AOut << p->ClassName() << QString::number(p->EncodedSize());
        if (auto* multi = dynamic_cast<TclMultipartBody*>(p.get())) {
            DescribeDecoded(multi->Bodies(), AOut);
        } else if (auto* text = dynamic_cast<TclTextBody*>(p.get())) {
            AOut << QString::fromLatin1(text->GetData().toHex()) << text->Strings().join('|');
        } else if (p->OwnEncoding() != cmNone && p->OwnEncoding() != cm8Bit) {
            AOut << QString::fromLatin1(p->GetData().toHex());
        }
    }
}

QStringList Decoded(const std::function<void(TclMailMessage&)>& AFeed) {
    TclMailMessage m;
    AFeed(m);
    QStringList out;
    DescribeDecoded(m.Bodies(), out);
    return out;
}

// Bytes whose lines end by LF alone, or by LF and CR LF mixed, decode as the same lines given
// one by one: texts and encoded parts alike, lone CR bytes inside lines kept where they stand.
TEST(MessageBytes, AnyLineBreaksDecodeAsTheLinePath) {
    QList<QByteArray> sources = Sources();
    sources << "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
               "a\rb =\nsoft=\rX\n=3D\n\nx=\n\r=41\n=\n\nend"
            << "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\n"
               "\n7bit\rline\n\n--m\nContent-Type: text/plain\n"
               "Content-Transfer-Encoding: base64\n\n\nYWJj\nZGVm\n\n--m--\n";
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const TclLines lines = Source(sources[i]);
        const QStringList byLines = Decoded([&](TclMailMessage& m) { m.SetMessageSource(lines); });
        QByteArray lf, mixed;
        for (qsizetype k = 0; k < lines.size(); ++k) {
            lf += lines[k] + "\n";
            mixed += lines[k] + (k % 3 == 1 ? "\r\n" : "\n");
        }
        for (const QByteArray& bytes : {lf, mixed}) {
            SCOPED_TRACE(testing::Message() << i << (&bytes == &lf ? " LF" : " mixed"));
            EXPECT_EQ(Decoded([&](TclMailMessage& m) { m.SetMessageBytes(bytes); }), byLines);
        }
    }
}

TEST(MessageBytes, FixturesGiveTheSameModel) {
    for (const char* name : {"nested.eml", "uuencoded.eml"}) {
        SCOPED_TRACE(name);
        const TclLines lines = Fixture(name);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(Parse([&](TclMailMessage& m) { m.SetMessageBytes(Joined(lines)); }).facts,
                  Parse([&](TclMailMessage& m) { m.SetMessageSource(lines); }).facts);
    }
}

// Data with lone CR and LF bytes, a CR right before the line break, NUL and high bytes.
const char BinaryBytes[] = "a\rb\nc\r\n\r\rd\n\x00\xFF\n.\r\nend\r";
const QByteArray BinaryData(BinaryBytes, sizeof BinaryBytes - 1);

TEST(MessageBytes, BinaryPartIsItsBytesExactly) {
    const QByteArray multipart =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"
        "\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\n"
        "Content-Type: application/octet-stream; name=x.bin\r\n"
        "Content-Transfer-Encoding: binary\r\n\r\n" +
        BinaryData + "\r\n--b--\r\n";
    const QByteArray single = "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                              "Content-Transfer-Encoding: binary\r\n\r\n" +
                              BinaryData + "\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        int part;
    } cases[] = {{"multipart", multipart, 1}, {"single part", single, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TclMailMessage m;
        QByteArray saved;
        m.OnSaveAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString&,
                                 std::unique_ptr<QIODevice>& AData, bool&) {
            auto buffer = std::make_unique<QBuffer>(&saved);
            buffer->open(QIODevice::WriteOnly);
            AData = std::move(buffer);
        };
        m.SetMessageBytes(c.bytes);
        ASSERT_GT(m.Bodies().Count(), c.part);
        EXPECT_EQ(m.Bodies().Items(c.part)->GetData().toHex(), BinaryData.toHex());
        EXPECT_EQ(saved.toHex(), BinaryData.toHex());
        // Built again, the data goes out in an encoding that carries it exactly.
        TclMailMessage again;
        again.SetMessageBytes(Joined(m.MessageSource()));
        ASSERT_GT(again.Bodies().Count(), c.part);
        EXPECT_EQ(again.Bodies().Items(c.part)->GetData().toHex(), BinaryData.toHex());
    }
}

TEST(MessageBytes, DecodedDataOutlivesTheBytesAndTheMessage) {
    QByteArray data;
    {
        QByteArray bytes = "Content-Type: application/octet-stream\r\n\r\n0123456789\r\n";
        TclMailMessage m;
        m.SetMessageBytes(bytes);
        bytes.fill('x'); // the caller's copy changes: the message keeps what it parsed
        data = m.Bodies().Items(0)->GetData();
        EXPECT_EQ(m.RawHeader(), TclLines{"Content-Type: application/octet-stream"});
    }
    data.append("!"); // the message is gone: the data is the caller's own
    EXPECT_EQ(data, "0123456789!");
}

TEST(MessageBytes, SharedLinesTable) {
    struct Case {
        QByteArray bytes;
        bool cutAtCr;
        TclLines lines;
        bool crlfOnly;
    } cases[] = {
        {"", false, {}, true},
        {"a\r\nb\r\n", false, {"a", "b"}, true},
        {"a\r\nb", false, {"a", "b"}, true},
        {"a\nb\r\n", false, {"a", "b"}, false},
        {"a\rb\r\n\r\n", false, {"a\rb", ""}, true},
        {"\r\n\n", false, {"", ""}, false},
        {"x\r\r\n", false, {"x\r"}, true},
        {"\n\n", false, {"", ""}, false},
        {"a\n\r\nb\r", false, {"a", "", "b\r"}, false},
        // Cut as AddTextToLines cuts, a lone CR included.
        {"A: 1\nB: 2\r\rc", true, {"A: 1", "B: 2", "", "c"}, false},
        {"a\r\nb\r", true, {"a", "b"}, false},
        {QByteArray(40, 'x') + "\r\n" + QByteArray(17, 'y') + "\r" + QByteArray(20, 'z'),
         true,
         {QByteArray(40, 'x'), QByteArray(17, 'y'), QByteArray(20, 'z')},
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        bool crlfOnly = false;
        const TclLines lines = SplitSharedLines(c.bytes, &crlfOnly, c.cutAtCr);
        EXPECT_EQ(lines, c.lines);
        if (c.cutAtCr) {
            TclLines expected;
            AddTextToLines(expected, c.bytes, false);
            EXPECT_EQ(lines, expected);
        }
        EXPECT_EQ(crlfOnly, c.crlfOnly);
        if (!c.cutAtCr) { // where the lines start: the same lines, made when asked for
            bool startsCrlfOnly = false;
            const TclLineStarts starts(c.bytes, &startsCrlfOnly);
            TclLines made;
            for (int i = 0; i < starts.size(); ++i)
                made.append(starts[i]);
            EXPECT_EQ(made, c.lines);
            EXPECT_EQ(startsCrlfOnly, c.crlfOnly);
        }
        for (const QByteArray& line : lines) // each line is a piece of the one buffer
            EXPECT_TRUE(line.constData() >= c.bytes.constData() &&
                        line.constData() <= c.bytes.constData() + c.bytes.size());
    }
    // Raw data that the caller owns is copied first, so the lines never point into it.
    char raw[] = "a\r\nb";
    QByteArray bytes = QByteArray::fromRawData(raw, 4);
    const TclLines lines = SplitSharedLines(bytes);
    raw[0] = 'z';
    EXPECT_EQ(lines, (TclLines{"a", "b"}));
}
