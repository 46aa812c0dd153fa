/*
 * Tests that loading splits a message file's bytes into lines at CR LF, LF or CR, drops a
 * byte-order mark and reads UTF-16 as text, and that saving ends every line with CR LF; both throw
 * std::runtime_error when the file cannot be read or written.
 */
#include "window/MessageFiles.h"
#include "TestEnv.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

TEST(MessageFiles, LoadCutsLinesAndKeepsBytes) {
    TestEnv env;
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QByteArray utf16Text = utf16(QString::fromUtf8("Subject: \u0416\u00e9\r\n\r\nx\r\n"));
    struct Row {
        const char* name;
        QByteArray bytes;
        TclLines lines;
    };
    // A lone CR ends a line, so "\r\r" gives an empty line, and text after the last break is still
    // a line.
    const Row rows[] = {
        {"CR LF", "A: \xe9\r\n\r\nbody\r\n", {"A: \xe9", "", "body"}},
        {"LF and CR", "A: 1\nB: 2\r\rc", {"A: 1", "B: 2", "", "c"}},
        {"UTF-8 mark dropped", "\xef\xbb\xbfSubject: \xc3\xa9\r\n", {"Subject: \xc3\xa9"}},
        // Text beyond Latin-1 is kept as UTF-8, Latin-1 text one byte per character.
        {"UTF-16 mark", "\xff\xfe" + utf16Text, {"Subject: \xd0\x96\xc3\xa9", "", "x"}},
        {"empty", "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One path serves every row, each write replacing the last.
        const QString file = env.File(QStringLiteral("m.eml"));
        ASSERT_TRUE(WriteFile(file, r.bytes));
        EXPECT_EQ(LoadMessageFile(file), r.lines);
    }
    // A missing file throws, unlike the empty file's empty list.
    EXPECT_THROW(LoadMessageFile(env.File(QStringLiteral("none.eml"))), std::runtime_error);
}

TEST(MessageFiles, SaveWritesEachLineWithCrLfOrNothing) {
    TestEnv env;
    const QString file = env.File(QStringLiteral("s.eml"));
    SaveMessageFile(file, {"A: \xff", "", "b"});
    EXPECT_EQ(ReadFile(file), QByteArray("A: \xff\r\n\r\nb\r\n"));
    // A folder that does not exist: an error, and no file.
    const QString missing = env.File(QStringLiteral("no/such/s.eml"));
    EXPECT_THROW(SaveMessageFile(missing, {"x"}), std::runtime_error);
}
