#pragma once
#include <QUrl>
#include <functional>

namespace platform {

// Opening documents and addresses with the programs the desktop associates with them.
class Shell {
public:
    // Opens url (a mailto: address starts the mail program); false when nothing took it.
    static bool Open(const QUrl& url);
    // Replaces the desktop (tests record what would have been opened); empty restores it.
    static void SetOpenHandler(std::function<bool(const QUrl&)> handler);
};

} // namespace platform
