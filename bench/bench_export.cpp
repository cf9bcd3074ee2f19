// Production order form export: retrieval, sheet model and workbook writing for an order of N items
// with pictures. Prints one line per phase; run one size per process so peak memory is per size.
//
//   bench_export N [WORKDIR]
#include <sys/resource.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/settings.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"
#include "host/core/transaction.h"
#include "porpt/poform.h"

namespace {
long peakKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir tmp;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    QDir().mkpath(dir);
    const QString dbPath = QDir(dir).filePath(QStringLiteral("bench-%1.db").arg(items));

    kavel::db::DemoOptions opts;
    opts.extraOrderItems = items;
    kavel::db::ExtraOrder extra;
    QString error;
    if (!kavel::db::createDemoDatabase(dbPath, opts, &extra, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    host::Settings s = host::Settings::defaults();
    s.definitions = QStringLiteral(KAVELRPT_SOURCE_DIR "/definitions");
    s.sketches = QDir(dir).filePath(QStringLiteral("sketches"));
    host::setSettings(s);

    host::Transaction t;
    t.DBMS = QStringLiteral("SQLite");
    t.Database = dbPath;
    if (t.connect() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(t.SQLErrText));
        return 1;
    }
    const long baseKb = peakKb();
    QElapsedTimer total;
    total.start();
    host::DataStore rows;
    rows.setDataObject(QStringLiteral("d_w_po_rpt3"));
    rows.setTransObject(&t);
    QElapsedTimer phase;
    phase.start();
    rows.retrieve({extra.yrsr, extra.potype, extra.pono});
    const qint64 retrieveMs = phase.elapsed();

    phase.restart();
    host::Sheet sheet;
    poform::Options o;
    o.fallbackPicture = s.fallbackPicture();
    const poform::Result r = poform::build(sheet, rows, QString(), o);
    const qint64 buildMs = phase.elapsed();

    phase.restart();
    const QString out = QDir(dir).filePath(QStringLiteral("bench-%1.xlsx").arg(items));
    if (!host::writeXlsx(sheet, out, {}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 writeMs = phase.elapsed();
    const qint64 totalMs = total.elapsed();
    std::printf(
        "items=%d rows=%ld retrieve_ms=%lld build_ms=%lld write_ms=%lld total_ms=%lld ms_per_item=%.3f "
        "peak_rss_mb=%.1f (start %.1f) file_kb=%lld pictures=%d\n",
        items, rows.rowCount(), static_cast<long long>(retrieveMs), static_cast<long long>(buildMs),
        static_cast<long long>(writeMs), static_cast<long long>(totalMs), double(totalMs) / items,
        peakKb() / 1024.0, baseKb / 1024.0, static_cast<long long>(QFileInfo(out).size() / 1024),
        sheet.pictureCount());
    return r.status == poform::Result::Written ? 0 : 1;
}
