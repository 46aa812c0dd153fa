#pragma once
#include "MainWindow.h"
#include "TestEnv.h"
#include "controls/AdvPageControl.h"
#include "controls/StatusBar.h"

#include <gtest/gtest.h>
#include <memory>

// A main window in a fresh program folder, with every dialog scripted.
class ShellTest : public ::testing::Test {
protected:
    void TearDown() override { CloseWindow(); }

    TfrmMain* OpenWindow(bool show = true) {
        Window = std::make_unique<TfrmMain>();
        if (show && !Window->Terminated()) {
            Window->show();
            EXPECT_TRUE(WaitFor([&] { return Window->PageControl1->PageCount() >= 2; }));
        }
        return Window.get();
    }
    // Closes without the exit questions, as the end of a test does.
    void CloseWindow() {
        if (!Window)
            return;
        Env.Responder = [](const platform::DialogRequest&) {
            return platform::DialogAnswer{platform::mrYes, {}};
        };
        Window->close();
        Window.reset();
        Env.Responder = nullptr;
    }
    TAdvPageControl* Tabs() const { return Window->PageControl1; }

    TestEnv Env;
    std::unique_ptr<TfrmMain> Window;
};
