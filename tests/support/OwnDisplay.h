#pragma once
#include "TestEnv.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// A virtual X server of its own, on a display number it picks itself. Tests that press keys or
// run a window manager use one, so the other test processes' windows are never touched.
class OwnDisplay {
public:
    OwnDisplay() {
        FServer.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (FServer.waitForStarted() && FServer.waitForReadyRead(30000))
            FName = ':' + QString::fromLatin1(FServer.readLine().trimmed());
    }
    ~OwnDisplay() {
        FServer.terminate();
        FServer.waitForFinished();
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    QString Name() const { return FName; } // empty when the server did not start

private:
    QProcess FServer;
    QString FName;
};

// In the test's own process: runs the test again in a child on an X server of its own and ends
// the test with the child's outcome. In that child it does nothing, and the test goes on.
#define RUN_ON_OWN_DISPLAY()                                                                       \
    if (!qEnvironmentVariableIsSet("NORVALITH_OWN_DISPLAY")) {                                     \
        OwnDisplay display;                                                                        \
        ASSERT_FALSE(display.Name().isEmpty()) << "no virtual X server";                           \
        EXPECT_TRUE(PassesInChild({{"DISPLAY", display.Name()}, {"NORVALITH_OWN_DISPLAY", "1"}})); \
        return;                                                                                    \
    }
