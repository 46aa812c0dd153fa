// Test main for widget and browser tests: a real application object under the X server.
#include "Application.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Each test process has its own runtime, config, data and cache folders, so parallel
    // processes never share a lock, a settings file or a browser profile.
    QTemporaryDir home;
    for (const char* var :
         {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray dir = home.path().toLocal8Bit() + '/' + var;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        qputenv(var, dir);
    }
    QFile::setPermissions(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The browser engine runs as root here (no sandbox then) and on a virtual display (no GPU).
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-gpu --no-first-run --disable-background-networking");
    platform::Application::Prepare();
    platform::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvalith"));
    const int rc = RUN_ALL_TESTS();
    return rc;
}
