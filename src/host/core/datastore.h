#pragma once

#include <QBitArray>
#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QVector>
#include <functional>
#include <vector>

#include "host/core/definition.h"

namespace host {

class Transaction;

enum class RowStatus { NotModified, DataModified, New, NewModified };

// A column reference: by 1-based position or by name.
struct Col {
    Col(int position) : pos(position) {}
    Col(const QString& n) : name(n) {}
    Col(const char* n) : name(QString::fromUtf8(n)) {}
    int pos = 0;
    QString name;
};

// One row of a report: current values, the values as retrieved, and what has changed.
struct ReportRow {
    QVector<QVariant> values;
    QVector<QVariant> original;
    QBitArray modified;
    RowStatus status = RowStatus::NotModified;
};

// The report engine without a view: a definition, its rows and the transaction it reads and writes
// through. Row numbers are 1-based as the windows count them.
class DataStore : public QObject {
    Q_OBJECT
public:
    explicit DataStore(QObject* parent = nullptr);
    ~DataStore() override;

    // Binds the definition named `name` from the definitions folder of the settings.
    void setDataObject(const QString& name);
    void setDataObject(const ReportDefinition& def);
    const ReportDefinition& definition() const { return def_; }
    bool hasDefinition() const { return !def_.name.isEmpty(); }

    void setTransObject(Transaction* trans) { trans_ = trans; }
    Transaction* transObject() const { return trans_; }

    // Replaces the rows with the query's result; the number of rows, or -1 (transaction status set).
    long retrieve(const QVariantList& args);
    int reset();
    long rowCount() const { return static_cast<long>(rows_.size()); }
    long getRow() const { return current_; }
    int setRow(long row);
    int columnCount() const { return static_cast<int>(def_.columns.size()); }

    QVariant item(long row, const Col& col) const;  // a null QVariant for a null cell
    bool isNull(long row, const Col& col) const;
    QString getItemString(long row, const Col& col) const;
    double getItemNumber(long row, const Col& col) const;
    QDateTime getItemDateTime(long row, const Col& col) const;
    int setItem(long row, const Col& col, const QVariant& value);

    // Appends a new empty row (before = 0) or inserts it before row `before`; its row number.
    long insertRow(long before = 0);
    int deleteRow(long row);

    RowStatus rowStatus(long row) const;
    QVariant originalValue(long row, const Col& col) const;
    const ReportRow& rowData(long row) const { return rows_.at(static_cast<size_t>(row - 1)); }
    // Marks every row as not modified, with its current values as the original ones.
    void resetUpdate();

    // Writes new and modified rows through the attached transaction without committing: INSERT for
    // new rows, UPDATE for modified ones whose WHERE holds the key and the original values of the
    // changed columns. 1 on success (row states then reset); -1 when a statement fails or an UPDATE
    // matches no row (the caller rolls back). Requires the definition's update rule.
    int update();

    // 0-based column index; throws RuntimeError for an unknown column.
    int columnIndexOf(const Col& col) const;

signals:
    void rowsReset();             // retrieve or reset
    void rowsInserted(long row);  // insertrow
    void itemChanged(long row, int column0);
    void currentRowChanged(long row);

private:
    QVariant normalised(int column0, const QVariant& v) const;
    void checkRow(long row) const;

    ReportDefinition def_;
    Transaction* trans_ = nullptr;
    std::vector<ReportRow> rows_;
    long current_ = 0;
};

}  // namespace host
