#include "host/core/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
