// Test main for code that needs only Qt Core: a QCoreApplication for event loops and timers.
#include "CrashTrace.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TraceCrashes();
    QTemporaryDir home;
    UseOwnHomeFolders(home);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
