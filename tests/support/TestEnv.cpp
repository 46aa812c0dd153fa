#include "TestEnv.h"

#include "core/ProgramFolder.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

TestEnv::TestEnv() {
    platform::SetProgramFolder(FDir.path());
    platform::Dialogs::SetHandler([this](const platform::DialogRequest& r) {
        Shown.append(r);
        if (Responder)
            return Responder(r);
        if (!FAnswers.isEmpty())
            return FAnswers.takeFirst();
        if (r.kind != platform::DialogRequest::Message)
            return platform::DialogAnswer{platform::mrCancel, {}};
        // The first button a box offers, as a person pressing Enter would.
        if (r.buttons & platform::mbYes)
            return platform::DialogAnswer{platform::mrYes, {}};
        return platform::DialogAnswer{platform::mrOk, {}};
    });
}

TestEnv::~TestEnv() {
    platform::Dialogs::SetHandler({});
    platform::SetProgramFolder({});
}

QString TestEnv::Folder() const {
    return FDir.path() + u'/';
}

void TestEnv::Answer(int result, const QString& value) {
    FAnswers.append({result, value});
}

QStringList TestEnv::ShownTexts() const {
    QStringList texts;
    for (const auto& r : Shown)
        texts.append(r.text);
    return texts;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    // A running event loop between checks: sleeping between bare processEvents calls (as
    // qWaitFor does) starves the browser engine, whose every load then takes seconds.
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
