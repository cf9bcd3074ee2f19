/*
 * Qt side of the dialogs seam: message boxes, a save-file dialog, the printer dialog over one
 * shared QPrinter, the wait cursor, and progress shown in the waiting window. Every dialog is
 * parented to the active window and run modally with exec. printSetup first checks that any
 * printer exists, asking the print system aside when none does. It then edits sharedPrinter,
 * remembers the printer name, and passes a change of paper or orientation on to the page set-up.
 */
#include "host/ui/qtdialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QUrl>

#include "host/ui/aside.h"
#include "host/ui/pagesetup.h"
#include "host/ui/printing.h"
#include "host/ui/waitingwindow.h"

namespace host {

namespace {
const QString kPrinterSetupTitle = QStringLiteral("Printer Setup");
const QString kOk = QStringLiteral("OK");
const QString kOpenFile = QStringLiteral("&Open");
const QString kOpenFolder = QStringLiteral("Open &folder");
const QString kCannotOpen = QStringLiteral("No program on this desktop opens %1.");
const QString kNoPrinterInstalled = QStringLiteral("No printer is installed.");
const QString kNoService = QStringLiteral("The print service is not running, so no printer can be chosen.");

// Icon::None, and any value not listed, gives NoIcon.
QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::StopSign:
            return QMessageBox::Critical;
        case Icon::Exclamation:
            return QMessageBox::Warning;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Long work on the window thread (a workbook written, pages laid out) shows in the same waiting
// window as the database's work: its words, how far it has come, and Cancel.
class QtProgress : public Progress {
public:
    // The timer starts here, so the dialog appears only once the work has run for kShowAfterMs.
    // The active window may be null.
    QtProgress(const QString& title, const QString& text, qint64 total)
        : dialog_(QApplication::activeWindow()), total_(total) {
        dialog_.setWindowTitle(title);
        dialog_.setText(text);
        dialog_.setWindowModality(Qt::WindowModal);
        running_.start();
    }
    // processEvents lets the dialog paint and lets Cancel be clicked while the work holds this
    // thread; Cancel is seen only as often as setValue is called.
    void setValue(qint64 done) override {
        dialog_.setProgress(done, total_);
        if (!dialog_.isVisible() && running_.elapsed() >= WaitingWindow::kShowAfterMs)
            dialog_.show();
        QApplication::processEvents();
    }
    bool wasCanceled() const override { return dialog_.cancelRequested(); }

private:
    WaitingDialog dialog_;
    QElapsedTimer running_;
    qint64 total_;
};
}  // namespace

// Example: "Excel (*.xlsx),*.xlsx,All (*.*),*.*" gives "Excel (*.xlsx);;All (*.*)". A trailing
// unpaired part is dropped, and a filter with no pair is used whole.
QString qtFileFilter(const QString& filter) {
    // Pairs of description and pattern, comma separated.
    const QStringList parts = filter.split(QLatin1Char(','));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts.at(i).trimmed();
    if (out.isEmpty() && !filter.isEmpty())
        out << filter;
    return out.join(QStringLiteral(";;"));
}

// Built on the first call and kept for the whole process, so every call returns the same printer.
QPrinter& sharedPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

void QtDialogs::messageBox(const QString& title, const QString& text, Icon icon, const QString& details) {
    QMessageBox box(qtIcon(icon), title, text, QMessageBox::Ok, QApplication::activeWindow());
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

void QtDialogs::fileWritten(const QString& title, const QString& text, const QString& path) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("fileWritten"));
    box.setInformativeText(QDir::toNativeSeparators(path));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Action-role buttons also close the box; clickedButton tells which was pressed. OK or closing
    // the box opens nothing.
    QPushButton* open = box.addButton(kOpenFile, QMessageBox::ActionRole);
    open->setObjectName(QStringLiteral("openFile"));
    QPushButton* folder = box.addButton(kOpenFolder, QMessageBox::ActionRole);
    folder->setObjectName(QStringLiteral("openFolder"));
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // The desktop's own program for the file, or its file manager for the folder.
    QString target;
    if (box.clickedButton() == open)
        target = path;
    else if (box.clickedButton() == folder)
        target = QFileInfo(path).absolutePath();
    // When the desktop cannot open the file or folder, a warning names the target.
    if (!target.isEmpty() && !QDesktopServices::openUrl(QUrl::fromLocalFile(target)))
        failureBox(title, kCannotOpen.arg(QDir::toNativeSeparators(target)), Icon::Exclamation);
}

int QtDialogs::question(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    // Only Yes gives 1; No, or closing the box, gives 2.
    return box.exec() == QMessageBox::Yes ? 1 : 2;
}

// Returns 1 with fullname and filename set, or 0 leaving both unchanged. A relative proposed name
// preselects only its file name in the dialog's default directory.
int QtDialogs::getFileSaveName(const QString& title, QString& fullname, QString& filename,
                               const QString& extension, const QString& filter) {
    QFileDialog dlg(QApplication::activeWindow(), title);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(qtFileFilter(filter));
    // Added when the user types a name without an extension: "report" becomes "report.xlsx".
    dlg.setDefaultSuffix(extension.toLower());
    if (!fullname.isEmpty()) {
        const QFileInfo proposed(fullname);
        if (proposed.isAbsolute())
            dlg.setDirectory(proposed.absolutePath());
        dlg.selectFile(proposed.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return 0;
    fullname = dlg.selectedFiles().constFirst();
    filename = QFileInfo(fullname).fileName();
    return 1;
}

int QtDialogs::printSetup() {
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // Asked aside, as Print asks: a print service that does not answer must not freeze the window.
        printsystem::PrinterState state;
        // Only the state is used; the name returned is discarded. Without CUPS the state is never
        // ServiceDown, so the exclamation message shows.
        runAside([&state] { return printsystem::defaultPrinter(&state); });
        if (state.status == printsystem::PrinterState::ServiceDown)
            failureBox(kPrinterSetupTitle, kNoService, Icon::StopSign, state.reason);
        else
            failureBox(kPrinterSetupTitle, kNoPrinterInstalled, Icon::Exclamation, state.reason);
        return -1;
    }
    // The dialog edits the printer, its options and the paper; the page set-up's margins are not
    // its business. It starts from the printer chosen last and the paper in force.
    QPrinter& printer = sharedPrinter();
    const QString chosen = chosenPrinter();
    // A remembered printer that is no longer installed is ignored, and the printer keeps its
    // current name.
    if (!chosen.isEmpty() && QPrinterInfo::availablePrinterNames().contains(chosen))
        printer.setPrinterName(chosen);
    // Kept so that only a real change of paper or orientation reaches the page set-up afterwards.
    const QPageLayout before = pageSetup().layout();
    PageSetup::apply(before, printer);
    QPrintDialog dlg(&printer, QApplication::activeWindow());
    dlg.setWindowTitle(kPrinterSetupTitle);
    // A PDF is saved from the preview (Ctrl+S); printing to a file here would only confuse Print.
    dlg.setOption(QAbstractPrintDialog::PrintToFile, false);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // Pages 1 to 9999, since the report's page count is not known here.
    dlg.setMinMax(1, 9999);
    dlg.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    // The dialog sets up; Print prints.
    for (QDialogButtonBox* buttons : dlg.findChildren<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(kOk);
    }
    // Cancelling returns -1 and remembers nothing.
    if (dlg.exec() != QDialog::Accepted)
        return -1;
    rememberPrinter(printer.printerName());
    // Only size and orientation are passed on; the margins stay the page set-up's own.
    const QPageLayout after = printer.pageLayout();
    if (!after.pageSize().isEquivalentTo(before.pageSize()) || after.orientation() != before.orientation())
        pageSetup().setPaper(after.pageSize(), after.orientation());
    return 1;
}

// Override cursors stack, so each true must be matched by one false.
void QtDialogs::setBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

std::unique_ptr<Progress> QtDialogs::progress(const QString& title, const QString& text, qint64 total) {
    return std::make_unique<QtProgress>(title, text, total);
}

}  // namespace host
