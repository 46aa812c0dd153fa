// Security look, zones and site icons of the current page.
#include "MainWindow.h"

#include <QComboBox>
#include <QLineEdit>

void TfrmMain::UpdateSSLStatus() {
    IEAddress->lineEdit()->setPalette(FAddressPalette);
}

int TfrmMain::AddFaviconToImageList() {
    return -1;
}

void TfrmMain::SetSecureLockIcon(TEmbeddedWB*, int) {}
