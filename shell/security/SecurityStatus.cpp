// Security look, zones and site icons of the current page.
#include "SecurityStatus.h"

#include "MainWindow.h"
#include "OfflineMode.h"
#include "UrlDownload.h"
#include "Zones.h"
#include "controls/AdvPageControl.h"
#include "controls/StatusBar.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

QString SecurityLevelName(int level) {
    static const char* const names[] = {"UnSecure", "Mixed",    "Unknown Bits", "40 Bit",
                                        "56 Bit",   "Fortezza", "128 Bit"};
    // The range check keeps names[] in bounds: the table has seven entries, so -1 (no report), 7
    // and any other value outside 0 to 6 give an empty string.
    return level >= 0 && level <= 6 ? QString::fromLatin1(names[level]) : QString();
}

QString RemoveTextIgnoreCase(const QString& text, const QString& needle) {
    // An empty text or needle returns the text unchanged, before any search is made.
    if (text.isEmpty() || needle.isEmpty())
        return text;
    QString result = text;
    // Only the first match is removed: with needle "web", "Web page web" becomes " page web", and
    // the characters left keep their case.
    const qsizetype p = result.indexOf(needle, 0, Qt::CaseInsensitive);
    if (p >= 0)
        result.remove(p, needle.size());
    return result;
}

QUrl FaviconAddress(const QString& pageAddress) {
    // Surrounding spaces are trimmed before parsing. Any scheme other than http or https (compared
    // in lower case), or an address without a host, gives an empty QUrl, which callers test with
    // isEmpty.
    const QUrl page(pageAddress.trimmed());
    const QString scheme = page.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        page.host().isEmpty())
        return {};
    QUrl icon;
    icon.setScheme(scheme);
    icon.setHost(page.host());
    // port() is -1 when the page names no port, and setPort(-1) leaves the icon address without
    // one too; a page on port 8443 gets its icon from port 8443.
    icon.setPort(page.port());
    icon.setPath(QStringLiteral("/favicon.ico"));
    return icon;
}

QString TFaviconCache::SiteKey(const QUrl& favicon) {
    // Stripping path, query, fragment and user info leaves scheme, host and port, so every page of
    // one site maps to one key and one cached image.
    return favicon
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

std::optional<int> TFaviconCache::Find(const QString& site) const {
    // An empty optional means the site was never asked. A stored -1 comes back as a value, so
    // callers can tell "asked, no icon" from "not asked".
    const auto it = FImages.constFind(site);
    return it == FImages.constEnd() ? std::nullopt : std::optional<int>(*it);
}

QString FaviconFileName(const QString& folder, const QUrl& favicon) {
    // The host is taken encoded and in lower case, so one site always gives one file name; without
    // a host or a folder there is no name.
    const QString host = favicon.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || folder.isEmpty())
        return {};
    QString name = favicon.scheme().toLower() + u'_' + host;
    // Scheme https, host a.b and port 8080 give "https_a.b_8080.ico"; without a port the name is
    // "https_a.b.ico".
    if (favicon.port() >= 0)
        name += u'_' + QString::number(favicon.port());
    // Any character other than an ASCII letter, a digit, "-" or "." becomes "_", and that includes
    // ":" and non-ASCII letters.
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            c = u'_';
    name += QStringLiteral(".ico");
    // Only letters, digits, "-", "_" and "." are left and the name starts with the scheme: it
    // names a file in folder, never "..", a separator or another folder.
    return QDir(folder).filePath(name);
}

void RemoveFaviconFiles(const QString& folder) {
    // The patterns match only the names FaviconFileName builds for the two schemes FaviconAddress
    // allows; only plain files are removed.
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("http_*.ico"), QStringLiteral("https_*.ico")}, QDir::Files))
        QFile::remove(dir.filePath(name));
}

void TfrmMain::SetSecureLockIcon(TEmbeddedWB* sender, int) {
    // The level belongs to the sender's page (the control keeps it); what the window shows is
    // the active tab's.
    if (sender == CurrentWebBrowser())
        UpdateSSLStatus();
}

void TfrmMain::UpdateSSLStatus() {
    TEmbeddedWB* b = CurrentWebBrowser();
    // Without an active browser the level is -1, which empties panel 6 and gives the address box
    // and button their plain look.
    const int level = b ? b->ReportedSecureLockLevel() : -1;
    StatusBar1->SetPanelText(
        6, level < 0 ? QString() : QStringLiteral("Security Level: ") + SecurityLevelName(level));
    // A page no report has covered yet is never shown as secure.
    const bool secure = level > 0;
    // Starting from the saved palette each time makes a page that turns insecure lose the tint; a
    // secure page gets the tooltip background as the address box's base colour.
    QPalette p = FAddressPalette;
    if (secure)
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    IEAddress->lineEdit()->setPalette(p);
    btnSecurity->setIcon(style()->standardIcon(secure ? QStyle::SP_DialogApplyButton
                                                      : QStyle::SP_MessageBoxWarning));
    btnSecurity->setProperty("secure", secure);
}

QIcon TfrmMain::ShowZoneInfo(TEmbeddedWB* browser) {
    // With no browser the zone lookup is skipped, and the attributes as constructed give both the
    // icon and the text of panel 4.
    platform::TZoneAttributes attributes;
    if (browser)
        platform::QueryUrlZone(browser->LocationURL(), attributes);
    const QIcon icon = platform::LoadZoneIcon(attributes.IconPath);
    StatusBar1->SetPanelText(4, attributes.DisplayName);
    // The icon is returned for the caller to paint; only the zone's name is written to the status
    // bar here.
    return icon;
}

bool TfrmMain::GrabFavicon(const QString& url, const QString& dest) {
    const QUrl icon = FaviconAddress(url);
    // An address that is not http or https skips the download. The result is false then, and also
    // when the download fails or times out.
    return !icon.isEmpty() && platform::URLDownloadToFile(icon, dest, kFaviconTimeoutMs);
}

int TfrmMain::AddFaviconToImageList() {
    const QString address = IEAddress->currentText();
    const QUrl icon = FaviconAddress(address);
    // Offline nothing is fetched, and nothing is remembered: the site is asked again later.
    if (icon.isEmpty() || platform::IsOffline())
        return -1;
    const QString site = TFaviconCache::SiteKey(icon);
    // A stored -1 also returns at once, so a site without an icon is not fetched again this run.
    if (const std::optional<int> known = FFavicons.Find(site))
        return *known;
    // Marked before the download: a title change while it runs asks nothing again.
    FFavicons.Set(site, -1);
    const QString dest = FaviconFileName(WorkFolder, icon);
    // After a failed download or an unreadable image, the -1 set above stays, so the site counts
    // as having no icon until the cache is cleared.
    if (dest.isEmpty() || !GrabFavicon(address, dest))
        return -1;
    QImageReader reader(dest);
    // Scaling at read time makes every tab image 16 by 16, whatever size the site serves.
    reader.setScaledSize(QSize(16, 16));
    const QImage image = reader.read();
    if (image.isNull())
        return -1;
    PageControl1->Images.append(QIcon(QPixmap::fromImage(image)));
    // The new image's index is the last position in the list. Storing it lets later pages of the
    // same site reuse the image without a fetch.
    const int index = int(PageControl1->Images.size()) - 1;
    FFavicons.Set(site, index);
    return index;
}
