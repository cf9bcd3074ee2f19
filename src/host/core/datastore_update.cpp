#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/core/datastore.h"
#include "host/core/errors.h"
#include "host/core/transaction.h"

namespace host {

// One statement text with the values it binds, in order, and the row it writes.
struct PlannedWrite {
    enum class Kind { Delete, Insert, Update };
    Kind kind = Kind::Update;
    size_t index = 0;  // in the deleted rows for a DELETE, else in the rows
    QString sql;
    QVariantList values;
    // A DELETE or UPDATE: zero matched rows means someone else changed or deleted the record.
    bool mustMatch() const { return kind != Kind::Insert; }
};

namespace {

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

// One column of the WHERE that finds a record as it was read: `name = ?`, or, for a number that is
// not whole, `name BETWEEN ? AND ?` within a relative 1e-12 of it. Drivers hand doubles over with
// as few as 15 digits (161.70000000000002 reads as 161.7), and such a rounding of the last digits
// is nobody's change; whole numbers (integer columns) and texts compare exactly.
void compareWith(const QString& name, const QVariant& was, QStringList& where, QVariantList& values) {
    if (was.metaType().id() == QMetaType::Double) {
        const double v = was.toDouble();
        if (std::isfinite(v) && v != std::trunc(v)) {
            const double margin = std::fabs(v) * 1e-12;
            where << name + QStringLiteral(" BETWEEN ? AND ?");
            values << QVariant(v - margin) << QVariant(v + margin);
            return;
        }
    }
    where << name + QStringLiteral(" = ?");
    values << was;
}

// The same test in a batch, where `value` is a column of the batch's values rather than a bound
// value: a number that is not whole may differ from the record's by a relative 1e-12 (see
// compareWith); everything else compares exactly.
QString unchangedSince(const QString& column, const QString& value, ColumnType type) {
    if (type != ColumnType::Number)
        return column + QStringLiteral(" = ") + value;
    return QStringLiteral(
               "(%1 = %2 OR (%2 <> trunc(%2) AND %1 BETWEEN %2 - abs(%2) * 1e-12 AND %2 + abs(%2) * 1e-12))")
        .arg(column, value);
}

// The statements of one report's update rule. The loader has checked that the table and the columns
// are plain identifiers, so they go into the statement text as they are.
//
// DELETE for a deleted row, found by the key and the original values of the updatable columns;
// INSERT for a new row, with the key and updatable columns that hold a value or were set (a column
// left empty and untouched takes the table's default); UPDATE for a modified row, setting the
// updatable columns that changed and finding the record by the key and the original values of
// those columns. A row already written in the open transaction is that far in the database: only
// its later changes are written, against what it wrote.
class StatementPlanner {
public:
    explicit StatementPlanner(const DataStore& store)
        : def_(store.definition()),
          isKey_(columnSet(store, def_.update.keyColumns)),
          isUpdatable_(columnSet(store, def_.update.updatable)) {}

    PlannedWrite deleteOf(const ReportRow& r, size_t index) const {
        PlannedWrite p{PlannedWrite::Kind::Delete, index, {}, {}};
        const QVector<QVariant>& was = r.written ? *r.written : r.original;
        p.sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                    .arg(def_.update.table, whereOf(
                                                was, [&](int c) { return isUpdatable_[c]; }, p.values));
        return p;
    }

    // The INSERT or UPDATE a row needs; none when it holds nothing to write.
    std::optional<PlannedWrite> writeOf(const ReportRow& r, size_t index) const {
        if (!r.written && r.status == RowStatus::NewModified)
            return insertOf(r, index);
        if (!r.written && r.status != RowStatus::DataModified)
            return std::nullopt;
        return updateOf(r, index);
    }

    // The columns an UPDATE of this row sets, and those its WHERE compares (the key, then the set
    // ones) with whether the database held NULL there, in the order updateOf binds their values.
    struct UpdateShape {
        std::vector<int> sets;
        std::vector<std::pair<int, bool>> compared;  // column, was null
    };
    UpdateShape updateShape(const ReportRow& r) const {
        UpdateShape shape;
        const QVector<QVariant>& was = r.written ? *r.written : r.original;
        const auto changed = [&](int c) {
            return isUpdatable_[c] && (r.written ? r.values[c] != was[c] : r.modified.testBit(c));
        };
        for (int c = 0; c < columns(); ++c) {
            if (changed(c))
                shape.sets.push_back(c);
            if (isKey_[c] || changed(c))
                shape.compared.emplace_back(c, was[c].isNull());
        }
        return shape;
    }

    // One UPDATE for many rows of this shape, their values given column by column as arrays (one
    // parameter each, whatever the number of rows): each row's number in the batch, its new values
    // and the values its record must still hold. RETURNING names the rows that matched.
    QString batchUpdateOf(const UpdateShape& shape) const {
        QStringList names{QStringLiteral("n")}, sets, where, arrays{QStringLiteral("CAST(? AS integer[])")};
        for (size_t i = 0; i < shape.sets.size(); ++i) {
            const int c = shape.sets[i];
            names << QStringLiteral("s%1").arg(i);
            arrays << QStringLiteral("CAST(? AS %1[])").arg(sqlType(c));
            sets << name(c) + QStringLiteral(" = v.s%1").arg(i);
        }
        for (size_t i = 0; i < shape.compared.size(); ++i) {
            const auto [c, wasNull] = shape.compared[i];
            if (wasNull) {
                where << QStringLiteral("t.") + name(c) + QStringLiteral(" IS NULL");
                continue;
            }
            names << QStringLiteral("w%1").arg(i);
            arrays << QStringLiteral("CAST(? AS %1[])").arg(sqlType(c));
            where << unchangedSince(QStringLiteral("t.") + name(c), QStringLiteral("v.w%1").arg(i),
                                    def_.columns.at(c).type);
        }
        return QStringLiteral("UPDATE %1 AS t SET %2 FROM unnest(%3) AS v(%4) WHERE %5 RETURNING v.n")
            .arg(def_.update.table, sets.join(QStringLiteral(", ")), arrays.join(QStringLiteral(", ")),
                 names.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    }

    // A row's values in a batch of `shape`: its new values of the set columns, then what its record
    // must still hold in the compared ones that were not null (one value each, whatever its own
    // statement binds for the comparison).
    QVariantList batchValuesOf(const ReportRow& r, const UpdateShape& shape) const {
        const QVector<QVariant>& was = r.written ? *r.written : r.original;
        QVariantList values;
        values.reserve(qsizetype(shape.sets.size() + shape.compared.size()));
        for (int c : shape.sets)
            values << bound(r.values[c], c);
        for (const auto& [c, wasNull] : shape.compared)
            if (!wasNull)
                values << was[c];
        return values;
    }

    // The server's type of a column's values in a batch.
    QString sqlType(int c) const {
        switch (def_.columns.at(c).type) {
            case ColumnType::Number:
                return QStringLiteral("numeric");
            case ColumnType::DateTime:
                return QStringLiteral("timestamp");
            case ColumnType::Text:
                break;
        }
        return QStringLiteral("text");
    }

private:
    static QVector<bool> columnSet(const DataStore& store, const QStringList& names) {
        QVector<bool> set(store.columnCount(), false);
        for (const QString& n : names)
            set[store.columnIndexOf(n)] = true;
        return set;
    }

    int columns() const { return static_cast<int>(def_.columns.size()); }
    const QString& name(int c) const { return def_.columns.at(c).name; }
    QVariant bound(const QVariant& v, int c) const {
        return v.isNull() ? typedNull(def_.columns.at(c).type) : v;
    }

    std::optional<PlannedWrite> insertOf(const ReportRow& r, size_t index) const {
        PlannedWrite p{PlannedWrite::Kind::Insert, index, {}, {}};
        QStringList names, marks;
        for (int c = 0; c < columns(); ++c) {
            if (!(isKey_[c] || isUpdatable_[c]) || (r.values[c].isNull() && !r.modified.testBit(c)))
                continue;
            names << name(c);
            marks << QStringLiteral("?");
            p.values << bound(r.values[c], c);
        }
        if (names.isEmpty())
            return std::nullopt;
        p.sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(def_.update.table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        return p;
    }

    std::optional<PlannedWrite> updateOf(const ReportRow& r, size_t index) const {
        PlannedWrite p{PlannedWrite::Kind::Update, index, {}, {}};
        const QVector<QVariant>& was = r.written ? *r.written : r.original;
        const auto changed = [&](int c) {
            return isUpdatable_[c] && (r.written ? r.values[c] != was[c] : r.modified.testBit(c));
        };
        QStringList sets;
        for (int c = 0; c < columns(); ++c) {
            if (changed(c)) {
                sets << name(c) + QStringLiteral(" = ?");
                p.values << bound(r.values[c], c);
            }
        }
        if (sets.isEmpty())
            return std::nullopt;
        p.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(def_.update.table, sets.join(QStringLiteral(", ")), whereOf(was, changed, p.values));
        return p;
    }

    // The WHERE that finds a record as the database holds it: `was` are its values there, and
    // `compared` says which columns besides the key must still hold them.
    QString whereOf(const QVector<QVariant>& was, const std::function<bool(int)>& compared,
                    QVariantList& values) const {
        QStringList where;
        for (int c = 0; c < columns(); ++c) {
            if (!(isKey_[c] || compared(c)))
                continue;
            if (was[c].isNull())
                where << name(c) + QStringLiteral(" IS NULL");
            else
                compareWith(name(c), was[c], where, values);
        }
        return where.join(QStringLiteral(" AND "));
    }

    const ReportDefinition& def_;
    const QVector<bool> isKey_, isUpdatable_;
};

// Why a DELETE or UPDATE that matched no record failed the update.
QString changedElsewhere(const PlannedWrite& p, const QString& report) {
    const long row = p.kind == PlannedWrite::Kind::Delete ? -1 : static_cast<long>(p.index) + 1;
    return (row > 0 ? QStringLiteral("Row %1 of report %2").arg(row).arg(report)
                    : QStringLiteral("A deleted row of report %1").arg(report)) +
           QStringLiteral(
               " was changed or deleted by someone else since it was retrieved; nothing was saved.");
}

// Each distinct statement text is prepared once and executed for every row that needs it.
class PreparedStatements {
public:
    explicit PreparedStatements(Transaction& trans) : trans_(trans), db_(trans.database()) {}

    // Runs `p`; false, with the error in lastError(), when it cannot be prepared or run.
    bool exec(const PlannedWrite& p) {
        if (trans_.cancelRequested()) {
            error_ = QSqlError(QString(), Transaction::kCancelled);
            return false;
        }
        auto& slot = queries_[p.sql];
        if (!slot) {
            slot = std::make_unique<QSqlQuery>(db_);
            if (!slot->prepare(p.sql)) {
                error_ = slot->lastError();
                return false;
            }
        }
        // The statement a cancel reaches is the one running.
        trans_.watch(*slot);
        last_ = slot.get();
        return trans_.rules().exec(*last_, p.values, error_);
    }
    int rowsAffected() const { return last_ ? last_->numRowsAffected() : 0; }
    QSqlError lastError() const { return error_; }
    void clear() {
        last_ = nullptr;
        queries_.clear();
    }

private:
    Transaction& trans_;
    QSqlDatabase db_;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> queries_;
    QSqlQuery* last_ = nullptr;
    QSqlError error_;
};

// The savepoint an update runs in.
const QString kUpdateSavepoint = QStringLiteral("kavel_update");

// Everything an update makes visible stays invisible unless the whole update succeeds: a savepoint
// inside the open transaction (or a transaction of its own when the connection commits each
// statement), rolled back on the first failure.
class UpdateScope {
public:
    UpdateScope(Transaction& trans)
        : db_(trans.database()),
          undo_(trans.rules().undoToSavepoint(kUpdateSavepoint)),
          release_(trans.rules().releaseSavepoint(kUpdateSavepoint)) {
        if (trans.AutoCommit) {
            mode_ = db_.transaction() ? Mode::OwnTransaction : Mode::None;
            return;
        }
        // Where the server has no RELEASE SAVEPOINT, a savepoint simply lapses at the next COMMIT.
        if (trans.rules().hasSavepoints() && exec(trans.rules().setSavepoint(kUpdateSavepoint)))
            mode_ = release_.isEmpty() ? Mode::SavepointNoRelease : Mode::Savepoint;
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
                    return exec(release_);
                exec(undo_);
                exec(release_);
                return false;
            case Mode::SavepointNoRelease:
                if (keep)
                    return true;
                exec(undo_);
                return false;
        }
        return false;
    }

    QSqlError lastError() const { return error_; }

private:
    enum class Mode { None, OwnTransaction, Savepoint, SavepointNoRelease };
    bool exec(const QString& sql) {
        QSqlQuery q(db_);
        if (q.exec(sql))
            return true;
        error_ = q.lastError();
        return false;
    }
    QSqlDatabase db_;
    const QString undo_, release_;  // the server's statements for the update's savepoint
    Mode mode_ = Mode::None;
    bool done_ = false;
    QSqlError error_;
};

// On PostgreSQL the UPDATEs of the same shape go to the server as one statement (each row a round
// trip otherwise). A few are not worth a statement of their own.
constexpr size_t kMinBatch = 8;
constexpr size_t kMaxBatch = 10000;

// The UPDATEs of the plan grouped by statement text (so by shape), in plan order within each
// group: the groups large enough to be batched, each under the index of its first plan.
std::unordered_map<size_t, std::vector<size_t>> updateBatches(const std::vector<PlannedWrite>& plan) {
    std::unordered_map<QString, std::vector<size_t>> byText;
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].kind == PlannedWrite::Kind::Update)
            byText[plan[i].sql].push_back(i);
    std::unordered_map<size_t, std::vector<size_t>> batches;
    for (auto& [text, members] : byText) {
        for (size_t from = 0; from < members.size(); from += kMaxBatch) {
            std::vector<size_t> part(members.begin() + qsizetype(from),
                                     members.begin() + qsizetype(std::min(members.size(), from + kMaxBatch)));
            if (part.size() >= kMinBatch)
                batches.emplace(part.front(), std::move(part));
        }
    }
    return batches;
}

// Whether the plans `members` find distinct records: two rows that look for the same record would
// make one batched UPDATE change it once and leave the other row unanswered, so such a group is
// written row by row. The values a WHERE binds follow those its SET binds.
bool distinctRecords(const std::vector<PlannedWrite>& plan, const std::vector<size_t>& members) {
    const QString& sql = plan[members.front()].sql;
    const qsizetype setValues =
        sql.left(sql.indexOf(QStringLiteral(" WHERE "))).count(QStringLiteral(" = ?"));
    QSet<QString> seen;
    for (size_t i : members) {
        QString key;
        const QVariantList& values = plan[i].values;
        for (qsizetype v = setValues; v < values.size(); ++v)
            key += QString::number(values[v].metaType().id()) + QLatin1Char(':') + values[v].toString() +
                   QChar(0x1F);
        if (seen.contains(key))
            return false;
        seen.insert(key);
    }
    return true;
}

// One element of an array literal: NULL, a number that reads back as the same double, a text or
// date quoted with its backslashes and quotes escaped.
void appendElement(QString& array, const QVariant& v) {
    if (!array.endsWith(QLatin1Char('{')))
        array += QLatin1Char(',');
    if (v.isNull()) {
        array += QLatin1String("NULL");
        return;
    }
    QString text;
    switch (v.metaType().id()) {
        case QMetaType::Double:
            array += QString::number(v.toDouble(), 'g', 17);
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
            array += v.toString();
            return;
        case QMetaType::QDateTime:
            text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            break;
        case QMetaType::QDate:
            text = v.toDate().toString(Qt::ISODate);
            break;
        default:
            text = v.toString();
            break;
    }
    array += QLatin1Char('"');
    for (const QChar ch : text) {
        if (ch == u'"' || ch == u'\\')
            array += QLatin1Char('\\');
        array += ch;
    }
    array += QLatin1Char('"');
}

}  // namespace

// Runs the UPDATEs `members` of the plan as one; false with the transaction's status set, the
// first row the answer leaves out being "changed or deleted by someone else".
bool DataStore::runBatch(const std::vector<PlannedWrite>& plan, const std::vector<size_t>& members) {
    const StatementPlanner planner(*this);
    const size_t count = members.size();
    const PlannedWrite& first = plan[members.front()];
    const auto shape = planner.updateShape(rows_[first.index]);
    // Column by column: the row numbers, then each row's new values and the values its record must
    // still hold, in the order of the shape.
    const qsizetype perRow = planner.batchValuesOf(rows_[first.index], shape).size();
    std::vector<QString> arrays(size_t(perRow) + 1, QStringLiteral("{"));
    for (QString& a : arrays)
        a.reserve(qsizetype(count) * 12);
    for (size_t i = 0; i < count; ++i) {
        appendElement(arrays[0], int(i));
        const QVariantList values = planner.batchValuesOf(rows_[plan[members[i]].index], shape);
        for (qsizetype v = 0; v < perRow; ++v)
            appendElement(arrays[size_t(v) + 1], values[v]);
    }
    QSqlQuery q(trans_->database());
    if (!trans_->prepare(q, planner.batchUpdateOf(shape)))
        return false;
    for (size_t a = 0; a < arrays.size(); ++a)
        q.bindValue(int(a), arrays[a] + QLatin1Char('}'));
    if (!q.exec()) {
        trans_->setError(q.lastError());
        return false;
    }
    std::vector<bool> matched(count, false);
    while (q.next()) {
        const int n = q.value(0).toInt();
        if (n >= 0 && size_t(n) < count)
            matched[size_t(n)] = true;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!matched[i]) {
            trans_->setStatus(-1, 0, changedElsewhere(plan[members[i]], def_.name));
            return false;
        }
    }
    return true;
}

int DataStore::update() {
    if (!hasDefinition())
        throw RuntimeError(QStringLiteral("update: the report control has no report definition"));
    if (!def_.update.enabled())
        throw RuntimeError(QStringLiteral("update: report %1 has no update rule").arg(def_.name));
    if (!trans_)
        throw RuntimeError(QStringLiteral("update: the report %1 has no transaction object").arg(def_.name));

    const std::vector<PlannedWrite> plan = planUpdate();
    if (plan.empty()) {
        trans_->setStatus(0, 0, QString());
        return 1;
    }
    if (!runUpdate(plan))
        return -1;
    markWritten(plan);
    return 1;
}

// Deletes first, then each row's INSERT or UPDATE in row order.
std::vector<PlannedWrite> DataStore::planUpdate() const {
    const StatementPlanner planner(*this);
    std::vector<PlannedWrite> plan;
    for (size_t i = 0; i < deleted_.size(); ++i) {
        if (!deleted_[i].written)
            plan.push_back(planner.deleteOf(deleted_[i].row, i));
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (std::optional<PlannedWrite> p = planner.writeOf(rows_[i], i))
            plan.push_back(std::move(*p));
    }
    return plan;
}

// Runs the plan inside the transaction, all or nothing; false with the transaction's status set.
bool DataStore::runUpdate(const std::vector<PlannedWrite>& plan) {
    return trans_->run(Transaction::Work::ChangeOwnScope, [&] {
        PreparedStatements statements(*trans_);
        UpdateScope scope(*trans_);
        // The scope ends before the prepared statements go: on PostgreSQL they can only be
        // released once the failed transaction is usable again.
        const auto fail = [&] {
            scope.end(false);
            return false;
        };
        // On PostgreSQL the UPDATEs of the same shape go as one statement, when the first of them is
        // due; the others then stand done.
        std::unordered_map<size_t, std::vector<size_t>> batches;
        if (trans_->rules().batchesUpdates())
            batches = updateBatches(plan);
        std::vector<bool> done(plan.size(), false);
        for (size_t i = 0; i < plan.size(); ++i) {
            if (done[i])
                continue;
            if (const auto batch = batches.find(i);
                batch != batches.end() && distinctRecords(plan, batch->second)) {
                if (!runBatch(plan, batch->second))
                    return fail();
                for (size_t m : batch->second)
                    done[m] = true;
                continue;
            }
            const PlannedWrite& p = plan[i];
            if (!statements.exec(p)) {
                trans_->setError(statements.lastError());
                return fail();
            }
            if (p.mustMatch() && statements.rowsAffected() < 1) {
                trans_->setStatus(-1, 0, changedElsewhere(p, def_.name));
                return fail();
            }
        }
        statements.clear();
        if (!scope.end(true)) {
            trans_->setError(scope.lastError().isValid() ? scope.lastError()
                                                         : trans_->database().lastError());
            return false;
        }
        trans_->setStatus(0, static_cast<long>(plan.size()), QString());
        return true;
    });
}

// Written, not yet committed: the rows keep their states until the transaction ends. A new row
// that was not written (nothing of the table's was filled in) stays new.
void DataStore::markWritten(const std::vector<PlannedWrite>& plan) {
    for (const PlannedWrite& p : plan) {
        if (p.kind == PlannedWrite::Kind::Delete)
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
}

}  // namespace host
