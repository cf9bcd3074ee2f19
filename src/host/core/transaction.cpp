#include "host/core/transaction.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <utility>

namespace host {

namespace {
// The savepoint each statement runs in where a failed statement would poison the transaction.
const QString kStatementSavepoint = QStringLiteral("kavel_stmt");
}  // namespace

namespace {
QString statusText(const QSqlError& e) {
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("database error") : t;
}
}  // namespace

const QString Transaction::kCancelled = QStringLiteral("cancelled by the user");

Transaction::Transaction()
    : connectionName_(QStringLiteral("sqlca-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      thread_(std::make_unique<ConnectionThread>()) {}

Transaction::~Transaction() {
    end();
}

void Transaction::end() {
    disconnect();
    thread_->stop();
}

QSqlDatabase Transaction::database() const {
    return QSqlDatabase::database(connectionName_, false);
}

// The call object of the next hop, with its ways to cancel and to ask about a lock wait. The last
// call's object serves again unless the connection thread still holds it or a call made while it
// was waited for (a timer of the waiting window thread) has it.
std::shared_ptr<Call> Transaction::nextCall(const QString& what) {
    std::shared_ptr<Call> shared = std::move(spare_);
    if (shared && shared->released()) {
        shared->reuse(doing_.isEmpty() ? what : doing_);
    } else {
        shared = std::make_shared<Call>(doing_.isEmpty() ? what : doing_);
    }
    Call& call = *shared;
    call.cancelOnServer = [this, c = shared.get()] { cancel_.cancel(c); };
    call.giveUp = [this, c = shared.get()] { cancel_.giveUp(c); };
    call.askLockWait = nullptr;
    if (cancel_.canTellLockWait())
        call.askLockWait = [this, c = std::weak_ptr<Call>(shared)] {
            if (std::shared_ptr<Call> asking = c.lock())
                cancel_.askLockWait(asking);
        };
    return shared;
}

// The transaction ends the connection thread noted during a call, told to the listeners now, on
// this thread.
void Transaction::tellEnds() {
    if (!endsPending_.load(std::memory_order_acquire))
        return;
    std::vector<bool> ends;
    {
        std::lock_guard lock(endsMutex_);
        ends.swap(ends_);
        endsPending_.store(false, std::memory_order_relaxed);
    }
    for (bool committed : ends) {
        std::vector<TransactionListener*> told;
        told.swap(listeners_);
        for (TransactionListener* l : told)
            l->transactionEnded(committed);
    }
}

void Transaction::hop(const QString& what, WorkRef work) {
    std::shared_ptr<Call> shared = nextCall(what);
    Call& call = *shared;
    // What the call left in the status, for when calls made while it was waited for (which ran after
    // it) have written theirs over it.
    struct Status {
        long code = 0, rows = 0;
        QString text;
        std::optional<QSqlError> error;
    } status;
    const quint64 before = hopsDone_;
    const auto onThread = [&] {
        Call* outer = std::exchange(running_, &call);
        cancel_.setRunning(&call);
        const auto restore = qScopeGuard([&] {
            cancel_.setRunning(outer);
            running_ = outer;
            // A cancelled call fails with the user's words whatever the server answered, but for
            // a COMMIT whose outcome is not known: that is what the clerk must read.
            if (call.cancelRequested() && SQLCode != 0 && !std::exchange(commitInDoubt_, false))
                setStatus(-1, 0, kCancelled);
            status.code = SQLCode;
            status.rows = SQLNRows;
            status.text = SQLErrText;
            if (SQLCode < 0)
                status.error = lastSqlError_;
        });
        work();
    };
    thread_->call(shared, onThread, callWaiter());
    if (++hopsDone_ != before + 1) {
        SQLCode = status.code;
        SQLNRows = status.rows;
        SQLErrText = status.text;
        lastSqlError_ = status.error ? *status.error : QSqlError();
    }
    if (!spare_)
        spare_ = std::move(shared);
    tellEnds();
}

void Transaction::withConnection(const std::function<void(QSqlDatabase&)>& work, const QString& what) {
    hop(what.isEmpty() ? QStringLiteral("Reading…") : what, [&] {
        QSqlDatabase db = database();
        work(db);
    });
}

bool Transaction::cancelRequested() const {
    return running_ && running_->cancelRequested();
}

void Transaction::reportProgress(qint64 done, qint64 total) {
    if (running_)
        running_->setProgress(done, total);
}

Transaction::Doing::Doing(Transaction& trans, const QString& what)
    : trans_(trans), previous_(std::exchange(trans.doing_, what)) {}

Transaction::Doing::~Doing() {
    trans_.doing_ = previous_;
}

void Transaction::setStatus(long code, long rows, const QString& errText) {
    SQLCode = code;
    SQLNRows = rows;
    SQLErrText = errText;
    lastSqlError_ = QSqlError();
}

void Transaction::setError(const QSqlError& error) {
    setStatus(-1, 0, statusText(error));
    lastSqlError_ = error;
    // Undo the failed statement at once, while its query still exists: PostgreSQL refuses to free a
    // prepared statement in a failed transaction, so it must be usable again before the query goes.
    if (statementSavepoint_ && !sessionGone()) {
        statementSavepoint_ = false;
        undoStatementSavepoint();
        lastSqlError_ = error;
    }
}

void Transaction::undoStatementSavepoint() {
    execQuietly(rules_.undoToSavepoint(kStatementSavepoint));
    execQuietly(rules_.releaseSavepoint(kStatementSavepoint));
}

QString Transaction::translate(const QString& stored) const {
    return rules_.translate(stored).sql;
}

bool Transaction::prepare(QSqlQuery& q, const QString& sql) {
    if (cancelRequested()) {
        setStatus(-1, 0, kCancelled);
        return false;
    }
    if (!q.prepare(sql)) {
        setError(q.lastError());
        return false;
    }
    watch(q);
    return true;
}

void Transaction::watch(QSqlQuery& q) {
    rules_.prepared(q);
}

int Transaction::connect() {
    hop(QStringLiteral("Connecting to the database…"), [this] { connectHere(); });
    return SQLCode;
}

int Transaction::connectHere() {
    disconnectHere();
    rules_ = ServerRules(serverKindForDbms(DBMS));
    rules_.setStatementWatch(&cancel_);
    const Result opened = openConnection();
    if (!opened) {
        QSqlDatabase::removeDatabase(connectionName_);
        setStatus(-1, 0, opened.error());
        return SQLCode;
    }
    connected_ = true;
    // Nothing is begun here: the first change begins the transaction.
    setStatus(0, 0, QString());
    return SQLCode;
}

// Opens the connection with the server's rules: its settings, then the session's set-up. The words
// of a failure are the driver's and server's own; the password is handed to the driver only and is
// part of no text, so nothing needs to be masked out of them.
Result Transaction::openConnection() {
    const QString driver = rules_.qtDriver();
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Result::failure(
            QStringLiteral("The database interface %1 is not available on this computer.").arg(driver));
    const ConnectionSettings settings{ServerName, Database, LogId, LogPass, DBParm, LockWait, NetworkTimeout};
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
    Result r = rules_.configure(db, settings);
    if (r && !db.open())
        r = Result::failure(statusText(db.lastError()));
    if (r)
        r = rules_.setUp(db, settings);
    if (r)
        cancel_.attach(db, rules_);
    else
        db.close();
    return r;
}

void Transaction::disconnect() {
    hop(QStringLiteral("Closing the connection…"), [this] { disconnectHere(); });
}

void Transaction::disconnectHere() {
    if (!connected_)
        return;
    cancel_.detach();
    kept_.clear();  // before the connection they were prepared on
    {
        QSqlDatabase db = database();
        if (db.isOpen()) {
            if (inTransaction_ && !lost_)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
    lost_ = broken_ = abandoned_ = false;
    if (inTransaction_) {
        inTransaction_ = false;
        ended(false);
    }
}

bool Transaction::isConnected() const {
    bool open = false;
    const_cast<Transaction*>(this)->hop(QStringLiteral("Reading…"),
                                        [&] { open = connected_ && !lost_ && database().isOpen(); });
    return open;
}

void Transaction::addListener(TransactionListener* l) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void Transaction::removeListener(TransactionListener* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

// On the connection thread: the listeners (report rows the windows show) are told on the calling
// thread once the call is over.
void Transaction::ended(bool committed) {
    std::lock_guard lock(endsMutex_);
    ends_.push_back(committed);
    endsPending_.store(true, std::memory_order_release);
}

bool Transaction::sessionGone() const {
    return rules_.sessionGone(database(), lastSqlError_);
}

void Transaction::noticeLoss() {
    lost_ = true;
    lostText_ =
        SQLErrText.isEmpty() ? QStringLiteral("The connection to the database was lost.") : SQLErrText;
    // The server has dropped whatever the session held: uncommitted changes are gone, and that must
    // be told at their end, not papered over by a new session.
    if (inTransaction_)
        broken_ = true;
    if (inTransaction_) {
        inTransaction_ = false;
        ended(false);
    }
}

bool Transaction::reconnect() {
    cancel_.detach();
    kept_.clear();
    {
        QSqlDatabase db = database();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
    const QString lostText = lostText_;
    connectHere();
    if (SQLCode == 0) {
        lost_ = false;
        lostText_.clear();
        return true;
    }
    // Still the program's connection: the next action tries again.
    const QString why = SQLErrText;
    connected_ = true;
    lost_ = true;
    lostText_ = lostText;
    setStatus(-1, 0, lostText + QLatin1Char('\n') + why);
    return false;
}

bool Transaction::ready() {
    if (!connected_) {
        setStatus(-1, 0, QStringLiteral("Transaction not connected"));
        return false;
    }
    if (!lost_ && sessionGone()) {
        setStatus(-1, 0, QString());
        noticeLoss();
    }
    if (broken_) {
        setStatus(-1, 0, lostText_);
        return false;
    }
    if (abandoned_) {
        setStatus(-1, 0, kCancelled);
        return false;
    }
    return !lost_ || reconnect();
}

bool Transaction::execQuietly(const QString& sql) {
    QSqlQuery q(database());
    if (q.exec(sql))
        return true;
    lastSqlError_ = q.lastError();
    return false;
}

bool Transaction::run(Work work, const std::function<bool()>& body) {
    bool ok = false;
    hop(work == Work::Read ? QStringLiteral("Reading…") : QStringLiteral("Saving…"),
        [&] { ok = runHere(work, body); });
    return ok;
}

bool Transaction::runHere(Work work, const std::function<bool()>& body) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (cancelRequested()) {
            abandonAfterCancel();
            return false;
        }
        if (!ready())
            return false;
        // Only uncommitted work goes with a lost session: a statement that finds it with nothing
        // written yet (a save's first one too) runs again on a new session.
        const bool pending = inTransaction_;
        StatementScope scope;
        Outcome outcome = openScope(work, scope);
        if (outcome == Outcome::Done)
            outcome = closeScope(body(), scope);
        if (cancelRequested()) {
            abandonAfterCancel();
            return false;
        }
        if (outcome != Outcome::Lost)
            return outcome == Outcome::Done;
        if (!retryAfterLoss(pending, attempt))
            return false;
    }
    return false;
}

// After the user cancelled: what the call had begun is undone already (its statement scope); the
// transaction it ran in is rolled back too, and stays marked until commit() or rollback() ends it.
void Transaction::abandonAfterCancel() {
    // A session dropped because the server did not answer the cancel took the transaction with it:
    // rolled back by the server, as a cancel's would be, not lost work to be reported as such.
    if (broken_) {
        broken_ = false;
        abandoned_ = true;
    }
    if (inTransaction_ && !lost_) {
        database().rollback();
        inTransaction_ = false;
        abandoned_ = true;
        ended(false);
    }
    setStatus(-1, 0, kCancelled);
}

// A change begins the transaction. Statement-level atomicity as the site's server has it: where a
// failed statement would poison the whole open transaction, it runs in a savepoint.
Transaction::Outcome Transaction::openScope(Work work, StatementScope& scope) {
    if (work != Work::Read && !AutoCommit && !inTransaction_) {
        QSqlDatabase db = database();
        if (!db.transaction()) {
            setError(db.lastError());
            if (!sessionGone())
                return Outcome::Failed;
            noticeLoss();
            return Outcome::Lost;
        }
        inTransaction_ = scope.began = true;
    } else if (work != Work::ChangeOwnScope && inTransaction_ && !AutoCommit &&
               rules_.savepointPerStatement()) {
        scope.savepoint = statementSavepoint_ = execQuietly(rules_.setSavepoint(kStatementSavepoint));
        if (!scope.savepoint && sessionGone()) {
            setError(lastSqlError_);
            noticeLoss();
            return Outcome::Lost;
        }
    }
    return Outcome::Done;
}

// Ends what openScope() opened once the statement ran: kept when it succeeded; undone when it failed
// on a live session (a transaction it began ends again, so a failed change leaves none open).
Transaction::Outcome Transaction::closeScope(bool ok, StatementScope& scope) {
    // setError() may have undone the statement already.
    const bool savepoint = scope.savepoint && statementSavepoint_;
    statementSavepoint_ = false;
    if (ok) {
        if (savepoint)
            execQuietly(rules_.releaseSavepoint(kStatementSavepoint));
        return Outcome::Done;
    }
    if (!sessionGone()) {
        if (savepoint)
            undoStatementSavepoint();
        if (scope.began) {
            database().rollback();
            inTransaction_ = false;
            ended(false);
        }
        return Outcome::Failed;
    }
    // A transaction this statement began held nothing before it.
    if (scope.began)
        inTransaction_ = false;
    noticeLoss();
    return Outcome::Lost;
}

// After a lost session: once, and only when nothing uncommitted went with it, a new session for the
// statement to run again; the loss's words stay in the status until it has.
bool Transaction::retryAfterLoss(bool pending, int attempt) {
    if (pending || attempt > 0)
        return false;
    const QString text = SQLErrText;
    if (!reconnect())
        return false;
    setStatus(-1, 0, text);
    return true;
}

namespace {
// Prepares `sql`, binds `inputs` in order and runs it; a failure is recorded in `trans`.
bool prepareAndRun(Transaction& trans, QSqlQuery& q, const QString& sql, const QVariantList& inputs) {
    if (!trans.prepare(q, sql))
        return false;
    QSqlError error;
    if (!trans.rules().exec(q, inputs, error)) {
        trans.setError(error);
        return false;
    }
    return true;
}

// The values of the query's current row, one per selected column.
QVariantList rowValues(const QSqlQuery& q) {
    const int cols = q.record().count();
    QVariantList row;
    row.reserve(cols);
    for (int c = 0; c < cols; ++c)
        row << q.value(c);
    return row;
}
}  // namespace

QSqlQuery* Transaction::runEmbedded(const QString& sql, const QVariantList& inputs,
                                    std::optional<QSqlQuery>& own) {
    if (!rules_.keepsPreparedStatements()) {
        own.emplace(database());
        own->setForwardOnly(true);
        return prepareAndRun(*this, *own, sql, inputs) ? &*own : nullptr;
    }
    if (cancelRequested()) {
        setStatus(-1, 0, kCancelled);
        return nullptr;
    }
    auto kept = kept_.find(sql);
    if (kept == kept_.end()) {
        auto q = std::make_unique<QSqlQuery>(database());
        q->setForwardOnly(true);
        if (!prepare(*q, sql))
            return nullptr;
        // The program's embedded statements are a few dozen texts; more means texts made up as it
        // runs, which are not worth keeping.
        if (kept_.size() >= 64)
            kept_.clear();
        kept = kept_.emplace(sql, std::move(q)).first;
    }
    QSqlQuery& q = *kept->second;
    QSqlError error;
    if (!rules_.exec(q, inputs, error)) {
        setError(error);
        q.finish();
        return nullptr;
    }
    return &q;
}

int Transaction::selectInto(const QString& stored, const QVariantList& inputs, QVariantList& into) {
    run(Work::Read, [&] {
        // Translated where it runs: what the connection thread makes stays on it.
        const TranslatedStatement st = rules_.translate(stored);
        std::optional<QSqlQuery> own;
        QSqlQuery* ran = runEmbedded(st.sql, inputs, own);
        if (!ran)
            return false;
        QSqlQuery& q = *ran;
        // A kept statement lets go of what it read (SQLite: the read lock) once read.
        const auto done = qScopeGuard([&q] { q.finish(); });
        if (!q.next()) {
            if (q.lastError().isValid()) {
                setError(q.lastError());
                return false;
            }
            setStatus(100, 0, QString());
            return true;
        }
        QVariantList row = rowValues(q);
        if (q.next()) {
            setStatus(-1, 0, QStringLiteral("Select returned more than one row"));
            return false;
        }
        into = row;
        setStatus(0, 1, QString());
        return true;
    });
    return SQLCode;
}

namespace {
// A statement that only reads leaves the transaction as it is; anything else changes data.
bool changesData(const QString& sql) {
    const QString head =
        sql.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0, QString::SectionSkipEmpty);
    return head.compare(QLatin1String("select"), Qt::CaseInsensitive) != 0;
}
}  // namespace

int Transaction::execute(const QString& stored, const QVariantList& inputs) {
    const TranslatedStatement st = rules_.translate(stored);
    run(changesData(st.sql) ? Work::Change : Work::Read, [&] {
        std::optional<QSqlQuery> own;
        QSqlQuery* q = runEmbedded(st.sql, inputs, own);
        if (!q)
            return false;
        setStatus(0, qMax(0, q->numRowsAffected()), QString());
        q->finish();
        return true;
    });
    return SQLCode;
}

// What commit and rollback share: both need the connection, both clear a lost session's mark
// (commit failing for it), neither has anything to do without an open transaction, and both tell
// the listeners how it ended. `end` ends the open transaction on `db` and sets the status; false
// when it failed.
int Transaction::endTransaction(bool committing, const std::function<bool(QSqlDatabase&)>& end) {
    if (std::exchange(abandoned_, false) && committing) {
        // A cancel rolled the changes back: nothing of them was committed.
        setStatus(-1, 0, kCancelled);
        return -1;
    }
    if (!connected_) {
        setStatus(-1, 0, QStringLiteral("Transaction not connected"));
        return -1;
    }
    if (std::exchange(broken_, false) && committing) {
        // The changes went with the lost session: nothing of them was committed.
        setStatus(-1, 0, lostText_);
        return -1;
    }
    if (!inTransaction_) {
        setStatus(0, 0, QString());
        return 0;
    }
    QSqlDatabase db = database();
    inTransaction_ = false;
    const bool ok = end(db);
    ended(committing && ok);
    return ok ? 0 : -1;
}

int Transaction::commit() {
    int rc = 0;
    hop(QStringLiteral("Saving…"), [&] { rc = commitHere(); });
    return rc;
}

int Transaction::commitHere() {
    commitInDoubt_ = false;
    return endTransaction(true, [this](QSqlDatabase& db) {
        // PostgreSQL: the transaction's id first, so that a COMMIT whose answer is lost can be
        // asked about on a new session. Without it (its question failed) nothing is committed.
        QByteArray xid;
        if (rules_.hasTransactionIds()) {
            QSqlQuery q(db);
            if (!q.exec(rules_.sideQuestions().transactionId) || !q.next()) {
                setError(q.lastError());
                if (sessionGone())
                    noticeLoss();
                else
                    db.rollback();
                return false;
            }
            xid = q.value(0).toString().toLatin1();
        }
        if (db.commit()) {
            setStatus(0, 0, QString());
            return true;
        }
        setError(db.lastError());
        if (sessionGone()) {
            noticeLoss();
            if (!xid.isEmpty())
                return commitOutcome(xid);
        } else if (!rules_.refusedCommitEnds()) {
            // A refused COMMIT (a deferred check, a lock) leaves SQLite's transaction open;
            // PostgreSQL has already rolled it back. Either way none of it stays.
            const QSqlError refused = lastSqlError_;
            db.rollback();
            setError(refused);
        }
        return false;
    });
}

const QString Transaction::kCommitUnknown = QStringLiteral(
    "The connection to the database was lost while the changes were being saved, and whether they "
    "were saved could not be found out. Look at the data before you save again.");

// After a COMMIT whose answer was lost: a new session says whether transaction `xid` committed.
// Until the server process that ran it has ended, it may still be in progress; it is asked again
// for a short while, then the outcome is reported as not known.
bool Transaction::commitOutcome(const QByteArray& xid) {
    const QString lostText = SQLErrText;
    QByteArray status;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = cancel_.transactionStatus(xid);
        if (status != "in progress")
            break;
        QThread::msleep(50);
    }
    if (status == "committed") {
        setStatus(0, 0, QString());
        return true;
    }
    if (status == "aborted") {
        setStatus(-1, 0, lostText);
        return false;
    }
    commitInDoubt_ = true;
    setStatus(-1, 0, kCommitUnknown);
    return false;
}

int Transaction::rollback() {
    int rc = 0;
    hop(QStringLiteral("Undoing the changes…"), [&] { rc = rollbackHere(); });
    return rc;
}

int Transaction::rollbackHere() {
    return endTransaction(false, [this](QSqlDatabase& db) {
        setStatus(0, 0, QString());
        if (db.rollback())
            return true;
        setError(db.lastError());
        if (!sessionGone())
            return false;
        // The server drops what a lost session held: rolled back all the same.
        noticeLoss();
        setStatus(0, 0, QString());
        return true;
    });
}

Result save(Transaction& trans, const std::function<bool()>& work) {
    const Transaction::Doing saving(trans, QStringLiteral("Saving…"));
    // One wait from the first statement to the COMMIT: Cancel is there throughout.
    const CallSpan span;
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        trans.rollback();
        throw;
    }
    if (ok && trans.commit() == 0)
        return Result();
    const Result failed = Result::failure(
        trans.SQLErrText, trans.lockWaitExpired() ? Result::Cause::RecordInUse : Result::Cause::Other);
    // rollback() also ends a save that a lost session broke; it clears the status text.
    trans.rollback();
    return failed;
}

Cursor::Cursor(Transaction& trans, const QString& stored) : trans_(trans), stored_(stored) {}

Cursor::~Cursor() = default;

int Cursor::open(const QVariantList& inputs) {
    rows_.clear();
    next_ = 0;
    open_ = false;
    const TranslatedStatement st = trans_.rules().translate(stored_);
    const bool ok = trans_.run(Transaction::Work::Read, [&] {
        rows_.clear();
        QSqlQuery q(trans_.database());
        q.setForwardOnly(true);
        if (!prepareAndRun(trans_, q, st.sql, inputs))
            return false;
        while (q.next())
            rows_.push_back(rowValues(q));
        if (q.lastError().isValid()) {
            trans_.setError(q.lastError());
            return false;
        }
        return true;
    });
    if (!ok) {
        rows_.clear();
        return trans_.SQLCode;
    }
    open_ = true;
    trans_.setStatus(0, 0, QString());
    return 0;
}

int Cursor::fetch(QVariantList& into) {
    if (!open_) {
        trans_.setStatus(-1, 0, QStringLiteral("Cursor is not open"));
        return -1;
    }
    if (next_ >= rows_.size()) {
        trans_.setStatus(100, 0, QString());
        return 100;
    }
    into = rows_[next_++];
    trans_.setStatus(0, 1, QString());
    return 0;
}

int Cursor::fetch(QString& into) {
    QVariantList row;
    const int rc = fetch(row);
    if (rc == 0 && !row.isEmpty())
        into = row.front().isNull() ? QString() : row.front().toString();
    return rc;
}

int Cursor::close() {
    if (!open_) {
        trans_.setStatus(-1, 0, QStringLiteral("Cursor is not open"));
        return -1;
    }
    rows_.clear();
    next_ = 0;
    open_ = false;
    trans_.setStatus(0, 0, QString());
    return 0;
}

double toNumber(const QVariant& v, bool* ok) {
    bool good = false;
    double d = 0;
    if (!v.isNull()) {
        d = v.toDouble(&good);
        if (!good)
            d = v.toString().trimmed().toDouble(&good);
    }
    if (ok)
        *ok = good;
    return good ? d : 0.0;
}

}  // namespace host
