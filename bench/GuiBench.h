#pragma once
// The start the widget benchmarks share: an offscreen application (unless a platform is chosen),
// the browser engine's settings where a window hosts it, and every box answered so that none
// stops a run.
#include "Application.h"
#include "Dialogs.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

struct GuiBenchOptions {
    bool webEngine = false;    // the window hosts the browser engine
    bool answerDialogs = true; // answer any box with OK and note its text
};

inline int RunGuiBenchmarks(int argc, char** argv, GuiBenchOptions options = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options.webEngine) {
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        platform::Application::Prepare();
    }
    QApplication app(argc, argv);
    if (options.answerDialogs)
        platform::Dialogs::SetHandler([](const platform::DialogRequest& r) {
            fprintf(stderr, "dialog: %s\n", qPrintable(r.text));
            return platform::DialogAnswer{platform::mrOk, {}};
        });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
