/*
 * Captures the primary screen to a bitmap file that the user names. The picture is grabbed first,
 * and then a save dialog proposes ScreenDumpFileName of the work folder. SaveBitmapFile writes the
 * picture through QSaveFile, and every failure is raised as std::runtime_error.
 */
#include "ScreenCapture.h"

#include "Dialogs.h"
#include "MainWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <stdexcept>

using platform::Dialogs;

QString ScreenDumpFileName(const QString& workFolder) {
    QString name = workFolder;
    // An empty folder stays empty and gives the bare name; a folder such as C:\Work gets a slash
    // appended.
    if (!name.isEmpty() && !name.endsWith(u'/') && !name.endsWith(u'\\'))
        name += u'/';
    return name + QStringLiteral("ScreenDump.bmp");
}

void SaveBitmapFile(const QImage& image, const QString& fileName) {
    QSaveFile file(fileName);
    auto fail = [&](const QString& reason) {
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(fileName), reason)
                                     .toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image))
        fail(writer.errorString());
    // Until commit the data sits in a temporary file, and an exception thrown earlier lets
    // QSaveFile discard it, so the target is not half written.
    if (!file.commit())
        fail(file.errorString());
}

void TfrmMain::SaveScreenToFile1Click() {
    // The picture is taken before the dialog opens, so the dialog is not in it.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw std::runtime_error("There is no screen to capture.");
    const QImage picture = screen->grabWindow(0).toImage();
    const QString fileName =
        Dialogs::GetSaveFileName({}, QStringLiteral("Bitmap (*.bmp)"), {},
                                 ScreenDumpFileName(WorkFolder), QStringLiteral("bmp"));
    // An empty name means no file was chosen, and the picture is dropped.
    if (fileName.isEmpty())
        return;
    SaveBitmapFile(picture, fileName);
}
