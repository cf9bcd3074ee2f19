#pragma once

#include <QString>
#include <QStringList>

namespace host {

// Copies a file without (replace = false) or with replacing an existing target:
// 1 copied, -1 the source cannot be opened, -2 the target cannot be written (or already exists).
int fileCopy(const QString& source, const QString& target, bool replace);

// Names of the ordinary read-write files of a folder (no folders, hidden or read-only files),
// sorted ascending. A folder that does not exist gives an empty list.
QStringList ordinaryFiles(const QString& folder);

// Moves `from` over `to` in one step, replacing an existing `to` (both in the same folder).
bool replaceFile(const QString& from, const QString& to, QString* error);

// A local path for a name that may be written with backslashes (as stored settings are).
QString localPath(const QString& path);

}  // namespace host
