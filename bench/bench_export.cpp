// Production order form export of an order of N items with pictures: retrieval, sheet model and
// workbook writing, timed in this process, then the whole export as a user runs it, kavelrpt-export
// from start to exit. Run one size per process so that peak memory is per size.
//
//   bench_export N [WORKDIR] [RUNS=5] [EXPORT=<build>/src/app/kavelrpt-export] [--own-pictures]
//                [--previous=<an earlier build's kavelrpt-export>] [--peer] [--empty]
//
// --empty: the fixed cost alone. kavelrpt-export of an order with no rows ("No Records": start-up,
// settings, definition, connect, query, exit) beside bare_query, a bare Qt program of the same
// build that opens the same SQLite file and runs the same query, run for run in turn.
//
// The demo's items share nine designs; with --own-pictures every item has a picture file of its own
// (each a different JPEG), so that every picture is checked, decoded and stored.
//
// Wall times are the median and the fastest of the runs; CPU times (the median) show the work
// itself when other programs share the machine.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "benchsupport.h"
#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/platform.h"
#include "host/core/settings.h"
#include "host/core/transaction.h"
#include "porpt/poform.h"
#include "reports/names.h"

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

double pairedRatio(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    return Phase::median(ratios);
}

// A program timed from start to exit, with its own peak memory (wait4 gives each child's).
struct Contender {
    QString name;
    QString program;
    QStringList args;
    int expectedStatus = 0;
    std::vector<double> wall, cpu, peakMb;

    bool run(const QString& measured) {
        std::vector<QByteArray> storage;
        storage.push_back(QFile::encodeName(QCoreApplication::applicationFilePath()));
        storage.push_back("--measure");
        storage.push_back(QFile::encodeName(measured));
        storage.push_back(QFile::encodeName(program));
        for (const QString& a : args)
            storage.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& b : storage)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "%s cannot be started\n", qPrintable(program));
            return false;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) {
            std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(program), status);
            return false;
        }
        double w = 0, c = 0;
        long kb = 0;
        FILE* f = std::fopen(QFile::encodeName(measured).constData(), "r");
        const bool read = f && std::fscanf(f, "%lf %lf %ld", &w, &c, &kb) == 3;
        if (f)
            std::fclose(f);
        if (!read)
            return false;
        wall.push_back(w);
        cpu.push_back(c);
        peakMb.push_back(kb / 1024.0);
        return true;
    }
    void print(int items, const Contender& ours) const {
        const double median = Phase::median(wall);
        std::printf(
            "items=%d phase=%s wall_ms_median=%.1f wall_ms_fastest=%.1f cpu_ms_median=%.1f ms_per_item=%.3f "
            "peak_rss_mb=%.1f",
            items, qPrintable(name), median, *std::min_element(wall.begin(), wall.end()), Phase::median(cpu),
            median / items, *std::max_element(peakMb.begin(), peakMb.end()));
        // The median of the ratios of runs made in turn: both met the same load.
        if (this != &ours)
            std::printf(" ours_over_this=%.3f cpu_ours_over_this=%.3f", pairedRatio(ours.wall, wall),
                        pairedRatio(ours.cpu, cpu));
        std::printf(" runs_ms=");
        for (size_t i = 0; i < wall.size(); ++i)
            std::printf("%s%.1f", i ? "," : "", wall[i]);
        std::printf("\n");
    }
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
    // bench_export --measure FILE PROGRAM ARGS...: runs the program and writes its wall time and peak
    // memory to FILE. The programs are started through this small step because a child's peak
    // memory counts the memory of the process it was started from.
    if (argc > 3 && std::strcmp(argv[1], "--measure") == 0) {
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = fork();
        if (pid == 0) {
            execv(argv[3], argv + 3);
            _exit(127);
        }
        int status = 0;
        rusage ru{};
        if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
            return 127;
        const double wall = timer.nsecsElapsed() / 1e6;
        if (FILE* f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%.3f %.3f %ld\n", wall,
                         ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3 + ru.ru_stime.tv_sec * 1e3 +
                             ru.ru_stime.tv_usec / 1e3,
                         ru.ru_maxrss);
            std::fclose(f);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    host::platform::readTimeZoneOnce();  // as the programs do
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool own = args.removeAll(QStringLiteral("--own-pictures")) > 0;
    const bool peer = args.removeAll(QStringLiteral("--peer")) > 0;
    const bool empty = args.removeAll(QStringLiteral("--empty")) > 0;
    QString previous;
    for (qsizetype i = args.size() - 1; i > 0; --i)
        if (args[i].startsWith(QStringLiteral("--previous="))) {
            previous = args.takeAt(i).mid(11);
        }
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

    // In this process: the export as the headless program runs it (rows read forward only, each
    // made its block and written as it comes), from a fresh report and sheet each run. The peak
    // memory after the first run.
    const double startMb = peakMb();
    double firstRunMb = 0;
    Phase total{"export", {}, {}};
    const QString out = QDir(dir).filePath(QStringLiteral("bench-%1.xlsx").arg(items));
    for (int run = 0; run < (empty ? 0 : runs); ++run) {
        Timer all(total);
        host::DataStore rows;
        rows.setDataObject(reports::d_w_po_rpt3);
        rows.setTransObject(&t);
        poform::Options o;
        o.fallbackPicture = s.fallbackPicture();
        const poform::Result r =
            poform::exportRead(rows, {extra.yrsr, extra.potype, extra.pono}, QString(), out, o);
        if (r.status != poform::Result::Written || r.items != items) {
            std::fprintf(stderr, "export: %s\n", qPrintable(r.error));
            return 1;
        }
        if (run == 0)
            firstRunMb = peakMb();
    }
    if (!empty) {
        std::printf("items=%d own_pictures=%d runs=%d file_kb=%lld\n", items, own ? 1 : 0, runs,
                    static_cast<long long>(QFileInfo(out).size() / 1024));
        total.print(items);
    }
    std::printf("items=%d in_process peak_rss_mb=%.1f (before %.1f, after the first export %.1f)\n", items,
                peakMb(), startMb, firstRunMb);

    // The whole export as a user runs it: kavelrpt-export from start to exit, and beside it, run
    // for run in turn so that both meet the same load, the previous build's (--previous=PATH) and
    // Python's XlsxWriter writing the same form (--peer).
    if (!QFileInfo(exporter).isExecutable()) {
        std::printf("items=%d process: %s not found, skipped\n", items, qPrintable(exporter));
        return 0;
    }
    const QString ini = QDir(dir).filePath(QStringLiteral("bench-%1.ini").arg(items));
    s.logId.clear();  // an embedded database has no login: none goes into the file
    s.logPass.clear();
    s.save(ini);
    const QString processOut = QDir(dir).filePath(QStringLiteral("bench-%1-process.xlsx").arg(items));
    // The empty export asks for an order that has no rows.
    const QString pono = empty ? QString::fromLatin1(kavel::db::demo::kNoOrderNo) : extra.pono;
    const QStringList exportArgs{
        QStringLiteral("--yrsr"), extra.yrsr, QStringLiteral("--potype"), extra.potype,
        QStringLiteral("--pono"), pono,       QStringLiteral("--out"),    processOut};
    std::vector<Contender> contenders(1);
    contenders[0].name = QStringLiteral("process");
    contenders[0].program = exporter;
    contenders[0].args = exportArgs;
    contenders[0].expectedStatus = empty ? 1 : 0;  // "No Records"
    if (empty) {
        contenders.emplace_back();
        contenders.back().name = QStringLiteral("bare_qt");
        contenders.back().program =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bare_query"));
        contenders.back().args = {dbPath, QStringLiteral(KAVELRPT_SOURCE_DIR "/definitions/d_w_po_rpt3.json"),
                                  extra.yrsr, extra.potype, pono};
    }
    if (!previous.isEmpty()) {
        contenders.emplace_back();
        contenders.back().name = QStringLiteral("previous");
        contenders.back().program = previous;
        contenders.back().args = exportArgs;
        contenders.back().expectedStatus = contenders[0].expectedStatus;
    }
    if (peer) {
        contenders.emplace_back();
        contenders.back().name = QStringLiteral("xlsxwriter");
        contenders.back().program = QStringLiteral("/usr/bin/python3");
        contenders.back().args = {QStringLiteral(KAVELRPT_SOURCE_DIR "/bench/peer_xlsxwriter.py"),
                                  dbPath,
                                  QStringLiteral(KAVELRPT_SOURCE_DIR "/definitions/d_w_po_rpt3.json"),
                                  extra.yrsr,
                                  extra.potype,
                                  extra.pono,
                                  sketches,
                                  QDir(dir).filePath(QStringLiteral("bench-%1-peer.xlsx").arg(items))};
    }
    qputenv("KAVELRPT_SETTINGS", QFile::encodeName(ini));
    for (int run = 0; run < runs; ++run)
        for (Contender& c : contenders)
            if (!c.run(QDir(dir).filePath(QStringLiteral("measured.txt"))))
                return 1;
    for (const Contender& c : contenders)
        c.print(items, contenders.front());
    return 0;
}
