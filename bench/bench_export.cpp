// Production order form export of an order of N items with pictures: retrieval, sheet model and
// workbook writing, timed in this process, then the whole export as a user runs it, kavelrpt-export
// from start to exit. Run one size per process so that peak memory is per size.
//
//   bench_export N [WORKDIR] [RUNS=5] [EXPORT=<build>/src/app/kavelrpt-export] [--own-pictures]
//
// The demo's items share nine designs; with --own-pictures every item has a picture file of its own
// (each a different JPEG), so that every picture is checked, decoded and stored.
//
// Wall times are the median and the fastest of the runs; CPU times (the median) show the work
// itself when other programs share the machine.
#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "benchsupport.h"
#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/settings.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"
#include "host/core/transaction.h"
#include "porpt/poform.h"

namespace {

using bench::peakMb;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and CPU time of one phase, over the runs.
struct Phase {
    const char* name;
    std::vector<double> wall, cpu;
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    void print(int items) const {
        std::printf(
            "items=%d phase=%s wall_ms_median=%.1f wall_ms_fastest=%.1f cpu_ms_median=%.1f "
            "ms_per_item=%.3f\n",
            items, name, median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu),
            median(wall) / items);
    }
};

class Timer {
public:
    explicit Timer(Phase& p) : p_(p), cpu_(cpuMs()) { wall_.start(); }
    ~Timer() {
        p_.wall.push_back(wall_.nsecsElapsed() / 1e6);
        p_.cpu.push_back(cpuMs() - cpu_);
    }

private:
    Phase& p_;
    QElapsedTimer wall_;
    double cpu_;
};

// Gives every item of the extra order a JPEG of its own: its design with the item number drawn in
// as a row of dark and light blocks.
bool ownPictures(const QString& dbPath, const kavel::db::ExtraOrder& extra, const QString& folder) {
    QDir().mkpath(folder);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("own-pictures"));
    db.setDatabaseName(dbPath);
    if (!db.open())
        return false;
    bool ok = db.transaction();
    {
        QSqlQuery items(db);
        ok = ok &&
             items.prepare(QStringLiteral("select item_no, picture_path from ja_d_poitem where yr_sr = ? "
                                          "and po_type = ? and po_no = ?"));
        items.addBindValue(extra.yrsr);
        items.addBindValue(extra.potype);
        items.addBindValue(extra.pono);
        ok = ok && items.exec();
        QSqlQuery update(db);
        ok =
            ok && update.prepare(QStringLiteral("update ja_d_poitem set picture_path = ? where yr_sr = ? and "
                                                "po_type = ? and po_no = ? and item_no = ?"));
        while (ok && items.next()) {
            const int item = items.value(0).toInt();
            QImage picture(items.value(1).toString().trimmed());
            if (picture.isNull()) {  // the item whose design is missing
                picture = QImage(200, 200, QImage::Format_RGB32);
                picture.fill(Qt::white);
            }
            for (int bit = 0; bit < 16; ++bit)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        picture.setPixel(8 + bit * 10 + x, 8 + y,
                                         (item >> bit) & 1 ? 0xFF202020 : 0xFFE0E0E0);
            const QString path = QDir(folder).filePath(QStringLiteral("item-%1.jpg").arg(item));
            ok = picture.save(path, "JPEG", 90);
            update.addBindValue(path);
            update.addBindValue(extra.yrsr);
            update.addBindValue(extra.potype);
            update.addBindValue(extra.pono);
            update.addBindValue(item);
            ok = ok && update.exec();
        }
    }
    ok = ok && db.commit();
    db.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool own = args.removeAll(QStringLiteral("--own-pictures")) > 0;
    const int items = args.size() > 1 ? args[1].toInt() : 1000;
    QTemporaryDir tmp;
    const QString dir = args.size() > 2 ? args[2] : tmp.path();
    const int runs = std::max(1, args.size() > 3 ? args[3].toInt() : 5);
    const QString exporter = args.size() > 4 ? args[4]
                                             : QDir(QCoreApplication::applicationDirPath())
                                                   .filePath(QStringLiteral("../src/app/kavelrpt-export"));
    const QString sketches = QDir(dir).filePath(QStringLiteral("sketches"));
    kavel::db::ExtraOrder extra;
    host::Settings s;
    const QString dbName =
        QStringLiteral("bench-%1%2.db").arg(items).arg(own ? QStringLiteral("-own") : QString());
    if (!bench::makeDemo(dir, dbName, items, sketches, &extra, &s))
        return 1;
    const QString dbPath = s.database;
    if (own && !ownPictures(dbPath, extra, QDir(dir).filePath(QStringLiteral("own-%1").arg(items)))) {
        std::fprintf(stderr, "the items' own pictures could not be made\n");
        return 1;
    }

    host::Transaction t;
    t.DBMS = s.dbms;
    t.Database = dbPath;
    if (t.connect() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(t.SQLErrText));
        return 1;
    }

    // In this process: the three phases of the export, each run from a fresh report and sheet. The
    // peak memory after each phase is taken in the first run.
    const double startMb = peakMb();
    double phaseMb[3] = {0, 0, 0};
    Phase retrieve{"retrieve", {}, {}}, build{"build", {}, {}}, write{"write", {}, {}},
        total{"total", {}, {}};
    const QString out = QDir(dir).filePath(QStringLiteral("bench-%1.xlsx").arg(items));
    int pictures = 0;
    for (int run = 0; run < runs; ++run) {
        Timer all(total);
        host::DataStore rows;
        rows.setDataObject(QStringLiteral("d_w_po_rpt3"));
        rows.setTransObject(&t);
        {
            Timer timer(retrieve);
            if (rows.retrieve({extra.yrsr, extra.potype, extra.pono}) != items) {
                std::fprintf(stderr, "retrieve: %s\n", qPrintable(t.SQLErrText));
                return 1;
            }
        }
        if (run == 0)
            phaseMb[0] = peakMb();
        host::Sheet sheet;
        {
            Timer timer(build);
            poform::Options o;
            o.fallbackPicture = s.fallbackPicture();
            if (poform::build(sheet, rows, QString(), o).status != poform::Result::Written)
                return 1;
        }
        if (run == 0)
            phaseMb[1] = peakMb();
        {
            Timer timer(write);
            if (const host::Result written = host::writeXlsx(sheet, out); !written) {
                std::fprintf(stderr, "%s\n", qPrintable(written.error()));
                return 1;
            }
        }
        if (run == 0)
            phaseMb[2] = peakMb();
        pictures = sheet.pictureCount();
    }
    std::printf("items=%d own_pictures=%d runs=%d pictures=%d file_kb=%lld\n", items, own ? 1 : 0, runs,
                pictures, static_cast<long long>(QFileInfo(out).size() / 1024));
    for (const Phase* p : {&retrieve, &build, &write, &total})
        p->print(items);
    std::printf("items=%d runs_total_ms=", items);
    for (size_t i = 0; i < total.wall.size(); ++i)
        std::printf("%s%.1f", i ? "," : "", total.wall[i]);
    std::printf("\n");
    std::printf(
        "items=%d in_process peak_rss_mb=%.1f (before %.1f, after retrieve %.1f, build %.1f, write %.1f)\n",
        items, peakMb(), startMb, phaseMb[0], phaseMb[1], phaseMb[2]);

    // The whole export as a user runs it: kavelrpt-export from start to exit.
    if (!QFileInfo(exporter).isExecutable()) {
        std::printf("items=%d process: %s not found, skipped\n", items, qPrintable(exporter));
        return 0;
    }
    const QString ini = QDir(dir).filePath(QStringLiteral("bench-%1.ini").arg(items));
    s.logId.clear();  // an embedded database has no login: none goes into the file
    s.logPass.clear();
    s.save(ini);
    const QString processOut = QDir(dir).filePath(QStringLiteral("bench-%1-process.xlsx").arg(items));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVELRPT_SETTINGS"), ini);
    std::vector<double> process;
    for (int run = 0; run < runs; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer wall;
        wall.start();
        p.start(exporter, {QStringLiteral("--yrsr"), extra.yrsr, QStringLiteral("--potype"), extra.potype,
                           QStringLiteral("--pono"), extra.pono, QStringLiteral("--out"), processOut});
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(exporter), qPrintable(p.errorString()));
            return 1;
        }
        process.push_back(wall.nsecsElapsed() / 1e6);
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf(
        "items=%d phase=process wall_ms_median=%.1f wall_ms_fastest=%.1f cpu_ms_mean=%.1f ms_per_item=%.3f "
        "peak_rss_mb=%.1f\n",
        items, Phase::median(process), *std::min_element(process.begin(), process.end()),
        (children.ru_utime.tv_sec * 1e3 + children.ru_utime.tv_usec / 1e3 + children.ru_stime.tv_sec * 1e3 +
         children.ru_stime.tv_usec / 1e3) /
            runs,
        Phase::median(process) / items, children.ru_maxrss / 1024.0);
    return 0;
}
