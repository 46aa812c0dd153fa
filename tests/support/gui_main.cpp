// Test main for widget and browser tests: a real application object under the X server.
#include "Application.h"
#include "TestHome.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {
// The virtual X server now and then refuses a connection while many test processes start at
// once; a refused first connection would abort the whole test process, so wait for it.
void waitForDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool ok = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
        if (ok)
            return;
        QThread::msleep(50);
    }
}
} // namespace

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
    waitForDisplay();
    platform::Application::Prepare();
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvalith"));
    return RUN_ALL_TESTS();
}
