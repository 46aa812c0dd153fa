#include "Application.h"
#include "TestEnv.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(ErrorHandler, HandlerExceptionIsShownInAnErrorBoxAndTheLoopGoesOn) {
    TestEnv env;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error("Cannot open file \"x\"");
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(env.Shown.size(), 2);
    EXPECT_EQ(env.Shown[0].text, "Cannot open file \"x\"");
    EXPECT_EQ(env.Shown[0].icon, platform::MsgIcon::Error);
    EXPECT_EQ(env.Shown[0].title, QApplication::applicationName());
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
    EXPECT_EQ(env.Shown.size(), 3);
    EXPECT_EQ(env.Shown[2].kind, platform::DialogRequest::SaveFile);
}
