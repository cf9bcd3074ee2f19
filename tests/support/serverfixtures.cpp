/*
 * Builds, for each supported server, the SQL that tests run to make changes fail, to make them
 * fail only at COMMIT, to inspect or end a server session and to shorten lock waits. of() picks
 * one of three sets by backend name, and fixtureText fills the {event}, {table} and {message}
 * placeholders before a text is run. Each set fills only the fields its server supports, and the
 * rest stay empty.
 */
#include "serverfixtures.h"

namespace testsupport {

namespace {

// A BEFORE trigger that raises ABORT makes the statement fail with the message text.
ServerFixtures sqlite() {
    ServerFixtures f;
    f.failOn = {
        QStringLiteral("CREATE TRIGGER kt_fail BEFORE {event} ON {table} BEGIN "
                       "SELECT RAISE(ABORT, '{message}'); END")};
    // SQLite drops a trigger by its name alone, so no {table} is needed.
    f.stopFailing = QStringLiteral("DROP TRIGGER kt_fail");
    // Every change adds a child whose parent is missing; the deferred key is checked at COMMIT.
    f.refuseAtCommit = {QStringLiteral("CREATE TABLE kt_parent (id INTEGER PRIMARY KEY)"),
                        QStringLiteral("CREATE TABLE kt_child (id INTEGER REFERENCES kt_parent (id) "
                                       "DEFERRABLE INITIALLY DEFERRED)"),
                        QStringLiteral("CREATE TRIGGER kt_refuse AFTER {event} ON {table} BEGIN "
                                       "INSERT INTO kt_child VALUES (42); END")};
    // Adding parent 42 satisfies the deferred key for every child row the trigger inserted, so the
    // next COMMIT goes through.
    f.acceptAtCommit = QStringLiteral("INSERT INTO kt_parent VALUES (42)");
    // busy_timeout counts milliseconds: 300 for the short wait, 5000 for the usual one.
    f.shortLockWait = QStringLiteral("PRAGMA busy_timeout = 300");
    f.usualLockWait = QStringLiteral("PRAGMA busy_timeout = 5000");
    return f;
}

// PostgreSQL triggers call a function, so each failing trigger is created in two statements.
ServerFixtures postgres() {
    ServerFixtures f;
    f.failOn = {QStringLiteral("CREATE FUNCTION kt_fail() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN RAISE EXCEPTION '{message}'; END $$"),
                QStringLiteral("CREATE TRIGGER kt_fail BEFORE {event} ON {table} FOR EACH ROW "
                               "EXECUTE FUNCTION kt_fail()")};
    // PostgreSQL needs the table to drop a trigger, so this text contains {table} too.
    f.stopFailing = QStringLiteral("DROP TRIGGER kt_fail ON {table}");
    f.refuseAtCommit = {
        QStringLiteral("CREATE FUNCTION kt_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$"),
        QStringLiteral("CREATE CONSTRAINT TRIGGER kt_refuse AFTER {event} ON {table} "
                       "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kt_refuse()")};
    // The deferred trigger is dropped instead of satisfied, while the kt_refuse function itself is
    // kept.
    f.acceptAtCommit = QStringLiteral("DROP TRIGGER kt_refuse ON {table}");
    f.sessionId = QStringLiteral("select pg_backend_pid() ");
    f.sessionState = QStringLiteral("select state from pg_stat_activity where pid = ?");
    // Waits until the server process has ended, so the session is gone when this returns.
    f.terminateSession = QStringLiteral("select pg_terminate_backend({id}, 10000)");
    // A lock_timeout of 0 means waiting without limit.
    f.shortLockWait = QStringLiteral("SET lock_timeout = '2s'");
    f.usualLockWait = QStringLiteral("SET lock_timeout = 0");
    return f;
}

// With no deferred check, refuseAtCommit stays empty and refuseAtCommitMissing gives the reason.
ServerFixtures mariadb() {
    ServerFixtures f;
    f.failOn = {
        QStringLiteral("CREATE TRIGGER kt_fail BEFORE {event} ON {table} FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '{message}'")};
    f.stopFailing = QStringLiteral("DROP TRIGGER kt_fail");
    f.refuseAtCommitMissing =
        QStringLiteral("MariaDB checks every constraint and trigger at its statement; none waits for COMMIT");
    f.sessionId = QStringLiteral("select connection_id() ");
    // The session list tells a running statement from a sleeping session; an InnoDB transaction of
    // the session, even a reading one, tells it is inside a transaction.
    f.sessionState = QStringLiteral(
        "select case when p.COMMAND <> 'Sleep' then 'active' "
        "when exists (select 1 from information_schema.INNODB_TRX x where x.trx_mysql_thread_id = p.ID) "
        "then 'idle in transaction' else 'idle' end "
        "from information_schema.PROCESSLIST p where p.ID = ?");
    // InnoDB refreshes its transaction list for information_schema at most every 0.1 s.
    f.sessionStateLag = 200;
    f.terminateSession = QStringLiteral("KILL CONNECTION {id}");
    // lock_wait_timeout covers metadata locks and innodb_lock_wait_timeout row locks, both in
    // seconds.
    f.shortLockWait = QStringLiteral("SET SESSION lock_wait_timeout = 2, innodb_lock_wait_timeout = 2");
    f.usualLockWait =
        QStringLiteral("SET SESSION lock_wait_timeout = DEFAULT, innodb_lock_wait_timeout = DEFAULT");
    // Only this set fills lockTable.
    f.lockTable = QStringLiteral("LOCK TABLES {table} WRITE");
    return f;
}

}  // namespace

const ServerFixtures& ServerFixtures::of(const QString& backend) {
    // The three sets are built once, on the first call, and the returned references stay valid for
    // the rest of the program.
    static const ServerFixtures s = sqlite(), p = postgres(), m = mariadb();
    if (backend == QLatin1String("mariadb"))
        return m;
    // Any name other than "mariadb" or "pg", unknown ones included, gets the SQLite set.
    return backend == QLatin1String("pg") ? p : s;
}

// The text is taken by value, so replacing works on a copy; {id} is left as it is, and a missing
// message removes {message}.
QString fixtureText(QString text, const QString& event, const QString& table, const QString& message) {
    return text.replace(QLatin1String("{event}"), event)
        .replace(QLatin1String("{table}"), table)
        .replace(QLatin1String("{message}"), message);
}

}  // namespace testsupport
