#include "clEmailAddress.h"

#include <gtest/gtest.h>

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
