/*
 * Formats byte counts for display in the user's locale, with traditional units and two decimals.
 */
#include "FileOperations.h"

#include <QLocale>

namespace filebrowser {

QString SizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

} // namespace filebrowser
