#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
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

// One statement text with the values it binds, in order.
struct Planned {
    QString sql;
    QVariantList values;
    bool mustMatch = false;  // an UPDATE: zero matched rows means someone else changed the row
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
    if (!trans_->isConnected()) {
        trans_->setStatus(-1, 0, QStringLiteral("Transaction not connected"));
        return -1;
    }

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

    // An INSERT writes the key and updatable columns that hold a value or were set; a column left
    // empty and untouched takes the table's default. An UPDATE sets the updatable columns that
    // changed and finds its row by the key and the original values of those columns, so a row that
    // someone else changed or deleted since it was retrieved matches nothing.
    const auto plan = [&](const ReportRow& r, Planned& p) -> bool {
        p.values.clear();
        if (r.status == RowStatus::NewModified) {
            QStringList names, marks;
            for (int c = 0; c < cols; ++c) {
                if (!(isKey[c] || isUpdatable[c]) || (r.values[c].isNull() && !r.modified.testBit(c)))
                    continue;
                names << name(c);
                marks << QStringLiteral("?");
                p.values << bound(r.values[c], c);
            }
            if (names.isEmpty())
                return false;
            p.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            p.mustMatch = false;
            return true;
        }
        if (r.status != RowStatus::DataModified)
            return false;
        QStringList sets, where;
        QVariantList whereValues;
        for (int c = 0; c < cols; ++c) {
            const bool changed = isUpdatable[c] && r.modified.testBit(c);
            if (changed) {
                sets << name(c) + QStringLiteral(" = ?");
                p.values << bound(r.values[c], c);
            }
            if (changed || isKey[c]) {
                const QVariant& was = r.original[c];
                if (was.isNull()) {
                    where << name(c) + QStringLiteral(" IS NULL");
                } else {
                    where << name(c) + QStringLiteral(" = ?");
                    whereValues << was;
                }
            }
        }
        if (sets.isEmpty())
            return false;
        p.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
        p.values << whereValues;
        p.mustMatch = true;
        return true;
    };

    QSqlDatabase db = trans_->database();
    // Each distinct statement text is prepared once and executed for every row that needs it.
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> prepared;
    UpdateScope scope(*trans_);
    // The savepoint goes first: on PostgreSQL the prepared statements can only be released once
    // the failed transaction is usable again.
    const auto fail = [&] {
        scope.end(false);
        prepared.clear();
        return -1;
    };
    std::vector<char> wasWritten(rows_.size(), 0);
    long written = 0;
    Planned p;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!plan(rows_[i], p))
            continue;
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
        if (p.mustMatch && q.numRowsAffected() < 1) {
            trans_->setStatus(
                -1, 0,
                QStringLiteral("Row %1 of report %2 was changed or deleted by someone else since it "
                               "was retrieved; nothing was saved.")
                    .arg(i + 1)
                    .arg(def_.name));
            return fail();
        }
        wasWritten[i] = 1;
        ++written;
    }
    prepared.clear();
    if (!scope.end(true)) {
        trans_->setError(scope.lastError().isValid() ? scope.lastError() : db.lastError());
        return -1;
    }

    // What was written is now what the database holds. A new row that was not written (nothing of
    // the table's was filled in) stays new.
    for (size_t i = 0; i < rows_.size(); ++i) {
        ReportRow& r = rows_[i];
        if ((r.status == RowStatus::New || r.status == RowStatus::NewModified) && !wasWritten[i])
            continue;
        r.original = r.values;
        r.modified.fill(false);
        r.status = RowStatus::NotModified;
    }
    trans_->setStatus(0, written, QString());
    return 1;
}

}  // namespace host
