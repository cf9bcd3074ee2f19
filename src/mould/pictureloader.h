#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace mould {

// The stream read hands over at most this many bytes per call; the number of reads is worked out
// from it.
inline constexpr qint64 kPictureChunk = 32765;

// How many reads of kPictureChunk bytes take in a file of `length` bytes: one for a file of at most
// one chunk (an empty or unknown length included), else the length divided by the chunk, rounded up.
qint64 pictureReadCount(qint64 length);

struct LoadedPicture {
    bool ok = false;
    QByteArray bytes;  // the whole file as read
    qint64 reads = 0;  // how many chunk reads were made
    QString error;     // what went wrong, naming the file, when ok is false
};

// Reads the whole file `path` in chunks of kPictureChunk bytes. The number of reads comes from the
// length taken before the file is opened, so bytes appended meanwhile are not read. A file that
// cannot be found or opened gives ok = false and no bytes.
LoadedPicture loadPictureFile(const QString& path);

}  // namespace mould
