/*
 * Sorts addresses into security zones from the URL alone, and gives each zone a display name and
 * an icon path of the form "qstyle#<standard pixmap number>", which LoadZoneIcon turns back into
 * the style's icon. MapUrlToZone decides the zone, QueryUrlZone turns it into attributes, and
 * ZoneDisplayNames runs one sample address per zone through it.
 */
#include "Zones.h"

#include <QApplication>
#include <QHostAddress>
#include <QStyle>

namespace platform {

namespace {
bool isPrivateAddress(const QHostAddress& a) {
    if (a.isLoopback() || a.isLinkLocal() || a.isUniqueLocalUnicast() || a.isSiteLocal())
        return true;
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (!ok)
        return false;
    return (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) ||
           (v4 >> 16) == ((192u << 8) | 168u);
}
} // namespace

TUrlZone MapUrlToZone(const QUrl& url) {
    if (url.isLocalFile())
        return URLZONE_LOCAL_MACHINE;
    const QString host = url.host();
    if (host.isEmpty())
        return URLZONE_INVALID;
    // Only a numeric host parses here; a host name leaves the address null and falls through to
    // the name rules.
    const QHostAddress address(host);
    if (!address.isNull())
        return isPrivateAddress(address) ? URLZONE_INTRANET : URLZONE_INTERNET;
    // A host without a dot, such as "intranet", counts as the local intranet.
    if (!host.contains(u'.') || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return URLZONE_INTRANET;
    return URLZONE_INTERNET;
}

void QueryUrlZone(const QString& address, TZoneAttributes& attributes) {
    switch (MapUrlToZone(QUrl(address))) {
    case URLZONE_LOCAL_MACHINE:
        attributes = {QStringLiteral("My Computer"),
                      QStringLiteral("qstyle#%1").arg(int(QStyle::SP_ComputerIcon))};
        break;
    case URLZONE_INTRANET:
        attributes = {QStringLiteral("Local intranet"),
                      QStringLiteral("qstyle#%1").arg(int(QStyle::SP_DriveNetIcon))};
        break;
    case URLZONE_INTERNET:
        attributes = {QStringLiteral("Internet"),
                      QStringLiteral("qstyle#%1").arg(int(QStyle::SP_DirLinkIcon))};
        break;
    case URLZONE_INVALID:
        break;
    }
}

QStringList ZoneDisplayNames() {
    QStringList names;
    // One address per zone, in the order local machine, intranet, internet.
    for (const char* address : {"file:///", "http://intranet/", "http://example.com/"}) {
        TZoneAttributes attributes;
        QueryUrlZone(QLatin1String(address), attributes);
        names.append(attributes.DisplayName);
    }
    return names;
}

QIcon LoadZoneIcon(const QString& iconPath) {
    const qsizetype p = iconPath.indexOf(u'#');
    if (p < 0 || iconPath.left(p) != QLatin1String("qstyle") || !qApp)
        return {};
    bool ok = false;
    const int resource = iconPath.mid(p + 1).toInt(&ok); // leading zeros do not count
    if (!ok || resource < 0 || resource > int(QStyle::SP_LineEditClearButton))
        return {};
    const QIcon icon = QApplication::style()->standardIcon(QStyle::StandardPixmap(resource));
    // Taking the pixmap fixes the icon at the one 16 x 16 size.
    return QIcon(icon.pixmap(16, 16));
}

int SecureLockLevelOf(const QUrl& url, bool certificateErrorAccepted) {
    if (certificateErrorAccepted ||
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return SecureLockUnsecure;
    return SecureLock128Bit;
}

} // namespace platform
