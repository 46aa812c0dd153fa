// Building messages: BuildMessage structures survive rendering and parsing, 8-bit data survives
// parse -> build -> parse byte for byte, header fields, boundaries, attachment data sources.
#include "AttachedFileCases.h"
#include "MessageTestSupport.h"
#include "clMailMessage.h"
#include "clTranslator.h"

#include <QBuffer>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Holds each byte value 0 to 255 once, in order, so the data contains NUL, CR, LF and every 8-bit
// byte.
QByteArray AllBytes() {
    QByteArray b(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        b[i] = char(i);
    return b;
}

// Returns the full path, which is what BuildMessage takes for images and attachments.
QString WriteFile(const QTemporaryDir& ADir, const char* AName, const QByteArray& AData) {
    const QString path = ADir.filePath(QString::fromUtf8(AName));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(AData);
    return path;
}

// A text and one attachment whose data the host supplies.
void BuildWithAttachment(TclMailMessage& AMessage, const QByteArray& AData) {
    // AData is captured by value, so the handler keeps its copy after this function returns. Each
    // call hands over a fresh QBuffer and sets handled, so the data comes from the host and not
    // from a file named x.bin.
    AMessage.OnLoadAttachment = [AData](TclMailMessage*, TclAttachmentBody*, const QString&,
                                        std::unique_ptr<QIODevice>& stream, bool& handled) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(AData);
        stream = std::move(buffer);
        handled = true;
    };
    AMessage.BuildMessage(QStringLiteral("see attachment"), QStringList{QStringLiteral("x.bin")});
}

// Renders the source anew from the bodies, as the Boundary tests show for parsed messages.
TclLines Rebuilt(TclMailMessage& AMessage) {
    return AMessage.MessageSource();
}

// Returns false at the first byte above 127; no lines, or empty lines, give true.
bool AllSevenBit(const TclLines& ALines) {
    for (const QByteArray& line : ALines)
        for (char c : line)
            if (static_cast<unsigned char>(c) > 127)
                return false;
    return true;
}

// ---- BuildMessage -> source -> parse ----------------------------------------------------

struct BuildCase {
    const char* name;
    // These flags choose which kinds of content BuildMessage gets; contentType is the top-level
    // type expected for that mix.
    bool text, html, images, attachments;
    const char* contentType;
};

class BuildRoundTrip : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildRoundTrip, ParsesBackToTheSameStructure) {
    const BuildCase& c = GetParam();
    QTemporaryDir dir;
    const QString logo = WriteFile(dir, "logo.png", "\x89PNG\r\n\x1a\n" + AllBytes());
    // The Cyrillic file name makes a non-ASCII name go through the header encoding.
    const QString photo = WriteFile(dir, "Фото.jpg", "\xFF\xD8\xFF\xE0" + AllBytes());
    const QStringList images = c.images ? QStringList{logo, photo} : QStringList();
    const QStringList attachments =
        c.attachments ? QStringList{WriteFile(dir, "data.bin", AllBytes()),
                                    WriteFile(dir, "unix.txt", "line one\nline two\n"),
                                    WriteFile(dir, "latin.txt", "caf\xE9 cr\xE8me\r\n")}
                      : QStringList();
    // The second image is referred to by its upper-cased path, so matching image paths against the
    // html must ignore case.
    const QString html =
        QStringLiteral("<p>Grüße <img src=\"%1\"><img src=\"%2\"></p>").arg(logo, photo.toUpper());

    TclMailMessage m;
    m.SetCharSet(QStringLiteral("utf-8"));
    // An empty QString means that part is left out.
    m.BuildMessage(c.text ? QStringLiteral("Grüße,\nΩμέγα\n\nend") : QString(),
                   c.html ? html : QString(), images, attachments);
    m.SetSubject(QStringLiteral("Grüße"));
    m.From().SetFullAddress(QStringLiteral("Jörg Doe <j@example.org>"));
    EXPECT_EQ(m.ContentType(), QLatin1String(c.contentType));
    const TclLines source = m.MessageSource();
    // Cases with 8-bit text, images or binary files prove here that each of them got a transfer
    // encoding.
    EXPECT_TRUE(AllSevenBit(source)); // every 8-bit byte went out transfer-encoded

    TclMailMessage parsed;
    parsed.SetMessageSource(source);
    EXPECT_EQ(parsed.ContentType(), m.ContentType());
    EXPECT_EQ(parsed.Subject(), m.Subject());
    EXPECT_EQ(parsed.From().FullAddress(), m.From().FullAddress());
    EXPECT_EQ(Describe(parsed.Bodies()), Describe(m.Bodies()));
    if (c.images) {
        // The html names the images by their content ids only.
        const QString shown = parsed.Html()->Strings().join(u'\n');
        // A local path in the html would leak the sender's directory; only cid references may
        // remain.
        EXPECT_FALSE(shown.contains(dir.path()));
        for (int i = 0; i < parsed.Images().Count(); ++i)
            EXPECT_TRUE(
                shown.contains(QStringLiteral("cid:") + parsed.Images().Items(i)->ContentID()));
    }
}

// The name generator gives each instance its case name, so a failure names the mix that broke.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildRoundTrip,
    ::testing::Values(BuildCase{"Text", true, false, false, false, "text/plain"},
                      BuildCase{"TextHtml", true, true, false, false, "multipart/alternative"},
                      BuildCase{"HtmlImages", false, true, true, false, "multipart/related"},
                      BuildCase{"Attachments", false, false, false, true, "multipart/mixed"},
                      BuildCase{"Everything", true, true, true, true, "multipart/mixed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildMessage, PreconditionsAndCidRewriting) {
    TclMailMessage m;
    m.SetSubject(QStringLiteral("kept"));
    // With neither text nor html there is nothing to build, and images without html have nothing
    // to refer to them; both throw.
    EXPECT_THROW(m.BuildMessage(QString(), QString()), EclAssertionFailed);
    EXPECT_THROW(m.BuildMessage(QStringLiteral("t"), QString(), {QStringLiteral("a.png")}, {}),
                 EclAssertionFailed);
    // The assertion fires before anything is changed, so the earlier subject survives.
    EXPECT_EQ(m.Subject(), "kept"); // unchanged by a failed build

    m.OnLoadAttachment = [](TclMailMessage*, TclAttachmentBody*, const QString&,
                            std::unique_ptr<QIODevice>& data, bool& handled) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData("GIF89a");
        data = std::move(buffer);
        handled = true;
    };
    // Both spellings match "pics/a.gif" regardless of case, so both become the same cid.
    m.BuildMessage(QString(), QStringLiteral("<img src=\"Pics/A.gif\"><img src=\"pics/a.GIF\">"),
                   {QStringLiteral("pics/a.gif")}, {});
    ASSERT_EQ(m.Bodies().Count(), 2);
    // With html and no text the html leads, then the image, and the top-level type is text/html
    // itself.
    EXPECT_EQ(m.Bodies().Items(0)->ContentType(), "text/html"); // the html comes first
    const QString id = m.Images().Items(0)->ContentID();
    EXPECT_EQ(m.Html()->Strings().join(QString()),
              QStringLiteral("<img src=\"cid:%1\"><img src=\"cid:%1\">").arg(id));
    EXPECT_EQ(m.ContentSubType(), "text/html");

    // With no text or html, an empty text part leads the attachments.
    m.BuildMessage(QString(), QStringList{QStringLiteral("a.bin")});
    ASSERT_EQ(m.Bodies().Count(), 2);
    EXPECT_EQ(m.Bodies().Items(0)->ClassName(), "TclTextBody");
}

// ---- Bytes ------------------------------------------------------------------------------

TEST(EightBit, EveryByteSurvivesParseBuildParse) {
    // Received 8-bit parts in two charsets, nested, one with bytes that are not valid UTF-8.
    const QByteArray all = AllBytes();
    // CR and LF are removed so the 8bit octet-stream data stays on one line; its bytes can then be
    // compared exactly.
    QByteArray noBreaks = all;
    noBreaks.replace('\r', "").replace('\n', "");
    // The trailing \xFF and the lone lead byte \xC3 are not valid UTF-8, so the data must be kept
    // as bytes and not round-tripped through text.
    const QByteArray utf8 = "Gr\xC3\xBC\xC3\x9F"
                            "e \xCE\xA9 bad:\xFF\xC3";
    const QByteArray latin = "Gr\xFC\xDF"
                             "e caf\xE9";
    const QByteArray source = "Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                              "Content-Type: text/plain; charset=utf-8\n"
                              "Content-Transfer-Encoding: 8bit\n\n" +
                              utf8 +
                              "\n\n--o\nContent-Type: multipart/alternative; boundary=i\n\n"
                              "--i\nContent-Type: text/plain; charset=iso-8859-1\n"
                              "Content-Transfer-Encoding: 8bit\n\n" +
                              latin +
                              "\n--i\nContent-Type: application/octet-stream\n"
                              "Content-Transfer-Encoding: 8bit\n\n" +
                              noBreaks + "\n--i--\n--o--";
    TclMailMessage first;
    first.SetMessageSource(Source(source));
    const QString before = Describe(first.Bodies());
    // After the utf8 line comes an empty line, then "--o". The line break before the delimiter
    // belongs to the delimiter, so the data is utf8 plus one CR LF. The latin part is directly
    // followed by "--i", so it gains nothing.
    EXPECT_EQ(first.Bodies().Items(0)->GetData(), utf8 + "\r\n");
    EXPECT_EQ(first.Text()->Strings(), QStringList{TclTranslator::GetString(utf8, "utf-8")});

    TclMailMessage second;
    second.SetMessageSource(Rebuilt(first));
    EXPECT_EQ(Describe(second.Bodies()), before);
    EXPECT_EQ(second.Bodies().Items(0)->GetData(), utf8 + "\r\n");
    // The second top-level body is the nested multipart/alternative.
    auto* inner = static_cast<TclMultipartBody*>(second.Bodies().Items(1));
    EXPECT_EQ(inner->Bodies().Items(0)->GetData(), latin);
    EXPECT_EQ(static_cast<TclTextBody*>(inner->Bodies().Items(0))->Strings(),
              QStringList{QStringLiteral("Grüße café")});
    EXPECT_EQ(inner->Bodies().Items(1)->GetData(), noBreaks);

    // A third pass shows that the rebuilt form is stable and not merely readable once.
    TclMailMessage third; // and it stays so
    third.SetMessageSource(Rebuilt(second));
    EXPECT_EQ(Describe(third.Bodies()), before);
}

TEST(EightBit, AttachmentsInEveryEncodingKeepEveryByte) {
    const QByteArray data = AllBytes() + "\r\nend\n\r" + AllBytes();
    // Each encoding is forced on the attachment. The data holds CR LF, a lone LF and a lone CR, so
    // a change to line breaks in any encoding shows up.
    for (TclEncodeMethod method : {cmNone, cmQuotedPrintable, cmBase64, cm8Bit}) {
        TclMailMessage m;
        BuildWithAttachment(m, data);
        m.Attachments().Items(0)->SetEncoding(method);
        TclMailMessage parsed;
        parsed.SetMessageSource(m.MessageSource());
        SCOPED_TRACE(int(method));
        ASSERT_EQ(parsed.Attachments().Count(), 1);
        EXPECT_EQ(parsed.Attachments().Items(0)->GetData(), data);
    }
}

// A file attached from disk comes back as its bytes, whatever they are: read back from the
// source as built, and from the source stored with LF line ends, as a receiver may keep it
// (the line breaks of 7bit and quoted-printable data are text line breaks, RFC 2045 6.7).
TEST(AttachedFiles, DecodeToExactlyTheirBytes) {
    QTemporaryDir dir;
    for (const AttachedFileCase& c : AttachedFileCases()) {
        SCOPED_TRACE(c.name);
        TclMailMessage m;
        m.BuildMessage(QStringLiteral("see attachment"),
                       QStringList{WriteFile(dir, c.name, c.bytes)});
        const TclLines source = m.MessageSource();
        TclMessageBody* sent = m.Attachments().Items(0);
        // Quoted-printable would turn its hard line breaks into the receiver's line ends and
        // change non-text bytes.
        EXPECT_NE(sent->BuildEncoding(sent->GetData()), cmQuotedPrintable)
            << "hard line breaks in data that is no text";
        QByteArray stored;
        // Joined with LF only, the form a receiver may store it in.
        for (const QByteArray& line : source)
            stored += line + '\n';
        for (bool lf : {false, true}) {
            SCOPED_TRACE(lf ? "stored with LF" : "as built");
            TclMailMessage parsed;
            if (lf)
                parsed.SetMessageBytes(stored);
            else
                parsed.SetMessageSource(source);
            ASSERT_EQ(parsed.Attachments().Count(), 1);
            const QByteArray data = parsed.Attachments().Items(0)->GetData();
            EXPECT_TRUE(data == c.bytes) << data.size() << " bytes";
        }
    }
}

// A part sent as it is that plain lines cannot carry gets a transfer encoding: quoted-printable
// only for text, since its hard line breaks are text line breaks; base64 for anything else.
TEST(AttachedFiles, DataThatNoLineCarriesGoesInBase64UnlessItIsText) {
    // The é byte makes the data 8-bit, and the 1200-character line is too long for a plain line,
    // so sending it as it is cannot work.
    const QByteArray data = "caf\xE9\r\n" + QByteArray(1200, 'x') + "\r\n";
    const struct {
        const char* type;
        TclEncodeMethod sent;
    } cases[] = {
        {"application/octet-stream", cmBase64},
        {"application/pdf", cmBase64},
        {"text/plain", cmQuotedPrintable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TclMailMessage m;
        BuildWithAttachment(m, data);
        TclAttachmentBody* part = m.Attachments().Items(0);
        part->SetContentType(QLatin1String(c.type));
        // With cmNone set, BuildEncoding decides from the data and the type.
        part->SetEncoding(cmNone);
        EXPECT_EQ(part->BuildEncoding(part->GetData()), c.sent);
        TclMailMessage parsed;
        parsed.SetMessageSource(m.MessageSource());
        ASSERT_EQ(parsed.Attachments().Count(), 1);
        EXPECT_TRUE(parsed.Attachments().Items(0)->GetData() == data);
    }
}

// The type of a picture comes from its file's extension, named as MIME names it.
TEST(AttachedFiles, PictureTypesAreTheRegisteredNames) {
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"img1.jpg", "image/jpeg"}, {"PHOTO.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"},
        {"b.jpe", "image/jpeg"},    {"c.png", "image/png"},      {"d.gif", "image/gif"},
        {"e.tif", "image/tiff"},    {"f.svg", "image/svg+xml"},
    };
    for (const auto& c : cases) {
        TclMailMessage m;
        // The type comes from the extension alone, with case ignored (PHOTO.JPG); the files do not
        // exist.
        TclImageBody* image = m.Bodies().AddImage(QLatin1String(c.file));
        EXPECT_EQ(image->ContentType(), QLatin1String(c.type)) << c.file;
    }
}

TEST(EightBit, NonAsciiTextOfAPlainMessageIsEncodedAndLabelled) {
    TclMailMessage m;
    m.BuildMessage(QStringLiteral("Grüße"), QString());
    TclLines source = m.MessageSource();
    EXPECT_TRUE(AllSevenBit(source));
    EXPECT_TRUE(source.contains("Content-Transfer-Encoding: quoted-printable"));
    // Without SetCharSet the text goes out as iso-8859-1, and é makes it quoted-printable.
    EXPECT_TRUE(source.contains("\tcharset=\"iso-8859-1\""));

    // A text that became 8-bit after its encoding was chosen is still encoded.
    m.BuildMessage(QStringLiteral("plain"), QString());
    // The text is changed after BuildMessage, so the 8-bit check must happen again when the source
    // is rendered.
    m.Text()->SetStrings({QStringLiteral("naïve")});
    source = m.MessageSource();
    EXPECT_TRUE(AllSevenBit(source));
    TclMailMessage parsed;
    parsed.SetMessageSource(source);
    EXPECT_EQ(parsed.MessageText(), QStringList{QStringLiteral("naïve")});
}

TEST(ParsedData, NeverComesFromALocalFile) {
    QTemporaryDir dir;
    WriteFile(dir, "secret.txt", "LOCAL FILE");
    const QString old = QDir::currentPath();
    // The current directory holds a file with the same name, so reading the data from a relative
    // name would also pick up the wrong bytes.
    QDir::setCurrent(dir.path());
    const QString absolute = dir.filePath(QStringLiteral("secret.txt"));
    TclMailMessage m;
    m.SetMessageSource(Source("Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                              "Content-Type: text/plain\n\nhi\n--b\n"
                              "Content-Type: text/plain; name=\"" +
                              absolute.toUtf8() +
                              "\"\nContent-Disposition: attachment; filename=secret.txt\n\n"
                              "original\n--b--"));
    TclMailMessage copy;
    // The bodies are copied into a new message, so rendering it must use the parsed data
    // "original" and never the file named in the header.
    copy.SetBodies(m.Bodies());
    TclMailMessage parsed;
    parsed.SetMessageSource(copy.MessageSource());
    // The directory is restored before the ASSERT, which returns early on failure and would
    // otherwise leave it changed.
    QDir::setCurrent(old);
    ASSERT_EQ(parsed.Attachments().Count(), 1);
    EXPECT_EQ(parsed.Attachments().Items(0)->FileName(), "secret.txt");
    EXPECT_EQ(parsed.Attachments().Items(0)->GetData(), "original");
}

// ---- Header -----------------------------------------------------------------------------

TEST(HeaderBuild, FieldsAndTheirForms) {
    TclMailMessage m;
    m.BuildMessage(QStringLiteral("x"), QString());
    m.SetDate(MailDateToDateTime(QStringLiteral("6 Jul 2021 09:05:03 +0000")));
    m.SetHeaderEncoding(cmBase64);
    m.SetSubject(QStringLiteral("Hello"));
    m.ToList().Add(QStringLiteral("a@x.org"));
    m.ToList().Add(QStringLiteral("b@x.org"));
    m.ToList().Add(QStringLiteral("c@x.org"));
    m.SetNewsGroups({QStringLiteral("comp.a"), QStringLiteral("comp.b")});
    // The CR LF inside this extra field must not start a new field.
    m.SetExtraFields({"X-Note: a\r\nBcc: injected@x.org"});
    const TclLines header = m.HeaderSource();
    const qsizetype to = header.indexOf("To: a@x.org,");
    ASSERT_GE(to, 0);
    // Each address after the first goes on its own line, folded with a tab.
    EXPECT_EQ(header[to + 1], "\tb@x.org,");
    EXPECT_EQ(header[to + 2], "\tc@x.org");
    EXPECT_TRUE(header.contains("Subject: =?iso-8859-1?B?SGVsbG8=?=")); // words on request
    const qsizetype date =
        header.indexOf("Date: " + DateTimeToMailDate(m.Date()).toLatin1()); // never encoded words
    ASSERT_GE(date, 0);
    // Normal priority writes X-Priority 3 and no Importance field.
    EXPECT_TRUE(header.contains("X-Priority: 3"));
    EXPECT_FALSE(Joined(header).contains("Importance"));
    EXPECT_TRUE(header.contains("\tBcc: injected@x.org")); // folded, never a field

    const TclLines source = m.MessageSource();
    // In the full source the Lines count comes straight after Date; the body "x" is one line.
    EXPECT_EQ(source[source.indexOf(header[date]) + 1], "Lines: 1");
    TclMailMessage parsed;
    parsed.SetMessageSource(source);
    // The folded "Bcc:" became part of X-Note, so no blind copy is read back.
    EXPECT_EQ(parsed.BCCList().Count(), 0);
    EXPECT_EQ(parsed.ToList().Count(), 3);

    m.SetPriority(mpHigh);
    m.SetIncludeRFC822Header(false);
    // Without the RFC 822 fields only the MIME fields remain, followed by the empty line that ends
    // the header.
    EXPECT_EQ(m.HeaderSource(), (TclLines{"Content-Type: text/plain;", "\tcharset=\"iso-8859-1\"",
                                          "Content-Transfer-Encoding: 7bit", ""}));
    m.SetIncludeRFC822Header(true);
    // High priority writes both fields: Importance High and X-Priority 1.
    EXPECT_TRUE(m.HeaderSource().contains("Importance: High"));
    EXPECT_TRUE(m.HeaderSource().contains("X-Priority: 1"));
}

TEST(HeaderBuild, ContentIdsAndNamesArePlain) {
    TclMailMessage m;
    m.SetCharSet(QStringLiteral("utf-8"));
    // The image path has a directory, Cyrillic letters and quotes; none of these may reach the
    // Content-ID.
    auto* image = m.Bodies().AddImage(QStringLiteral("/tmp/no/Фото \"x\".jpg"));
    m.Bodies().AddText(QStringLiteral("t"));
    m.OnLoadAttachment = [](TclMailMessage*, TclAttachmentBody*, const QString&,
                            std::unique_ptr<QIODevice>& data, bool& handled) {
        // An empty stream is enough, since only the header lines are checked.
        data = std::make_unique<QBuffer>();
        handled = true;
    };
    const TclLines source = m.MessageSource();
    const QByteArray all = Joined(source);
    const qsizetype id = all.indexOf("Content-ID: <");
    ASSERT_GE(id, 0);
    const QByteArray idLine = all.mid(id, all.indexOf('\r', id) - id);
    EXPECT_FALSE(idLine.contains("=?"));
    EXPECT_TRUE(AllSevenBit({idLine}));
    EXPECT_FALSE(all.contains("/tmp/no"));
    TclMailMessage parsed;
    parsed.SetMessageSource(source);
    ASSERT_EQ(parsed.Images().Count(), 1);
    // Only the file name is kept; the quotes come back as underscores and the Cyrillic letters
    // survive.
    EXPECT_EQ(parsed.Images().Items(0)->FileName(), QStringLiteral("Фото _x_.jpg"));
    EXPECT_EQ(parsed.Images().Items(0)->ContentID(), image->ContentID());
}

// ---- Boundaries -------------------------------------------------------------------------

TEST(Boundary, FixedWidthFreshAfterAChangeAndUniqueWhenNested) {
    TclMailMessage m;
    auto* outer = m.Bodies().AddMultipart();
    // Each multipart has one child, so any repeat of a boundary would go unseen here; the set
    // check below catches it.
    auto* inner = outer->Bodies().AddMultipart(); // one child each: boundaries all the same
    inner->Bodies().AddText(QStringLiteral("deep"));
    const TclLines first = m.MessageSource();
    // A second read with nothing changed returns the cached lines, boundary included.
    EXPECT_EQ(m.MessageSource(), first); // cached: same lines, same boundary
    const QString boundary = m.Boundary();
    EXPECT_EQ(boundary.size(), 38);
    EXPECT_TRUE(boundary.startsWith(u"Mark=_"));
    const QStringList nested{m.Boundary(), outer->Boundary(), inner->Boundary()};
    for (const QString& b : nested)
        EXPECT_EQ(b.size(), boundary.size());
    EXPECT_EQ(QSet<QString>(nested.begin(), nested.end()).size(), 3);

    TclMailMessage parsed;
    parsed.SetMessageSource(first);
    EXPECT_EQ(Describe(parsed.Bodies()), Describe(m.Bodies()));

    m.SetSubject(QStringLiteral("changed"));
    // Any change drops the cached source, and the new rendering gets a fresh boundary.
    EXPECT_NE(m.MessageSource(), first);
    EXPECT_NE(m.Boundary(), boundary);
}

TEST(Boundary, ReadingTheSourceOfAParsedMessageRendersItAnew) {
    TclMailMessage m;
    const TclLines written = Fixture("nested.eml");
    m.SetMessageSource(written);
    const TclLines read = m.MessageSource();
    EXPECT_NE(read, written);
    // The parsed message is rendered from its bodies with new boundaries, so the fixture's own
    // boundary is gone, yet the structure parses the same.
    EXPECT_FALSE(Joined(read).contains("outer-b"));
    TclMailMessage again;
    again.SetMessageSource(read);
    EXPECT_EQ(Describe(again.Bodies()), Describe(m.Bodies()));
}

// ---- Old-style and sources of data --------------------------------------------------------

TEST(UUencodeBuild, PlainMessageWithBlocks) {
    TclMailMessage m;
    m.SetMessageSource(Fixture("uuencoded.eml"));
    TclMailMessage mime; // blocks taken into a MIME message go out in base64
    // Each uuencoded block taken over into a MIME message goes out as a base64 attachment.
    mime.SetBodies(m.Bodies());
    TclMailMessage parsed;
    parsed.SetMessageSource(mime.MessageSource());
    ASSERT_EQ(parsed.Attachments().Count(), 2);
    EXPECT_EQ(parsed.Attachments().Items(0)->GetData(), "abc");
    EXPECT_EQ(parsed.Attachments().Items(0)->FileName(), "passwd");

    m.SetIncludeRFC822Header(false);
    // Without the RFC 822 header the plain form comes back: the text lines, then each block
    // written between begin and end.
    const TclLines source = m.MessageSource();
    EXPECT_EQ(source,
              (TclLines{"", "Here are the files.", "And one more:", "Bye.", "", "begin 600 passwd",
                        "#86)C", "`", "end", "", "begin 600 notes.txt", "!80", "`", "end", ""}));
}

TEST(DataSource, LoadHandlerAndFileErrors) {
    TclMailMessage m;
    qint64 progressTotal = 0;
    m.OnEncodingProgress = [&](TclMailMessage*, TclMessageBody*, qint64, qint64 total) {
        progressTotal = total;
    };
    bool handle = true;
    m.OnLoadAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString& name,
                             std::unique_ptr<QIODevice>& data, bool& handled) {
        auto buffer = std::make_unique<QBuffer>();
        // The data includes the name the handler was given, which shows it receives the path
        // passed to BuildMessage.
        buffer->setData("from the host: " + name.toUtf8());
        data = std::move(buffer);
        handled = handle;
    };
    m.BuildMessage(QStringLiteral("t"), QStringList{QStringLiteral("/no/such/file.bin")});
    m.Attachments().Items(0)->SetEncoding(cmBase64);
    TclMailMessage parsed;
    parsed.SetMessageSource(m.MessageSource());
    EXPECT_EQ(parsed.Attachments().Items(0)->GetData(), "from the host: /no/such/file.bin");
    // Encoding the attachment reported its progress with a nonzero total.
    EXPECT_GT(progressTotal, 0);

    handle = false; // a stream without "handled" is not read: the file is, and it is missing
    // The source is cached, so the subject is changed to make MessageSource render again and read
    // the attachment once more.
    m.SetSubject(QStringLiteral("again"));
    try {
        m.MessageSource();
        FAIL() << "no error";
    } catch (const EclMailMessageError& e) {
        // With handled false the host stream is ignored and the missing file is read, which raises
        // clErrAttachmentRead.
        EXPECT_EQ(e.ErrorCode(), clErrAttachmentRead);
    }
}

} // namespace
