#include "host/core/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace host {

QString localPath(const QString& path) {
#ifdef Q_OS_WIN
    return path;
#else
    // A UNC share or a drive path cannot exist here; keep it as it is so it simply is not found.
    if (path.startsWith(QLatin1String("\\\\")) || (path.size() > 1 && path.at(1) == u':'))
        return path;
    return QDir::fromNativeSeparators(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
#endif
}

QByteArray libraryFileName(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

int fileCopy(const QString& source, const QString& target, bool replace) {
    QFile in(localPath(source));
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QString to = localPath(target);
    if (!replace && QFileInfo::exists(to))
        return -2;
    // Written whole or not at all.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return -2;
    char buf[65536];
    qint64 n = 0;
    while ((n = in.read(buf, sizeof buf)) > 0) {
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            return -2;
        }
    }
    if (n < 0) {
        out.cancelWriting();
        return -1;
    }
    return out.commit() ? 1 : -2;
}

Result replaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return Result::failure(QStringLiteral("the file could not be replaced (error %1)").arg(GetLastError()));
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return Result::failure(QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

QStringList ordinaryFiles(const QString& folder) {
    QDir dir(localPath(folder));
    if (!dir.exists())
        return {};
    QStringList names;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        // Read-only means the file's own attribute (no owner write bit), not whether this user may
        // write it: a listing run by an administrator must not differ from anyone else's.
        if (fi.isHidden() || !(fi.permissions() & QFileDevice::WriteOwner) || fi.isSymLink())
            continue;
        names << fi.fileName();
    }
    names.sort();
    return names;
}

}  // namespace host
