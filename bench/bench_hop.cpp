// The cost of one statement on the program's own path: Transaction::selectInto of a stored
// one-row select with one input value (the mould window's look-up of a style's type), called CALLS
// times in a row, each call timed on its own with a steady clock. On the SQLite demo database and,
// when KAVELRPT_TEST_PG names a server, on PostgreSQL. Each run prints the median, the 90th
// percentile and the fastest call in microseconds; a few hundred calls warm up first.
//
//   bench_hop [WORKDIR] [CALLS=10000] [RUNS=3]
#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "demodb.h"
#include "host/core/transaction.h"

namespace {

namespace demo = kavel::db::demo;

// The statement as the mould window stores it, and three styles of the demo's style master.
const QString kStyleType = QStringLiteral("select msty from ja_prc_style_m where mono =' ' ");
const QString kStyles[] = {QString::fromLatin1(demo::kStyleRS), QString::fromLatin1(demo::kStyleTwoR),
                           QString::fromLatin1(demo::kStyleNoRecords)};
constexpr int kWarmUp = 500;

// One call; false (the server's words printed) unless it found its one row.
bool selectOne(host::Transaction& t, int i) {
    QVariantList into;
    if (t.selectInto(kStyleType, {kStyles[i % 3]}, into) != 0 || into.size() != 1) {
        std::fprintf(stderr, "selectInto: SQLCode %ld %s\n", t.SQLCode, qPrintable(t.SQLErrText));
        return false;
    }
    return true;
}

bool run(host::Transaction& t, const char* server, int calls, int runs) {
    for (int i = 0; i < kWarmUp; ++i)
        if (!selectOne(t, i))
            return false;
    std::vector<double> us(calls);
    for (int r = 1; r <= runs; ++r) {
        for (int i = 0; i < calls; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = selectOne(t, i);
            us[i] =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            if (!ok)
                return false;
        }
        std::vector<double> v = us;
        std::sort(v.begin(), v.end());
        std::printf("server=%-10s run=%d calls=%d median_us=%.1f p90_us=%.1f fastest_us=%.1f\n", server, r,
                    calls, v[v.size() / 2], v[v.size() * 9 / 10], v.front());
        std::fflush(stdout);
    }
    return true;
}

int benchSqlite(const QString& dir, int calls, int runs) {
    host::Settings s;
    if (!bench::makeDemo(dir, QStringLiteral("hop.db"), 0, QDir(dir).filePath(QStringLiteral("hop-sketches")),
                         nullptr, &s))
        return 1;
    host::Transaction t;
    t.DBMS = QStringLiteral("SQLite");
    t.Database = s.database;
    if (t.connect() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(t.SQLErrText));
        return 1;
    }
    return run(t, "SQLite", calls, runs) ? 0 : 1;
}

// On a demo database of its own on the PostgreSQL server `conninfo` names, dropped at the end.
int benchPostgres(const QString& conninfo, const QString& dir, int calls, int runs) {
    kavel::db::DemoOptions opts;
    opts.sketchesDir = QDir(dir).filePath(QStringLiteral("hop-sketches"));
    opts.writePictures = false;
    return bench::withPostgresDemo(conninfo, opts, nullptr,
                                   [&](host::Transaction& t) { return run(t, "PostgreSQL", calls, runs); });
}

}  // namespace

int main(int argc, char** argv) {
    // A window application, as the program is: the calls are made from its window thread.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    int rc = benchSqlite(dir, calls, runs);
    const QString pg = QString::fromLocal8Bit(qgetenv("KAVELRPT_TEST_PG"));
    if (!pg.isEmpty())
        rc |= benchPostgres(pg, dir, calls, runs);
    else
        std::printf("PostgreSQL: skipped (KAVELRPT_TEST_PG is not set)\n");
    return rc;
}
