// Report update: N modified mould records written back in one transaction (one UPDATE statement
// prepared once, executed per row), on SQLite and, when KAVELRPT_TEST_PG names a server, on
// PostgreSQL. Prints the median and fastest of several runs per phase.
//
//   bench_update [ROWS] [RUNS]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/settings.h"
#include "host/core/transaction.h"
#include "reports/names.h"

namespace {

// Style number shared by the records addRecords inserts and the retrieve in run; run treats any
// row count other than ROWS as a failure.
const QString kStyle = QStringLiteral("BENCH");

// Timings in milliseconds, one entry per run for each phase; report reduces each list to its
// median and fastest.
struct Figures {
    std::vector<double> retrieve, modify, update, commit;
};

// Takes the vector by value, so sorting leaves the caller's list untouched. With an even count it
// picks the upper of the two middle values: runs sorted as 3, 4, 6, 9 give 6. An empty list gives
// 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// ROWS records of one style and mould type, one per location.
bool addRecords(QSqlDatabase& db, int rows, QString* error) {
    // All inserts go into one transaction, and a failed insert rolls it back so no partial set of
    // records stays behind.
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("insert into ja_m_rsmaster (cca, yr_sr, style_no, style_type, mould_type, "
                       "location_cd, costica, costlca, "
                       "costicr, costlcr, clos_pieces, amt_closica, amt_closlca, amt_closicr, amt_closlcr) "
                       "values ('CNZVCN', '07-08', ?, 'RING', 'R', ?, 1, 7.7, 1, 7.7, 2, 2, 15.4, 2, 15.4)"));
    for (int i = 1; i <= rows; ++i) {
        q.bindValue(0, kStyle);
        // Each record gets its own location code, the index padded to six digits: i = 42 gives
        // L000042.
        q.bindValue(1, QStringLiteral("L%1").arg(i, 6, 10, QLatin1Char('0')));
        if (!q.exec()) {
            *error = q.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

// Each run goes through retrieve, set items, update and commit, timing each phase on its own by
// restarting the same timer. The first failure prints the transaction's error text and ends all
// runs, and nothing is reported.
bool run(host::Transaction& t, int rows, int runs, Figures& f) {
    host::DataStore ds;
    ds.setDataObject(reports::d_w_rubberstk);
    ds.setTransObject(&t);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        // The arguments are mould type R and the benchmark style. Any count other than ROWS,
        // including a failed retrieve, ends the benchmark.
        if (ds.retrieve({QStringLiteral("R"), kStyle}) != rows) {
            std::fprintf(stderr, "retrieve: %s\n", qPrintable(t.SQLErrText));
            return false;
        }
        f.retrieve.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        // Pieces grow by one each run (10, 11, ...), so every run writes values different from
        // those the previous run committed. A row with costlca 7.7 gets amt_closlca 77 in run 0
        // and 84.7 in run 1.
        const double pieces = 10 + r;
        // Rows of the data store are numbered from 1 to ROWS.
        for (long row = 1; row <= rows; ++row) {
            ds.setItem(row, "clos_pieces", pieces);
            ds.setItem(row, "amt_closica", ds.getItemNumber(row, "costica") * pieces);
            ds.setItem(row, "amt_closlca", ds.getItemNumber(row, "costlca") * pieces);
            ds.setItem(row, "amt_closicr", ds.getItemNumber(row, "costicr") * pieces);
            ds.setItem(row, "amt_closlcr", ds.getItemNumber(row, "costlcr") * pieces);
        }
        f.modify.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        // Success means update answered 1 and the transaction reports ROWS rows written; the
        // commit is timed separately below.
        if (ds.update() != 1 || t.SQLNRows != rows) {
            std::fprintf(stderr, "update: %s\n", qPrintable(t.SQLErrText));
            return false;
        }
        f.update.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        // A non-zero answer means the commit failed.
        if (t.commit() != 0) {
            std::fprintf(stderr, "commit: %s\n", qPrintable(t.SQLErrText));
            return false;
        }
        f.commit.push_back(timer.nsecsElapsed() / 1e6);
    }
    return true;
}

// Prints one line per phase; the modify timings are printed under the label setitem.
void report(const char* server, int rows, const Figures& f) {
    const auto line = [&](const char* phase, const std::vector<double>& v) {
        std::printf("%-10s %-8s %6d rows  median %8.1f ms  fastest %8.1f ms\n", server, phase, rows,
                    median(v), fastest(v));
    };
    line("retrieve", f.retrieve);
    line("setitem", f.modify);
    line("update", f.update);
    line("commit", f.commit);
}

// Builds a fresh demo database without pictures in a temporary folder, adds the benchmark records
// through a plain Qt connection, and then measures through a transaction object on the same file.
// The folder and the database are deleted when tmp goes out of scope.
int benchSqlite(int rows, int runs) {
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("bench.db"));
    kavel::db::DemoOptions opts;
    opts.sketchesDir = QDir(tmp.path()).filePath(QStringLiteral("sketches"));
    opts.writePictures = false;
    QString error;
    if (!kavel::db::createDemoDatabase(path, opts, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        // The block scope destroys this handle before removeDatabase, so the load connection is
        // free to be dropped before the transaction object opens its own.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("load"));
        db.setDatabaseName(path);
        if (!db.open() || !addRecords(db, rows, &error)) {
            // An empty error means open itself failed, so the driver's error is shown instead.
            std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? db.lastError().text() : error));
            return 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("load"));

    host::Transaction t;
    t.DBMS = QStringLiteral("SQLite");
    t.Database = path;
    if (t.connect() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(t.SQLErrText));
        return 1;
    }
    Figures f;
    if (!run(t, rows, runs, f))
        return 1;
    report("SQLite", rows, f);
    return 0;
}

// On a demo database of its own on the PostgreSQL server `conninfo` names, dropped at the end.
int benchPostgres(int rows, int runs, const QString& conninfo) {
    // tmp only gives the demo a sketches folder, since pictures are not written; it lives until
    // withPostgresDemo returns.
    QTemporaryDir tmp;
    kavel::db::DemoOptions opts;
    opts.sketchesDir = tmp.path();
    opts.writePictures = false;
    return bench::withPostgresDemo(
        conninfo, opts, [rows](QSqlDatabase& db, QString* error) { return addRecords(db, rows, error); },
        [&](host::Transaction& t) {
            Figures f;
            if (!run(t, rows, runs, f))
                return false;
            report("PostgreSQL", rows, f);
            return true;
        });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The defaults are 10000 rows and 5 runs. atoi gives 0 for text that is not a number, and max
    // raises that to 1.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    host::Settings s = host::Settings::defaults();
    s.definitions = QStringLiteral(KAVELRPT_SOURCE_DIR "/definitions");
    host::setSettings(s);

    // SQLite always runs, and PostgreSQL only when the variable holds connection text. A failure
    // in either makes the exit code 1.
    int rc = benchSqlite(rows, runs);
    const QString pg = QString::fromLocal8Bit(qgetenv("KAVELRPT_TEST_PG"));
    if (!pg.isEmpty())
        rc |= benchPostgres(rows, runs, pg);
    else
        std::printf("PostgreSQL: skipped (KAVELRPT_TEST_PG is not set)\n");
    return rc;
}
