#pragma once

#include <QAbstractTableModel>
#include <QPageRanges>
#include <QWidget>

#include "host/core/datastore.h"
#include "host/ui/elements.h"
#include "host/ui/paginator.h"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPrinter;
class QSortFilterProxyModel;
class QTableView;
class QStackedLayout;

namespace host {

class ReportPreview;
class Transaction;

// Table model over a DataStore's rows: one column per report column, labels as headers.
class ReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The cell's value as a number, date or text, for sorting by it (the display role is text).
    static constexpr int SortRole = Qt::UserRole;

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

    // A heading click sorts the grid by that column, a second click the other way round. Only the
    // view is sorted: row numbers, the current row and what update writes stay those of the rows as
    // retrieved. sortByColumn(-1) shows them in that order again.
    void sortByColumn(int column, Qt::SortOrder order);
    // The report row shown on grid line `line` (0-based), and the grid line of report row `row`.
    long rowOfLine(int line) const;
    int lineOfRow(long row) const;

    // The selected rows (the current one when none is selected) as tab-separated text, the headings
    // first, one line a row, in the order the grid shows them: it pastes into a spreadsheet as cells.
    QString selectedRowsText() const;
    // Puts that text on the clipboard: Ctrl+C in the grid, or "Copy" of its context menu.
    void copySelectedRows();
    QAction* copyAction() const { return copyAction_; }

    // Print preview: the rows shown as the pages they print on (the definition's layout on the
    // page of the page set-up). Off, the rows show as a grid.
    void setPreview(bool on);
    bool isPreview() const { return previewOn_; }

    // Prints the report on the printer chosen in the printer dialog (else the print system's
    // default) with that dialog's copies, pages and options, on the page set-up's paper, as the
    // preview shows it; the job is named after the document. Checks the printer first. 1 when the job
    // was handed to the printer, said in the status line ("Sent 2 pages to PDF"); -1 with a failure
    // message naming the printer and the reason when no printer, the service, the printer or the
    // job fails; -1 without one when the user cancels a long report's printing.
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
    // The preview's keys as actions of the window the report is in, active wherever the focus is in
    // it while the preview is shown: PageUp/PageDown, Ctrl+Home/End, Ctrl+P, Ctrl+S, Ctrl+0,
    // Ctrl+plus/minus.
    const QList<QAction*>& previewActions() const { return previewActions_; }
    // In the status line: what the last print sent where.
    QLabel* printStatus() const { return printStatus_; }
    // The find box Ctrl+F shows in the status line.
    QLineEdit* findBox() const { return findBox_; }

    // Whether the report takes a place in its window's tab order (it still takes focus on a click).
    void setTabStop(bool on);

protected:
    QStackedLayout* pages() const { return pages_; }
    // Esc in the find box puts the box away rather than closing the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pagesOutdated();
    // The grid's column widths from the definition (layout units).
    void applyColumnWidths();
    enum class PrintResult { Done, Failed, Cancelled };
    // Paints pages `which` (1-based) on `printer`, on the page set-up's paper.
    PrintResult paintPages(QPrinter& printer, const QString& what, const QList<int>& which);
    QList<int> allPages() const;
    // The pages of the report that `chosen` names (every page when it names none).
    QList<int> pagesToPrint(const QPageRanges& chosen) const;
    void showPage(int page);
    void updateStatus();
    QWidget* makeStatusLine();
    long stepPage(int delta);
    void makeGridActions();
    void makePreviewActions();

    DataStore* store_;
    ReportModel* model_;
    QSortFilterProxyModel* sorted_;
    QTableView* grid_;
    QAction* copyAction_ = nullptr;
    QList<QAction*> previewActions_;
    QStackedLayout* pages_;
    QWidget* elementBar_;
    QList<QWidget*> elements_;
    // Laid out when first asked for after a change of rows or page (mutable: asking is const).
    mutable Paginator paginator_;
    mutable bool pagesValid_ = false;
    mutable bool measured_ = false;  // the paginator knows the widths of these rows' values
    ReportPreview* preview_;
    QWidget* previewPage_;
    QWidget* statusLine_ = nullptr;
    QLabel* pageStatus_ = nullptr;
    QLabel* printStatus_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    QLabel* zoomStatus_ = nullptr;
    QButtonGroup* zoomButtons_ = nullptr;
    bool previewOn_ = false;
    int page_ = 1;
    QString documentName_;
};

}  // namespace host
