#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/core/datastore.h"
#include "host/core/errors.h"
#include "host/core/transaction.h"

namespace host {

namespace {

// Table and column names come from a definition file and are written into the statement text, so
// they must be plain identifiers (optionally schema-qualified).
void checkIdentifier(const ReportDefinition& def, const QString& name) {
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    if (!plain.match(name).hasMatch())
        throw RuntimeError(
            QStringLiteral("update: report %1 names \"%2\", which is not a plain table or column name")
                .arg(def.name, name));
}

// A null of the column's type, so every driver binds it as a typed NULL.
QVariant typedNull(ColumnType type) {
    switch (type) {
        case ColumnType::Number:
            return QVariant(QMetaType::fromType<double>());
        case ColumnType::DateTime:
            return QVariant(QMetaType::fromType<QDateTime>());
        case ColumnType::Text:
            break;
    }
    return QVariant(QMetaType::fromType<QString>());
}

// One statement text with the values it binds, in order, and the row it writes.
struct Planned {
    enum class Kind { Delete, Insert, Update };
    Kind kind = Kind::Update;
    size_t index = 0;  // in the deleted rows for a DELETE, else in the rows
    QString sql;
    QVariantList values;
    // A DELETE or UPDATE: zero matched rows means someone else changed or deleted the record.
    bool mustMatch() const { return kind != Kind::Insert; }
};

// Everything an update makes visible stays invisible unless the whole update succeeds: a savepoint
// inside the open transaction (or a transaction of its own when the connection commits each
// statement), rolled back on the first failure.
class UpdateScope {
public:
    UpdateScope(Transaction& trans) : db_(trans.database()) {
        if (trans.AutoCommit) {
            mode_ = db_.transaction() ? Mode::OwnTransaction : Mode::None;
            return;
        }
        switch (trans.serverKind()) {
            case ServerKind::SQLite:
            case ServerKind::PostgreSQL:
                mode_ = exec("SAVEPOINT kavel_update") ? Mode::Savepoint : Mode::None;
                break;
            case ServerKind::Oracle:
                // Oracle has no RELEASE SAVEPOINT; a savepoint simply lapses at the next COMMIT.
                mode_ = exec("SAVEPOINT kavel_update") ? Mode::SavepointNoRelease : Mode::None;
                break;
            case ServerKind::ODBC:
                // The server behind the data source decides how a savepoint ends.
                switch (db_.driver()->dbmsType()) {
                    case QSqlDriver::PostgreSQL:
                    case QSqlDriver::SQLite:
                        mode_ = exec("SAVEPOINT kavel_update") ? Mode::Savepoint : Mode::None;
                        break;
                    case QSqlDriver::Oracle:
                        mode_ = exec("SAVEPOINT kavel_update") ? Mode::SavepointNoRelease : Mode::None;
                        break;
                    default:
                        break;
                }
                break;
        }
    }
    ~UpdateScope() {
        if (!done_)
            end(false);
    }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

    // Ends the scope; false when keeping the changes failed (they are then undone).
    bool end(bool keep) {
        done_ = true;
        switch (mode_) {
            case Mode::None:
                return keep;
            case Mode::OwnTransaction:
                if (keep && db_.commit())
                    return true;
                db_.rollback();
                return false;
            case Mode::Savepoint:
                if (keep)
                    return exec("RELEASE SAVEPOINT kavel_update");
                exec("ROLLBACK TO SAVEPOINT kavel_update");
                exec("RELEASE SAVEPOINT kavel_update");
                return false;
            case Mode::SavepointNoRelease:
                if (keep)
                    return true;
                exec("ROLLBACK TO SAVEPOINT kavel_update");
                return false;
        }
        return false;
    }

    QSqlError lastError() const { return error_; }

private:
    enum class Mode { None, OwnTransaction, Savepoint, SavepointNoRelease };
    bool exec(const char* sql) {
        QSqlQuery q(db_);
        if (q.exec(QString::fromLatin1(sql)))
            return true;
        error_ = q.lastError();
        return false;
    }
    QSqlDatabase db_;
    Mode mode_ = Mode::None;
    bool done_ = false;
    QSqlError error_;
};

}  // namespace

int DataStore::update() {
    if (!hasDefinition())
        throw RuntimeError(QStringLiteral("update: the report control has no report definition"));
    if (!def_.update.enabled())
        throw RuntimeError(QStringLiteral("update: report %1 has no update rule").arg(def_.name));
    if (!trans_)
        throw RuntimeError(QStringLiteral("update: the report %1 has no transaction object").arg(def_.name));

    const UpdateRule& rule = def_.update;
    checkIdentifier(def_, rule.table);
    const int cols = columnCount();
    QVector<bool> isKey(cols, false), isUpdatable(cols, false);
    for (const QString& k : rule.keyColumns) {
        checkIdentifier(def_, k);
        isKey[columnIndexOf(k)] = true;
    }
    for (const QString& u : rule.updatable) {
        checkIdentifier(def_, u);
        isUpdatable[columnIndexOf(u)] = true;
    }
    const QString& table = rule.table;
    const auto name = [this](int c) { return def_.columns.at(c).name; };
    const auto bound = [this](const QVariant& v, int c) {
        return v.isNull() ? typedNull(def_.columns.at(c).type) : v;
    };
    // The WHERE that finds a record as the database holds it: `was` are its values there, and
    // `compared` says which columns besides the key must still hold them.
    const auto whereOf = [&](const QVector<QVariant>& was, const std::function<bool(int)>& compared,
                             QVariantList& values) {
        QStringList where;
        for (int c = 0; c < cols; ++c) {
            if (!(isKey[c] || compared(c)))
                continue;
            if (was[c].isNull()) {
                where << name(c) + QStringLiteral(" IS NULL");
            } else {
                where << name(c) + QStringLiteral(" = ?");
                values << was[c];
            }
        }
        return where.join(QStringLiteral(" AND "));
    };

    // The statements, planned before anything is written: DELETE for the deleted rows (found by the
    // key and the original values of the updatable columns); INSERT for new rows, with the key and
    // updatable columns that hold a value or were set (a column left empty and untouched takes the
    // table's default); UPDATE for modified rows, setting the updatable columns that changed and
    // finding the record by the key and the original values of those columns. A row already
    // written in the open transaction is that far in the database: only its later changes are
    // written, against what it wrote.
    std::vector<Planned> plan;
    for (size_t i = 0; i < deleted_.size(); ++i) {
        const DeletedRow& d = deleted_[i];
        if (d.written)
            continue;
        Planned p;
        p.kind = Planned::Kind::Delete;
        p.index = i;
        const QVector<QVariant>& was = d.row.written ? *d.row.written : d.row.original;
        p.sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                    .arg(table, whereOf(
                                    was, [&](int c) { return isUpdatable[c]; }, p.values));
        plan.push_back(std::move(p));
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const ReportRow& r = rows_[i];
        Planned p;
        p.index = i;
        if (!r.written && r.status == RowStatus::NewModified) {
            QStringList names, marks;
            for (int c = 0; c < cols; ++c) {
                if (!(isKey[c] || isUpdatable[c]) || (r.values[c].isNull() && !r.modified.testBit(c)))
                    continue;
                names << name(c);
                marks << QStringLiteral("?");
                p.values << bound(r.values[c], c);
            }
            if (names.isEmpty())
                continue;
            p.kind = Planned::Kind::Insert;
            p.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            plan.push_back(std::move(p));
            continue;
        }
        if (!r.written && r.status != RowStatus::DataModified)
            continue;
        const QVector<QVariant>& was = r.written ? *r.written : r.original;
        const auto changed = [&](int c) {
            return isUpdatable[c] && (r.written ? r.values[c] != was[c] : r.modified.testBit(c));
        };
        QStringList sets;
        for (int c = 0; c < cols; ++c) {
            if (changed(c)) {
                sets << name(c) + QStringLiteral(" = ?");
                p.values << bound(r.values[c], c);
            }
        }
        if (sets.isEmpty())
            continue;
        p.kind = Planned::Kind::Update;
        p.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(table, sets.join(QStringLiteral(", ")), whereOf(was, changed, p.values));
        plan.push_back(std::move(p));
    }
    if (plan.empty()) {
        trans_->setStatus(0, 0, QString());
        return 1;
    }

    const bool ok = trans_->run(Transaction::Work::ChangeOwnScope, [&] {
        QSqlDatabase db = trans_->database();
        // Each distinct statement text is prepared once and executed for every row that needs it.
        std::unordered_map<QString, std::unique_ptr<QSqlQuery>> prepared;
        UpdateScope scope(*trans_);
        // The savepoint goes first: on PostgreSQL the prepared statements can only be released once
        // the failed transaction is usable again.
        const auto fail = [&] {
            scope.end(false);
            prepared.clear();
            return false;
        };
        for (const Planned& p : plan) {
            auto& slot = prepared[p.sql];
            if (!slot) {
                slot = std::make_unique<QSqlQuery>(db);
                if (!slot->prepare(p.sql)) {
                    trans_->setError(slot->lastError());
                    return fail();
                }
            }
            QSqlQuery& q = *slot;
            for (int v = 0; v < p.values.size(); ++v)
                q.bindValue(v, p.values.at(v));
            if (!q.exec()) {
                trans_->setError(q.lastError());
                return fail();
            }
            if (p.mustMatch() && q.numRowsAffected() < 1) {
                const long row = p.kind == Planned::Kind::Delete ? -1 : static_cast<long>(p.index) + 1;
                trans_->setStatus(
                    -1, 0,
                    (row > 0 ? QStringLiteral("Row %1 of report %2").arg(row).arg(def_.name)
                             : QStringLiteral("A deleted row of report %1").arg(def_.name)) +
                        QStringLiteral(" was changed or deleted by someone else since it was retrieved; "
                                       "nothing was saved."));
                return fail();
            }
        }
        prepared.clear();
        if (!scope.end(true)) {
            trans_->setError(scope.lastError().isValid() ? scope.lastError() : db.lastError());
            return false;
        }
        trans_->setStatus(0, static_cast<long>(plan.size()), QString());
        return true;
    });
    if (!ok)
        return -1;

    // Written, not yet committed: the rows keep their states until the transaction ends. A new row
    // that was not written (nothing of the table's was filled in) stays new.
    for (const Planned& p : plan) {
        if (p.kind == Planned::Kind::Delete)
            deleted_[p.index].written = true;
        else
            rows_[p.index].written = rows_[p.index].values;
    }
    if (trans_->inTransaction()) {
        trans_->addListener(this);
        listening_ = true;
    } else {
        // A connection that commits each statement has committed them already.
        transactionEnded(true);
    }
    return 1;
}

}  // namespace host
