// Test main for widget and browser tests: a real application object under the X server.
#include "Application.h"
#include "CrashTrace.h"
#include "TestHome.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {
std::vector<char*> gArgs; // the command line as given, for a fresh start

// Under heavy load the virtual X server now and then refuses a new client. Qt cannot go on
// without a display and would abort the whole test process; start it afresh instead, a few
// times, before giving up.
void retryRefusedDisplay(QtMsgType type, const QMessageLogContext&, const QString& message) {
    fprintf(stderr, "%s\n", qPrintable(message));
    // Installed only while the application object is made: a fatal message then means no
    // platform plugin could start (the refused display is reported just before it).
    if (type != QtFatalMsg)
        return;
    const int tries = qEnvironmentVariableIntValue("NORVALITH_DISPLAY_TRIES");
    if (tries >= 20)
        return;
    qputenv("NORVALITH_DISPLAY_TRIES", QByteArray::number(tries + 1));
    QThread::msleep(100 + 50 * tries);
    execv("/proc/self/exe", gArgs.data());
}
} // namespace

int main(int argc, char** argv) {
    gArgs.assign(argv, argv + argc);
    gArgs.push_back(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    TraceCrashes();
    QTemporaryDir home;
    UseOwnHomeFolders(home);
    // The browser engine runs as root here (no sandbox then) and on a virtual display (no GPU).
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-gpu --no-first-run --disable-background-networking");
    QtMessageHandler previous = qInstallMessageHandler(retryRefusedDisplay);
    platform::Application::Prepare();
    platform::Application app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("Norvalith"));
    return RUN_ALL_TESTS();
}
