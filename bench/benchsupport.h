#pragma once
// What every benchmark needs: a demo database with one extra order of N items, the settings that
// point at it, and the process's peak memory.
#include <sys/resource.h>
#include <QDir>
#include <QString>
#include <cstdio>

#include "demodb.h"
#include "host/core/settings.h"

namespace bench {

// Peak resident memory in MB of this process (RUSAGE_SELF) or of its finished children.
inline double peakMb(int who = RUSAGE_SELF) {
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_maxrss / 1024.0;
}

// Writes a SQLite demo database `fileName` in `dir` with an extra order of `items` items, its
// pictures in `sketchesDir`, and installs settings pointing at it and at the source tree's
// definitions. Prints the error and answers false when the database cannot be made.
inline bool makeDemo(const QString& dir, const QString& fileName, int items, const QString& sketchesDir,
                     kavel::db::ExtraOrder* extra, host::Settings* settings) {
    QDir().mkpath(dir);
    const QString dbPath = QDir(dir).filePath(fileName);
    kavel::db::DemoOptions opts;
    opts.extraOrderItems = items;
    opts.sketchesDir = sketchesDir;
    QString error;
    if (!kavel::db::createDemoDatabase(dbPath, opts, extra, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    host::Settings s = host::Settings::defaults();
    s.dbms = QStringLiteral("SQLite");
    s.database = dbPath;
    s.definitions = QStringLiteral(KAVELRPT_SOURCE_DIR "/definitions");
    s.sketches = sketchesDir;
    host::setSettings(s);
    if (settings)
        *settings = s;
    return true;
}

}  // namespace bench
