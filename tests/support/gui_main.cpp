// Test main for widget and browser tests: a real application object under the X server.
#include "Application.h"
#include "TestHome.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    UseOwnHomeFolders(home);
    // The browser engine runs as root here (no sandbox then) and on a virtual display (no GPU).
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-gpu --no-first-run --disable-background-networking");
    platform::Application::Prepare();
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvalith"));
    return RUN_ALL_TESTS();
}
