#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include "host/core/datastore.h"
#include "host/ui/elements.h"
#include "host/ui/paginator.h"

class QButtonGroup;
class QLabel;
class QPrinter;
class QTableView;
class QStackedLayout;

namespace host {

class ReportPreview;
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
    // Retrieves (see DataStore::retrieve); a retrieve that fails is shown, the server's words under
    // details, and the rows count as not read (DataStore::readFailed).
    long retrieve(const QVariantList& args);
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

    // Print preview: the rows shown as the pages they print on (the definition's layout on the
    // page of the page set-up). Off, the rows show as a grid.
    void setPreview(bool on);
    bool isPreview() const { return previewOn_; }

    // Prints every page on the program's printer (the default one, as the printer set-up left
    // it): 1 when printed; -1, with a message, when no printer is installed or printing fails,
    // and -1 without one when the user cancels a long report's printing.
    int print();
    // Writes every page, as previewed, to a PDF file: 1 when written, 0 when the user cancelled
    // (no file is left), -1 when it cannot be written.
    int printToPdf(const QString& path);
    // Asks for a file name and writes the PDF there, confirming it or telling the user when it
    // cannot be written. The dialog opens in the folder last used for a PDF and proposes the
    // document name (the definition's name until one is set) with ".pdf".
    void saveAsPdf();
    void setDocumentName(const QString& name) { documentName_ = name; }
    QString documentName() const;

    // Moves to `row` (0 and below: the first row; past the end: the last), showing its page.
    int scrollToRow(long row);
    // One page forward or back: the first row of the page now shown, or the current row when
    // there is no page to go to.
    long scrollNextPage();
    long scrollPriorPage();
    // The page now shown (1-based) and the number of pages, as the preview pages the rows.
    int currentPage() const;
    int pageCount() const;
    const Paginator& paginator() const;
    ReportPreview* preview() const { return preview_; }
    // The status line under the preview: "Page n of m", the zoom and its three fits.
    QLabel* pageStatus() const { return pageStatus_; }
    QWidget* statusLine() const { return statusLine_; }

    // Whether the report takes a place in its window's tab order (it still takes focus on a click).
    void setTabStop(bool on);

protected:
    QStackedLayout* pages() const { return pages_; }

private:
    void pagesOutdated();
    // The grid's column widths from the definition (layout units).
    void applyColumnWidths();
    enum class PrintResult { Done, Failed, Cancelled };
    PrintResult paintPages(QPrinter& printer, const QString& what);
    void showPage(int page);
    void updateStatus();
    QWidget* makeStatusLine();
    long stepPage(int delta);

    DataStore* store_;
    ReportModel* model_;
    QTableView* grid_;
    QStackedLayout* pages_;
    QWidget* elementBar_;
    QList<QWidget*> elements_;
    // Laid out when first asked for after a change of rows or page (mutable: asking is const).
    mutable Paginator paginator_;
    mutable bool pagesValid_ = false;
    ReportPreview* preview_;
    QWidget* previewPage_;
    QWidget* statusLine_ = nullptr;
    QLabel* pageStatus_ = nullptr;
    QLabel* zoomStatus_ = nullptr;
    QButtonGroup* zoomButtons_ = nullptr;
    bool previewOn_ = false;
    int page_ = 1;
    QString documentName_;
};

}  // namespace host
