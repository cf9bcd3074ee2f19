#pragma once
// What every benchmark needs: a demo database with one extra order of N items, the settings that
// point at it, and the process's peak memory.
#include <sys/resource.h>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <cstdio>
#include <functional>

#include "demodb.h"
#include "host/core/settings.h"
#include "host/core/transaction.h"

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

// Runs `body` on a demo database of its own on the PostgreSQL server `conninfo` names (the libpq
// key=value form of the tests: host, port, user, password, dbname), with `opts` for the demo and
// `load` for anything more the benchmark needs in it; the database is dropped at the end. `body`
// gets a transaction object connected to it and answers whether it ran. 0, or 1 with the reason on
// stderr.
inline int withPostgresDemo(const QString& conninfo, const kavel::db::DemoOptions& opts,
                            const std::function<bool(QSqlDatabase&, QString*)>& load,
                            const std::function<bool(host::Transaction&)>& body) {
    QString host = QStringLiteral("127.0.0.1"), user, password, admin = QStringLiteral("postgres");
    int port = 5432;
    for (const QString& part : conninfo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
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
        bool loaded = false;
        {
            QSqlDatabase db = open(QStringLiteral("load"), name);
            loaded = db.isOpen() && kavel::db::createSchema(db, host::ServerKind::PostgreSQL, &error) &&
                     kavel::db::populateDemo(db, host::ServerKind::PostgreSQL, opts, nullptr, &error) &&
                     (!load || load(db, &error));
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
            else if (body(t))
                rc = 0;
        }
    }
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    return rc;
}

}  // namespace bench
