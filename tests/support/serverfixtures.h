#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// What the tests' fixtures say in each server's own dialect, one row per server ("sqlite", "pg",
// "mariadb"), so that a test names what it needs and never the server's spelling of it.
// Placeholders in the texts: {event} ("UPDATE", "DELETE", "INSERT"), {table}, {message}, and
// {id} (a session's id) in terminateSession.
struct ServerFixtures {
    // Make every {event} on a row of {table} fail with {message}, and undo that.
    QStringList failOn;
    QString stopFailing;
    // Make every {event} on {table} refused only at COMMIT (a deferred check), and let it pass
    // from then on. Empty where the server has no deferred check: refuseAtCommitMissing says why.
    QStringList refuseAtCommit;
    QString acceptAtCommit;
    QString refuseAtCommitMissing;
    // The server session of a connection, asked through that connection; empty where the server
    // runs in the program (SQLite).
    QString sessionId;
    // A session's state from another connection, the session's id its one bound value: "idle",
    // "idle in transaction", "active"; no row once the session is gone.
    QString sessionState;
    // How long after the last statement sessionState is up to date (milliseconds).
    int sessionStateLag = 0;
    // Ends session {id} as an administrator does.
    QString terminateSession;

    // Around a statement of the check connection that gives up after a short wait for locks
    // instead of queueing behind another session, and what sets the wait back.
    QString shortLockWait;
    QString usualLockWait;
    // A lock on a whole table that keeps even readers out, {table} its name (PostgreSQL's
    // spelling, which the tests use, where empty).
    QString lockTable;

    static const ServerFixtures& of(const QString& backend);
};

// Fills the placeholders of a fixture text.
QString fixtureText(QString text, const QString& event, const QString& table,
                    const QString& message = QString());

}  // namespace testsupport
