/*
 * Tests that an exception thrown from a slot or inside Guard becomes an error box without ending
 * event processing, and that a message box shows markup-like text literally. Also checks that
 * TestEnv's dialog seam returns scripted answers and records each request in order.
 */
#include "Application.h"
#include "TestEnv.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(ErrorHandler, HandlerExceptionIsShownInAnErrorBoxAndTheLoopGoesOn) {
    TestEnv env;
    QPushButton button;
    int clicks = 0;
    // The slot throws on every click; a count of two shows the first exception did not stop the
    // second click from being handled.
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error("Cannot open file \"x\"");
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // One recorded box per exception: its text is the exception's message, its icon Error and its
    // title the application name.
    ASSERT_EQ(env.Shown.size(), 2);
    EXPECT_EQ(env.Shown[0].text, "Cannot open file \"x\"");
    EXPECT_EQ(env.Shown[0].icon, platform::MsgIcon::Error);
    EXPECT_EQ(env.Shown[0].title, QApplication::applicationName());
}

// A server's reply or a mail's words in a box are shown as the characters they are, markup or
// not; the real box is shown and closed with its button, as a person would.
TEST(MessageBox, TextThatLooksLikeMarkupIsShownAsItIs) {
    // Both strings pass Qt::mightBeRichText, so a box that detected the format automatically would
    // render them as markup.
    const QString texts[] = {
        QStringLiteral("The server did not confirm the end of the session (-ERR <h1>Down</h1>)"),
        QStringLiteral("<b>Subject</b> & <i>more</i>\nsecond line"),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(Qt::mightBeRichText(text));
        QString shown;
        // ShowError blocks in the real modal box; the 20 ms timer finds the box once it is
        // visible, reads the label's displayed text and clicks OK, which lets ShowError return.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown = label ? DisplayedText(label) : QStringLiteral("(no label)");
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        poll.start(20);
        platform::Dialogs::ShowError(text);
        EXPECT_EQ(shown, text);
    }
}

TEST(ErrorHandler, GuardKeepsTheFailureInsideTheHandler) {
    TestEnv env;
    bool after = false;
    platform::Guard([] { throw std::logic_error("Assertion failure (Unit1, line 1860)"); });
    after = true;
    EXPECT_TRUE(after);
    ASSERT_EQ(env.ShownTexts(), QStringList({"Assertion failure (Unit1, line 1860)"}));
}

TEST(DialogsSeam, ScriptedAnswersAndDefaults) {
    TestEnv env;
    // An answer is queued before the call that takes it.
    env.Answer(platform::mrNo);
    EXPECT_EQ(platform::Dialogs::MessageDlg("Q?", platform::MsgIcon::Confirmation,
                                            platform::mbYes | platform::mbNo),
              platform::mrNo);
    QString value = "old";
    env.Answer(platform::mrOk, "new");
    EXPECT_TRUE(platform::Dialogs::InputQuery("T", "Prompt", value));
    EXPECT_EQ(value, "new");
    // Unanswered file dialogs are cancelled: no file name comes back.
    EXPECT_TRUE(platform::Dialogs::GetSaveFileName("Save", "*.rtf").isEmpty());
    // The save-file request is the third of three recorded requests, after the question and the
    // input query.
    EXPECT_EQ(env.Shown.size(), 3);
    EXPECT_EQ(env.Shown[2].kind, platform::DialogRequest::SaveFile);
}
