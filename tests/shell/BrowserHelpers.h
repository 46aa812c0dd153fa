#pragma once
// Helpers for tests that drive browser tabs: loading, scripts and captured navigations.
#include "EmbeddedWB.h"
#include "TestEnv.h"

#include <QVariant>

// Navigates and waits until the page's title is the expected one.
inline bool LoadAndWaitTitle(platform::TEmbeddedWB* wb, const QString& url, const QString& title) {
    wb->Navigate(url);
    return WaitFor([&] { return wb->title() == title && !wb->Busy(); });
}

// Runs a script (in the control's own script world) and waits for its result.
inline QVariant Evaluate(platform::TEmbeddedWB* wb, const QString& script) {
    QVariant result;
    bool done = false;
    wb->RunScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    WaitFor([&] { return done; });
    return result;
}

// Every navigation the browser starts is recorded and cancelled: nothing is fetched.
struct NavigationCapture {
    explicit NavigationCapture(platform::TEmbeddedWB* wb) {
        wb->OnBeforeNavigate2 = [this](platform::TEmbeddedWB*, const QString& url, int,
                                       const QString&, const QByteArray&, const QString&,
                                       bool& cancel) {
            Urls.append(url);
            cancel = true;
        };
    }
    bool WaitForCount(int n) {
        return WaitFor([&] { return Urls.size() >= n; });
    }
    QStringList Urls;
};
