/*
 * Loads a picture file whole into memory in fixed-size chunks, with the number of reads fixed
 * beforehand from the file's size. Failures return as text in the result.
 */
#include "mould/pictureloader.h"

#include <QFile>
#include <QFileInfo>

namespace mould {

qint64 pictureReadCount(qint64 length) {
    // A zero or negative length still gets one read, which then finds no bytes.
    if (length <= kPictureChunk)
        return 1;
    const qint64 whole = length / kPictureChunk;
    // For example, 65531 bytes gives two whole chunks and a remainder of 1, so three reads.
    return length % kPictureChunk == 0 ? whole : whole + 1;
}

LoadedPicture loadPictureFile(const QString& path) {
    LoadedPicture out;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        out.error = QStringLiteral("The picture file \"%1\" cannot be found.").arg(path);
        return out;
    }
    const qint64 length = info.size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error =
            QStringLiteral("The picture file \"%1\" cannot be opened: %2").arg(path, file.errorString());
        return out;
    }
    const qint64 reads = pictureReadCount(length);
    out.bytes.reserve(length > 0 ? length : 0);
    for (qint64 i = 1; i <= reads; ++i) {
        const QByteArray chunk = file.read(kPictureChunk);
        ++out.reads;
        // An empty chunk with no device error, as at an early end of file, counts as success.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            out.error =
                QStringLiteral("The picture file \"%1\" cannot be read: %2").arg(path, file.errorString());
            out.bytes.clear();
            return out;
        }
        out.bytes.append(chunk);
    }
    file.close();
    out.ok = true;
    return out;
}

}  // namespace mould
