// The message model: notification and batching, defaults, part lists, views, text lookup,
// the part-class registry and the component stream form of a part list.
#include "MessageTestSupport.h"
#include "clMailMessage.h"
#include "core/ComponentStream.h"

#include <QBuffer>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Counter {
    int changes = 0;
    void attach(TclMailMessage& m) {
        m.OnChanged = [this](QObject*) { ++changes; };
    }
};

struct SetterCase {
    const char* name;
    std::function<void(TclMailMessage&)> set; // a value that differs from the default
};

class SameValueWrite : public ::testing::TestWithParam<SetterCase> {};

// A writer notifies once for a new value and not at all when the value is written again.
TEST_P(SameValueWrite, NotifiesOnlyOnChange) {
    // The text part is added before the counter is attached, so its own add is not counted and the
    // PartContentType and TextLines rows have an Items(0) to edit.
    TclMailMessage m;
    m.Bodies().AddText(QStringLiteral("a"));
    Counter c;
    c.attach(m);
    // The first write moves the value off its default and the count goes from 0 to 1; the second
    // write stores the same value again and must leave it at 1.
    GetParam().set(m);
    EXPECT_EQ(c.changes, 1);
    GetParam().set(m);
    EXPECT_EQ(c.changes, 1);
}

// The name generator turns each row's name into the instance suffix, so every name must be unique
// and made only of letters, digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Writers, SameValueWrite,
    ::testing::Values(
        SetterCase{"Subject", [](TclMailMessage& m) { m.SetSubject(QStringLiteral("Hi")); }},
        SetterCase{"CharSet", [](TclMailMessage& m) { m.SetCharSet(QStringLiteral("utf-8")); }},
        SetterCase{"Priority", [](TclMailMessage& m) { m.SetPriority(mpHigh); }},
        SetterCase{"Date", [](TclMailMessage& m) { m.SetDate(40000.5); }},
        SetterCase{"Encoding", [](TclMailMessage& m) { m.SetEncoding(cmBase64); }},
        SetterCase{"CharsPerLine", [](TclMailMessage& m) { m.SetCharsPerLine(60); }},
        SetterCase{"IncludeRFC822Header",
                   [](TclMailMessage& m) { m.SetIncludeRFC822Header(false); }},
        SetterCase{"ExtraFields", [](TclMailMessage& m) { m.SetExtraFields({"X-A: 1"}); }},
        SetterCase{"References",
                   [](TclMailMessage& m) { m.SetReferences({QStringLiteral("<a@b>")}); }},
        SetterCase{"PartContentType",
                   [](TclMailMessage& m) {
                       // Items(0) is the text part the test body added, so changing a part's type
                       // counts as a change of the whole message.
                       m.Bodies().Items(0)->SetContentType(QStringLiteral("text/html"));
                   }},
        SetterCase{
            "TextLines",
            [](TclMailMessage& m) {
                // The cast holds only because Items(0) was made by AddText; a row that edits
                // another part would need another class here.
                static_cast<TclTextBody*>(m.Bodies().Items(0))->SetStrings({QStringLiteral("x")});
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// One message is reused for three steps, so each expected count builds on the one before.
TEST(Notification, CaseCountsAndBatchesNotifyOnce) {
    TclMailMessage m;
    m.Bodies().AddText(QStringLiteral("a"));
    Counter c;
    c.attach(m);
    m.SetSubject(QStringLiteral("hello"));
    // Writers compare case-sensitively: going from "hello" to "Hello" is a second change, so the
    // count is 2 here.
    m.SetSubject(QStringLiteral("Hello")); // letter case counts
    EXPECT_EQ(c.changes, 2);

    // Three changes inside the batch (two values and an added part) produce no call until
    // EndUpdate, which then calls OnChanged once, taking the count from 2 to 3.
    m.BeginUpdate();
    m.SetSubject(QStringLiteral("x"));
    m.SetPriority(mpLow);
    m.Bodies().AddText(QStringLiteral("b"));
    EXPECT_EQ(c.changes, 2);
    m.EndUpdate();
    EXPECT_EQ(c.changes, 3);

    m.BeginUpdate(); // a batch without a change still notifies once
    m.EndUpdate();
    // The empty batch adds one more call, taking the count from 3 to 4.
    EXPECT_EQ(c.changes, 4);
}

TEST(Notification, EditingAnAddressInPlaceKeepsTheRenderedSource) {
    TclMailMessage m;
    m.BuildMessage(QStringLiteral("body"), QString());
    m.ToList().Add(QStringLiteral("a@example.org"));
    // The source is rendered once after the address is added and kept as the baseline.
    const TclLines before = m.MessageSource();
    // An address edited in place through its item does not change MessageSource, so the two
    // renders must be equal.
    m.ToList().Items(0)->SetEmail(QStringLiteral("b@example.org"));
    EXPECT_EQ(m.MessageSource(), before);
    TclEmailAddressList list;
    list.Add(QStringLiteral("c@example.org"));
    // Replacing the whole list through SetToList is a message-level change, and the next render
    // carries the new To line.
    m.SetToList(list);
    EXPECT_TRUE(Joined(m.MessageSource()).contains("To: c@example.org"));
}

TEST(Notification, MailClientsParseThroughTheSink) {
    TclMailMessage m;
    Counter c;
    c.attach(m);
    // The parse runs through the TclMailMessageSink base, the path a mail client uses to hand over
    // retrieved lines.
    TclMailMessageSink* sink = &m;
    sink->SetMessageSource(Source("Subject: retrieved\n\nbody"));
    EXPECT_EQ(m.Subject(), "retrieved");
    EXPECT_EQ(m.MessageText(), QStringList{QStringLiteral("body")});
    EXPECT_EQ(c.changes, 1); // a parse notifies once
}

// Clear resets the header values and removes every part, but the layout settings
// IncludeRFC822Header and CharsPerLine keep what was set before it.
TEST(Defaults, ClearAndNewParts) {
    TclMailMessage m;
    m.SetIncludeRFC822Header(false);
    m.SetCharsPerLine(60);
    m.SetCharSet(QStringLiteral("utf-8"));
    m.SetContentType(QStringLiteral("text/html"));
    m.SetPriority(mpHigh);
    m.Bodies().AddText(QStringLiteral("x"));
    m.Clear();
    EXPECT_EQ(m.CharSet(), "iso-8859-1");
    EXPECT_EQ(m.ContentType(), "text/plain");
    EXPECT_EQ(m.Priority(), mpNormal);
    EXPECT_EQ(m.Bodies().Count(), 0);
    EXPECT_FALSE(m.IncludeRFC822Header());
    EXPECT_EQ(m.CharsPerLine(), 60);

    // Each part class starts with its own defaults; the four parts are added in order, so their
    // indexes run from 0 to 3.
    auto* text = m.Bodies().Add<TclTextBody>();
    auto* attachment = m.Bodies().Add<TclAttachmentBody>();
    auto* image = m.Bodies().Add<TclImageBody>();
    auto* multi = m.Bodies().Add<TclMultipartBody>();
    EXPECT_EQ(text->ContentType(), "text/plain");
    EXPECT_EQ(text->CharSet(), "iso-8859-1");
    EXPECT_EQ(attachment->ContentType(), "application/octet-stream");
    // A new image part has an empty content type and uses base64; its type is filled in only when
    // a file name is set, as the next test shows.
    EXPECT_EQ(image->ContentType(), "");
    EXPECT_EQ(image->Encoding(), cmBase64);
    EXPECT_EQ(multi->ContentType(), "multipart/mixed");
    EXPECT_EQ(multi->Encoding(), cmNone);
    // The nested list reports to the outer message as its owner, so edits deep in the tree still
    // reach the message's change handling.
    EXPECT_EQ(multi->Bodies().Owner(), &m); // nested lists notify the outer message
    // The attachment was the second part added, so its index is 1.
    EXPECT_EQ(attachment->Index(), 1);
}

// SetStrings joins lines with CRLF and adds no break after the last line: {"a","b"} gives
// "a\r\nb", one empty line gives a lone "\r\n", and no lines give empty data.
TEST(Parts, TextDataAndImageNaming) {
    struct Case {
        QStringList lines;
        QByteArray data;
    } cases[] = {{{"a", "b"}, "a\r\nb"}, {{""}, "\r\n"}, {{}, ""}};
    TclMailMessage m;
    auto* text = m.Bodies().Add<TclTextBody>();
    for (const Case& c : cases) {
        // The same part is reused, so each SetStrings replaces the lines set before it.
        text->SetStrings(c.lines);
        EXPECT_EQ(text->GetData(), c.data);
    }

    auto* image = m.Bodies().Add<TclImageBody>();
    // The path does not exist; the type and id come from the file name alone, here "pic.gif"
    // giving image/gif and an id that starts with "pic.gif@".
    image->SetFileName(QStringLiteral("/no/such/dir/pic.gif"));
    EXPECT_EQ(image->ContentType(), "image/gif");
    EXPECT_TRUE(image->ContentID().startsWith(u"pic.gif@"));
    const QString id = image->ContentID();
    // A later file name changes neither the id nor the type that the first name set.
    image->SetFileName(QStringLiteral("/no/such/dir/other.png"));
    EXPECT_EQ(image->ContentID(), id); // the first id and type stay
    EXPECT_EQ(image->ContentType(), "image/gif");

    auto* photo = m.Bodies().Add<TclImageBody>();
    // A Cyrillic file name with a blank still has to give an id made only of ASCII characters.
    photo->SetFileName(QStringLiteral("Фото отпуска.jpg"));
    for (QChar c : photo->ContentID()) // ids are plain ASCII
        EXPECT_LT(c.unicode(), 128);
    // A second image part with no file name gets an id that differs from this one.
    EXPECT_NE(photo->ContentID(), m.Bodies().Add<TclImageBody>()->ContentID());
}

// With a single part the message's encoding rules: a message encoding other than cmNone replaces
// the part's, cmNone falls back to the part's own, and the UUencode message format forces
// cmUUEncode.
TEST(Parts, EncodingOfAPlainMessageComesFromTheMessage) {
    TclMailMessage m;
    auto* part = m.Bodies().Add<TclAttachmentBody>();
    part->SetEncoding(cmQuotedPrintable);
    m.SetEncoding(cmBase64);
    EXPECT_EQ(part->Encoding(), cmBase64); // one part: the message decides
    m.SetEncoding(cmNone);
    EXPECT_EQ(part->Encoding(), cmQuotedPrintable); // none there: the part's own
    m.SetMessageFormat(mfUUencode);
    EXPECT_EQ(part->Encoding(), cmUUEncode);
}

// The views walk the part tree depth first and keep only parts of the exact class, so the nested
// attachment comes before the top-level one and the image appears only under Images.
TEST(Views, ListExactClassesInTreeOrderAndForgetRemovedParts) {
    TclMailMessage m;
    m.Bodies().AddText(QStringLiteral("t"));
    auto* inner = m.Bodies().AddMultipart();
    auto* image = inner->Bodies().Add<TclImageBody>();
    auto* nestedFile = inner->Bodies().Add<TclAttachmentBody>();
    auto* file = m.Bodies().Add<TclAttachmentBody>();

    const TclAttachmentList& attachments = m.Attachments();
    ASSERT_EQ(attachments.Count(), 2);
    EXPECT_EQ(attachments.Items(0), nestedFile);
    EXPECT_EQ(attachments.Items(1), file);
    ASSERT_EQ(m.Images().Count(), 1);
    EXPECT_EQ(m.Images().Items(0), image);
    // An index past the end of a view throws EclMailMessageError instead of returning null.
    EXPECT_THROW(attachments.Items(2), EclMailMessageError);

    // Inside a batch no change notification runs, yet the views never hold a removed part.
    m.BeginUpdate();
    // Index 1 is the multipart, so deleting it takes the nested attachment and the image with it,
    // and both views shrink at once although the batch holds back notification.
    m.Bodies().Delete(1);
    EXPECT_EQ(attachments.Count(), 1);
    EXPECT_EQ(attachments.Items(0), file);
    EXPECT_EQ(m.Images().Count(), 0);
    // Clearing the list inside the same batch leaves the attachment view empty straight away.
    m.Bodies().Clear();
    EXPECT_EQ(attachments.Count(), 0);
    m.EndUpdate();
}

// An empty message has no text lines and no text part.
TEST(TextLookup, FindsNestedPartsAndMessageText) {
    TclMailMessage m;
    EXPECT_TRUE(m.MessageText().isEmpty());
    EXPECT_EQ(m.Text(), nullptr);
    // An attachment placed first must not stop the search for text parts nested in the multipart
    // after it.
    m.Bodies().Add<TclAttachmentBody>();
    auto* alternative = m.Bodies().AddMultipart();
    auto* plain = alternative->Bodies().AddText(QStringLiteral("plain"));
    auto* html = alternative->Bodies().AddHtml(QStringLiteral("<b>html</b>"));
    auto* calendar = m.Bodies().AddText(QStringLiteral("cal"));
    calendar->SetContentType(QStringLiteral("text/calendar"));
    // Text and Html find the plain and HTML parts inside the nested multipart; FindTextBody
    // matches the type regardless of case, so "TEXT/CALENDAR" finds the text/calendar part.
    EXPECT_EQ(m.Text(), plain);
    EXPECT_EQ(m.Html(), html);
    EXPECT_EQ(m.FindTextBody(m.Bodies(), QStringLiteral("TEXT/CALENDAR")), calendar);
    // When an HTML part exists MessageText gives its lines; once that part (index 1 in the nested
    // list) is deleted it falls back to the plain text.
    EXPECT_EQ(m.MessageText(), QStringList{QStringLiteral("<b>html</b>")});
    alternative->Bodies().Delete(1);
    EXPECT_EQ(m.MessageText(), QStringList{QStringLiteral("plain")});
}

// With two parts, index 2 is out of range for Items and Move, and -1 is out of range for Delete;
// each throws EclMailMessageError.
TEST(PartList, IndexErrorsAndMoves) {
    TclMailMessage m;
    auto* a = m.Bodies().AddText(QStringLiteral("a"));
    auto* b = m.Bodies().AddText(QStringLiteral("b"));
    EXPECT_THROW(m.Bodies().Items(2), EclMailMessageError);
    EXPECT_THROW(m.Bodies().Delete(-1), EclMailMessageError);
    EXPECT_THROW(m.Bodies().Move(0, 2), EclMailMessageError);
    // Moving index 1 to index 0 in a two-part list swaps the parts.
    m.Bodies().Move(1, 0);
    EXPECT_EQ(m.Bodies().Items(0), b);
    EXPECT_EQ(m.Bodies().Items(1), a);
    // A part list cannot be made without an owner: a null owner fails an assertion with
    // EclAssertionFailed.
    EXPECT_THROW(TclMessageBodies(nullptr), EclAssertionFailed);
}

TEST(PartList, AssignCopiesClassesOrderAndData) {
    TclMailMessage source;
    source.Bodies().AddText(QStringLiteral("hello\nworld"));
    auto* multi = source.Bodies().AddMultipart();
    // The multipart gets a non-default subtype so that a copy which lost it would give a different
    // Describe result.
    multi->SetContentSubType(QStringLiteral("text/html"));
    multi->Bodies().AddHtml(QStringLiteral("<p>x</p>"));

    TclMailMessage target;
    // SetBodies copies the source list part by part; the source message keeps its own parts.
    target.SetBodies(source.Bodies());
    ASSERT_EQ(target.Bodies().Count(), 2);
    // The copied multipart belongs to the target's list, not to the source's.
    EXPECT_EQ(target.Bodies().Items(1)->Owner(), &target.Bodies());
    EXPECT_EQ(Describe(target.Bodies()), Describe(source.Bodies()));
    // The copies are new objects, so the first parts of the two messages are different pointers.
    EXPECT_NE(target.Bodies().Items(0), source.Bodies().Items(0));
}

// The first four registered names come in a fixed order; more classes may follow, so only a prefix
// of four is compared.
TEST(Registry, KnowsTheFourClassesAndStreamsAPartList) {
    const QStringList names = RegisteredBodyClasses();
    ASSERT_GE(names.size(), 4);
    EXPECT_EQ(names.mid(0, 4), (QStringList{"TclTextBody", "TclAttachmentBody", "TclMultipartBody",
                                            "TclImageBody"}));
    EXPECT_EQ(FindBodyClass(u"NoSuchBody"), nullptr);

    TclMailMessage source;
    // Non-ASCII text and an extra field check that both survive the trip through the stream.
    auto* text = source.Bodies().AddText(QStringLiteral("Grüße\nzwei"));
    text->SetExtraFields({"X-Note: one"});
    auto* multi = source.Bodies().AddMultipart();
    multi->SetContentSubType(QStringLiteral("text/html"));
    multi->Bodies().AddHtml(QStringLiteral("<p>x</p>"));
    const QByteArray stream = StreamOf(source.Bodies());

    TclMailMessage target;
    // ReadStream fills the target's list from the bytes StreamOf wrote, and the two lists must
    // describe the same.
    EXPECT_TRUE(ReadStream(target.Bodies(), stream));
    EXPECT_EQ(Describe(target.Bodies()), Describe(source.Bodies()));
    EXPECT_EQ(target.Bodies().Items(0)->ExtraFields(), TclLines{"X-Note: one"});

    QByteArray damaged = stream;
    // The replacement name has the same length, so only the class lookup fails and ReadData throws
    // EclMailMessageError for the unknown class.
    damaged.replace("TclTextBody", "TclTextBadd");
    platform::TReader bad(damaged);
    EXPECT_THROW(target.Bodies().ReadData(bad), EclMailMessageError);
}

// The values of a part as earlier versions wrote them: a text's lines and charset, then the
// base values (extra fields, type, encoding, disposition).
void WriteEarlierText(platform::TWriter& AWriter, const QString& ALines,
                      const QString& ADisposition) {
    // The class name comes first, since the reader uses it to choose the part class.
    AWriter.WriteString(u"TclTextBody");
    AWriter.WriteString(ALines);
    AWriter.WriteString(u"utf-8");
    // The extra fields are written as one empty string.
    AWriter.WriteString(u"");
    AWriter.WriteString(u"text/plain");
    // The encoding is written as a number, not as a name.
    AWriter.WriteInteger(cmNone);
    AWriter.WriteString(ADisposition);
}

TEST(Registry, ANamedTextKeepsItsNameThroughTheStreamAndAForward) {
    TclMailMessage source;
    // Three text parts, of which only the middle one names a file through its disposition.
    source.SetMessageSource(Source("Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n"
                                   "--b\nContent-Type: text/plain\n\nbefore\n"
                                   "--b\nContent-Type: text/plain\n"
                                   "Content-Disposition: inline; filename=\"msg.txt\"\n\nDear Ann\n"
                                   "--b\nContent-Type: text/plain\n\nafter\n--b--"));
    TclMailMessage target;
    EXPECT_TRUE(ReadStream(target.Bodies(), StreamOf(source.Bodies())));
    ASSERT_EQ(target.Bodies().Count(), 3);
    // Items(1) is the named text, the middle part of the source.
    auto* named = static_cast<TclTextBody*>(target.Bodies().Items(1));
    EXPECT_EQ(named->FileName(), QStringLiteral("msg.txt"));
    EXPECT_EQ(named->ContentDisposition(), QStringLiteral("inline"));
    EXPECT_EQ(static_cast<TclTextBody*>(target.Bodies().Items(2))->Strings(),
              QStringList{QStringLiteral("after")});

    // Forwarded from the copy: the rebuilt message names the text as the original did.
    const TclLines rebuilt = target.MessageSource();
    // The rebuilt header must hold the file name as a tab-indented filename parameter; on failure
    // the whole joined source is printed.
    EXPECT_TRUE(rebuilt.contains("\tfilename=\"msg.txt\"")) << Joined(rebuilt).toStdString();
    TclMailMessage forwarded;
    // Parsing the rebuilt lines again must find the same three parts and the same name.
    forwarded.SetMessageSource(rebuilt);
    ASSERT_EQ(forwarded.Bodies().Count(), 3);
    EXPECT_EQ(static_cast<TclTextBody*>(forwarded.Bodies().Items(1))->FileName(),
              QStringLiteral("msg.txt"));

    // A list earlier versions wrote reads as it did, and a list without a named text is still
    // written the way they read it.
    QByteArray earlier;
    // The earlier layout ends each part after its disposition, with no list of named values.
    platform::TWriter old(earlier);
    old.WriteListBegin();
    WriteEarlierText(old, QStringLiteral("one\r\ntwo"), QStringLiteral("inline"));
    WriteEarlierText(old, QStringLiteral("three"), QString());
    old.WriteListEnd();
    // The stored lines "one\r\ntwo" read back as two strings, and a text with no stored name has
    // an empty FileName.
    EXPECT_TRUE(ReadStream(target.Bodies(), earlier));
    ASSERT_EQ(target.Bodies().Count(), 2);
    EXPECT_EQ(static_cast<TclTextBody*>(target.Bodies().Items(0))->Strings(),
              (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(target.Bodies().Items(0)->ContentDisposition(), QStringLiteral("inline"));
    EXPECT_EQ(static_cast<TclTextBody*>(target.Bodies().Items(0))->FileName(), QString());
    // A list whose texts have no file name is written back byte for byte as the earlier layout,
    // with no added list of named values.
    EXPECT_EQ(StreamOf(target.Bodies()), earlier);

    // Values a later version adds beside the name are passed over.
    QByteArray later;
    // In the later layout a part may be followed by a list of named values; a value with an
    // unknown name, here "Later" holding a nested list with 7, is passed over whole.
    platform::TWriter next(later);
    next.WriteListBegin();
    WriteEarlierText(next, QStringLiteral("four"), QStringLiteral("inline"));
    next.WriteListBegin();
    next.WriteName(u"Later");
    next.WriteListBegin();
    next.WriteInteger(7);
    next.WriteListEnd();
    // The FileName value after the unknown one is still read and applied to the first text.
    next.WriteName(u"FileName");
    next.WriteString(u"later.txt");
    next.WriteListEnd();
    // The second text has no named list, so the reader must go straight on to its class name.
    WriteEarlierText(next, QStringLiteral("five"), QString());
    next.WriteListEnd();
    EXPECT_TRUE(ReadStream(target.Bodies(), later));
    ASSERT_EQ(target.Bodies().Count(), 2);
    EXPECT_EQ(static_cast<TclTextBody*>(target.Bodies().Items(0))->FileName(),
              QStringLiteral("later.txt"));
    EXPECT_EQ(static_cast<TclTextBody*>(target.Bodies().Items(1))->Strings(),
              QStringList{QStringLiteral("five")});
}

} // namespace
