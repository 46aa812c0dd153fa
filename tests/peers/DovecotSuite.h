#pragma once
#include "DovecotServer.h"

#include <gtest/gtest.h>

// A test fixture on Base with one Dovecot server for the whole suite; each test starts from an
// empty mailbox, and fails at once when the server could not be started.
template <class Base = ::testing::Test> class DovecotSuite : public Base {
protected:
    static void SetUpTestSuite() {
        FServer = new DovecotServer;
        FStarted = FServer->Start(&FStartError);
    }
    static void TearDownTestSuite() {
        delete FServer;
        FServer = nullptr;
    }
    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(FStarted) << FStartError.toStdString();
        FServer->ClearMailbox();
    }

    static inline DovecotServer* FServer = nullptr;
    static inline bool FStarted = false;
    static inline QString FStartError;
};
