// Test main for code that needs only Qt Core: a QCoreApplication for event loops and timers.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Each test process keeps its runtime files apart from every other one.
    QTemporaryDir home;
    for (const char* var :
         {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray dir = home.path().toLocal8Bit() + '/' + var;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        qputenv(var, dir);
    }
    QFile::setPermissions(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
