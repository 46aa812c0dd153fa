#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

// Security zones of addresses, decided from the address alone: a local file is on this
// computer, a single-label or private-network host is on the local intranet, any other host is
// on the internet. Addresses without a host (about:, data:) have no zone.
enum TUrlZone : int {
    URLZONE_INVALID = -1,
    URLZONE_LOCAL_MACHINE = 0,
    URLZONE_INTRANET = 1,
    URLZONE_INTERNET = 3,
};

struct TZoneAttributes {
    QString DisplayName; // "My Computer", "Local intranet", "Internet"
    QString IconPath;    // a module name, "#" and a resource number
};

TUrlZone MapUrlToZone(const QUrl& url);
// The display names of all zones, as QueryUrlZone gives them.
QStringList ZoneDisplayNames();
// Fills attributes for the zone of address; they stay empty when the address has no zone.
void QueryUrlZone(const QString& address, TZoneAttributes& attributes);
// The 16 x 16 image of an icon path. The one module is "qstyle": its resources are the
// standard pixmaps of the application's style. No "#" or another module: no image.
QIcon LoadZoneIcon(const QString& iconPath);

// Levels a browser control reports for its page's security.
enum TSecureLockLevel : int {
    SecureLockUnsecure = 0,
    SecureLockMixed = 1,
    SecureLock128Bit = 6,
};
// https with a certificate the engine verified is 128 Bit. A certificate error the user
// accepted, for the page's host or for any frame or resource the page shows, leaves the page
// unproven, anyone could be in the middle: unsecure, as every other scheme is.
int SecureLockLevelOf(const QUrl& url, bool certificateErrorAccepted);

} // namespace platform
