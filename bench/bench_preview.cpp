// Report preview of an order of N items with pictures, as a user meets it in w_porpt: the window
// opens (retrieval of d_w_po_rpt3, page breaks, preview on) and shows its first page; then the
// paging buttons show the next page, the last page, a page in the middle and the page before it.
// Each page is timed until it is painted (the window is rendered as the screen would show it).
// Run one size per process so that peak memory is per size.
//
//   bench_preview N [WORKDIR] [RUNS=5]
//
// Times are the median and the slowest of the runs; every run opens a fresh window on the same
// database (the database file is warm in the page cache after the first run, as on a user's
// second order).
//
// Then the window thread's longest stall (the longest time it handled no event: a timer asks every
// millisecond) while the report is opened, saved as PDF and printed, with the program's own progress
// window. Printing needs a print service with a default printer (CUPS_SERVER, as scripts/bench
// starts one); without one that figure is left out.
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "benchsupport.h"
#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/platform.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/pagesetup.h"
#include "host/ui/paginator.h"
#include "host/ui/preview.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "host/ui/waitingwindow.h"
#include "porpt/register.h"
#include "porpt/w_porpt.h"
#include "reports/names.h"
#include "reports/po_struct.h"

namespace {

using bench::peakMb;

struct Phase {
    const char* name;
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double slowest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    void print(int items) const {
        std::printf("items=%d phase=%-22s median_ms=%.2f slowest_ms=%.2f\n", items, name, median(),
                    slowest());
    }
};

double msSince(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// Renders the window as the screen shows it: the buttons and the visible part of the page.
void show(QWidget* w) {
    QApplication::processEvents();
    const QPixmap shot = w->grab();
    if (shot.isNull())
        std::fprintf(stderr, "nothing painted\n");
}

// The longest time the window thread went without handling an event, between start() and stop():
// a precise timer asks every millisecond, and the gap between two of its turns is how long the
// thread was away (in work, or in a call that did not return to the event loop).
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stopMs() {
        tick();
        timer_.stop();
        return longest_ / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The program's own dialogs (the progress window runs the event loop between pages), with the
// messages written out instead of waiting for a click.
class BenchDialogs : public host::QtDialogs {
public:
    void messageBox(const QString& title, const QString& text, host::Icon, const QString& details) override {
        std::fprintf(stderr, "%s: %s %s\n", qPrintable(title), qPrintable(text), qPrintable(details));
        ++messages;
    }
    void fileWritten(const QString& title, const QString& text, const QString&) override {
        messageBox(title, text, host::Icon::Information, QString());
    }
    int question(const QString&, const QString&) override { return 1; }
    // "Save Excel" writes here.
    int getFileSaveName(const QString&, QString& fullname, QString& filename, const QString&,
                        const QString&) override {
        fullname = saveAs;
        filename = QFileInfo(saveAs).fileName();
        return 1;
    }
    QString saveAs;
    int messages = 0;
};

}  // namespace

int main(int argc, char** argv) {
    host::platform::readTimeZoneOnce();  // as the programs do
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The windows wait for the database as the program's do (the waiting window after half a second).
    host::WaitingWindow::install();
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir tmp;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const int runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    kavel::db::ExtraOrder extra;
    host::Settings s;
    if (!bench::makeDemo(dir, QStringLiteral("preview-%1.db").arg(items), items,
                         QDir(dir).filePath(QStringLiteral("preview-sketches")), &extra, &s))
        return 1;
    const QString dbPath = s.database;
    registerPorptWindows();
    // The window as the program makes it, with a note of when its report control has the rows.
    QElapsedTimer total;
    double createdAt = 0, retrievedAt = 0;
    host::WindowRegistry::instance().registerWindow(windows::w_porpt, [&] {
        auto* w = new w_porpt;
        createdAt = msSince(total);
        QObject::connect(&w->dw_1->store(), &host::DataStore::rowsReset, w,
                         [&] { retrievedAt = msSince(total); });
        return w;
    });

    host::Transaction& t = host::sqlca();
    t.DBMS = QStringLiteral("SQLite");
    t.Database = dbPath;
    if (t.connect() != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(t.SQLErrText));
        return 1;
    }
    const double startMb = peakMb();
    const po_struct key{extra.yrsr, extra.potype, extra.pono, QString(), QString()};

    Phase retrieve{"retrieve", {}}, paginate{"paginate", {}}, open{"open_to_first_page", {}},
        create{"  window_created", {}}, openRetrieve{"  retrieved", {}}, openPreview{"  preview_on", {}},
        firstPaint{"  first_page_painted", {}}, next{"next_page", {}}, last{"last_page", {}},
        middle{"middle_page", {}}, prior{"prior_page", {}};
    long rows = 0;
    int pages = 0, pictures = 0;
    double pdfMs = 0;
    qint64 pdfKb = 0;
    QSize window;
    for (int run = 0; run < runs; ++run) {
        // Open as "Get Report" does, and paint the first page.
        total.start();
        auto* w = static_cast<w_porpt*>(
            host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(key)));
        const double opened = msSince(total);
        show(w);
        open.add(msSince(total));
        firstPaint.add(msSince(total) - opened);
        create.add(createdAt);
        openRetrieve.add(retrievedAt - createdAt);
        openPreview.add(opened - retrievedAt);
        host::ReportView* dw = w->dw_1;
        rows = dw->rowCount();
        pages = dw->pageCount();
        window = w->size();

        const auto timed = [&](Phase& phase, const std::function<void()>& step) {
            QElapsedTimer p;
            p.start();
            step();
            show(w);
            phase.add(msSince(p));
        };
        timed(next, [&] { w->cb_5->click(); });
        timed(last, [&] { w->cb_6->click(); });
        timed(middle, [&] { dw->scrollToRow(rows / 2); });
        timed(prior, [&] { w->cb_4->click(); });
        pictures = dw->preview()->pictures().loads();
        w->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Peak memory of the window runs, before anything else is held.
    const double windowMb = peakMb();

    // Every page to a PDF file, through the same paginator as the printer (once: it is long).
    {
        auto* w = static_cast<w_porpt*>(
            host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(key)));
        QElapsedTimer p;
        p.start();
        const QString pdf = QDir(dir).filePath(QStringLiteral("preview-%1.pdf").arg(items));
        if (w->dw_1->printToPdf(pdf) != 1)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pdf));
        pdfMs = msSince(p);
        pdfKb = QFileInfo(pdf).size() / 1024;
        QFile::remove(pdf);
        w->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double pdfMb = peakMb();

    // The window thread's longest stall while a user opens, saves and prints the report.
    double stallOpen = 0, stallPdf = 0, stallXlsx = 0, stallPrint = -1;
    {
        BenchDialogs dialogs;
        host::setDialogs(&dialogs);
        StallMeter meter;
        meter.start();
        auto* w = static_cast<w_porpt*>(
            host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(key)));
        show(w);
        stallOpen = meter.stopMs();
        const QString pdf = QDir(dir).filePath(QStringLiteral("stall-%1.pdf").arg(items));
        meter.start();
        const int saved = w->dw_1->printToPdf(pdf);
        stallPdf = meter.stopMs();
        if (saved != 1)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pdf));
        QFile::remove(pdf);
        dialogs.saveAs = QDir(dir).filePath(QStringLiteral("stall-%1.xlsx").arg(items));
        meter.start();
        w->cb_2->click();  // "Save Excel": the production order form workbook
        stallXlsx = meter.stopMs();
        if (!QFileInfo::exists(dialogs.saveAs))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dialogs.saveAs));
        QFile::remove(dialogs.saveAs);
        if (!qEnvironmentVariableIsEmpty("CUPS_SERVER")) {
            meter.start();
            const int printed = w->dw_1->print();
            const double ms = meter.stopMs();
            if (printed == 1)
                stallPrint = ms;
        }
        w->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host::setDialogs(nullptr);
    }

    // The two halves of opening on their own: retrieval, and the page breaks of the rows.
    for (int run = 0; run < runs; ++run) {
        host::DataStore store;
        store.setDataObject(reports::d_w_po_rpt3);
        store.setTransObject(&t);
        QElapsedTimer p;
        p.start();
        store.retrieve({key.yrsr, key.potype, key.pono});
        retrieve.add(msSince(p));
        host::Paginator pager;
        pager.setLayout(store.definition().layout);
        p.restart();
        pager.paginate(host::pageSetup().layout(), store.rowCount());
        paginate.add(msSince(p));
    }

    std::printf("items=%d rows=%ld pages=%d window=%dx%d runs=%d pictures_read_last_run=%d\n", items, rows,
                pages, window.width(), window.height(), runs, pictures);
    std::printf("items=%d phase=%-22s total_ms=%.0f ms_per_page=%.2f file_kb=%lld peak_rss_mb=%.1f\n", items,
                "pdf_all_pages", pdfMs, pdfMs / std::max(1, pages), static_cast<long long>(pdfKb), pdfMb);
    for (const Phase* p : {&retrieve, &paginate, &open, &create, &openRetrieve, &openPreview, &firstPaint,
                           &next, &last, &middle, &prior})
        p->print(items);
    std::printf("items=%d peak_rss_mb=%.1f (after connect %.1f)\n", items, windowMb, startMb);
    std::printf(
        "items=%d longest_window_thread_stall_ms open=%.1f save_pdf=%.1f save_excel=%.1f print=%s\n", items,
        stallOpen, stallPdf, stallXlsx,
        stallPrint < 0 ? "not measured (no print service)" : qPrintable(QString::number(stallPrint, 'f', 1)));
    return rows == items ? 0 : 1;
}
