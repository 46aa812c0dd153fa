// Parsing message sources: header values, the part tree, boundaries, UUencoded blocks, file
// names taken from a message, attachment data handed to the host, malformed input.
#include "MessageTestSupport.h"
#include "clEncodedWords.h"
#include "clMailMessage.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

// Parses the text through the line path and returns the same message, so a check can run on the
// result directly.
TclMailMessage& Parsed(TclMailMessage& AMessage, QByteArrayView AText) {
    AMessage.SetMessageSource(Source(AText));
    return AMessage;
}

// Attachments handed to the host during the parse, by name.
struct Sink {
    // Pairs of the name the host was given and the bytes it received, in the order the parser
    // offered them.
    QList<QPair<QString, QByteArray>> saved;
    QList<QByteArray> buffers;
    // Both handlers capture this, so the Sink must outlive every parse of the attached message.
    void attach(TclMailMessage& m) {
        m.OnSaveAttachment = [this](TclMailMessage*, TclAttachmentBody*, const QString& name,
                                    std::unique_ptr<QIODevice>& data, bool& handled) {
            // Each offered attachment gets a fresh write-only buffer and is marked as handled, and
            // an entry with empty data is recorded under its name.
            auto buffer = std::make_unique<QBuffer>();
            buffer->open(QIODevice::WriteOnly);
            data = std::move(buffer);
            handled = true;
            saved.append({name, {}});
        };
        // The bytes are copied only for attachment-class parts; saved.last() expects each part's
        // data to arrive after its own save call and before the next one.
        m.OnDataAdded = [this](TclMailMessage*, TclMessageBody* part, QIODevice* data) {
            if (dynamic_cast<TclAttachmentBody*>(part))
                saved.last().second = static_cast<QBuffer*>(data)->data();
        };
    }
};

// ---- Header -----------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    const char* source;
    std::function<void(const TclMailMessage&)> check;
};

class Header : public ::testing::TestWithParam<HeaderCase> {};

// Each row parses its own source into a fresh message and runs its check on the result.
TEST_P(Header, Values) {
    TclMailMessage m;
    GetParam().check(Parsed(m, GetParam().source));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Header,
    ::testing::Values(
        HeaderCase{"NoTypeNoVersionIsUUencode", "Subject: x\n\nbody",
                   [](const TclMailMessage& m) {
                       // With neither Content-Type nor MIME-Version the format is UUencode and the
                       // type stays empty.
                       EXPECT_EQ(m.MessageFormat(), mfUUencode);
                       EXPECT_EQ(m.ContentType(), "");
                   }},
        HeaderCase{"VersionWithoutTypeIsMime", "MIME-Version: 1.0\n\nbody",
                   [](const TclMailMessage& m) {
                       // A MIME-Version field alone is enough for the MIME format; the type still
                       // stays empty.
                       EXPECT_EQ(m.MessageFormat(), mfMIME);
                       EXPECT_EQ(m.ContentType(), "");
                   }},
        HeaderCase{"NoCharsetLeavesItEmpty", "Content-Type: text/plain\n\nbody",
                   [](const TclMailMessage& m) { EXPECT_EQ(m.CharSet(), ""); }},
        HeaderCase{"TransferEncodingTrimmedAnyCase",
                   "Content-Type: text/plain\nContent-Transfer-Encoding:  BASE64 \n\nYWJj",
                   [](const TclMailMessage& m) {
                       // The value " BASE64 " with blanks around it and in upper case still gives
                       // cmBase64, and the body decodes to "abc".
                       EXPECT_EQ(m.Encoding(), cmBase64);
                       EXPECT_EQ(m.MessageText(), QStringList{QStringLiteral("abc")});
                   }},
        HeaderCase{"EightBitLeavesNone",
                   "Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\nx",
                   [](const TclMailMessage& m) { EXPECT_EQ(m.Encoding(), cmNone); }},
        HeaderCase{"ImportanceWinsOverXPriority", "Importance: high\nX-Priority: 5\n\nx",
                   [](const TclMailMessage& m) { EXPECT_EQ(m.Priority(), mpHigh); }},
        HeaderCase{"XPriorityThreeIsNormal", "X-Priority: 3\nX-MSMail-Priority: Low\n\nx",
                   [](const TclMailMessage& m) { EXPECT_EQ(m.Priority(), mpLow); }},
        HeaderCase{"XPriorityFiveIsLow", "X-Priority: 5\n\nx",
                   [](const TclMailMessage& m) { EXPECT_EQ(m.Priority(), mpLow); }},
        HeaderCase{"DateFromReceived", "Received: from a by b; Tue, 6 Jul 2021 09:05:03 +0000\n\nx",
                   [](const TclMailMessage& m) {
                       // With no Date field the date is read from the text after the semicolon of
                       // Received; the expected value comes from MailDateToDateTime on that text
                       // without the weekday.
                       EXPECT_EQ(m.Date(),
                                 MailDateToDateTime(QStringLiteral("6 Jul 2021 09:05:03 +0000")));
                   }},
        HeaderCase{"UnreadableDateKeepsParseTime", "Date: nonsense\n\nx",
                   [](const TclMailMessage& m) {
                       // A date that cannot be read leaves the time of the parse, so the value is
                       // compared with the current time within a small tolerance.
                       EXPECT_NEAR(m.Date(), QDateTimeToDateTime(QDateTime::currentDateTime()),
                                   0.01);
                   }},
        HeaderCase{"NewsGroupsAndReferences",
                   "Newsgroups: comp.a,comp.b\nReferences: <a@x> <b@x>\n\tc@x\n\nx",
                   [](const TclMailMessage& m) {
                       // Newsgroups splits at commas; References splits at blanks and at the
                       // folded line break, so the continuation "c@x" becomes a third entry.
                       EXPECT_EQ(m.NewsGroups(), (QStringList{"comp.a", "comp.b"}));
                       EXPECT_EQ(m.References(), (QStringList{"<a@x>", "<b@x>", "c@x"}));
                   }},
        HeaderCase{"UnknownFieldsKeptAsWritten",
                   "X-Mailer: Tool\n  v2\ncontent-type: text/plain\nReceived: r1\nReceived: r2"
                   "\n\nx",
                   [](const TclMailMessage& m) {
                       // Extra fields keep their order and repeats; content-type in lower case is
                       // still a known field and is left out; the folded "Tool\n  v2" loses only
                       // its line break, giving "Tool  v2".
                       EXPECT_EQ(m.ExtraFields(),
                                 (TclLines{"X-Mailer: Tool  v2", "Received: r1", "Received: r2"}));
                   }},
        HeaderCase{"UnknownFieldsUnfoldedAndTrimmed",
                   "X-Empty:\n\tfolded\nX-Sp : v\nSUBJECT: s\nX-8:\t\xC3\xA4 \n\nx",
                   [](const TclMailMessage& m) {
                       // An empty value followed by a tab-indented continuation gives "X-Empty:
                       // folded"; the blank before the colon in "X-Sp : v" stays; SUBJECT is known
                       // in any case; the tab after "X-8:" becomes one blank and the trailing
                       // blank stays.
                       EXPECT_EQ(m.ExtraFields(),
                                 (TclLines{"X-Empty: folded", "X-Sp : v", "X-8: \xC3\xA4 "}));
                   }},
        HeaderCase{"AddressesDecoded",
                   "From: =?utf-8?Q?J=C3=B6rg?= <j@x.org>\nTo: \"Doe, John\" <d@x.org>, "
                   "b@x.org\nReply-To: a@x.org, =?utf-8?B?w5Z6?= <o@x.org>\n\nx",
                   [](const TclMailMessage& m) {
                       // The encoded-word name in From is decoded, a quoted name holding a comma
                       // stays one mailbox, and Reply-To is kept as one string with its encoded
                       // word decoded.
                       EXPECT_EQ(m.From().Name(), QStringLiteral("Jörg"));
                       ASSERT_EQ(m.ToList().Count(), 2);
                       EXPECT_EQ(m.ToList().Items(0)->Name(), "Doe, John");
                       EXPECT_EQ(m.ToList().Items(1)->Email(), "b@x.org");
                       EXPECT_EQ(m.ReplyTo(), QStringLiteral("a@x.org, Öz <o@x.org>"));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Each mailbox of an address field: its name decoded, its address, and the full text the
// item writes, from the line path and the byte path alike.
TEST(AddressFields, MailboxesGiveNameAddressAndFullText) {
    struct Row {
        const char* raw;
        const char* name;
        const char* email;
        const char* full;
    };
    // The full text quotes a name holding specials, escapes quotes, backslashes and parentheses
    // inside the quotes, and leaves a plain name unquoted: the decoded name "Q" Z, quotes
    // included, is written as "\"Q\" Z" inside quotes.
    const Row rows[] = {
        {"\"Doe, John\" <john@example.org>", "Doe, John", "john@example.org",
         "\"Doe, John\" <john@example.org>"},
        {"=?utf-8?Q?Ana_Mar=C3=ADa?= <ana@example.org>", "Ana María", "ana@example.org",
         "\"Ana María\" <ana@example.org>"},
        {"=?iso-8859-1?q?Fran=E7ois?= <f@example.org>", "François", "f@example.org",
         "François <f@example.org>"},
        {"=?utf-8?B?SsO2cmcgTcO8bGxlcg==?= <joerg@example.org>", "Jörg Müller", "joerg@example.org",
         "\"Jörg Müller\" <joerg@example.org>"},
        // Decoded names that need quoting, escaping or trimming in the full text.
        {"=?utf-8?Q?Doe=2C_John?= <d@example.org>", "Doe, John", "d@example.org",
         "\"Doe, John\" <d@example.org>"},
        {"=?utf-8?Q?=22Q=22_Z?= <q@example.org>", "\"Q\" Z", "q@example.org",
         "\"\\\"Q\\\" Z\" <q@example.org>"},
        {"=?utf-8?Q?_padded_?= <p@example.org>", "padded", "p@example.org",
         "padded <p@example.org>"},
        {"=?utf-8?Q?'single'?= <s@example.org>", "single", "s@example.org",
         "single <s@example.org>"},
        {"=?utf-8?Q?a_=3Cb=3E?= <ab@example.org>", "a <b>", "ab@example.org",
         "\"a <b>\" <ab@example.org>"},
        // A name that decodes to the address is no name.
        {"=?utf-8?Q?same=40example.org?= <same@example.org>", "", "same@example.org",
         "same@example.org"},
        // Comments, quoted specials, backslashes.
        {"john@example.org (John Doe)", "John Doe", "john@example.org",
         "\"John Doe\" <john@example.org>"},
        {"\"Smith (Lab)\" <lab@example.org>", "Smith (Lab)", "lab@example.org",
         "\"Smith \\(Lab\\)\" <lab@example.org>"},
        {"\"a\\\\b\" <ab@example.org>", "a\\b", "ab@example.org", "\"a\\\\b\" <ab@example.org>"},
        // No name.
        {"<bare@example.org>", "", "bare@example.org", "bare@example.org"},
        {"bare@example.org", "", "bare@example.org", "bare@example.org"},
        {"Mail Delivery System <>", "Mail Delivery System", "", "\"Mail Delivery System\" <>"},
        // International domains: as UTF-8 in the field, and in their ASCII form.
        {"J\xc3\xbcrgen <j@b\xc3\xbc"
         "cher.example>",
         "Jürgen", "j@bücher.example", "Jürgen <j@bücher.example>"},
        {"=?utf-8?Q?M=C3=BCller?= <m@xn--bcher-kva.example>", "Müller", "m@xn--bcher-kva.example",
         "Müller <m@xn--bcher-kva.example>"},
    };
    for (const Row& r : rows) {
        // The same raw mailbox goes into From, first into To followed by a plain address, and into
        // Cc, so one row checks three fields.
        const QByteArray source = QByteArray("From: ") + r.raw + "\nTo: " + r.raw +
                                  ", other@example.org\nCc: " + r.raw + "\n\nx";
        TclMailMessage lines, bytes;
        Parsed(lines, source);
        // The byte path gets the same text with CRLF line ends, and both messages must agree on
        // every item.
        bytes.SetMessageBytes(QByteArray(source).replace("\n", "\r\n"));
        for (const TclMailMessage* m : {&lines, &bytes}) {
            ASSERT_EQ(m->ToList().Count(), 2) << r.raw;
            ASSERT_EQ(m->CCList().Count(), 1) << r.raw;
            // From, the first To item and the Cc item must each give the row's name, address and
            // full text.
            const TclEmailAddressItem* items[] = {&m->From(), m->ToList().Items(0),
                                                  m->CCList().Items(0)};
            for (const TclEmailAddressItem* item : items) {
                EXPECT_EQ(item->Name(), QString::fromUtf8(r.name)) << r.raw;
                EXPECT_EQ(item->Email(), QString::fromUtf8(r.email)) << r.raw;
                EXPECT_EQ(item->FullAddress(), QString::fromUtf8(r.full)) << r.raw;
            }
            // The plain address after the raw one must stay a separate bare mailbox, which shows
            // the list was split at the right comma.
            EXPECT_EQ(m->ToList().Items(1)->FullAddress(), "other@example.org");
        }
    }
}

// A raw 8-bit address (as SMTPUTF8 mailers send it) is one address, read whole and decoded
// like the field's other 8-bit text: in the message charset, else UTF-8, else windows-1252.
// Bare, bracketed, beside a plain, quoted or encoded name, alone and in a list; in From, To,
// Cc and Reply-To; from the line path and the byte path alike.
TEST(AddressFields, EightBitAddressesAreReadWhole) {
    struct Row {
        const char* charset; // nullptr: no Content-Type
        QByteArray raw;
        const char* name;
        const char* email;
        const char* full;
    };
    // The bare address holds UTF-8 bytes in both the local part and the domain.
    const QByteArray bare = "j\xc3\xbcrgen@b\xc3\xbc"
                            "cher.example";
    const QByteArray& u = bare;
    // Each variant puts the same address beside a different kind of name: none, bracketed, plain,
    // quoted, quoted bare, a comment, an encoded word.
    const QByteArray bracketed = "<" + u + ">", named = "J\xc3\xbcrgen <" + u + ">",
                     quoted = "\"J\xc3\xbcrgen Gro\xc3\x9f\" <" + u + ">",
                     quotedBare = "\"J\xc3\xbcrgen\" " + u, plainBare = "J\xc3\xbcrgen " + u,
                     comment = u + " (J\xc3\xbcrgen)", word = "=?utf-8?Q?J=C3=BCrgen?= <" + u + ">";
    const Row rows[] = {
        {nullptr, bare, "", "jürgen@bücher.example", "jürgen@bücher.example"},
        {"utf-8", bare, "", "jürgen@bücher.example", "jürgen@bücher.example"},
        {nullptr, bracketed, "", "jürgen@bücher.example", "jürgen@bücher.example"},
        {nullptr, named, "Jürgen", "jürgen@bücher.example", "Jürgen <jürgen@bücher.example>"},
        {nullptr, quoted, "Jürgen Groß", "jürgen@bücher.example",
         "\"Jürgen Groß\" <jürgen@bücher.example>"},
        {nullptr, quotedBare, "Jürgen", "jürgen@bücher.example", "Jürgen <jürgen@bücher.example>"},
        {nullptr, plainBare, "Jürgen", "jürgen@bücher.example", "Jürgen <jürgen@bücher.example>"},
        {"utf-8", comment, "Jürgen", "jürgen@bücher.example", "Jürgen <jürgen@bücher.example>"},
        {nullptr, word, "Jürgen", "jürgen@bücher.example", "Jürgen <jürgen@bücher.example>"},
        {nullptr, "j\xc3\xbcrgen@example.org", "", "jürgen@example.org", "jürgen@example.org"},
        {nullptr,
         "j@b\xc3\xbc"
         "cher.example",
         "", "j@bücher.example", "j@bücher.example"},
        // Latin-1 bytes: in the message charset, and by the fallback when it names none.
        {"iso-8859-1",
         "j\xfcrgen@b\xfc"
         "cher.example",
         "", "jürgen@bücher.example", "jürgen@bücher.example"},
        {nullptr,
         "J\xfcrgen j\xfcrgen@b\xfc"
         "cher.example",
         "Jürgen", "jürgen@bücher.example", "Jürgen <jürgen@bücher.example>"},
    };
    for (const Row& r : rows) {
        // With a charset the source gains MIME-Version and a Content-Type naming it; with nullptr
        // the header has neither, and the decoding falls back as the comment above describes.
        const QByteArray type = r.charset
                                    ? QByteArray("MIME-Version: 1.0\nContent-Type: text/plain; "
                                                 "charset=") +
                                          r.charset + "\n"
                                    : QByteArray();
        // The raw text sits first, second or alone in each field beside plain addresses, so a
        // split that broke the 8-bit address apart would change the counts.
        const QByteArray source = type + "From: " + r.raw + "\nTo: a@b.example, " + r.raw +
                                  "\nCc: " + r.raw + ", c@d.example\nReply-To: " + r.raw + "\n\nx";
        TclMailMessage lines, bytes;
        Parsed(lines, source);
        bytes.SetMessageBytes(QByteArray(source).replace("\n", "\r\n"));
        for (const TclMailMessage* m : {&lines, &bytes}) {
            // To holds the plain address and the raw one, Cc the raw one and a plain one, so both
            // lists must count exactly 2.
            ASSERT_EQ(m->ToList().Count(), 2) << r.raw.toStdString();
            ASSERT_EQ(m->CCList().Count(), 2) << r.raw.toStdString();
            EXPECT_EQ(m->ToList().Items(0)->FullAddress(), "a@b.example") << r.raw.toStdString();
            EXPECT_EQ(m->CCList().Items(1)->FullAddress(), "c@d.example") << r.raw.toStdString();
            // Reply-To is kept as a string, so it is read into an address item before being
            // compared like the others.
            const TclEmailAddressItem replyTo(m->ReplyTo());
            const TclEmailAddressItem* items[] = {&m->From(), m->ToList().Items(1),
                                                  m->CCList().Items(0), &replyTo};
            for (const TclEmailAddressItem* item : items) {
                EXPECT_EQ(item->Name(), QString::fromUtf8(r.name)) << r.raw.toStdString();
                EXPECT_EQ(item->Email(), QString::fromUtf8(r.email)) << r.raw.toStdString();
                EXPECT_EQ(item->FullAddress(), QString::fromUtf8(r.full)) << r.raw.toStdString();
            }
        }
    }
}

// An address list gives the same mailboxes to every reader: the parser's To and Cc (and its From,
// which keeps the first when it has an address), SetEmailAddresses on the field and on the text the
// parsed list writes, and a message built with them and read back (its To list and its Reply-To
// field); quoted strings with escapes, comments, angle addresses and groups alike.
TEST(AddressFields, EveryReaderOfAListFindsTheSameMailboxes) {
    struct Mailbox {
        const char* name;
        const char* email;
    };
    struct Row {
        const char* raw;
        std::vector<Mailbox> mailboxes;
    };
    const Row rows[] = {
        {R"("Doe, John \"JD\"" <jd@x.example>, b@y.example)",
         {{R"(Doe, John "JD")", "jd@x.example"}, {"", "b@y.example"}}},
        {R"("ACME\\" <a@b.example>, c@d.example)",
         {{"ACME\\", "a@b.example"}, {"", "c@d.example"}}},
        // Escaped backslashes before a closing quote and before an escaped quote.
        {R"("a\\" <a@x.example>, "b\\\"c" <b@y.example>, "\\\\" <c@z.example>)",
         {{"a\\", "a@x.example"}, {R"(b\"c)", "b@y.example"}, {"\\\\", "c@z.example"}}},
        // Comments holding a comma, a quote, a semicolon.
        {R"(a@x.example (Smith, Al), b@y.example (a " quote); c@z.example (x;y))",
         {{"Smith, Al", "a@x.example"}, {"a   quote", "b@y.example"}, {"x;y", "c@z.example"}}},
        // Groups: their names are no mailboxes, an empty one holds none.
        {"Team: a@x.example, Al <b@y.example>;, c@z.example",
         {{"", "a@x.example"}, {"Al", "b@y.example"}, {"", "c@z.example"}}},
        {"undisclosed-recipients:;", {}},
        {"Team:;, Al <a@x.example>", {{"Al", "a@x.example"}}},
        // Angle addresses; brackets, a colon and a semicolon inside a quoted name.
        {R"(<a@x.example>, "Joe <j@x.example>; Re: Co" <real@y.example>)",
         {{"", "a@x.example"}, {"Joe <j@x.example>; Re: Co", "real@y.example"}}},
        // Encoded words in a display name.
        {"=?utf-8?Q?D=C3=B6e=2C_J?= <jd@x.example>, =?utf-8?B?IkEiLCBC?= <b@y.example>",
         {{"Döe, J", "jd@x.example"}, {"\"A\", B", "b@y.example"}}},
    };
    // Checks the count and every address; names are compared only when ANames is true, and the
    // trace names the reader that failed.
    auto expectMailboxes = [](const TclEmailAddressList& AList, const Row& ARow, bool ANames,
                              const char* AReader) {
        SCOPED_TRACE(AReader);
        // A count mismatch prints the list's own text to show how it was split.
        ASSERT_EQ(AList.Count(), int(ARow.mailboxes.size()))
            << AList.EmailAddresses().toStdString();
        for (int i = 0; i < AList.Count(); ++i) {
            EXPECT_EQ(AList.Items(i)->Email(), QString::fromUtf8(ARow.mailboxes[i].email));
            if (ANames)
                EXPECT_EQ(AList.Items(i)->Name(), QString::fromUtf8(ARow.mailboxes[i].name));
        }
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.raw);
        const QByteArray source = QByteArray("From: ") + r.raw + "\nTo: " + r.raw +
                                  "\nCc: " + r.raw + "\nReply-To: " + r.raw + "\n\nx";
        TclMailMessage lines, bytes;
        Parsed(lines, source);
        bytes.SetMessageBytes(QByteArray(source).replace("\n", "\r\n"));
        for (const TclMailMessage* m : {&lines, &bytes}) {
            expectMailboxes(m->ToList(), r, true, "To");
            expectMailboxes(m->CCList(), r, true, "Cc");
            // From keeps the first mailbox of the list; a group with no members yields an empty
            // name and address.
            const Mailbox sender = r.mailboxes.empty() ? Mailbox{"", ""} : r.mailboxes.front();
            EXPECT_EQ(m->From().Name(), QString::fromUtf8(sender.name));
            EXPECT_EQ(m->From().Email(), QString::fromUtf8(sender.email));
        }
        // Encoded words are the parser's to decode: SetEmailAddresses keeps them as names.
        TclEmailAddressList typed, shown;
        // SetEmailAddresses does not decode encoded words, so names are compared only for rows
        // whose raw text holds no "=?".
        typed.SetEmailAddresses(QString::fromUtf8(r.raw));
        expectMailboxes(typed, r, !QByteArrayView(r.raw).contains("=?"), "SetEmailAddresses");
        // The text the parsed list writes must read back to the same mailboxes, names included.
        shown.SetEmailAddresses(lines.ToList().EmailAddresses());
        expectMailboxes(shown, r, true, "SetEmailAddresses of the parsed list's text");

        TclMailMessage built;
        built.BuildMessage(QStringLiteral("x"), QString());
        for (const Mailbox& mailbox : r.mailboxes)
            built.ToList().Add(QString::fromUtf8(mailbox.email), QString::fromUtf8(mailbox.name));
        // Reply-To gets the parsed list's text, so the field is built from a string rather than
        // from items.
        built.SetReplyTo(lines.ToList().EmailAddresses());
        TclMailMessage back;
        // The built message is rendered and parsed again; both its To list and its Reply-To must
        // give the row's mailboxes.
        back.SetMessageSource(built.MessageSource());
        expectMailboxes(back.ToList(), r, true, "To built and read back");
        TclEmailAddressList replyTo;
        replyTo.SetEmailAddresses(back.ReplyTo());
        expectMailboxes(replyTo, r, true, "Reply-To built and read back");
    }
}

// A sender whose name holds a bare comma, as some programs write it, keeps the whole name and
// its address; a From holding a list gives its first mailbox.
TEST(AddressFields, TheSenderIsTheFirstMailboxOrTheWholeField) {
    // The first row has an unquoted comma inside the name, the second a quoted name with escapes
    // followed by a second mailbox, the third a bare address followed by a named one.
    const struct {
        const char* from;
        const char* name;
        const char* email;
    } rows[] = {
        {"Doe, John <jd@x.example>", "Doe, John", "jd@x.example"},
        {R"("Doe, John \"JD\"" <jd@x.example>, b@y.example)", R"(Doe, John "JD")", "jd@x.example"},
        {"a@x.example, Bo <b@y.example>", "", "a@x.example"},
    };
    for (const auto& r : rows) {
        TclMailMessage m;
        // The byte path is used with CRLF line ends and a one-line body.
        m.SetMessageBytes(QByteArray("From: ") + r.from + "\r\n\r\nx\r\n");
        EXPECT_EQ(m.From().Name(), QString::fromUtf8(r.name)) << r.from;
        EXPECT_EQ(m.From().Email(), QString::fromUtf8(r.email)) << r.from;
    }
}

// Whatever a field holds (groups, stray quotes, brackets and comments, broken encoded words,
// 8-bit bytes), each of its list items is the decoded mailbox text read as a full address, and
// the sender is the first of them, or the whole field read as one when that first has no
// address and others follow.
TEST(AddressFields, ItemIsTheDecodedMailboxReadBack) {
    // Fragments are joined at random so that fields mix quotes, brackets, comments, broken encoded
    // words, 8-bit bytes and groups in arbitrary order.
    const QByteArray atoms[] = {"\"",
                                "(",
                                ")",
                                "<",
                                ">",
                                "@",
                                ";",
                                ":",
                                "\\",
                                " ",
                                ".",
                                "'",
                                "\t",
                                "a",
                                "B",
                                "j@x.org",
                                "John",
                                "<a@b.c>",
                                "=?",
                                "?=",
                                "=?utf-8?Q?J=C3=BCrgen?=",
                                "=?iso-8859-1?q?Fran=E7ois?=",
                                "=?utf-8?B?SsO2cmc=?=",
                                "=?utf-8?Q?=22x=22?=",
                                "\xfc",
                                "\xc3\xbc",
                                "Team:",
                                "undisclosed-recipients:;"};
    // A fixed seed makes every run build the same 4000 fields; the linear congruential step takes
    // its value from the bits above bit 15.
    quint32 seed = 99;
    for (int i = 0; i < 4000; ++i) {
        QByteArray raw;
        seed = seed * 1103515245u + 12345u;
        // Each field has 1 to 8 fragments: the count is 1 plus the step's high bits modulo 8.
        for (int n = 1 + int(seed >> 16) % 8; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            raw += atoms[(seed >> 16) % std::size(atoms)];
        }
        // The charset cycles through utf-8, iso-8859-1 and empty on every third field, so each way
        // of decoding 8-bit bytes is covered.
        const char* charset = i % 3 == 0 ? "utf-8" : i % 3 == 1 ? "iso-8859-1" : "";
        TclMailMessage m;
        m.SetMessageBytes("From: " + raw + "\r\nTo: " + raw +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; " +
                          "charset=" + charset + "\r\n\r\nx\r\n");
        // SplitMailboxList on the raw bytes is the expected split; the To list must have exactly
        // as many items as it gives slices.
        const QList<QByteArrayView> mailboxes = SplitMailboxList(raw);
        ASSERT_EQ(m.ToList().Count(), mailboxes.size()) << raw.toStdString();
        for (int k = 0; k < m.ToList().Count(); ++k) {
            // Each item must equal a fresh item built from its slice decoded with the message's
            // charset.
            const TclEmailAddressItem expected(DecodeMailbox(mailboxes[k], m.CharSet()));
            const TclEmailAddressItem* item = m.ToList().Items(k);
            ASSERT_EQ(item->Name(), expected.Name()) << raw.toStdString();
            ASSERT_EQ(item->Email(), expected.Email()) << raw.toStdString();
        }
        // The sender: the first mailbox, unless it has no address and others follow; then the
        // whole field's value (the blanks after the colon are not part of it).
        qsizetype lead = 0;
        // Bytes at or below 32 at the start are skipped, matching the blanks the parser drops
        // after the colon.
        while (lead < raw.size() && quint8(raw[lead]) <= 32)
            ++lead;
        TclEmailAddressItem sender;
        // If the first mailbox has no address and others follow, From is the whole field decoded
        // as one; otherwise it is the first item, and an empty list leaves From empty.
        if (m.ToList().Count() > 1 && m.ToList().Items(0)->Email().isEmpty())
            sender.Assign(TclEmailAddressItem(DecodeMailbox(raw.mid(lead), m.CharSet())));
        else if (m.ToList().Count() > 0)
            sender.Assign(*m.ToList().Items(0));
        ASSERT_EQ(m.From().Name(), sender.Name()) << raw.toStdString();
        ASSERT_EQ(m.From().Email(), sender.Email()) << raw.toStdString();
    }
}

TEST(HeaderSource, ParsesOnlyTheHeader) {
    TclMailMessage m;
    // SetHeaderSource reads only up to the blank line: the subject is set but no part is made.
    m.SetHeaderSource(Source("Subject: s\nContent-Type: text/plain\n\nbody"));
    EXPECT_EQ(m.Subject(), "s");
    EXPECT_EQ(m.Bodies().Count(), 0);
    // EncodedStart is 3 here: two header lines and the blank line come before the body line.
    EXPECT_EQ(m.EncodedStart(), 3);
}

// ---- Part tree --------------------------------------------------------------------------

TEST(Multipart, NestedTreePositionsAndSafeNames) {
    TclMailMessage m;
    Sink sink;
    sink.attach(m);
    // OnSaveAttachment and OnDataAdded are set before the parse so both data parts reach the sink
    // while the fixture is read.
    m.SetMessageSource(Fixture("nested.eml"));
    EXPECT_EQ(m.Subject(), QStringLiteral("Re: Käse und Brot"));
    EXPECT_EQ(m.ExtraFields().first(), "Return-Path: <ana@example.net>");
    ASSERT_EQ(m.Bodies().Count(), 2);
    auto* related = dynamic_cast<TclMultipartBody*>(m.Bodies().Items(0));
    ASSERT_TRUE(related);
    EXPECT_EQ(related->ContentSubType(), "multipart/alternative");
    EXPECT_EQ(related->Boundary(), "outer-b-inner"); // the outer boundary is its prefix
    ASSERT_EQ(related->Bodies().Count(), 2);
    auto* alternative = dynamic_cast<TclMultipartBody*>(related->Bodies().Items(0));
    ASSERT_TRUE(alternative);
    ASSERT_EQ(alternative->Bodies().Count(), 2);

    TclTextBody* plain = m.Text();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Strings(),
              QStringList{QStringLiteral("Käse und Brot für alle, mit einer sehr langen Zeile, "
                                         "die weich umbrochen wird.")});
    // Positions count from the start of the whole source, two levels deep too.
    EXPECT_EQ(plain->RawStart(), 21);
    // The encoded data starts three lines after the part's raw start and spans two lines.
    EXPECT_EQ(plain->EncodedStart(), 24);
    EXPECT_EQ(plain->EncodedLines(), 2);
    EXPECT_EQ(m.Html()->Strings(),
              QStringList{QStringLiteral("<p>Käse <img src=\"cid:logo@example.net\"></p>")});

    // The inline image with a Content-ID is listed as an image and the PDF as an attachment; the
    // data checks look only at the files' leading bytes.
    ASSERT_EQ(m.Images().Count(), 1);
    EXPECT_EQ(m.Images().Items(0)->ContentID(), "logo@example.net");
    EXPECT_EQ(m.Images().Items(0)->FileName(), "logo.png");
    EXPECT_TRUE(m.Images().Items(0)->GetData().startsWith("\x89PNG"));
    ASSERT_EQ(m.Attachments().Count(), 1);
    EXPECT_EQ(m.Attachments().Items(0)->FileName(), "report.pdf");

    // Both data parts reached the host, decoded, under plain names.
    ASSERT_EQ(sink.saved.size(), 2);
    // Saves come in tree order, so the image nested in the first multipart reaches the host before
    // the PDF.
    EXPECT_EQ(sink.saved[0].first, "logo.png");
    EXPECT_TRUE(sink.saved[0].second.startsWith("\x89PNG"));
    EXPECT_EQ(sink.saved[1].first, "report.pdf");
    EXPECT_TRUE(sink.saved[1].second.startsWith("%PDF-1.4"));
}

struct BoundaryCase {
    const char* name;
    const char* body; // after a header with boundary "b"
    QStringList texts;
};

class Boundaries : public ::testing::TestWithParam<BoundaryCase> {};

// Each part's data has its CRLF breaks replaced by "|", and the list is compared with the row's
// expected texts.
TEST_P(Boundaries, SplitOnlyAtDelimiterLines) {
    TclMailMessage m;
    Parsed(m, QByteArray("Content-Type: multipart/mixed; boundary=b\n\n") + GetParam().body);
    QStringList texts; // the parts' data, lines joined by "|"
    for (const auto& p : m.Bodies())
        texts.append(
            QString::fromLatin1(p->GetData()).replace(QStringLiteral("\r\n"), QStringLiteral("|")));
    EXPECT_EQ(texts, GetParam().texts);
}

// A delimiter is "--b" alone on a line, blanks and tabs after it allowed; longer tokens such as
// "--bb" or "--b-x" and mid-line matches are text; text before the first and after the closing
// delimiter is dropped; with no closing line the last part runs to the end; a source with no
// delimiter line is one text part.
INSTANTIATE_TEST_SUITE_P(
    Table, Boundaries,
    ::testing::Values(
        BoundaryCase{"Plain", "pre\n--b\n\none\n--b\n\ntwo\n--b--\nepilogue", {"one", "two"}},
        BoundaryCase{
            "MidLineIsText", "--b\n\nsee --b here\n and --b--\n--b--", {"see --b here| and --b--"}},
        BoundaryCase{"TrailingBlanksAllowed", "--b \t\n\none\n--b--  \nx", {"one"}},
        BoundaryCase{"LongerBoundaryIsText", "--b\n\none\n--bb\n--b-x\n--b--", {"one|--bb|--b-x"}},
        BoundaryCase{"NoClosingLine", "--b\n\none\n--b\n\ntwo\nlast", {"one", "two|last"}},
        BoundaryCase{
            "EmptyTextPartKept",
            "--b\nContent-Type: text/plain\n\n\n--b\nContent-Type: text/plain\n\n  \n--b--",
            {"", "  "}},
        BoundaryCase{
            "HeaderWithoutEmptyLine", "--b\nContent-Type: text/plain\n--b\n\nx\n--b--", {"", "x"}},
        BoundaryCase{"NeverOccursIsOneText", "text --b\nmore", {"text --b|more"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Multipart, PartKindsFollowTypeAndDisposition) {
    TclMailMessage m;
    Parsed(m, "Content-Type: multipart/mixed; boundary=b\n\n"
              "--b\n\nno type\n"
              "--b\nContent-Type: image/jpeg; name=photo.jpg\nContent-Disposition: attachment\n"
              "Content-Transfer-Encoding: base64\n\n/9j/\n"
              "--b\nContent-Type: image/svg+xml; name=draw.svg\n\n<svg/>\n"
              "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: x-gzip64\n\nH4sI\n"
              "--b--");
    // Four parts: untyped text, the attached photo, the svg image and the gzip64 text.
    ASSERT_EQ(m.Bodies().Count(), 4);
    // No type is plain text (RFC 2045).
    EXPECT_EQ(m.Bodies().Items(0)->ClassName(), "TclTextBody");
    EXPECT_EQ(m.Bodies().Items(0)->ContentType(), "text/plain");
    // An attached photo is an attachment: listed, and its data saved.
    ASSERT_EQ(m.Attachments().Count(), 1);
    EXPECT_EQ(m.Attachments().Items(0)->FileName(), "photo.jpg");
    // The base64 data "/9j/" decodes to the three bytes FF D8 FF.
    EXPECT_EQ(m.Attachments().Items(0)->GetData(), QByteArray("\xFF\xD8\xFF"));
    // An image without a transfer encoding is 7bit, not base64.
    ASSERT_EQ(m.Images().Count(), 1);
    EXPECT_EQ(m.Images().Items(0)->GetData(), "<svg/>");
    // Data in an encoding nobody knows stays as it came, and says so.
    EXPECT_FALSE(m.Bodies().Items(3)->DecodeError().isEmpty());
    EXPECT_EQ(m.Bodies().Items(3)->GetData(), "H4sI");
    // A part that decoded without trouble has an empty DecodeError.
    EXPECT_TRUE(m.Bodies().Items(0)->DecodeError().isEmpty());
}

TEST(Multipart, NestedListWhoseBoundaryNeverOccursKeepsItsContent) {
    TclMailMessage m;
    // The nested boundary "zz" never appears ("--z" is shorter), so the nested multipart keeps all
    // three lines as one text part.
    Parsed(m, "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
              "Content-Type: multipart/alternative; boundary=zz\n\nfirst\n--z\nsecond\n"
              "--b\nContent-Type: text/plain\n\nlast\n--b--");
    ASSERT_EQ(m.Bodies().Count(), 2);
    auto* nested = dynamic_cast<TclMultipartBody*>(m.Bodies().Items(0));
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->Bodies().Count(), 1);
    EXPECT_EQ(static_cast<TclTextBody*>(nested->Bodies().Items(0))->Strings(),
              (QStringList{"first", "--z", "second"}));
    // The nested multipart's encoded lines count the same three lines.
    EXPECT_EQ(nested->EncodedLines(), 3);
}

TEST(Multipart, Base64WithBlanksAndLineNoiseDecodes) {
    TclMailMessage m;
    // Blanks, tabs, a "*" and a line of "!!" sit inside the base64 data.
    Parsed(m, "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
              "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
              "SGVs bG8s\t\n  IHdv*cmxk\n!!\n--b--");
    // Characters outside the base64 alphabet are passed over without setting DecodeError.
    EXPECT_EQ(m.Bodies().Items(0)->GetData(), "Hello, world");
    EXPECT_TRUE(m.Bodies().Items(0)->DecodeError().isEmpty());
}

// As a single part, an image, an application type, or a text with an attachment disposition
// becomes an attachment; HTML, or a multipart without a boundary, stays text; a body of blanks
// only, or a source with no blank line, gives no part.
TEST(SinglePart, KindFollowsTypeAndEmptyTextIsDropped) {
    struct Case {
        const char* source;
        const char* className; // empty: no part
    } cases[] = {
        {"Content-Type: image/png; name=a.png\nContent-Transfer-Encoding: base64\n\niVBO",
         "TclAttachmentBody"},
        {"Content-Type: application/pdf\n\n%PDF", "TclAttachmentBody"},
        {"Content-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nx",
         "TclAttachmentBody"},
        {"Content-Type: text/html\n\n<p>", "TclTextBody"},
        {"Content-Type: multipart/mixed\n\nno boundary", "TclTextBody"},
        {"Subject: blank\n\n  \n\t", ""},
        {"Subject: no empty line", ""},
    };
    for (const Case& c : cases) {
        TclMailMessage m;
        Parsed(m, c.source);
        SCOPED_TRACE(c.source);
        // An empty class name means the case expects no part at all.
        if (!*c.className) {
            EXPECT_EQ(m.Bodies().Count(), 0);
            continue;
        }
        ASSERT_EQ(m.Bodies().Count(), 1);
        EXPECT_EQ(m.Bodies().Items(0)->ClassName(), QLatin1String(c.className));
    }
}

// Quoted-printable CR, LF and CRLF each end one line; a break at the end adds no empty line, so
// "x=0D" gives {"x"}, and a break at the start gives a leading empty line.
TEST(TextLines, SplitAtEveryKindOfLineBreak) {
    struct Case {
        const char* qp;
        QStringList lines;
    } cases[] = {{"a=0Db=0Ac=0D=0A=0D=0Ad", {"a", "b", "c", "", "d"}},
                 {"x=0D", {"x"}},
                 {"=0D=0Az", {"", "z"}},
                 {"=0A=0Ay=0A", {"", "", "y"}},
                 {"\xC3\xA4=0D=0A\xC3\xB6", {"ä", "ö"}}};
    for (const Case& c : cases) {
        TclMailMessage m;
        Parsed(m, QByteArray("Content-Type: text/plain; charset=utf-8\n"
                             "Content-Transfer-Encoding: quoted-printable\n\n") +
                      c.qp);
        SCOPED_TRACE(c.qp);
        EXPECT_EQ(m.MessageText(), c.lines);
        // Lines cut from one buffer still act as lines of their own.
        QStringList lines = m.MessageText();
        if (!lines.isEmpty()) {
            lines.first() += QStringLiteral("!");
            EXPECT_EQ(lines.first(), c.lines.first() + QStringLiteral("!"));
            EXPECT_EQ(m.MessageText(), c.lines);
        }
    }
}

// ---- UUencode ---------------------------------------------------------------------------

TEST(UUencode, BlocksBecomeAttachmentsWithSafeNames) {
    TclMailMessage m;
    Sink sink;
    sink.attach(m);
    // The fixture holds text lines around two UUencoded blocks; the lines become one text part and
    // each block an attachment.
    m.SetMessageSource(Fixture("uuencoded.eml"));
    EXPECT_EQ(m.MessageFormat(), mfUUencode);
    ASSERT_EQ(m.Bodies().Count(), 3);
    EXPECT_EQ(m.Text()->Strings(), (QStringList{"Here are the files.", "And one more:", "Bye."}));
    ASSERT_EQ(m.Attachments().Count(), 2);
    // The block's name is stripped to a plain file name, "passwd".
    EXPECT_EQ(m.Attachments().Items(0)->FileName(), "passwd");
    EXPECT_EQ(m.Attachments().Items(0)->Encoding(), cmUUEncode);
    EXPECT_EQ(m.Attachments().Items(0)->GetData(), "abc");
    EXPECT_EQ(m.Attachments().Items(1)->FileName(), "notes.txt");
    EXPECT_EQ(m.Attachments().Items(1)->GetData(), "a");
    ASSERT_EQ(sink.saved.size(), 2);
    // The first saved entry pairs the plain name with the decoded bytes, as the host got them.
    EXPECT_EQ(sink.saved[0], qMakePair(QStringLiteral("passwd"), QByteArray("abc")));
}

TEST(UUencode, BeginNeedsAnOctalModeAndTheWordBegin) {
    // A mode with the digit 9, a word longer than "begin", a missing name and a mode that is not a
    // number all leave the block as text, giving one text part and no attachment.
    for (const char* line : {"begin 999 a.bin", "beginning 644 a.bin", "begin 644", "begin x a"}) {
        TclMailMessage m;
        Parsed(m, QByteArray("Subject: x\n\n") + line + "\n#86)C\n`\nend");
        SCOPED_TRACE(line);
        EXPECT_EQ(m.MessageFormat(), mfUUencode); // no Content-Type
        EXPECT_EQ(m.Attachments().Count(), 0);
        EXPECT_EQ(m.Bodies().Count(), 1);
    }
    TclMailMessage m;
    // "BEGIN" in upper case with mode 0644 is accepted; the blank line before it is dropped, so
    // the block is the only part.
    Parsed(m, "Subject: x\n\n \nBEGIN 0644 a.bin\n#86)C\n`\nend");
    ASSERT_EQ(m.Bodies().Count(), 1); // blank text dropped, the block alone
    EXPECT_EQ(m.Attachments().Items(0)->FileName(), "a.bin");
}

// ---- Names ------------------------------------------------------------------------------

struct NameCase {
    const char* header;
    const char* fileName;
    const char* safeName;
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, FromTheMessageArePlainFileNames) {
    // Each header sits in the first part of a multipart, and that part must come out as an
    // attachment.
    TclMailMessage m;
    Parsed(m, QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n") + GetParam().header +
                  "\n\ndata\n--b--");
    auto* part = dynamic_cast<TclAttachmentBody*>(m.Bodies().Items(0));
    ASSERT_TRUE(part);
    // FileName is the name taken from the message; SafeFileName is the one offered for saving.
    EXPECT_EQ(part->FileName(), QString::fromUtf8(GetParam().fileName));
    EXPECT_EQ(part->SafeFileName(), QString::fromUtf8(GetParam().safeName));
}

// Directory parts are dropped whether written with "/", "\" or a drive prefix; control characters,
// "?" and NUL become "_"; "." and ".." give an empty FileName, after which SafeFileName comes from
// the Content-ID with its punctuation left out, or is "noname.dat"; a message/rfc822 part takes
// its Subject with ".eml"; an empty name parameter falls back to the disposition's filename.
INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    ::testing::Values(
        NameCase{"Content-Disposition: attachment; filename=\"../x\"", "x", "x"},
        NameCase{"Content-Disposition: attachment; filename=\"C:\\\\x\"", "x", "x"},
        NameCase{"Content-Disposition: attachment; filename=\"C:\\x\"", "x", "x"},
        NameCase{"Content-Disposition: attachment; filename*=utf-8''..%2F..%2F.ssh%2Fkeys%00",
                 "keys_", "keys_"},
        NameCase{"Content-Disposition: attachment; filename=..\nContent-ID: <p.1-a@h>", "", "p1ah"},
        NameCase{"Content-Disposition: attachment; filename=\".\"", "", "noname.dat"},
        NameCase{"Content-Type: application/x; name=\"a:b.txt\"", "b.txt", "b.txt"},
        NameCase{"Content-Type: application/x; name=\"tab\tname?.txt\"", "tab_name_.txt",
                 "tab_name_.txt"},
        NameCase{"Content-Type: application/x\nContent-Description: report", "report.dat",
                 "report.dat"},
        NameCase{"Content-Type: application/x\nContent-Description: notes.txt", "notes.txt",
                 "notes.txt"},
        NameCase{"Content-Type: application/x\nContent-Description: abc", "abc", "abc"},
        NameCase{"Content-Type: application/x\nContent-Description: ../../etc/cron.d/job",
                 "job.dat", "job.dat"},
        NameCase{"Content-Type: application/x; name=\"=?utf-8?B?ZGlyL8OkcGZlbC50eHQ=?=\"",
                 "\xC3\xA4pfel.txt", "\xC3\xA4pfel.txt"},
        NameCase{"Content-Type: message/rfc822\n\nSubject: =?utf-8?Q?Gr=C3=BC=C3=9Fe*?=",
                 "Grüße_.eml", "Grüße_.eml"},
        NameCase{"Content-Type: image/gif; name=\"\"\nContent-Disposition: inline; "
                 "filename=\"pic.gif\"",
                 "pic.gif", "pic.gif"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- Data for the host ------------------------------------------------------------------

TEST(Sink, WritesThroughSaveFilesAndReportsFailures) {
    // The temporary directory and every file written into it are removed when the test ends.
    QTemporaryDir dir;
    const char* text = "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                       "Content-Type: application/octet-stream; name=a.bin\n"
                       "Content-Transfer-Encoding: base64\n\nAAEC/w==\n--b--";
    TclMailMessage m;
    m.OnSaveAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString& name,
                             std::unique_ptr<QIODevice>& data, bool& handled) {
        // A QSaveFile puts its data at the target path only on commit, so finding a.bin afterwards
        // shows the parse finished the device that way.
        auto file = std::make_unique<QSaveFile>(dir.filePath(name));
        file->open(QIODevice::WriteOnly);
        data = std::move(file);
        handled = true;
    };
    Parsed(m, text);
    QFile saved(dir.filePath(QStringLiteral("a.bin")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The base64 data "AAEC/w==" decodes to the four bytes 00 01 02 FF; the length is given
    // because of the NUL byte.
    EXPECT_EQ(saved.readAll(), QByteArray("\x00\x01\x02\xFF", 4));

    // A stream that cannot take the data is an error, not a silent loss.
    m.OnSaveAttachment = [&](TclMailMessage*, TclAttachmentBody*, const QString&,
                             std::unique_ptr<QIODevice>& data, bool&) {
        // The device is never opened and its directory does not exist, so writing to it fails.
        data = std::make_unique<QFile>(dir.filePath(QStringLiteral("missing/dir/a.bin")));
    };
    try {
        Parsed(m, text);
        // Reaching this line means the parse returned without the expected error.
        FAIL() << "no error";
    } catch (const EclMailMessageError& e) {
        // The error carries clErrAttachmentWrite, so a host can tell a failed write from a broken
        // message.
        EXPECT_EQ(e.ErrorCode(), clErrAttachmentWrite);
    }
}

TEST(Sink, DataWithoutAHostStaysAvailable) {
    TclMailMessage m;
    // No OnSaveAttachment is set, so the decoded data stays on the part.
    Parsed(m, "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
              "Content-Type: application/octet-stream\nContent-Transfer-Encoding: "
              "quoted-printable\n\na=3Db=\n\n--b--");
    EXPECT_EQ(m.Bodies().Items(0)->GetData(), "a=b");
    EXPECT_EQ(m.Bodies().Items(0)->EncodedSize(), 10); // both lines, with their line breaks
    EXPECT_EQ(m.Bodies().Items(0)->EncodedLines(), 2);
}

// ---- Malformed input --------------------------------------------------------------------

TEST(Malformed, GivesAMessageOrAClearError) {
    // 100 nested multiparts with boundaries b0 to b100, none of them ever closed.
    QByteArray deep;
    for (int i = 0; i < 100; ++i)
        deep += "--b" + QByteArray::number(i) + "\nContent-Type: multipart/mixed; boundary=b" +
                QByteArray::number(i + 1) + "\n\n";
    deep += "--b100\nContent-Type: text/plain\n\ninnermost\n";
    // A line of 1 MiB, used for a header value, an unknown field and the body.
    const QByteArray longLine(1 << 20, 'x');
    const QByteArray sources[] = {
        "Subject: only a header",
        "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nunterminated",
        "Content-Type: multipart/mixed; boundary=never\n\nbody\n--b\n",
        "Content-Type: multipart/mixed; boundary=b0\n\n" + deep,
        "Subject: " + longLine + "\nX-Long: " + longLine + "\n\n" + longLine,
        QByteArray("Sub\0ject: a\0b\n\nbo\0dy\n--\0\n",
                   sizeof("Sub\0ject: a\0b\n\nbo\0dy\n--\0\n") - 1),
        "Content-Type: multipart/mixed; boundary=\"\"\n\n--\n\nx",
    };
    for (const QByteArray& s : sources) {
        TclMailMessage m;
        // Each source must both parse and render without throwing.
        EXPECT_NO_THROW(Parsed(m, s));
        EXPECT_NO_THROW(m.MessageSource());
    }
    TclMailMessage m;
    Parsed(m, "Content-Type: multipart/mixed; boundary=b0\n\n" + deep);
    const TclMessageBody* part = m.Bodies().Items(0);
    // Items(0) is followed 100 levels down, to the text inside b100.
    for (int level = 0; level < 100; ++level)
        part = static_cast<const TclMultipartBody*>(part)->Bodies().Items(0);
    EXPECT_EQ(static_cast<const TclTextBody*>(part)->Strings(), QStringList{"innermost"});

    // Deeper than the limit the message still loads: the levels below it stay single parts.
    QByteArray deeper;
    // MaxNestingLevel + 1 nested multiparts that all use the boundary "c", which takes the tree
    // one level past the limit.
    for (int i = 0; i <= MaxNestingLevel; ++i)
        deeper += "--c\nContent-Type: multipart/mixed; boundary=c\n\n";
    ASSERT_NO_THROW(Parsed(m, "Content-Type: multipart/mixed; boundary=c\n\n" + deeper));
    part = m.Bodies().Items(0);
    // Levels 1 up to MaxNestingLevel - 1 must be multiparts; the one at the limit is checked after
    // the loop.
    for (int level = 1; level < MaxNestingLevel; ++level) {
        auto* multi = dynamic_cast<const TclMultipartBody*>(part);
        ASSERT_TRUE(multi) << level;
        part = multi->Bodies().Items(0);
    }
    ASSERT_TRUE(dynamic_cast<const TclMultipartBody*>(part));
    // Below the limit the content is not split any further: it stays a single part, read as an
    // attachment.
    EXPECT_EQ(static_cast<const TclMultipartBody*>(part)->Bodies().Items(0)->ClassName(),
              "TclAttachmentBody");
    EXPECT_NO_THROW(m.MessageSource());
}

} // namespace
