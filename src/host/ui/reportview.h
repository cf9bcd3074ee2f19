#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include "host/core/datastore.h"
#include "host/ui/elements.h"

class QTableView;
class QStackedLayout;

namespace host {

class Transaction;

// Table model over a DataStore's rows: one column per report column, labels as headers.
class ReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportModel(DataStore* store, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    DataStore* store_;
};

// The report control (dw_): a DataStore with a view of its rows. Operations keep the names the
// windows use.
class ReportView : public QWidget {
    Q_OBJECT
public:
    explicit ReportView(QWidget* parent = nullptr);
    ~ReportView() override;

    DataStore& store() { return *store_; }
    const DataStore& store() const { return *store_; }

    void setDataObject(const QString& name);
    void setTransObject(Transaction* trans) { store_->setTransObject(trans); }
    long retrieve(const QVariantList& args) { return store_->retrieve(args); }
    int reset() { return store_->reset(); }
    long rowCount() const { return store_->rowCount(); }
    long getRow() const { return store_->getRow(); }
    int setRow(long row);
    QString getItemString(long row, const Col& col) const { return store_->getItemString(row, col); }
    double getItemNumber(long row, const Col& col) const { return store_->getItemNumber(row, col); }
    QDateTime getItemDateTime(long row, const Col& col) const { return store_->getItemDateTime(row, col); }
    int setItem(long row, const Col& col, const QVariant& v) { return store_->setItem(row, col, v); }
    long insertRow(long before) { return store_->insertRow(before); }

    // Writes the changes through the attached transaction (see DataStore::update).
    int update() { return store_->update(); }

    // A named element of the report (see the definition's "elements"); throws RuntimeError when
    // the report has none of that name.
    ReportObject object(const QString& name) const;
    QObject* element(const QString& name) const;

    QTableView* grid() const { return grid_; }

protected:
    QStackedLayout* pages() const { return pages_; }

private:
    DataStore* store_;
    ReportModel* model_;
    QTableView* grid_;
    QStackedLayout* pages_;
    QWidget* elementBar_;
    QList<QWidget*> elements_;
};

}  // namespace host
