#pragma once
// Helpers for tests that drive browser tabs: loading, scripts and captured navigations.
#include "EmbeddedWB.h"
#include "TestEnv.h"

#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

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

// Clicks the middle of the page's element with this id, as a person does (a page may follow a
// link for a person only).
inline ::testing::AssertionResult ClickElement(platform::TEmbeddedWB* wb, const QString& id) {
    const QVariantList box =
        Evaluate(wb, QStringLiteral("(function(){var r = document.getElementById('%1')"
                                    ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                    "r.top + r.height / 2];})()")
                         .arg(id))
            .toList();
    if (box.size() != 2)
        return ::testing::AssertionFailure() << "no element " << id.toStdString();
    QWidget* surface = wb->focusProxy();
    if (!surface)
        return ::testing::AssertionFailure() << "the page has no surface yet";
    QTest::mouseClick(surface, Qt::LeftButton, {},
                      QPoint(int(box[0].toDouble() * wb->zoomFactor()),
                             int(box[1].toDouble() * wb->zoomFactor())));
    return ::testing::AssertionSuccess();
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
