#include "Shell.h"

#include <QDesktopServices>

namespace platform {

namespace {
std::function<bool(const QUrl&)>& openHandler() {
    static std::function<bool(const QUrl&)> handler;
    return handler;
}
} // namespace

bool Shell::Open(const QUrl& url) {
    if (openHandler())
        return openHandler()(url);
    return QDesktopServices::openUrl(url);
}

void Shell::SetOpenHandler(std::function<bool(const QUrl&)> handler) {
    openHandler() = std::move(handler);
}

} // namespace platform
