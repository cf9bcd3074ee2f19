#include "host/ui/reportview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

namespace host {

ReportModel::ReportModel(DataStore* store, QObject* parent) : QAbstractTableModel(parent), store_(store) {
    connect(store_, &DataStore::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(store_, &DataStore::rowsInserted, this, [this](long) {
        beginResetModel();
        endResetModel();
    });
    connect(store_, &DataStore::itemChanged, this, [this](long row, int col) {
        const QModelIndex i = index(static_cast<int>(row - 1), col);
        emit dataChanged(i, i);
    });
}

int ReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(store_->rowCount());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : store_->columnCount();
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return QVariant();
    const ColumnType type = store_->definition().columns.at(index.column()).type;
    if (role == Qt::TextAlignmentRole)
        return type == ColumnType::Number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    const QVariant v = store_->rowData(index.row() + 1).values.at(index.column());
    if (v.isNull())
        return QVariant();
    if (type == ColumnType::DateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    if (type == ColumnType::Number)
        return QString::number(v.toDouble(), 'g', 15);
    return v;
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    return store_->definition().columns.value(section).label;
}

ReportView::ReportView(QWidget* parent)
    : QWidget(parent),
      store_(new DataStore(this)),
      model_(new ReportModel(store_, this)),
      grid_(new QTableView) {
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The grid page shows the rows beside the report's own elements (pictures); later pages show
    // other views of the same rows.
    auto* gridPage = new QWidget;
    auto* row = new QHBoxLayout(gridPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(grid_, 1);
    elementBar_ = new QWidget;
    new QVBoxLayout(elementBar_);
    elementBar_->layout()->setContentsMargins(0, 0, 0, 0);
    elementBar_->hide();
    row->addWidget(elementBar_);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(gridPage);
    // The current row follows the user's clicks and the report's own changes.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid())
                    store_->setRow(cur.row() + 1);
            });
    connect(store_, &DataStore::currentRowChanged, this, [this](long row) {
        if (row >= 1 && grid_->currentIndex().row() != row - 1)
            grid_->selectRow(static_cast<int>(row - 1));
    });
}

ReportView::~ReportView() = default;

int ReportView::setRow(long row) {
    return store_->setRow(row);
}

void ReportView::setDataObject(const QString& name) {
    store_->setDataObject(name);
    qDeleteAll(elements_);
    elements_.clear();
    for (const ElementDef& e : store_->definition().elements) {
        if (e.type.compare(QLatin1String("picture"), Qt::CaseInsensitive) == 0) {
            auto* p = new PictureElement(e.name, elementBar_);
            p->setFixedSize(e.properties.value(QStringLiteral("width")).toInt(160),
                            e.properties.value(QStringLiteral("height")).toInt(120));
            elementBar_->layout()->addWidget(p);
            elements_ << p;
        }
    }
    elementBar_->setVisible(!elements_.isEmpty());
}

QObject* ReportView::element(const QString& name) const {
    for (QWidget* w : elements_) {
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    }
    return nullptr;
}

ReportObject ReportView::object(const QString& name) const {
    QObject* o = element(name);
    if (!o)
        throw RuntimeError(
            QStringLiteral("Report %1 has no element \"%2\"").arg(store_->definition().name, name));
    return ReportObject(o, name);
}

}  // namespace host
