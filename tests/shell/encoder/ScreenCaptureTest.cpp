/*
 * Tests the "Save Screen To File" command: it proposes ScreenDump.bmp in the Favicons folder, asks
 * for a file name, writes a bitmap of the primary screen, and reports a failed write in a message.
 * Requests filters Env.Shown by dialog kind, so each check counts only save dialogs or only
 * messages.
 */
#include "encoder/ScreenCapture.h"
#include "../ShellFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

using platform::DialogRequest;
using platform::mrCancel;
using platform::mrOk;

// A separator is added only when the folder path does not already end in one.
TEST(ScreenDumpFileName, AddsASeparatorOnlyWhereNoneEnds) {
    EXPECT_EQ(ScreenDumpFileName("/opt/n/Favicons/"), "/opt/n/Favicons/ScreenDump.bmp");
    EXPECT_EQ(ScreenDumpFileName("/opt/n"), "/opt/n/ScreenDump.bmp");
}

class ScreenCaptureTest : public ShellTest {
protected:
    void Capture() { Window->MenuItem("SaveScreenToFile1")->trigger(); }
    QList<DialogRequest> Requests(DialogRequest::Kind kind) const {
        QList<DialogRequest> out;
        for (const DialogRequest& r : Env.Shown)
            if (r.kind == kind)
                out.append(r);
        return out;
    }
};

// The picture must have the screen's size in device pixels, that is, its logical size times its
// device pixel ratio. A second capture asks for the name again and replaces the "old" content.
TEST_F(ScreenCaptureTest, SavesABitmapOfTheWholeScreenUnderTheConfirmedName) {
    OpenWindow();
    const QString proposed = Env.File("Favicons/ScreenDump.bmp");
    Env.Answer(mrOk, proposed);
    Capture();
    const QList<DialogRequest> asked = Requests(DialogRequest::SaveFile);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value, proposed);
    EXPECT_EQ(asked[0].filter, "Bitmap (*.bmp)");
    EXPECT_EQ(asked[0].defaultExt, "bmp");

    const QByteArray bytes = ReadFile(proposed);
    ASSERT_TRUE(bytes.startsWith("BM")) << bytes.left(8).toHex().constData();
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(bytes, "BMP"));
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(picture.size(), screen->size() * screen->devicePixelRatio());
    EXPECT_EQ(Requests(DialogRequest::Message).size(), 0);

    // A second capture asks again and replaces the file.
    ASSERT_TRUE(WriteFile(proposed, "old"));
    Env.Answer(mrOk, proposed);
    Capture();
    EXPECT_EQ(Requests(DialogRequest::SaveFile).size(), 2);
    EXPECT_TRUE(ReadFile(proposed).startsWith("BM"));
}

// Cancelling after the one save dialog leaves the Favicons folder without any file.
TEST_F(ScreenCaptureTest, CancelWritesNothing) {
    OpenWindow();
    Env.Answer(mrCancel);
    Capture();
    EXPECT_EQ(Requests(DialogRequest::SaveFile).size(), 1);
    EXPECT_FALSE(QFile::exists(Env.File("Favicons/ScreenDump.bmp")));
    EXPECT_EQ(QDir(Env.File("Favicons")).entryList(QDir::Files), QStringList());
}

// Writing into a missing folder must produce exactly one message. It must contain the path and be
// longer than the bare "Cannot create file" text plus the path, so a reason is appended.
TEST_F(ScreenCaptureTest, AFailedSaveNamesTheFileAndTheReason) {
    OpenWindow();
    const QString target = Env.File("missing/ScreenDump.bmp");
    Env.Answer(mrOk, target);
    Capture();
    const QList<DialogRequest> messages = Requests(DialogRequest::Message);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.contains(target)) << messages[0].text;
    EXPECT_GT(messages[0].text.size(),
              QStringLiteral("Cannot create file \"\". ").size() + target.size())
        << messages[0].text;
    EXPECT_FALSE(QFile::exists(target));
}
