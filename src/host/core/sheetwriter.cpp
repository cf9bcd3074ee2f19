#include "host/core/sheetwriter.h"

#include "host/core/sheetpackage.h"
#include "host/core/sheetxlsx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

namespace {

// ---------------------------------------------------------------------------------------------
// Constants

// The temporaries a run keeps beside its target: hidden, named after it, ".<name>.XXXXXX.part".
const QString kPartSuffix = QStringLiteral(".part");
constexpr int kPartUniqueLength = 6;  // QTemporaryFile's XXXXXX

// ---------------------------------------------------------------------------------------------
// Private functions

// The temporaries a run keeps beside its target: hidden, named after it, ".<name>.XXXXXX.part".

QString partTemplate(const QFileInfo& target) {
    return target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName()) + kPartSuffix);
}
bool isPartOf(const QString& entry, const QString& targetName) {
    const QString prefix = QLatin1Char('.') + targetName + QLatin1Char('.');
    return entry.size() == prefix.size() + kPartUniqueLength + kPartSuffix.size() &&
           entry.startsWith(prefix) && entry.endsWith(kPartSuffix);
}

// A run holds a lock on each of its temporaries while it writes; the lock goes with the process, so
// a temporary nobody holds is left over from a run that was killed or lost its power, and is removed.
// (A colleague's export of the same name, still running, keeps its own.)
bool lockTemporary(QFile& f) {
#ifdef Q_OS_UNIX
    return ::flock(f.handle(), LOCK_EX | LOCK_NB) == 0;
#else
    Q_UNUSED(f);
    return true;  // Windows refuses to remove a file that another process holds open
#endif
}

void removeStaleTemporaries(const QFileInfo& target) {
    const QDir dir = target.absoluteDir();
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& entry : entries) {
        if (!isPartOf(entry, target.fileName()))
            continue;
        const QString path = dir.filePath(entry);
#ifdef Q_OS_UNIX
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
#else
        QFile::remove(path);
#endif
    }
}

// QSaveFile gives the file a new file's mode (the user's umask) or the replaced file's mode, but not
// the replaced file's group, through which colleagues on a shared folder reach it. Where the system
// does not allow that group (this user is not in it), the file keeps the user's own.
void keepGroup(QSaveFile& out, const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 &&
        ::fchown(out.handle(), uid_t(-1), st.st_gid) != 0) {
        // not allowed: the user's group stays
    }
#else
    Q_UNUSED(out);
    Q_UNUSED(path);
#endif
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions

struct XlsxStream::Private {
    Sheet* sheet = nullptr;  // null for a sheet written whole (writeXlsx)
    const Sheet& source;
    QString path;
    SheetWriteOptions options;
    std::unique_ptr<QTemporaryFile> package;
    xlsx::PackageWriter writer;
    bool opened = false;
    std::function<bool()> keepGoing;
    Result failed;  // the first failure; every later call answers it

    Private(Sheet* s, const Sheet& src, const QString& p, const SheetWriteOptions& o)
        : sheet(s), source(src), path(p), options(o), writer(src) {}

    Result fail(const QString& why) {
        if (failed)
            failed = Result::failure(
                QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), why));
        return failed;
    }

    // The target's checks and the temporary package beside it.
    Result prepare() {
        const QFileInfo target(path);
        if (target.isDir())
            return fail(QStringLiteral("a folder has that name"));
        // Read-only is the file's own attribute, as on Windows, whoever runs the program.
        if (target.exists() && !(target.permissions() & QFileDevice::WriteOwner))
            return fail(QStringLiteral("the file is read-only"));
        if (!target.absoluteDir().exists())
            return fail(QStringLiteral("the folder %1 does not exist")
                            .arg(QDir::toNativeSeparators(target.absolutePath())));
        removeStaleTemporaries(target);

        // libxlsxwriter writes a package by file name: into a temporary beside the target, from which
        // the saved file is written (with the finishing step, or as it is) through QSaveFile, which
        // replaces the target only when the whole file is written.
        package = std::make_unique<QTemporaryFile>(partTemplate(target));
        if (!package->open())
            return fail(package->errorString());
        if (!lockTemporary(*package))
            return fail(QStringLiteral("its temporary file cannot be locked"));
#ifdef Q_OS_WIN
        package->close();  // libxlsxwriter opens it itself
#endif
        return {};
    }

    Result open() {
        if (opened)
            return failed;
        opened = true;
        if (const Result prepared = prepare(); !prepared)
            return prepared;
        if (const Result started = writer.open(package->fileName(), options); !started)
            return fail(started.error());
        return {};
    }

    Result flush(int lastRow) {
        if (const Result ready = open(); !ready)
            return ready;
        if (const Result written = writer.writeRows(lastRow); !written)
            return fail(written.error());
        if (sheet)
            sheet->forgetRows(lastRow);
        return {};
    }

    bool stopped() const {
        return keepGoing && !keepGoing();
    }

    Result finish() {
        if (const Result ready = open(); !ready)
            return ready;
        if (stopped())
            return fail(QStringLiteral("cancelled"));
        xlsx::PackageFinish steps;
        if (const Result written = writer.close(steps); !written)
            return fail(written.error());
        if (stopped())
            return fail(QStringLiteral("cancelled"));
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return fail(out.errorString());
        keepGroup(out, path);
        const Result copied = steps.needed() ? xlsx::finishPackage(package->fileName(), out, path, steps)
                                             : xlsx::copyPackage(package->fileName(), out);
        if (!copied)
            return fail(copied.error());  // QSaveFile discards what it wrote
        if (stopped())
            return fail(QStringLiteral("cancelled"));  // QSaveFile discards what it wrote
        if (!out.commit())
            return fail(out.errorString());
        return {};
    }
};

XlsxStream::XlsxStream(Sheet& sheet, const QString& path, const SheetWriteOptions& options)
    : d_(std::make_unique<Private>(&sheet, sheet, path, options)) {}

XlsxStream::~XlsxStream() = default;

Result XlsxStream::flush(int lastRow) {
    return d_->flush(lastRow);
}

Result XlsxStream::finish() {
    return d_->finish();
}

void XlsxStream::setKeepGoing(std::function<bool()> keepGoing) {
    d_->keepGoing = std::move(keepGoing);
}

Result writeXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options) {
    XlsxStream::Private whole(nullptr, sheet, path, options);
    return whole.finish();
}

void saveXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options) {
    writeXlsx(sheet, path, options).throwIfFailed();
}

}  // namespace host
