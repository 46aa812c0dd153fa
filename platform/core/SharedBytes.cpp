#include "SharedBytes.h"

namespace platform {

QByteArray SharedSlice(const QByteArray& ABuffer, qsizetype AFrom, qsizetype ALength) {
    // Only read: the copy raises the buffer's count, so nothing is written through it.
    QByteArray::DataPointer piece(const_cast<QByteArray&>(ABuffer).data_ptr());
    piece.ptr += AFrom;
    piece.size = ALength;
    return QByteArray(std::move(piece));
}

} // namespace platform
