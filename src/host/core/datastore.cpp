#include "host/core/datastore.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <exception>

#include "host/core/errors.h"
#include "host/core/settings.h"
#include "host/core/transaction.h"

namespace host {

namespace {
// The end of the quoted text that starts at `i` (past its closing quote; '' is a quote inside).
qsizetype endOfQuoted(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    qsizetype j = i + 1;
    while (j < n && !(sql.at(j) == u'\'' && (j + 1 >= n || sql.at(j + 1) != u'\'')))
        j += (sql.at(j) == u'\'' ? 2 : 1);
    return qMin(j + 1, n);
}

// Whether a :name starts at `i` (not a :: cast).
bool startsArgument(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    return sql.at(i) == u':' && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_') &&
           (i == 0 || sql.at(i - 1) != u':');
}

// The end of the name that starts at `i`.
qsizetype endOfName(const QString& sql, qsizetype i) {
    qsizetype j = i;
    while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
        ++j;
    return j;
}

// The argument called `name` (any case; the last of equal names), or -1.
int argumentNamed(const QList<ArgumentDef>& args, const QString& name) {
    int found = -1;
    for (int a = 0; a < args.size(); ++a) {
        if (args.at(a).name.compare(name, Qt::CaseInsensitive) == 0)
            found = a;
    }
    return found;
}

// Replaces each :argument of a definition's query with '?' and lists which argument each one takes.
QString bindArguments(const QString& sql, const QList<ArgumentDef>& args, QList<int>& order) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        if (sql.at(i) == u'\'') {
            const qsizetype end = endOfQuoted(sql, i);
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        if (startsArgument(sql, i)) {
            const qsizetype j = endOfName(sql, i + 1);
            const int found = argumentNamed(args, sql.mid(i + 1, j - i - 1));
            if (found >= 0) {
                out += u'?';
                order << found;
                i = j;
                continue;
            }
        }
        out += sql.at(i);
        ++i;
    }
    return out;
}

}  // namespace

DataStore::DataStore(QObject* parent) : QObject(parent) {}

DataStore::~DataStore() {
    if (listening_ && trans_)
        trans_->removeListener(this);
}

void DataStore::setTransObject(Transaction* trans) {
    if (trans == trans_)
        return;
    if (listening_ && trans_) {
        trans_->removeListener(this);
        transactionEnded(false);
    }
    trans_ = trans;
}

void DataStore::clearRows() {
    rows_.clear();
    deleted_.clear();
    current_ = 0;
}

void DataStore::transactionEnded(bool committed) {
    listening_ = false;
    for (ReportRow& r : rows_) {
        if (!r.written)
            continue;
        if (committed) {
            // What was written is what the database now holds; a change made after the write
            // stays a change.
            r.original = *r.written;
            bool changed = false;
            for (int c = 0; c < r.values.size(); ++c) {
                const bool differs = r.values[c] != r.original[c];
                r.modified.setBit(c, differs);
                changed = changed || differs;
            }
            r.status = changed ? RowStatus::DataModified : RowStatus::NotModified;
        }
        r.written.reset();
    }
    // A deleted row whose DELETE committed is gone. One whose earlier write committed waits for its
    // DELETE against what that wrote; one whose INSERT was rolled back never was in the database.
    std::erase_if(deleted_, [committed](DeletedRow& d) {
        if (committed && d.written)
            return true;
        d.written = false;
        if (d.row.written) {
            if (committed)
                d.row.original = *d.row.written;
            d.row.written.reset();
            if (!committed && (d.row.status == RowStatus::New || d.row.status == RowStatus::NewModified))
                return true;
        }
        return false;
    });
}

void DataStore::setDataObject(const QString& name) {
    setDataObject(ReportDefinition::load(name, settings().definitions));
}

void DataStore::setDataObject(const ReportDefinition& def) {
    def_ = def;
    read_ = Result();
    clearRows();
    emit rowsReset();
}

namespace {
// The values of the statement's ? in turn, from the arguments by name (a missing one empty).
QVariantList valuesInOrder(const QVariantList& args, const QList<int>& order) {
    QVariantList values;
    values.reserve(order.size());
    for (int idx : order)
        values << (idx < args.size() ? args.at(idx) : QVariant(QString()));
    return values;
}

// Reads the rows of a query that ran, each to `row`, the count shown while it runs; a cancel ends
// the read. The rows read, or -1 when the server's answer failed part way.
long readEach(Transaction& t, QSqlQuery& q, const std::function<bool(const QSqlQuery&)>& row) {
    long read = 0;
    while (q.next()) {
        ++read;
        if ((read & 255) == 0) {
            if (t.cancelRequested())
                break;  // the call fails as cancelled
            t.reportProgress(read);
        }
        if (!row(q))
            break;
    }
    if (q.lastError().isValid()) {
        t.setError(q.lastError());
        return -1;
    }
    t.setStatus(0, read, QString());
    return read;
}
}  // namespace

// The definition's statement for this server, its :arguments made ? (their order in `order`).
QString DataStore::readStatement(QList<int>& order) const {
    if (!hasDefinition())
        throw RuntimeError(QStringLiteral("retrieve: the report control has no report definition"));
    if (!trans_)
        throw RuntimeError(
            QStringLiteral("retrieve: the report %1 has no transaction object").arg(def_.name));
    const QString stored = def_.serverQueries.value(trans_->rules().definitionKey()).toString(def_.query);
    return bindArguments(trans_->translate(stored), def_.arguments, order);
}

// A read that failed for good is thrown: a lost session, or a query whose columns are not the
// definition's (`returned`: the columns it had, -1 when that was not the fault).
void DataStore::throwUnreadable(long result, int returned) const {
    if (result < 0 && trans_->sessionLost())
        throw RuntimeError(QStringLiteral("retrieve: report %1: the connection to the database was lost\n%2")
                               .arg(def_.name, trans_->SQLErrText));
    if (returned >= 0) {
        const QString text =
            QStringLiteral("retrieve: the report definition %1 declares %2 columns, its query returned %3")
                .arg(def_.name)
                .arg(columnCount())
                .arg(returned);
        trans_->setStatus(-1, 0, text);
        throw RuntimeError(text);
    }
}

// What retrieve and retrieveEach share. The definition's statement for this server, its arguments
// bound, is run forward only in a read scope. `start` runs once the report can be read, `begin`
// starts each try (false: no try), `row` takes each row in turn (false: stop reading) and `settle`
// sees the outcome (the rows read, or -1) before a lost session or a query whose columns are not the
// definition's is thrown as RuntimeError. `begin` and `row` run on the connection thread, while the
// windows go on painting: they must keep to what the windows do not show. A cancel ends the read
// (a failure, cancelled by the user); the count of rows read is shown while it runs.
long DataStore::readRows(const QVariantList& args, const std::function<void()>& start,
                         const std::function<bool()>& begin, const std::function<bool(const QSqlQuery&)>& row,
                         const std::function<void(long)>& settle) {
    QList<int> order;
    const QString sql = readStatement(order);
    start();
    long result = -1;
    int returned = -1;  // columns of the query's result, when they differ from the definition's
    trans_->run(Transaction::Work::Read, [&] {
        if (!begin())
            return false;
        QSqlQuery q(trans_->database());
        q.setForwardOnly(true);
        if (!trans_->prepare(q, sql))
            return false;
        QSqlError error;
        if (!trans_->rules().exec(q, valuesInOrder(args, order), error)) {
            trans_->setError(error);
            return false;
        }
        // Columns are read by position: a query that does not return what the definition declares
        // would fill the rows with the wrong values, or none.
        if (q.record().count() != columnCount()) {
            returned = q.record().count();
            return false;
        }
        result = readEach(*trans_, q, row);
        return result >= 0;
    });
    settle(result);
    throwUnreadable(result, returned);
    return result;
}

// Reports repeat their texts (the order's header on every row, a few metals or sizes over many
// items): each distinct text of a column is converted once and its value shared by the rows that
// hold it. A column keeps at most kKept of them, so one whose texts are all different costs no more
// than a few.
class SharedTexts {
public:
    explicit SharedTexts(int columns) : texts_(static_cast<size_t>(columns)) {}
    // The value of text `raw` in column `column0`: the one shared, or `convert(raw)` kept for sharing.
    template <class Convert>
    QVariant valueOf(int column0, const QVariant& raw, Convert convert) {
        QHash<QString, QVariant>& texts = texts_[static_cast<size_t>(column0)];
        const QString& text = *static_cast<const QString*>(raw.constData());
        const auto known = texts.constFind(text);
        if (known != texts.constEnd())
            return *known;
        QVariant value = convert(raw);
        if (texts.size() < kKept)
            texts.insert(text, value);
        return value;
    }
    void clear() {
        for (auto& t : texts_)
            t.clear();
    }

private:
    static constexpr qsizetype kKept = 256;
    std::vector<QHash<QString, QVariant>> texts_;
};

// One row of the query as the report holds it, not modified.
ReportRow DataStore::rowOf(const QSqlQuery& q, SharedTexts& texts) const {
    const int cols = columnCount();
    ReportRow r;
    r.values.reserve(cols);  // exactly: a growing resize would leave spare slots in every row
    r.values.resize(cols);
    const auto convert = [&](int c) { return [this, c](const QVariant& v) { return normalised(c, v); }; };
    for (int c = 0; c < cols; ++c) {
        const QVariant raw = q.value(c);
        r.values[c] = raw.metaType().id() == QMetaType::QString && !raw.isNull()
                          ? texts.valueOf(c, raw, convert(c))
                          : normalised(c, raw);
    }
    r.original = r.values;
    r.modified = QBitArray(cols);
    return r;
}

long DataStore::retrieve(const QVariantList& args) {
    // The rows are read apart and take the report's place once the read is over: the windows go on
    // showing the rows they had while it runs.
    std::vector<ReportRow> read;
    SharedTexts texts(columnCount());
    const auto start = [&] { deleted_.clear(); };
    const auto begin = [&] {
        read.clear();
        texts.clear();
        return true;
    };
    const auto row = [&](const QSqlQuery& q) {
        read.push_back(rowOf(q, texts));
        return true;
    };
    const auto settle = [&](long result) {
        // A read that failed part way holds none of its rows.
        rows_ = result < 0 ? std::vector<ReportRow>() : std::move(read);
        current_ = rows_.empty() ? 0 : 1;
        read_ = result < 0 ? Result::failure(trans_->SQLErrText, trans_->lockWaitExpired()
                                                                     ? Result::Cause::RecordInUse
                                                                     : Result::Cause::Other)
                           : Result();
        emit rowsReset();
    };
    return readRows(args, start, begin, row, settle);
}

int DataStore::reset() {
    clearRows();
    emit rowsReset();
    return 1;
}

int DataStore::setRow(long row) {
    if (row < 1 || row > rowCount())
        return -1;
    if (row != current_) {
        current_ = row;
        emit currentRowChanged(row);
    }
    return 1;
}

int DataStore::columnIndexOf(const Col& col) const {
    if (col.name.isEmpty()) {
        if (col.pos < 1 || col.pos > columnCount())
            throw RuntimeError(QStringLiteral("Report %1 has no column %2").arg(def_.name).arg(col.pos));
        return col.pos - 1;
    }
    const int i = def_.columnIndex(col.name);
    if (i < 0)
        throw RuntimeError(QStringLiteral("Report %1 has no column \"%2\"").arg(def_.name, col.name));
    return i;
}

void DataStore::checkRow(long row) const {
    if (row < 1 || row > rowCount())
        throw RuntimeError(QStringLiteral("Row %1 is out of range for report %2 (%3 rows)")
                               .arg(row)
                               .arg(def_.name)
                               .arg(rowCount()));
}

QVariant DataStore::normalised(int column0, const QVariant& v) const {
    if (v.isNull() || !v.isValid())
        return QVariant();
    switch (def_.columns.at(column0).type) {
        case ColumnType::Number: {
            bool ok = false;
            const double d = toNumber(v, &ok);
            return ok ? QVariant(d) : QVariant();
        }
        case ColumnType::DateTime: {
            if (v.metaType().id() == QMetaType::QDateTime)
                return v;
            if (v.metaType().id() == QMetaType::QDate)
                return QDateTime(v.toDate(), QTime(0, 0));
            QDateTime dt = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime::fromString(v.toString().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(v.toString().trimmed(), Qt::ISODate);
                if (d.isValid())
                    dt = QDateTime(d, QTime(0, 0));
            }
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        case ColumnType::Text:
            break;
    }
    return v.toString();
}

QVariant DataStore::item(long row, const Col& col) const {
    checkRow(row);
    return rows_[static_cast<size_t>(row - 1)].values.at(columnIndexOf(col));
}

bool DataStore::isNull(long row, const Col& col) const {
    return item(row, col).isNull();
}

QString DataStore::getItemString(long row, const Col& col) const {
    return textOf(item(row, col));
}

double DataStore::getItemNumber(long row, const Col& col) const {
    return toNumber(item(row, col));
}

QDateTime DataStore::getItemDateTime(long row, const Col& col) const {
    return dateTimeOf(item(row, col));
}

int DataStore::setItem(long row, const Col& col, const QVariant& value) {
    checkRow(row);
    const int c = columnIndexOf(col);
    ReportRow& r = rows_[static_cast<size_t>(row - 1)];
    r.values[c] = normalised(c, value);
    r.modified.setBit(c);
    if (r.status == RowStatus::NotModified)
        r.status = RowStatus::DataModified;
    else if (r.status == RowStatus::New)
        r.status = RowStatus::NewModified;
    emit itemChanged(row, c);
    return 1;
}

long DataStore::insertRow(long before) {
    if (!hasDefinition())
        throw RuntimeError(QStringLiteral("insertrow: the report control has no report definition"));
    ReportRow r;
    r.values.resize(columnCount());
    r.original = r.values;
    r.modified = QBitArray(columnCount());
    r.status = RowStatus::New;
    long at = rowCount() + 1;
    if (before >= 1 && before <= rowCount())
        at = before;
    rows_.insert(rows_.begin() + (at - 1), std::move(r));
    emit rowsInserted(at);
    return at;
}

int DataStore::deleteRow(long row) {
    checkRow(row);
    ReportRow& r = rows_[static_cast<size_t>(row - 1)];
    // A new row that was never saved has no record to delete.
    const bool unsaved = (r.status == RowStatus::New || r.status == RowStatus::NewModified) && !r.written;
    if (!unsaved)
        deleted_.push_back(DeletedRow{std::move(r), false});
    rows_.erase(rows_.begin() + (row - 1));
    if (current_ > rowCount())
        current_ = rowCount();
    emit rowsReset();
    return 1;
}

RowStatus DataStore::rowStatus(long row) const {
    checkRow(row);
    return rows_[static_cast<size_t>(row - 1)].status;
}

QVariant DataStore::originalValue(long row, const Col& col) const {
    checkRow(row);
    return rows_[static_cast<size_t>(row - 1)].original.at(columnIndexOf(col));
}

void DataStore::resetUpdate() {
    for (ReportRow& r : rows_) {
        r.original = r.values;
        r.modified.fill(false);
        r.status = RowStatus::NotModified;
        r.written.reset();
    }
    deleted_.clear();
}

QString DataStore::textOf(const QVariant& v) {
    if (v.isNull())
        return QString();
    if (v.metaType().id() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

double DataStore::numberOf(const QVariant& v) {
    return toNumber(v);
}

QDateTime DataStore::dateTimeOf(const QVariant& v) {
    return v.isNull() ? QDateTime() : v.toDateTime();
}

long DataStore::retrieveEach(const QVariantList& args,
                             const std::function<bool(const QVector<QVariant>&)>& each) {
    long handed = 0;
    std::exception_ptr thrown;
    // One row's values, filled afresh for each row (exactly its columns, no spare capacity).
    QVector<QVariant> values(columnCount());
    // A second try after a lost session would hand the rows read before it again.
    const auto begin = [&] { return handed == 0; };
    const auto row = [&](const QSqlQuery& q) {
        for (int c = 0; c < values.size(); ++c)
            values[c] = normalised(c, q.value(c));
        ++handed;
        try {
            return each(values);
        } catch (...) {
            thrown = std::current_exception();
            return false;
        }
    };
    const auto settle = [&](long result) {
        if (thrown)
            std::rethrow_exception(thrown);
        if (result < 0 && handed > 0 && !trans_->sessionLost() && trans_->SQLErrText.isEmpty())
            trans_->setStatus(-1, 0,
                              QStringLiteral("retrieve: report %1: the read ended early").arg(def_.name));
    };
    const auto start = [] {};  // the report's own rows are left as they are
    return readRows(args, start, begin, row, settle);
}

}  // namespace host
