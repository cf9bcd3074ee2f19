#pragma once

#include <QBitArray>
#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

#include "host/core/definition.h"
#include "host/core/transaction.h"

namespace host {

struct PlannedWrite;  // one statement an update writes (datastore_update.cpp)
class SharedTexts;    // the texts a retrieve converts once (datastore.cpp)

enum class RowStatus { NotModified, DataModified, New, NewModified };

// A column reference: by 1-based position or by name.
struct Col {
    Col(int position) : pos(position) {}
    Col(const QString& n) : name(n) {}
    Col(const char* n) : name(QString::fromUtf8(n)) {}
    int pos = 0;
    QString name;
};

// One row of a report: current values, the values as the database holds them (as retrieved, or as
// last committed), and what has changed.
struct ReportRow {
    QVector<QVariant> values;
    QVector<QVariant> original;
    QBitArray modified;
    RowStatus status = RowStatus::NotModified;
    // What an update wrote of this row into a transaction that has not ended yet: the row's original
    // values once it commits, forgotten when it rolls back.
    std::optional<QVector<QVariant>> written;
};

// The report engine without a view: a definition, its rows and the transaction it reads and writes
// through. Row numbers are 1-based as the windows count them.
class DataStore : public QObject, private TransactionListener {
    Q_OBJECT
public:
    explicit DataStore(QObject* parent = nullptr);
    ~DataStore() override;

    // Binds the definition named `name` from the definitions folder of the settings.
    void setDataObject(const QString& name);
    void setDataObject(const ReportDefinition& def);
    const ReportDefinition& definition() const { return def_; }
    bool hasDefinition() const { return !def_.name.isEmpty(); }

    void setTransObject(Transaction* trans);
    Transaction* transObject() const { return trans_; }

    // Replaces the rows with the query's result; the number of rows, or -1 (transaction status set).
    // A read leaves nothing open on the server. A lost session that cannot be re-made throws
    // RuntimeError: never an empty report that only looks like one.
    long retrieve(const QVariantList& args);
    // How the last retrieve went: a failed one (its words, and whether a lock wait ran out) means
    // the rows held were not read, and nothing may be saved on their strength. Done until the
    // first retrieve.
    const Result& lastRead() const { return read_; }
    bool readFailed() const { return !read_.ok(); }
    // The query's rows read forward only, each handed to `each` as soon as it is read (its values
    // as retrieve would hold them) and not kept: a long report is never in memory whole. `each`
    // returns false to stop reading. The number of rows handed, or -1 (transaction status set) when
    // the read failed, even after some rows. An exception thrown by `each` ends the read and is
    // passed on. The report's own rows are left as they are.
    long retrieveEach(const QVariantList& args, const std::function<bool(const QVector<QVariant>&)>& each);
    int reset();
    long rowCount() const { return static_cast<long>(rows_.size()); }
    long getRow() const { return current_; }
    int setRow(long row);
    int columnCount() const { return static_cast<int>(def_.columns.size()); }

    // A cell's value as getItemString, getItemNumber and getItemDateTime read it.
    static QString textOf(const QVariant& v);
    static double numberOf(const QVariant& v);
    static QDateTime dateTimeOf(const QVariant& v);

    QVariant item(long row, const Col& col) const;  // a null QVariant for a null cell
    bool isNull(long row, const Col& col) const;
    QString getItemString(long row, const Col& col) const;
    double getItemNumber(long row, const Col& col) const;
    QDateTime getItemDateTime(long row, const Col& col) const;
    int setItem(long row, const Col& col, const QVariant& value);

    // Appends a new empty row (before = 0) or inserts it before row `before`; its row number.
    long insertRow(long before = 0);
    // Takes the row out of the report; the next update deletes its record (a new row that was
    // never saved simply goes).
    int deleteRow(long row);
    long deletedCount() const { return static_cast<long>(deleted_.size()); }

    RowStatus rowStatus(long row) const;
    QVariant originalValue(long row, const Col& col) const;
    const ReportRow& rowData(long row) const { return rows_.at(static_cast<size_t>(row - 1)); }
    // Marks every row as not modified, with its current values as the original ones.
    void resetUpdate();

    // Writes deleted, new and modified rows through the attached transaction without committing:
    // DELETE for deleted rows and UPDATE for modified ones, each finding its record by the key and
    // the original values (of the updatable columns for a DELETE, of the changed columns for an
    // UPDATE), so a record someone else changed or deleted matches nothing; INSERT for new rows.
    // 1 on success; -1 when a statement fails or a DELETE or UPDATE matches no row, with nothing of
    // it left written. Row states and original values change only when the transaction commits;
    // after a rollback the rows are as they were, and the next update writes the same changes.
    // Requires the definition's update rule.
    int update();

    // 0-based column index; throws RuntimeError for an unknown column.
    int columnIndexOf(const Col& col) const;

signals:
    void rowsReset();             // retrieve or reset
    void rowsInserted(long row);  // insertrow
    void itemChanged(long row, int column0);
    void currentRowChanged(long row);

private:
    // The steps of update() (datastore_update.cpp): plan every statement before anything is written,
    // run them in one scope, then mark what they wrote.
    std::vector<PlannedWrite> planUpdate() const;
    bool runUpdate(const std::vector<PlannedWrite>& plan);
    bool runBatch(const std::vector<PlannedWrite>& plan, const std::vector<size_t>& members);
    void markWritten(const std::vector<PlannedWrite>& plan);

    QString readStatement(QList<int>& order) const;
    void throwUnreadable(long result, int returned) const;
    long readRows(const QVariantList& args, const std::function<void()>& start,
                  const std::function<bool()>& begin, const std::function<bool(const QSqlQuery&)>& row,
                  const std::function<void(long)>& settle);
    // One row of the query as retrieve holds it, its texts shared through `texts`.
    ReportRow rowOf(const QSqlQuery& q, SharedTexts& texts) const;
    QVariant normalised(int column0, const QVariant& v) const;
    void checkRow(long row) const;
    void transactionEnded(bool committed) override;
    void clearRows();

    // A row taken out by deleteRow, waiting for its DELETE.
    struct DeletedRow {
        ReportRow row;
        bool written = false;  // deleted in a transaction that has not ended yet
    };

    ReportDefinition def_;
    Transaction* trans_ = nullptr;
    std::vector<ReportRow> rows_;
    std::vector<DeletedRow> deleted_;
    long current_ = 0;
    bool listening_ = false;
    Result read_;
};

}  // namespace host
