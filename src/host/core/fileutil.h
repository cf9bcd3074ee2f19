#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace host {

// Copies a file without (replace = false) or with replacing an existing target:
// 1 copied, -1 the source cannot be opened, -2 the target cannot be written (or already exists).
int fileCopy(const QString& source, const QString& target, bool replace);

// Names of the ordinary read-write files of a folder (no folders, hidden or read-only files),
// sorted ascending. A folder that does not exist gives an empty list.
QStringList ordinaryFiles(const QString& folder);

// The name to hand a C library that opens files by name (libxlsxwriter, minizip): UTF-8 on
// Windows, where they open UTF-8 names, the system's encoding elsewhere.
QByteArray libraryFileName(const QString& path);

// A local path for a name that may be written with backslashes (as stored settings are).
QString localPath(const QString& path);

}  // namespace host
