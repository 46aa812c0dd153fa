// Parts as current mail programs write them: names in the RFC 2231 form, parts without a type
// or without data, binary data, text files, nesting beyond the limit, a header without its
// empty line, over-long names. Each case checks the decoded part, a copy of it, and that the
// message builds and parses back to the same part.
#include "MessageTestSupport.h"
#include "clMailMessage.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Lines as a transfer delivers them: cut at CR LF only, so a lone CR or LF is a byte of its line.
TclLines WireLines(QByteArrayView AText) {
    // Each CR LF ends a line and is dropped, while lone CR and LF bytes stay inside their line, so
    // "a\rb\r\nc" gives the lines "a\rb" and "c".
    TclLines lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = AText.indexOf("\r\n", start);
        if (at < 0)
            break;
        lines.append(AText.sliced(start, at - start).toByteArray());
        start = at + 2;
    }
    // The rest after the last CR LF is always appended, even when empty: "x\r\n" gives "x" and "",
    // and an empty text gives one empty line.
    lines.append(AText.sliced(start).toByteArray());
    return lines;
}

// Each index picks a part from the current list and, when that part is a multipart, steps into its
// own list. {1, 0} is the first child of the message's second part. An index past the end, or any
// index after a part that is not a multipart, gives nullptr, and so does an empty path.
TclMessageBody* PartAt(const TclMailMessage& AMessage, const QList<int>& APath) {
    const TclMessageBodies* bodies = &AMessage.Bodies();
    TclMessageBody* part = nullptr;
    for (int index : APath) {
        if (!bodies || index >= bodies->Count())
            return nullptr;
        part = bodies->Items(index);
        auto* multi = dynamic_cast<TclMultipartBody*>(part);
        bodies = multi ? &multi->Bodies() : nullptr;
    }
    return part;
}

// Only text bodies and attachment bodies carry a file name here; a multipart or any other class
// gives an empty string, which the table writes as QString() for an unnamed part.
QString FileNameOf(TclMessageBody* APart) {
    if (auto* text = dynamic_cast<TclTextBody*>(APart))
        return text->FileName();
    auto* attachment = dynamic_cast<TclAttachmentBody*>(APart);
    return attachment ? attachment->FileName() : QString();
}

// The trailing "\n\n" becomes an empty line under Source, which ends the message header before the
// first "--b".
const char* const Mixed = "Content-Type: multipart/mixed; boundary=b\n\n";

// A multipart message nested one level deeper than the limit, each level with its own boundary.
QByteArray TooDeep() {
    // The outer level opens b0, and pass i opens a part whose own type opens b(i+1). The
    // MaxNestingLevel + 1 passes leave b(MaxNestingLevel + 1) open, which the hard-coded "--b129"
    // below must match. No level but the innermost is closed.
    QByteArray s = "Content-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 0; i <= MaxNestingLevel; ++i)
        s += "--b" + QByteArray::number(i) + "\nContent-Type: multipart/mixed; boundary=b" +
             QByteArray::number(i + 1) + "\n\n";
    s += "--b129\nContent-Type: text/plain\n\ninnermost\n--b129--";
    return s;
}

// A name of 150 "ä" and ".pdf" (304 bytes of UTF-8) in RFC 2231 sections.
QByteArray LongNamePart() {
    // Sections 0 to 4 each hold 30 "ä" as %C3%A4, which makes 150 "ä". Only section 0 carries the
    // charset and an empty language ("utf-8''"), and the star after each section number marks it
    // as percent-encoded.
    QByteArray s = QByteArray(Mixed) + "--b\nContent-Type: application/pdf\n"
                                       "Content-Disposition: attachment;\n";
    for (int i = 0; i < 5; ++i)
        s += "\tfilename*" + QByteArray::number(i) + "*=" + (i == 0 ? "utf-8''" : "") +
             QByteArray("%C3%A4").repeated(30) + ";\n";
    // The last section has no "%" escapes. The expected name keeps ".pdf" and 125 "ä": 250 + 4 =
    // 254 bytes of UTF-8 instead of 304.
    s += "\tfilename*5*=.pdf\n\n%PDF\n--b--";
    return s;
}

// One table row: where a part sits in a parsed source and what it must decode to. The data is the
// exact bytes, with the part's lines joined by CR LF.
struct PartCase {
    const char* name;
    QByteArray source; // lines separated by "\n"
    QList<int> path;   // indices from the message's part list down to the part
    const char* className;
    const char* contentType;
    QString fileName;
    QByteArray data;
    // Left null, the charset is not checked. Every row that sets it names TclTextBody, which the
    // static_cast in Check relies on.
    const char* charSet = nullptr; // text parts
};

// The three rules of the suite run against the same row: decoding, a copy through SetBodies, and a
// rebuild from MessageSource. A separate test covers the component stream.
class MimeParts : public ::testing::TestWithParam<PartCase> {
protected:
    // A file of the name that a message names: a parsed part must never read it.
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        QFile local(FDir.filePath(QStringLiteral("accounts.dat")));
        ASSERT_TRUE(local.open(QIODevice::WriteOnly));
        local.write("LOCAL FILE");
        local.close();
        // The old working directory is kept for TearDown. From here on, a relative "accounts.dat"
        // resolves to the file holding "LOCAL FILE", so the EmptyPartNamedLikeALocalFile row fails
        // if the parser fills an empty part from it.
        FOld = QDir::currentPath();
        QDir::setCurrent(FDir.path());
    }
    // This restores the directory before the fixture's members are destroyed and FDir removes the
    // folder that is still current.
    void TearDown() override { QDir::setCurrent(FOld); }

    // A failing ASSERT here returns only from Check, so the calling test goes on to its next copy
    // of the message.
    void Check(const TclMailMessage& AMessage) {
        const PartCase& c = GetParam();
        TclMessageBody* part = PartAt(AMessage, c.path);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->ClassName(), QLatin1String(c.className));
        EXPECT_EQ(part->ContentType(), QLatin1String(c.contentType));
        EXPECT_EQ(FileNameOf(part), c.fileName);
        EXPECT_EQ(part->GetData(), c.data);
        if (c.charSet) {
            // This cast is sound only because rows with a charset are text bodies; a row adding a
            // charset to another class would need a dynamic_cast.
            EXPECT_EQ(static_cast<TclTextBody*>(part)->CharSet(), QLatin1String(c.charSet));
        }
    }

    QTemporaryDir FDir;
    QString FOld;
};

// A part must come out the same three times: parsed from the row, after SetBodies copies the part
// list into a new message, and after the message is written out and parsed again.
TEST_P(MimeParts, DecodeExactlyAndSurviveARebuild) {
    TclMailMessage m;
    ASSERT_NO_THROW(m.SetMessageSource(Source(GetParam().source)));
    Check(m);
    // A forwarded copy carries the same data.
    TclMailMessage forwarded;
    // A forwarded copy must not depend on the first message, so the copy is checked on its own.
    forwarded.SetBodies(m.Bodies());
    Check(forwarded);
    TclLines rebuilt;
    ASSERT_NO_THROW(rebuilt = m.MessageSource());
    TclMailMessage again;
    again.SetMessageSource(rebuilt);
    Check(again);
}

// The component stream form of the part list keeps what a part is: its class, its type, its
// name, and a text's data (an attachment's data is its file's there).
TEST_P(MimeParts, KeepTheirNamesThroughTheComponentStream) {
    const PartCase& c = GetParam();
    TclMailMessage m;
    m.SetMessageSource(Source(c.source));
    TclMailMessage copy;
    // ReadStream is true only when reading the list left the reader at the end of the stream, so
    // the list must take up exactly the bytes it wrote.
    EXPECT_TRUE(ReadStream(copy.Bodies(), StreamOf(m.Bodies())));
    // The path is walked in the copy, so the multipart nesting must also survive the stream.
    TclMessageBody* part = PartAt(copy, c.path);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->ClassName(), QLatin1String(c.className));
    EXPECT_EQ(part->ContentType(), QLatin1String(c.contentType));
    EXPECT_EQ(FileNameOf(part), c.fileName);
    if (dynamic_cast<TclTextBody*>(part)) {
        EXPECT_EQ(part->GetData(), c.data);
    }
}

// The row's name becomes the test name, so each name must be unique and made of letters, digits
// and underscores. In BinaryLoneCarriageReturns, Source cuts only at "\n": "a\rb\r\r" and
// "\r\xFF\x01z" are the lines, and joining them with CR LF gives the expected
// "a\rb\r\r\r\n\r\xFF\x01z".
INSTANTIATE_TEST_SUITE_P(
    Table, MimeParts,
    ::testing::Values(
        // 1: RFC 2231 names and parameters
        PartCase{"ExtendedFileNameWithCharsetAndLanguage",
                 QByteArray(Mixed) + "--b\nContent-Type: application/pdf\nContent-Disposition: "
                                     "attachment; filename*=utf-8'de'M%C3%A4rz.pdf\n\n%PDF\n--b--",
                 {0},
                 "TclAttachmentBody",
                 "application/pdf",
                 QStringLiteral("März.pdf"),
                 "%PDF"},
        PartCase{"NameInMixedSections",
                 QByteArray(Mixed) + "--b\nContent-Type: application/pdf;\n\tname=\"old.pdf\";\n"
                                     "\tname*0*=utf-8''Gr%C3%BC; name*1=\"ne Liste\";\n"
                                     "\tname*2*=%2Epdf\n\n%PDF\n--b--",
                 {0},
                 "TclAttachmentBody",
                 "application/pdf",
                 QStringLiteral("Grüne Liste.pdf"),
                 "%PDF"},
        PartCase{"ExtendedBoundaryAndCharset",
                 "Content-Type: multipart/mixed; boundary*=\"us-ascii'en'%3D_p%20q\"\n\n"
                 "--=_p q\nContent-Type: text/plain; charset*0=iso-8859; charset*1=-1\n\n"
                 "caf\xE9\n--=_p q--",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QString(),
                 "caf\xE9",
                 "iso-8859-1"},
        // 2: a part without data
        PartCase{"AttachmentWithoutData",
                 QByteArray(Mixed) + "--b\nContent-Type: application/octet-stream; "
                                     "name=empty.bin\n\n--b\n\nnext\n--b--",
                 {0},
                 "TclAttachmentBody",
                 "application/octet-stream",
                 QStringLiteral("empty.bin"),
                 ""},
        // 3: default content types
        PartCase{"NoTypeIsPlainText",
                 QByteArray(Mixed) + "--b\nContent-Transfer-Encoding: 7bit\n\nhello\n--b--",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QString(),
                 "hello",
                 "us-ascii"},
        PartCase{"NoTypeInDigestIsMessage",
                 "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: inner\n\n"
                 "hello\n--d--",
                 {0},
                 "TclAttachmentBody",
                 "message/rfc822",
                 QStringLiteral("inner.eml"),
                 "Subject: inner\r\n\r\nhello"},
        PartCase{"TextWithoutSubtype",
                 QByteArray(Mixed) + "--b\nContent-Type: text; charset=utf-8\n\nhi\n--b--",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QString(),
                 "hi",
                 "utf-8"},
        // 4: binary data (lone CRs here; lone LFs in the test below)
        PartCase{"BinaryLoneCarriageReturns",
                 QByteArray(Mixed) + "--b\nContent-Type: application/octet-stream\n"
                                     "Content-Transfer-Encoding: binary\n\na\rb\r\r\n\r\xFF\x01z\n"
                                     "--b--",
                 {0},
                 "TclAttachmentBody",
                 "application/octet-stream",
                 QString(),
                 QByteArray("a\rb\r\r\r\n\r\xFF\x01z")},
        // 5: a text file keeps its name
        PartCase{"TextFileNamedByItsType",
                 QByteArray(Mixed) + "--b\nContent-Type: text/plain\n\nbody\n--b\n"
                                     "Content-Type: text/csv; name=\"data.csv\"\n\na,b\n1,2\n--b--",
                 {1},
                 "TclAttachmentBody",
                 "text/csv",
                 QStringLiteral("data.csv"),
                 "a,b\r\n1,2"},
        PartCase{"AttachedTextFile",
                 QByteArray(Mixed) + "--b\nContent-Type: text/plain\n"
                                     "Content-Disposition: attachment; filename=notes.txt\n\nx\n"
                                     "--b--",
                 {0},
                 "TclAttachmentBody",
                 "text/plain",
                 QStringLiteral("notes.txt"),
                 "x"},
        // 5a: a named text that is not attached is the body, under its name
        PartCase{"InlineTextFile",
                 QByteArray(Mixed) + "--b\nContent-Type: text/plain\n"
                                     "Content-Disposition: inline; filename=notes.txt\n\nx\n--b--",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QStringLiteral("notes.txt"),
                 "x"},
        PartCase{"InlineTextFileBetweenTexts",
                 QByteArray(Mixed) +
                     "--b\nContent-Type: text/plain\n\nbefore\n--b\n"
                     "Content-Type: text/plain\n"
                     "Content-Disposition: inline; filename=\"msg.txt\"\n\n"
                     "Dear Ann,\nBob\n--b\nContent-Type: text/plain\n\nafter\n--b--",
                 {1},
                 "TclTextBody",
                 "text/plain",
                 QStringLiteral("msg.txt"),
                 "Dear Ann,\r\nBob"},
        PartCase{"SinglePartNamedText",
                 "Content-Type: text/plain; charset=utf-8; name=\"note.txt\"\n\nDear Ann,\nBob",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QStringLiteral("note.txt"),
                 "Dear Ann,\r\nBob",
                 "utf-8"},
        PartCase{"SinglePartTextNamedByItsDisposition",
                 "Content-Type: text/plain; charset=utf-8\n"
                 "Content-Disposition: inline; filename=\"msg.txt\"\n\nDear Ann,\nBob",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QStringLiteral("msg.txt"),
                 "Dear Ann,\r\nBob",
                 "utf-8"},
        PartCase{"SinglePartTextOfNoParametersNamedByItsDisposition",
                 "Content-Type: text/plain\n"
                 "Content-Disposition: inline; filename=\"msg.txt\"\n\nDear Ann,\nBob",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QStringLiteral("msg.txt"),
                 "Dear Ann,\r\nBob"},
        PartCase{"SinglePartAttachedText",
                 "Content-Type: text/plain; name=\"note.txt\"\n"
                 "Content-Disposition: attachment\n\nx",
                 {0},
                 "TclAttachmentBody",
                 "text/plain",
                 QStringLiteral("note.txt"),
                 "x"},
        // 6: nesting beyond the limit: the deeper levels are one part, their lines kept
        PartCase{"NestedDeeperThanTheLimit", TooDeep(), QList<int>(MaxNestingLevel + 1, 0),
                 "TclAttachmentBody", "multipart/mixed", QString(),
                 "--b129\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n--b129--"},
        // 7: a header that runs straight into the body
        PartCase{"HeaderWithoutEmptyLine",
                 "Subject: x\nContent-Type: text/plain\nDear Ann,\nsee: below\n\nBob",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QString(),
                 "Dear Ann,\r\nsee: below\r\n\r\nBob"},
        PartCase{"PartHeaderWithoutEmptyLine",
                 QByteArray(Mixed) + "--b\nContent-Type: text/plain\nDear Ann,\nBob\n--b--",
                 {0},
                 "TclTextBody",
                 "text/plain",
                 QString(),
                 "Dear Ann,\r\nBob"},
        // 8: a part without data named like a local file
        PartCase{"EmptyPartNamedLikeALocalFile",
                 QByteArray(Mixed) + "--b\nContent-Type: application/octet-stream\n"
                                     "Content-Disposition: attachment; filename=\"accounts.dat\"\n"
                                     "\n--b--",
                 {0},
                 "TclAttachmentBody",
                 "application/octet-stream",
                 QStringLiteral("accounts.dat"),
                 ""},
        // 9: a name longer than a file name may be
        PartCase{"LongNameShortenedKeepingItsExtension",
                 LongNamePart(),
                 {0},
                 "TclAttachmentBody",
                 "application/pdf",
                 QString(125, QChar(0xE4)) + QStringLiteral(".pdf"),
                 "%PDF"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Building names -----------------------------------------------------------------------

TEST(ExtendedNames, BuildAndParseBack) {
    // Each case pairs an attachment name with one line that the built Content-Disposition field
    // must hold exactly.
    struct Case {
        QString name;
        QByteArray written; // a line the Content-Disposition field must hold
    } cases[] = {
        {QStringLiteral("März.pdf"), "\tfilename*=utf-8''M%C3%A4rz.pdf"},
        {QStringLiteral("Ωμέγα; draft (2).txt"),
         "\tfilename*0*=utf-8''%CE%A9%CE%BC%CE%AD%CE%B3%CE%B1%3B%20draft%20%282%29;"},
        {QString(40, QChar(0x4E2D)) + QStringLiteral(" report.pdf"),
         "\tfilename*0*=utf-8''" + QByteArray("%E4%B8%AD").repeated(6) + ';'},
        {QString(90, u'x') + QStringLiteral(".txt"),
         "\tfilename*1*=" + QByteArray(41, 'x') + ".txt"},
        {QStringLiteral("plain.txt"), "\tfilename=\"plain.txt\""},
    };
    // Every case builds a fresh message in UTF-8, so names outside ASCII take the extended form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TclMailMessage m;
        m.SetCharSet(QStringLiteral("utf-8"));
        // The handler gives each attachment the bytes "data" and marks itself handled. The path
        // passed to BuildMessage therefore never has to exist on disk.
        m.OnLoadAttachment = [](TclMailMessage*, TclAttachmentBody*, const QString&,
                                std::unique_ptr<QIODevice>& data, bool& handled) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData("data");
            data = std::move(buffer);
            handled = true;
        };
        // The expected name is the last part of the path, as the parsed FileName comparison below
        // shows.
        m.BuildMessage(QStringLiteral("see"), QStringList{QStringLiteral("/tmp/") + c.name});
        const TclLines source = m.MessageSource();
        // In the cases, "März.pdf" fits one line as filename*=, and "plain.txt" needs no encoding
        // and stays quoted. Each "中" takes 9 encoded bytes, so section 0 holds 6 of them. Of the
        // 90 "x", section 1 holds 41 with ".txt", which leaves 49 for section 0.
        EXPECT_TRUE(source.contains(c.written)) << Joined(source).toStdString();
        // The plain form stays beside it for older readers; sections fit on a line each.
        EXPECT_TRUE(std::any_of(source.begin(), source.end(),
                                [](const QByteArray& l) { return l.startsWith("\tfilename=\""); }));
        // Each line holding a section or an extended name stays within 78 characters. The CJK
        // section line is 20 + 54 + 1 = 75 characters.
        for (const QByteArray& line : source)
            if (line.contains("name*")) {
                EXPECT_LE(line.size(), 78) << line.toStdString();
            }
        // Parsing the built source must give back exactly one attachment, with the full name and
        // the handler's data.
        TclMailMessage parsed;
        parsed.SetMessageSource(source);
        ASSERT_EQ(parsed.Attachments().Count(), 1);
        EXPECT_EQ(parsed.Attachments().Items(0)->FileName(), c.name);
        EXPECT_EQ(parsed.Attachments().Items(0)->GetData(), "data");
    }
}

// The name comes from two places here: name* in the type, and sections in the disposition with the
// language "de-AT". Section 1 has no star, so its quoted ".pdf" is taken as written, and both
// forms must give "Jän.pdf".
TEST(ExtendedNames, LanguageTaggedNameSurvivesARebuild) {
    TclMailMessage m;
    m.SetMessageSource(
        Source(QByteArray(Mixed) +
               "--b\nContent-Type: application/pdf;\n\tname*=utf-8'de-AT'J%C3%A4n.pdf\n"
               "Content-Disposition: attachment;\n"
               "\tfilename*0*=utf-8'de-AT'J%C3%A4n;\n\tfilename*1=\".pdf\"\n\n%PDF\n"
               "--b--"));
    ASSERT_EQ(m.Attachments().Count(), 1);
    EXPECT_EQ(m.Attachments().Items(0)->FileName(), QStringLiteral("Jän.pdf"));
    TclMailMessage again;
    // The rebuilt message must keep the name and the data; the language tag itself is not
    // compared.
    again.SetMessageSource(m.MessageSource());
    ASSERT_EQ(again.Attachments().Count(), 1);
    EXPECT_EQ(again.Attachments().Items(0)->FileName(), QStringLiteral("Jän.pdf"));
    EXPECT_EQ(again.Attachments().Items(0)->GetData(), "%PDF");
}

// ---- Binary data ---------------------------------------------------------------------------

TEST(BinaryData, LoneCarriageReturnsAndLineFeedsComeBackExactly) {
    // The length argument keeps the bytes after the embedded NUL, where constructing from a plain
    // C string would stop at it.
    const QByteArray data("\n\rA\nB\rC\r\r\n\n\0\xFF\r\nend\r", 17);
    // These sources are written with CR LF because WireLines splits only there, so the lone CRs
    // and LFs of the data reach the parser inside lines. In the multipart source, the CR LF before
    // "--b--" belongs to the delimiter, not to the data.
    const QByteArray sources[] = {
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
            data + "\r\n--b--",
        "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n" + data,
        "Content-Type: application/zip\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + data,
    };
    // The three cases cover a binary part inside a multipart, a binary single-part message, and a
    // single part sent as 8bit.
    for (const QByteArray& source : sources) {
        SCOPED_TRACE(source.left(40).toStdString());
        TclMailMessage m;
        m.SetMessageSource(WireLines(source));
        // Each source must give one part whose bytes equal the data, before the rebuild and after
        // it.
        ASSERT_EQ(m.Bodies().Count(), 1);
        EXPECT_EQ(m.Bodies().Items(0)->GetData(), data);
        TclMailMessage again;
        again.SetMessageSource(m.MessageSource());
        ASSERT_EQ(again.Bodies().Count(), 1);
        EXPECT_EQ(again.Bodies().Items(0)->GetData(), data);
    }
}

} // namespace
