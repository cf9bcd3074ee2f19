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

// The server is given in the libpq key=value form of the tests (host, port, user, password,
// dbname); the demo goes into a database of its own, dropped at the end.
int benchPostgres(const QString& spec, const QString& dir, int calls, int runs) {
    QString host = QStringLiteral("127.0.0.1"), user, password, admin = QStringLiteral("postgres");
    int port = 5432;
    for (const QString& part : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString k = part.left(eq), v = part.mid(eq + 1);
        if (k == QLatin1String("host"))
            host = v;
        else if (k == QLatin1String("port"))
            port = v.toInt();
        else if (k == QLatin1String("user"))
            user = v;
        else if (k == QLatin1String("password"))
            password = v;
        else if (k == QLatin1String("dbname"))
            admin = v;
    }
    const QString name = QStringLiteral("kb_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const auto open = [&](const QString& connection, const QString& database) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        db.open();
        return db;
    };
    const auto adminExec = [&](const QString& sql) {
        bool ok = false;
        {
            QSqlDatabase db = open(QStringLiteral("admin"), admin);
            ok = QSqlQuery(db).exec(sql);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return ok;
    };
    if (!adminExec(QStringLiteral("CREATE DATABASE ") + name)) {
        std::fprintf(stderr, "cannot create a database on the PostgreSQL server\n");
        return 1;
    }
    int rc = 1;
    {
        QString error;
        kavel::db::DemoOptions opts;
        opts.sketchesDir = QDir(dir).filePath(QStringLiteral("hop-sketches"));
        opts.writePictures = false;
        bool loaded = false;
        {
            QSqlDatabase db = open(QStringLiteral("load"), name);
            loaded = db.isOpen() && kavel::db::createSchema(db, host::ServerKind::PostgreSQL, &error) &&
                     kavel::db::populateDemo(db, host::ServerKind::PostgreSQL, opts, nullptr, &error);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("load"));
        if (!loaded) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
        } else {
            host::Transaction t;
            t.DBMS = QStringLiteral("PostgreSQL");
            t.ServerName = QStringLiteral("%1:%2").arg(host).arg(port);
            t.Database = name;
            t.LogId = user;
            t.LogPass = password;
            if (t.connect() != 0)
                std::fprintf(stderr, "%s\n", qPrintable(t.SQLErrText));
            else if (run(t, "PostgreSQL", calls, runs))
                rc = 0;
        }
    }
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    return rc;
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
