#pragma once

#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "host/core/sqlca.h"
#include "host/ui/registry.h"
#include "recordingdialogs.h"
#include "testdb.h"
#include "tools/register.h"

namespace toolstest {

// One test case's world: recording dialogs, a fresh demo database on the given server, the
// program's connection on it and the tool windows registered.
struct Session {
    explicit Session(const QString& backend) : db(testsupport::TestDb::create(backend)) {
        db->install();
        connected = db->connect(host::sqlca());
        registerToolsWindows();
    }
    ~Session() {
        host::WindowRegistry::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host::sqlca().disconnect();
    }

    template <typename W>
    W* open(const char* className) {
        return qobject_cast<W*>(host::WindowRegistry::instance().open(QString::fromLatin1(className)));
    }

    // DDL on the check connection, outside the program's transaction.
    bool ddl(const QString& sql) const { return db->exec(sql); }

    // Makes every `event` ("UPDATE", "DELETE") on a row of `table` fail with `message`.
    bool failOn(const QString& table, const QString& event, const QString& message) const {
        if (db->backend() == QLatin1String("sqlite"))
            return ddl(
                QStringLiteral("CREATE TRIGGER kt_fail BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, '%3'); END")
                    .arg(event, table, message));
        return ddl(QStringLiteral("CREATE FUNCTION kt_fail() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$ BEGIN RAISE EXCEPTION '%1'; END $$")
                       .arg(message)) &&
               ddl(QStringLiteral(
                       "CREATE TRIGGER kt_fail BEFORE %1 ON %2 FOR EACH ROW EXECUTE FUNCTION kt_fail()")
                       .arg(event, table));
    }
    bool stopFailing(const QString& table) const {
        return ddl(QStringLiteral("DROP TRIGGER kt_fail") +
                   (db->backend() == QLatin1String("sqlite") ? QString() : QStringLiteral(" ON ") + table));
    }

    // Makes every `event` on `table` refused only at COMMIT, by a deferred check: on SQLite a child row
    // whose deferred foreign key finds no parent, on PostgreSQL a deferred constraint trigger.
    bool refuseAtCommit(const QString& table, const QString& event) const {
        if (db->backend() == QLatin1String("sqlite"))
            return ddl(QStringLiteral("CREATE TABLE kt_parent (id INTEGER PRIMARY KEY)")) &&
                   ddl(QStringLiteral("CREATE TABLE kt_child (id INTEGER REFERENCES kt_parent (id) "
                                      "DEFERRABLE INITIALLY DEFERRED)")) &&
                   ddl(QStringLiteral("CREATE TRIGGER kt_refuse AFTER %1 ON %2 BEGIN INSERT INTO kt_child "
                                      "VALUES (42); END")
                           .arg(event, table));
        return ddl(QStringLiteral("CREATE FUNCTION kt_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$")) &&
               ddl(QStringLiteral("CREATE CONSTRAINT TRIGGER kt_refuse AFTER %1 ON %2 DEFERRABLE INITIALLY "
                                  "DEFERRED FOR EACH ROW EXECUTE FUNCTION kt_refuse()")
                       .arg(event, table));
    }
    // The deferred check passes from now on.
    bool acceptAtCommit(const QString& table) const {
        if (db->backend() == QLatin1String("sqlite"))
            return ddl(QStringLiteral("INSERT INTO kt_parent VALUES (42)"));
        return ddl(QStringLiteral("DROP TRIGGER kt_refuse ON ") + table);
    }

    testsupport::RecordingDialogs rec;
    std::unique_ptr<testsupport::TestDb> db;
    bool connected = false;
};

}  // namespace toolstest
