#include "clEmailAddress.h"

#include <gtest/gtest.h>
#include <iterator>

TEST(EmailAddress, FullAddressIsReadIntoEmailAndName) {
    struct Row {
        const char* text;
        const char* email;
        const char* name;
    };
    const Row rows[] = {
        {"John Doe <john@example.org>", "john@example.org", "John Doe"},
        {"\"John Doe\" <john@example.org>", "john@example.org", "John Doe"},
        {"'John Doe' <john@example.org>", "john@example.org", "John Doe"},
        {"john@example.org (John Doe)", "john@example.org", "John Doe"},
        {"john@example.org", "john@example.org", ""},
        {"<john@example.org>", "john@example.org", ""},
        {"\"Doe, John\" <john@example.org>", "john@example.org", "Doe, John"},
        {"\"Q \\\"Quote\\\" Z\" <q@x.org>", "q@x.org", "Q \"Quote\" Z"},
        // An unclosed bracket takes the address to the end of the text.
        {"Name <john@example.org", "john@example.org", "Name <"},
        // Two addresses: the first one, ended at the comma, stays.
        {"a@x.org, b@y.org", "a@x.org", ", b@y.org"},
        // An address in a comment is not taken; one after the comment is.
        {"(a@x.org) b@y.org", "b@y.org", "a@x.org"},
        // Brackets inside a comment or a quoted string are not the address.
        {"a@x.org (via <b@y.org>)", "a@x.org", "via <b@y.org>"},
        {"\"Joe <joe@x.org>\" <real@y.org>", "real@y.org", "Joe <joe@x.org>"},
        // Empty brackets: no address, the rest is the name.
        {"Mail Delivery System <>", "", "Mail Delivery System"},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        TclEmailAddressItem item(QString::fromUtf8(r.text));
        EXPECT_EQ(item.Email(), QString::fromUtf8(r.email)) << r.text;
        EXPECT_EQ(item.Name(), QString::fromUtf8(r.name)) << r.text;
    }
}

// An address beyond ASCII (UTF-8 in a header, typed by a user) is one address, read whole,
// bare or bracketed, beside a name or a comment; the short way to a name and an address gives
// the same pair.
TEST(EmailAddress, AddressesBeyondAsciiAreReadWhole) {
    struct Row {
        const char* text;
        const char* email;
        const char* name;
    };
    const Row rows[] = {
        {"jürgen@bücher.example", "jürgen@bücher.example", ""},
        {"jürgen@example.org", "jürgen@example.org", ""},
        {"j@bücher.example", "j@bücher.example", ""},
        {"<jürgen@bücher.example>", "jürgen@bücher.example", ""},
        {"Jürgen <jürgen@bücher.example>", "jürgen@bücher.example", "Jürgen"},
        {"\"Jürgen Groß\" <jürgen@bücher.example>", "jürgen@bücher.example", "Jürgen Groß"},
        {"\"Jürgen\" jürgen@bücher.example", "jürgen@bücher.example", "Jürgen"},
        {"Jürgen jürgen@bücher.example", "jürgen@bücher.example", "Jürgen"},
        {"jürgen@bücher.example (Jürgen)", "jürgen@bücher.example", "Jürgen"},
        {"用户@例子.广告", "用户@例子.广告", ""},
        // As in any list text: the first address, ended at the comma, stays.
        {"jürgen@bücher.example, a@b.example", "jürgen@bücher.example", ", a@b.example"},
    };
    for (const Row& r : rows) {
        const QString email = QString::fromUtf8(r.email), name = QString::fromUtf8(r.name);
        const TclEmailAddressItem item(QString::fromUtf8(r.text));
        EXPECT_EQ(item.Email(), email) << r.text;
        EXPECT_EQ(item.Name(), name) << r.text;
        TclEmailAddressItem shortWay;
        shortWay.SetNameAndAddress(name, email);
        EXPECT_EQ(shortWay.Email(), email) << r.text;
        EXPECT_EQ(shortWay.Name(), name) << r.text;
    }
    TclEmailAddressList list;
    list.SetEmailAddresses(
        QStringLiteral("a@b.example, jürgen@bücher.example; \"Jürgen\" <jü@bücher.example>"));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->Email(), "a@b.example");
    EXPECT_EQ(list.Items(1)->Email(), QStringLiteral("jürgen@bücher.example"));
    EXPECT_EQ(list.Items(1)->Name(), "");
    EXPECT_EQ(list.Items(2)->Email(), QStringLiteral("jü@bücher.example"));
    EXPECT_EQ(list.Items(2)->Name(), QStringLiteral("Jürgen"));
}

// The ASCII form of an address: a domain beyond ASCII as its A-label; a local part beyond
// ASCII has none.
TEST(EmailAddress, AnAddressHasAnAsciiFormUnlessItsLocalPartGoesBeyondAscii) {
    struct Row {
        const char* email;
        bool has;
        const char* ascii;
    };
    const Row rows[] = {
        {"john@example.org", true, "john@example.org"},
        {"John@Example.ORG", true, "John@Example.ORG"}, // ASCII stays as it is
        {"info@bücher.example", true, "info@xn--bcher-kva.example"},
        {"\"a@b\"@bücher.example", true, "\"a@b\"@xn--bcher-kva.example"},
        {"u@例子.广告", true, "u@xn--fsqu00a.xn--4rr70v"},
        {"", true, ""},
        {"jürgen@bücher.example", false, ""},
        {"jürgen@example.org", false, ""},
        {"bücher.example", false, ""},
    };
    for (const Row& r : rows) {
        QString ascii = QStringLiteral("unchanged");
        EXPECT_EQ(AsciiEmailAddress(QString::fromUtf8(r.email), ascii), r.has) << r.email;
        EXPECT_EQ(ascii, r.has ? QString::fromUtf8(r.ascii) : QStringLiteral("unchanged"))
            << r.email;
    }
}

TEST(EmailAddress, FullAddressIsWrittenInItsQuotedForm) {
    struct Row {
        const char* email;
        const char* name;
        const char* full;
    };
    const Row rows[] = {
        {"john@example.org", "John Doe", "\"John Doe\" <john@example.org>"},
        {"john@example.org", "John", "John <john@example.org>"},
        {"john@example.org", "", "john@example.org"},
        {"john@example.org", "john@example.org", "john@example.org"},
        {"john@example.org", "JOHN@example.org", "\"JOHN@example.org\" <john@example.org>"},
        {"", "Name Only", "\"Name Only\" <>"},
        {"q@x.org", "Q \"Z\"", "\"Q \\\"Z\\\"\" <q@x.org>"},
        {"d@x.org", "Doe,John", "\"Doe,John\" <d@x.org>"},
        {"d@x.org", "J.Doe", "\"J.Doe\" <d@x.org>"},
    };
    for (const Row& r : rows) {
        const TclEmailAddressItem item(QString::fromUtf8(r.email), QString::fromUtf8(r.name));
        EXPECT_EQ(item.FullAddress(), QString::fromUtf8(r.full));
        // What is written reads back to the same pair.
        if (*r.email) {
            const TclEmailAddressItem back(item.FullAddress());
            EXPECT_EQ(back.Email(), item.Email()) << r.full;
            EXPECT_EQ(back.Name(), item.Name() == item.Email() ? QString() : item.Name()) << r.full;
        }
    }
}

TEST(EmailAddress, EmailAddressesSplitOnlyOutsideQuotesAndComments) {
    struct Row {
        const char* text;
        QStringList emails;
    };
    const Row rows[] = {
        {"a@x.org, b@y.org", {"a@x.org", "b@y.org"}},
        {"a@x.org;b@y.org\rc@z.org", {"a@x.org", "b@y.org", "c@z.org"}},
        {"\"Doe, John\" <j@x.org>; k@y.org", {"j@x.org", "k@y.org"}},
        {"O'Brien <o@x.org>, b@y.org", {"o@x.org", "b@y.org"}},
        {"o'neil@x.org, b@y.org", {"o'neil@x.org", "b@y.org"}},
        {"a@x.org (Doe, John), b@y.org", {"a@x.org", "b@y.org"}},
        {"a@x.org\n b@y.org", {"a@x.org"}}, // a line feed is no separator
        {"", {}},
        {" , ;; \r ", {}},
    };
    for (const Row& r : rows) {
        TclEmailAddressList list;
        list.SetEmailAddresses(QString::fromUtf8(r.text));
        QStringList emails;
        for (int i = 0; i < list.Count(); ++i)
            emails.append(list.Items(i)->Email());
        EXPECT_EQ(emails, r.emails) << r.text;
    }
}

TEST(EmailAddress, ListReadsJoinedAndFindsIgnoringAsciiCase) {
    TclEmailAddressList list;
    int changes = 0;
    list.OnChanged = [&](TclEmailAddressList*) { ++changes; };
    list.Add("a@x.org", "Ann");
    list.Add("\"Bob B\" <b@y.org>");
    list.Add();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(list.EmailAddresses(), "Ann <a@x.org>, \"Bob B\" <b@y.org>, ");
    EXPECT_EQ(list.ItemByEmail("A@X.ORG"), list.Items(0));
    EXPECT_EQ(list.ItemByName("bob b"), list.Items(1));
    EXPECT_EQ(list.ItemByEmail("nobody@x.org"), nullptr);
    QStringList out{"old"};
    list.GetEmailList(out, false);
    EXPECT_EQ(out.size(), 4);
    list.GetEmailList(out);
    EXPECT_EQ(out.size(), 3);
    // "Doe, John" survives a round trip through the one-text form as one mailbox.
    TclEmailAddressList roundTrip;
    TclEmailAddressList source;
    source.Add("j@x.org", "Doe, John");
    source.Add("k@y.org", "K");
    roundTrip.SetEmailAddresses(source.EmailAddresses());
    ASSERT_EQ(roundTrip.Count(), 2);
    EXPECT_EQ(roundTrip.Items(0)->Name(), "Doe, John");
}

// An item given a name and an address holds what reading back the text FullAddress writes of
// them gives: the same name, address and full text whichever way it gets there.
TEST(EmailAddress, NameAndAddressHoldWhatTheirFullTextReadsBackTo) {
    struct Row {
        const char* name;
        const char* email;
    };
    const Row rows[] = {
        {"John Doe", "john@example.org"},
        {"Doe, John", "john@example.org"},
        {"J.Doe", "j@example.org"},
        {"Ann", "ann@example.org"},
        {"", "ann@example.org"},
        {"ann@example.org", "ann@example.org"},
        {"ANN@example.org", "ann@example.org"},
        {"Smith (Lab)", "lab@example.org"},
        {"Q \"Z\"", "q@example.org"},
        {"a\\b", "ab@example.org"},
        {"a\\", "ab@example.org"},
        {" padded ", "p@example.org"},
        {"'single'", "s@example.org"},
        {"(paren)", "p@example.org"},
        {"a <b>", "ab@example.org"},
        {"see <x@example.org>", "x@example.org"},
        {"Jürgen Groß", "jg@example.org"},
        {"Jürgen", "j@bücher.example"},
        {"Müller", "m@xn--bcher-kva.example"},
        {"Name", ""},
        {"Name", "no-at-sign"},
        {"Name", "@example.org"},
        {"Name", "a\"b@example.org"},
        {"Name", "a b@example.org"},
        {"Tab\there", "t@example.org"},
    };
    for (const Row& r : rows) {
        const QString name = QString::fromUtf8(r.name), email = QString::fromUtf8(r.email);
        const TclEmailAddressItem longWay(TclEmailAddressItem(email, name).FullAddress());
        TclEmailAddressItem item;
        item.SetNameAndAddress(name, email);
        EXPECT_EQ(item.Name(), longWay.Name()) << r.name << " / " << r.email;
        EXPECT_EQ(item.Email(), longWay.Email()) << r.name << " / " << r.email;
        EXPECT_EQ(item.FullAddress(), longWay.FullAddress()) << r.name << " / " << r.email;
    }
    // Names and addresses drawn from the characters that quote, escape, comment, bracket or
    // blank a mailbox, and from letters beyond ASCII.
    const QString pieces[] = {"\"", "\\", "(", ")", "<", ">", "@", ",", ";", ":", ".", "'", " ",
                              "\t", "a", "Z", "0", "ü", "j@x.org", "x", "-", "[", "]"};
    quint32 seed = 12345;
    auto draw = [&](int AMax) {
        QString s;
        seed = seed * 1103515245u + 12345u;
        for (int n = int(seed >> 16) % AMax; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            s += pieces[(seed >> 16) % std::size(pieces)];
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString name = draw(6);
        const QString email = i % 2 ? draw(4) + "@" + draw(4) : draw(8);
        const TclEmailAddressItem longWay(TclEmailAddressItem(email, name).FullAddress());
        TclEmailAddressItem item;
        item.SetNameAndAddress(name, email);
        ASSERT_EQ(item.Name(), longWay.Name()) << name.toStdString() << " / " << email.toStdString();
        ASSERT_EQ(item.Email(), longWay.Email()) << name.toStdString() << " / " << email.toStdString();
    }
}
