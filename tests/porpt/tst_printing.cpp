// Printing the PO report through a real print system: the CUPS server with a cups-pdf queue "PDF"
// that scripts/test starts for the run (scripts/cups-pdf). Every print is read back from the PDF
// that cups-pdf wrote for its job.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

#include "demodb.h"
#include "host/core/sqlca.h"
#include "host/core/usersettings.h"
#include "host/ui/pagesetup.h"
#include "host/ui/paginator.h"
#include "host/ui/preview.h"
#include "host/ui/printing.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "porpt/register.h"
#include "porpt/w_porpt.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "reports/po_struct.h"
#include "testdb.h"

#ifdef KAVELRPT_HAVE_CUPS
#include <cups/cups.h>
#endif

using testsupport::RecordingDialogs;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
QString txt(const char* s) {
    return QString::fromUtf8(s);
}

const QString kQueue = QStringLiteral("PDF");
const QString kOrderName = QStringLiteral("PO 07-08 C 0704");

#ifdef KAVELRPT_HAVE_CUPS
// (What follows reads what the test print system printed: CUPS only.)
// The folder of the test print system (scripts/cups-pdf start DIR); cups-pdf writes into DIR/out.
QString cupsDir() {
    return qEnvironmentVariable("KAVELRPT_TEST_CUPS");
}

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool done = p.waitForFinished(60000);
    if (exitCode)
        *exitCode = done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// The text of every page of a PDF file (pages end with a form feed).
QStringList pdfPages(const QString& path) {
    QStringList pages =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Every word of page `page` (1-based) with its box in points, as pdftotext -bbox reads it.
struct Word {
    QString text;
    QRectF box;
};
QList<Word> pageWords(const QString& pdf, int page) {
    const QString html = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                              QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> out;
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const QRegularExpressionMatch hit = m.next();
        const QPointF from(hit.captured(1).toDouble(), hit.captured(2).toDouble());
        const QPointF to(hit.captured(3).toDouble(), hit.captured(4).toDouble());
        out.append({hit.captured(5), QRectF(from, to)});
    }
    return out;
}

// What differs between the words and places of two pages (points), or nothing. The height of a
// word's box comes from the font's ascent as the file embeds it, which the print system's PDF states
// a little differently from ours: `yTolerance` allows for that between the two.
QString placesDiffer(QList<Word> a, QList<Word> b, double yTolerance = 0.6) {
    constexpr double tolerance = 0.6;
    // In the order of the page, top to bottom by line, then left to right (readers order the words
    // of two files differently).
    const auto byPlace = [](const Word& x, const Word& y) {
        if (std::abs(x.box.bottom() - y.box.bottom()) > 3)
            return x.box.bottom() < y.box.bottom();
        return x.box.left() < y.box.left();
    };
    std::stable_sort(a.begin(), a.end(), byPlace);
    std::stable_sort(b.begin(), b.end(), byPlace);
    if (a.size() != b.size())
        return QStringLiteral("%1 words against %2").arg(a.size()).arg(b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QRectF& x = a.at(i).box;
        const QRectF& y = b.at(i).box;
        if (a.at(i).text != b.at(i).text || std::abs(x.left() - y.left()) > tolerance ||
            std::abs(x.top() - y.top()) > yTolerance || std::abs(x.bottom() - y.bottom()) > yTolerance)
            return QStringLiteral("\"%1\" at %2,%3 against \"%4\" at %5,%6")
                .arg(a.at(i).text)
                .arg(x.left())
                .arg(x.top())
                .arg(b.at(i).text)
                .arg(y.left())
                .arg(y.top());
    }
    return QString();
}

struct JobInfo {
    int id = 0;
    QString title;
    QString printer;
    bool done = false;
};

QList<JobInfo> jobsOn(const QString& queue) {
    cups_job_t* jobs = nullptr;
    const QByteArray name = queue.toUtf8();
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.isEmpty() ? nullptr : name.constData(), 0,
                               CUPS_WHICHJOBS_ALL);
    QList<JobInfo> out;
    for (int i = 0; i < n; ++i)
        out.append({jobs[i].id, QString::fromUtf8(jobs[i].title), QString::fromUtf8(jobs[i].dest),
                    jobs[i].state >= IPP_JSTATE_COMPLETED});
    cupsFreeJobs(n, jobs);
    return out;
}

// The newest job on `queue`, 0 for none.
int lastJob(const QString& queue) {
    int id = 0;
    for (const JobInfo& j : jobsOn(queue))
        id = std::max(id, j.id);
    return id;
}

// The PDF cups-pdf wrote for job `id`, once the job is done; empty when it is not there in time.
QString jobPdf(int id) {
    const QDir out(cupsDir() + QStringLiteral("/out"));
    for (int tries = 0; tries < 600; ++tries) {
        const QStringList files = out.entryList({QStringLiteral("*job_%1.pdf").arg(id)}, QDir::Files);
        bool done = false;
        for (const JobInfo& j : jobsOn(QString()))
            done = done || (j.id == id && j.done);
        if (!files.isEmpty() && done)
            return out.filePath(files.first());
        QTest::qWait(100);
    }
    return QString();
}

// A queue of the test's own beside "PDF", for what must not disturb other tests' prints.
bool addQueue(const QString& name) {
    QFile tag(cupsDir() + QStringLiteral("/tag"));
    if (!tag.open(QIODevice::ReadOnly))
        return false;
    int rc = -1;
    const QString said =
        run(QStringLiteral("lpadmin"),
            {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
             QStringLiteral("cups-pdf:/") + QString::fromUtf8(tag.readAll().trimmed()), QStringLiteral("-P"),
             QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"), QStringLiteral("-o"),
             QStringLiteral("pdftops-renderer-default=pdftocairo")},
            &rc);
    if (rc != 0)
        qWarning("lpadmin: %s", qPrintable(said));
    return rc == 0;
}
#endif

// Answers the printer dialog that PrinterSetup opens, as the user would: `act` sets what it likes,
// then OK (or Cancel when `accept` is false).
void answerPrintDialog(std::function<void(QPrintDialog*)> act, bool accept = true) {
    auto tries = std::make_shared<int>(0);
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [act, accept, tries, attempt] {
        auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (++*tries < 300)
                QTimer::singleShot(50, *attempt);
            return;
        }
        act(dlg);
        if (accept)
            dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        else
            dlg->reject();
    };
    QTimer::singleShot(50, *attempt);
}

template <typename T>
T* part(QPrintDialog* dlg, const char* name) {
    T* w = dlg->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qWarning("the printer dialog has no %s", name);
    return w;
}
}  // namespace

class tst_printing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void printsWhatThePreviewShows();
    void printerSetupKeepsTheMargins();
    void pageRangeAndCopies();
    void refusedAndMissingPrinters();
    void failingQueues_data();
    void failingQueues();
    void paperTooNarrow();
    void serviceNotRunning();
    void serviceStalls();
    void pagesNotMade();
    void paperAndOrientation_data();
    void paperAndOrientation();
    void chineseText();
    void printerRemembered();

private:
    w_porpt* open(const po_struct& key);
    // Presses PrinterSetup with the real printer dialog, answered by `act` and OK.
    void printerSetup(std::function<void(QPrintDialog*)> act, bool accept = true);
    // Presses Print and returns the PDF of the job it sent to `queue` (empty when it sent none).
    QString printed(w_porpt* w, const QString& queue = kQueue);
    std::unique_ptr<TestDb> db_;
    std::unique_ptr<RecordingDialogs> rec_;
};

void tst_printing::initTestCase() {
    registerPorptWindows();
    // The test print system shares a busy machine: a job may take long to fail.
    host::printsystem::setJobWatchMilliseconds(60000);
}

void tst_printing::init() {
#ifdef KAVELRPT_HAVE_CUPS
    if (cupsDir().isEmpty())
        QSKIP(
            "no print system for the tests: scripts/test starts one (scripts/cups-pdf start DIR, then "
            "CUPS_SERVER=DIR/cups.sock and KAVELRPT_TEST_CUPS=DIR)");
    host::printsystem::PrinterState state = host::printsystem::check(kQueue);
    if (state.status != host::printsystem::PrinterState::Ready)
        QSKIP(qPrintable(QStringLiteral("the test print system does not answer: ") +
                         host::printsystem::failureText(state, kQueue)));
#else
    QSKIP("printing is tested through CUPS");
#endif
}

void tst_printing::cleanup() {
    host::WindowRegistry::instance().closeAll();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host::sqlca().disconnect();
    host::pageSetup().resetToDefault();
    host::rememberPrinter(QString());
    host::resetPerPrintChoices(host::sharedPrinter());
    rec_.reset();
    db_.reset();
}

w_porpt* tst_printing::open(const po_struct& k) {
    db_ = TestDb::create(QStringLiteral("sqlite"));
    db_->install();
    rec_ = std::make_unique<RecordingDialogs>();
    if (!db_->connect(host::sqlca()))
        return nullptr;
    auto* w = qobject_cast<w_porpt*>(
        host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(k)));
    if (w && !QTest::qWaitForWindowExposed(w))
        return nullptr;
    return w;
}

void tst_printing::printerSetup(std::function<void(QPrintDialog*)> act, bool accept) {
    auto* w = qobject_cast<w_porpt*>(host::WindowRegistry::instance().find(windows::w_porpt));
    QVERIFY(w);
    host::QtDialogs qt;
    host::setDialogs(&qt);
    answerPrintDialog(std::move(act), accept);
    QTest::mouseClick(w->cb_7, Qt::LeftButton);
    host::setDialogs(rec_.get());
}

QString tst_printing::printed(w_porpt* w, const QString& queue) {
#ifdef KAVELRPT_HAVE_CUPS
    const int before = lastJob(queue);
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    const int job = lastJob(queue);
    return job > before ? jobPdf(job) : QString();
#else
    Q_UNUSED(w);
    Q_UNUSED(queue);
    return QString();
#endif
}

po_struct order0704() {
    return po_struct{txt(demo::kYrSr), txt(demo::kOrder20Type), txt(demo::kOrder20No),
                     QStringLiteral("Mr Lee"), QStringLiteral("18K")};
}

// The two-page order prints two pages with the words of the preview's pages, where the preview
// puts them; the job is named after the order, and the status line, not a box, says it was sent.
void tst_printing::printsWhatThePreviewShows() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    QCOMPARE(w->dw_1->pageCount(), 2);
    const QString pdf = printed(w);
    QVERIFY2(!pdf.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    QVERIFY2(rec_->messages.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("Sent 2 pages to PDF"));
    const QList<JobInfo> jobs = jobsOn(kQueue);
    QCOMPARE(jobs.last().title, kOrderName);

    const QString preview = QDir(db_->tempPath()).filePath(QStringLiteral("preview.pdf"));
    QCOMPARE(w->dw_1->printToPdf(preview), 1);
    const QStringList shown = pdfPages(preview), out = pdfPages(pdf);
    QCOMPARE(out.size(), 2);
    for (int page = 1; page <= 2; ++page) {
        QCOMPARE(words(out.at(page - 1)), words(shown.at(page - 1)));
        const QString differ = placesDiffer(pageWords(pdf, page), pageWords(preview, page), 3);
        QVERIFY2(differ.isEmpty(), qPrintable(differ));
    }
    QVERIFY(out.at(1).contains(QStringLiteral("Page 2 of 2")));
#endif
}

// A clerk who never set the page up prints, then confirms PrinterSetup: the next print, and the
// preview, keep the margins (every word where it was), and the dialog's button reads OK.
void tst_printing::printerSetupKeepsTheMargins() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const QRectF printable = w->dw_1->paginator().printableRect();
    const QString first = printed(w);
    QVERIFY(!first.isEmpty());
    QString okText;
    printerSetup([&](QPrintDialog* dlg) {
        okText = dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
    });
    QCOMPARE(okText, QStringLiteral("OK"));
    QVERIFY(rec_->messages.isEmpty());
    QCOMPARE(host::pageSetup().layout().margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
    QCOMPARE(host::pageSetup().layout().mode(), QPageLayout::StandardMode);
    QVERIFY(!host::sharedPrinter().fullPage());
    QCOMPARE(w->dw_1->paginator().printableRect(), printable);
    QVERIFY(w->dw_1->isPreview());

    const QString second = printed(w);
    QVERIFY(!second.isEmpty());
    for (int page = 1; page <= 2; ++page) {
        const QString differ = placesDiffer(pageWords(second, page), pageWords(first, page));
        QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page) + differ));
    }
    // The footer stands inside the bottom margin, not at the paper's edge.
    for (const Word& word : pageWords(second, 1)) {
        if (word.text == QLatin1String("Page"))
            QVERIFY2(word.box.bottom() < 842 - 28, qPrintable(QString::number(word.box.bottom())));
    }
#endif
}

// "Pages from 2 to 2" prints that page only; the copies asked for are made, and the next print is
// one copy of every page again.
void tst_printing::pageRangeAndCopies() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    printerSetup([](QPrintDialog* dlg) {
        part<QRadioButton>(dlg, "printRange")->setChecked(true);
        part<QSpinBox>(dlg, "from")->setValue(2);
        part<QSpinBox>(dlg, "to")->setValue(2);
    });
    QString pdf = printed(w);
    QVERIFY2(!pdf.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    QStringList pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(QStringLiteral("Page 2 of 2")));
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("Sent 1 page to PDF"));

    // The range was for that print: the next one prints every page.
    pdf = printed(w);
    QCOMPARE(pdfPages(pdf).size(), 2);

    printerSetup([](QPrintDialog* dlg) {
        part<QRadioButton>(dlg, "printRange")->setChecked(true);
        part<QSpinBox>(dlg, "from")->setValue(2);
        part<QSpinBox>(dlg, "to")->setValue(2);
        part<QSpinBox>(dlg, "copies")->setValue(2);
    });
    pdf = printed(w);
    pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 2);  // the print system made the second copy
    for (const QString& page : pages)
        QVERIFY(page.contains(QStringLiteral("Page 2 of 2")));
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("Sent 1 page to PDF, 2 copies"));
    // The next order is not printed twice unseen: the dialog shows one copy of all pages.
    int copies = 0;
    bool all = false;
    printerSetup(
        [&](QPrintDialog* dlg) {
            copies = part<QSpinBox>(dlg, "copies")->value();
            all = part<QRadioButton>(dlg, "printAll")->isChecked();
        },
        false);
    QCOMPARE(copies, 1);
    QVERIFY(all);
    QCOMPARE(pdfPages(printed(w)).size(), 2);

    // A range past the last page prints nothing and says so.
    printerSetup([](QPrintDialog* dlg) {
        part<QRadioButton>(dlg, "printRange")->setChecked(true);
        part<QSpinBox>(dlg, "to")->setValue(9);
        part<QSpinBox>(dlg, "from")->setValue(5);
    });
    rec_->clear();
    QVERIFY(printed(w).isEmpty());
    QCOMPARE(rec_->messages.size(), 1);
    QVERIFY2(rec_->messages.first().text.contains(kQueue), qPrintable(rec_->messages.first().text));
    QVERIFY(rec_->messages.first().icon != host::Icon::Information);
#endif
}

// A queue that rejects jobs and a printer removed after it was chosen: Print says so, naming the
// printer and the reason, and sends nothing.
void tst_printing::refusedAndMissingPrinters() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const QString queue = QStringLiteral("Refusing%1").arg(QCoreApplication::applicationPid());
    QVERIFY(addQueue(queue));
    host::rememberPrinter(queue);
    const QString good = printed(w, queue);
    QVERIFY2(!good.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("Sent 2 pages to %1").arg(queue));
    const QStringList files = QDir(cupsDir() + QStringLiteral("/out")).entryList(QDir::Files);

    int rc = -1;
    run(QStringLiteral("cupsreject"), {QStringLiteral("-r"), QStringLiteral("closed for the test"), queue},
        &rc);
    QCOMPARE(rc, 0);
    w->dw_1->printStatus()->clear();
    QVERIFY(printed(w, queue).isEmpty());
    QCOMPARE(rec_->messages.size(), 1);
    QCOMPARE(rec_->messages.first().text,
             QStringLiteral("The report could not be printed on %1: the printer is not accepting jobs "
                            "(closed for the test).")
                 .arg(queue));
    QCOMPARE(rec_->messages.first().icon, host::Icon::StopSign);
    QVERIFY(w->dw_1->printStatus()->text().isEmpty());

    run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}, &rc);
    QCOMPARE(rc, 0);
    rec_->clear();
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    QCOMPARE(rec_->messages.size(), 1);
    QVERIFY2(rec_->messages.first().text.startsWith(
                 QStringLiteral("The report could not be printed on %1: the printer is no longer installed")
                     .arg(queue)),
             qPrintable(rec_->messages.first().text));
    QCOMPARE(rec_->messages.first().icon, host::Icon::StopSign);
    QVERIFY(w->dw_1->printStatus()->text().isEmpty());
    QCOMPARE(QDir(cupsDir() + QStringLiteral("/out")).entryList(QDir::Files), files);
#endif
}

void tst_printing::failingQueues_data() {
    QTest::addColumn<QString>("queue");  // one of the failing queues scripts/cups-pdf sets up
    QTest::addColumn<QString>("why");    // after "The report could not be printed on QUEUE: "
    QTest::addColumn<bool>("sent");      // whether a job was handed over before it was found out
    QTest::newRow("backend fails, job aborted")
        << "Failing"
        << "the print system aborted the job (the test printer is out of order)." << true;
    QTest::newRow("backend fails, printer stops")
        << "FailStopping"
        << "the printer is stopped, and the job waits until it is started again (the test printer is out "
           "of order)."
        << true;
    QTest::newRow("job held") << "Holding"
                              << "the print system holds the job until it is released." << true;
    QTest::newRow("printer stopped") << "Stopped"
                                     << "the printer is stopped (paper jam in tray 2)." << false;
    QTest::newRow("not accepting jobs")
        << "Rejecting"
        << "the printer is not accepting jobs (closed for servicing)." << false;
}

// Each way a queue fails is told with the print system's reason, never as "Sent": a printer already
// stopped or refusing before anything is sent, a job that aborts, is held or waits on a printer that
// stopped once the print system has it.
void tst_printing::failingQueues() {
#ifdef KAVELRPT_HAVE_CUPS
    QFETCH(QString, queue);
    QFETCH(QString, why);
    QFETCH(bool, sent);
    w_porpt* w = open(order0704());
    QVERIFY(w);
    if (host::printsystem::check(queue).status == host::printsystem::PrinterState::NotInstalled)
        QSKIP("the test print system has no failing queues (scripts/cups-pdf sets them up)");
    // A queue a failure stopped is started again, its jobs gone, for the next run.
    const auto restart = [&] {
        if (queue == QLatin1String("FailStopping")) {
            run(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
            run(QStringLiteral("cupsenable"), {queue});
        } else if (queue == QLatin1String("Holding")) {
            run(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
        }
    };
    restart();
    host::rememberPrinter(queue);
    const int before = lastJob(queue);
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    const int after = lastJob(queue);
    restart();
    QCOMPARE(rec_->texts(),
             QStringList{QStringLiteral("The report could not be printed on %1: ").arg(queue) + why});
    QCOMPARE(rec_->messages.first().icon, host::Icon::StopSign);
    QVERIFY(w->dw_1->printStatus()->text().isEmpty());
    QCOMPARE(after > before, sent);
#endif
}

// A paper too narrow for the report to be read is refused with its width and the narrowest that
// works; that one prints, scaled down.
void tst_printing::paperTooNarrow() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const auto paper = [](double widthMm) {
        host::pageSetup().setLayout(QPageLayout(QPageSize(QSizeF(widthMm, 250), QPageSize::Millimeter),
                                                QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                                QPageLayout::Millimeter));
    };
    paper(80);
    const host::Paginator& pages = w->dw_1->paginator();
    QVERIFY(!pages.readable());
    const int narrowest = int(std::ceil(pages.narrowestPaper() * 25.4 / 72));
    QVERIFY2(narrowest > 80 && narrowest < 210, qPrintable(QString::number(narrowest)));
    const int before = lastJob(kQueue);
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    QCOMPARE(
        rec_->texts(),
        QStringList{QStringLiteral("The report could not be printed on PDF: the paper is 80 mm wide, too "
                                   "narrow for the report; it needs paper at least %1 mm wide.")
                        .arg(narrowest)});
    QCOMPARE(lastJob(kQueue), before);
    QVERIFY(w->dw_1->printStatus()->text().isEmpty());

    paper(narrowest);
    QVERIFY(pages.readable());
    QVERIFY(pages.scale() > 1);
    rec_->clear();
    const QString pdf = printed(w);
    QVERIFY2(!pdf.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    // Scaled, but no word smaller than the smallest printed size (5 points; a word's box is about
    // 0.93 of its size). Values too long for their columns at that size are cut.
    for (const Word& word : pageWords(pdf, 1))
        QVERIFY2(word.box.height() >= 4.6,
                 qPrintable(QStringLiteral("%1 %2").arg(word.text).arg(word.box.height())));
#endif
}

// Pages that cannot be made (no room for the print file) are a failure of their own, said as such.
void tst_printing::pagesNotMade() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const int before = lastJob(kQueue);
    const QByteArray tmp = qgetenv("TMPDIR");
    // The temporary folder is a file: nothing can be made in it, whoever runs the test.
    const QString notAFolder = QDir(db_->tempPath()).filePath(QStringLiteral("not-a-folder"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("TMPDIR", notAFolder.toLocal8Bit());
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    QCOMPARE(rec_->texts(), QStringList{QStringLiteral(
                                "The report could not be printed on PDF: its pages could not be prepared.")});
    QCOMPARE(rec_->messages.first().icon, host::Icon::StopSign);
    QCOMPARE(lastJob(kQueue), before);
    QVERIFY(w->dw_1->printStatus()->text().isEmpty());
#endif
}

// The print service stops answering for a while (its process stopped, as a print server across a
// dead network): the window goes on painting while Print waits (its timer keeps turning all through
// the stop; on a busy machine a turn may come late, never a whole stop late), and the job goes once
// the service answers again.
void tst_printing::serviceStalls() {
#ifdef KAVELRPT_HAVE_CUPS
    // The test print system's server: the cupsd started with this folder's settings.
    pid_t server = 0;
    const QString conf = QDir(cupsDir()).filePath(QStringLiteral("etc/cupsd.conf"));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(conf.toLocal8Bit()))
            server = entry.toInt();
    }
    if (server <= 0 || ::kill(server, 0) != 0)
        QSKIP("the test print system's server cannot be stopped from here");
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const int before = lastJob(kQueue);
    constexpr qint64 kStopMs = 1500;
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    int ticksWhileStopped = 0;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick < kStopMs) {
            longestGap = std::max(longestGap, now - lastTick);
            ticksWhileStopped += now < kStopMs;
        }
        lastTick = now;
    });
    QCOMPARE(::kill(server, SIGSTOP), 0);
    QTimer::singleShot(int(kStopMs), [server] { ::kill(server, SIGCONT); });
    struct Resume {  // never left stopped, whatever fails
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};
    clock.start();
    ticker.start();
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    ticker.stop();
    QVERIFY2(clock.elapsed() >= kStopMs - 100, "Print did not wait for the stopped service");
    QVERIFY2(ticksWhileStopped >= 5 && longestGap < kStopMs / 2,
             qPrintable(QStringLiteral("while the service was stopped the window's timer turned %1 times, "
                                       "once not for %2 ms")
                            .arg(ticksWhileStopped)
                            .arg(longestGap)));
    QVERIFY2(rec_->messages.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("Sent 2 pages to PDF"));
    QVERIFY(lastJob(kQueue) > before);
#endif
}

// The print service not answering is said as such, not as "no printer".
void tst_printing::serviceNotRunning() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    QTemporaryDir nowhere;
    // The print system is asked from threads of their own, each reading CUPS_SERVER afresh.
    const QByteArray socket = QDir(nowhere.path()).filePath(QStringLiteral("cups.sock")).toLocal8Bit();
    const QByteArray before = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", socket);
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    host::rememberPrinter(kQueue);
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    qputenv("CUPS_SERVER", before);  // back to the test print system
    QCOMPARE(rec_->messages.size(), 2);
    QCOMPARE(rec_->messages.at(0).text,
             QStringLiteral("The report could not be printed: the print service is not running."));
    // Said without the system's words for a socket nobody answers ("Bad file descriptor").
    QCOMPARE(rec_->messages.at(1).text,
             QStringLiteral("The report could not be printed on PDF: the print service is not running."));
    for (const testsupport::RecordedMessage& m : rec_->messages)
        QCOMPARE(m.icon, host::Icon::StopSign);
    QVERIFY(w->dw_1->printStatus()->text().isEmpty());
#endif
}

void tst_printing::paperAndOrientation_data() {
    QTest::addColumn<int>("paper");  // QPageSize::PageSizeId
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("points");  // the paper, as pdfinfo gives it
    QTest::addColumn<bool>("scaled");
    QTest::newRow("A5") << int(QPageSize::A5) << int(QPageLayout::Portrait) << QSize(420, 595) << true;
    QTest::newRow("A5 landscape") << int(QPageSize::A5) << int(QPageLayout::Landscape) << QSize(595, 420)
                                  << false;
    QTest::newRow("A4 landscape") << int(QPageSize::A4) << int(QPageLayout::Landscape) << QSize(842, 595)
                                  << false;
}

// Every paper PageSetup offers prints on that paper what the preview shows, every value whole. On
// A5 the columns do not fit at the smallest readable size: the whole page is scaled down to the
// paper's width, everything alike, nothing cut.
void tst_printing::paperAndOrientation() {
#ifdef KAVELRPT_HAVE_CUPS
    QFETCH(int, paper);
    QFETCH(int, orientation);
    QFETCH(QSize, points);
    QFETCH(bool, scaled);
    w_porpt* w = open(order0704());
    QVERIFY(w);
    host::pageSetup().setLayout(QPageLayout(QPageSize(QPageSize::PageSizeId(paper)),
                                            QPageLayout::Orientation(orientation), QMarginsF(10, 10, 10, 10),
                                            QPageLayout::Millimeter));
    QCOMPARE(w->dw_1->paginator().scale() > 1, scaled);
    QCOMPARE(w->dw_1->paginator().paperSize().toSize(), points);
    const QString pdf = printed(w);
    QVERIFY2(!pdf.isEmpty(), qPrintable(rec_->texts().join(u'\n')));
    const QStringList out = pdfPages(pdf);
    QCOMPARE(out.size(), w->dw_1->pageCount());
    // On that paper, not the printer's usual one: a landscape page comes on the sheet turned, as a
    // printer feeds it.
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size: +([\\d.]+) x ([\\d.]+) pts"))
            .match(run(QStringLiteral("pdfinfo"), {pdf}));
    QVERIFY(size.hasMatch());
    const QSize sheet(qRound(size.captured(1).toDouble()), qRound(size.captured(2).toDouble()));
    // (within the whole points the print system rounds the paper to)
    const auto near = [](const QSize& a, const QSize& b) {
        return std::abs(a.width() - b.width()) <= 2 && std::abs(a.height() - b.height()) <= 2;
    };
    QVERIFY2(near(sheet, points) || near(sheet, points.transposed()),
             qPrintable(QStringLiteral("%1 x %2").arg(sheet.width()).arg(sheet.height())));
    const bool turned = !near(sheet, points);
    const QStringList all = words(out.join(u' '));
    for (const char* whole : {"KR1001", "NC0704-1", "NC0704-10", "1.75", "PT950", "Matt", "finish"})
        QVERIFY2(all.contains(txt(whole)), whole);
    for (const char* broken : {"KR10", "NC0704", "1.", "75", "NC0704-"})
        QVERIFY2(!all.contains(txt(broken)), broken);
    // Every word lies on the paper, inside the margins (10 mm = 28.3 pt).
    for (int page = 1; page <= out.size(); ++page) {
        for (const Word& word : pageWords(pdf, page)) {
            const double from = turned ? word.box.top() : word.box.left();
            const double to = turned ? word.box.bottom() : word.box.right();
            QVERIFY2(from >= 27 && to <= points.width() - 27,
                     qPrintable(QStringLiteral("\"%1\" at %2..%3").arg(word.text).arg(from).arg(to)));
        }
    }
    const QString preview = QDir(db_->tempPath()).filePath(QStringLiteral("preview.pdf"));
    QCOMPARE(w->dw_1->printToPdf(preview), 1);
    const QStringList shown = pdfPages(preview);
    QCOMPARE(shown.size(), out.size());
    for (int page = 1; page <= out.size(); ++page) {
        QCOMPARE(words(out.at(page - 1)), words(shown.at(page - 1)));
        if (turned)
            continue;
        const QString differ = placesDiffer(pageWords(pdf, page), pageWords(preview, page), 3);
        QVERIFY2(differ.isEmpty(), qPrintable(differ));
    }
#endif
}

// Names and descriptions may be Chinese: the preview, the print and the saved PDF show them, in a
// font that has the glyphs.
void tst_printing::chineseText() {
#ifdef KAVELRPT_HAVE_CUPS
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const QString chinese = QStringLiteral("足金戒指");
    QCOMPARE(w->dw_1->setItem(1, QStringLiteral("style_desc"), chinese), 1);
    QCOMPARE(w->dw_1->setItem(2, QStringLiteral("design_rmk"), QStringLiteral("镀铑 磨砂")), 1);
    w->dw_1->preview()->canvas()->grab();
    const QString saved = QDir(db_->tempPath()).filePath(QStringLiteral("chinese.pdf"));
    QCOMPARE(w->dw_1->printToPdf(saved), 1);
    const QString pdf = printed(w);
    QVERIFY(!pdf.isEmpty());
    for (const QString& file : {saved, pdf}) {
        const QString text = pdfPages(file).join(u' ');
        QVERIFY2(text.contains(chinese), qPrintable(file));
        QVERIFY2(text.contains(QStringLiteral("镀铑")) && text.contains(QStringLiteral("磨砂")),
                 qPrintable(file));
    }
    // The saved file embeds a font with Chinese glyphs.
    const QString fonts = run(QStringLiteral("pdffonts"), {saved});
    QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("CJK|WenQuanYi|ZenHei|Droid"),
                                               QRegularExpression::CaseInsensitiveOption)),
             qPrintable(fonts));
#endif
}

// The printer chosen in PrinterSetup is the printer of the next run: it lives in the user's
// settings (a copy, as the next run finds it) and the dialog opens with it.
void tst_printing::printerRemembered() {
#ifdef KAVELRPT_HAVE_CUPS
    const QByteArray ownPath = qgetenv("KAVELRPT_USER_SETTINGS");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("KAVELRPT_USER_SETTINGS", dir.filePath(QStringLiteral("first.ini")).toLocal8Bit());
    w_porpt* w = open(order0704());
    QVERIFY(w);
    const QString queue = QStringLiteral("Second%1").arg(QCoreApplication::applicationPid());
    QVERIFY(addQueue(queue));
    printerSetup([&](QPrintDialog* dlg) {
        auto* printers = part<QComboBox>(dlg, "printers");
        printers->setCurrentIndex(printers->findText(queue));
    });
    QCOMPARE(host::chosenPrinter(), queue);

    // The next run.
    QVERIFY(QFile::copy(host::userSettingsPath(), dir.filePath(QStringLiteral("second.ini"))));
    qputenv("KAVELRPT_USER_SETTINGS", dir.filePath(QStringLiteral("second.ini")).toLocal8Bit());
    host::WindowRegistry::instance().closeAll();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w = qobject_cast<w_porpt*>(
        host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(order0704())));
    QVERIFY(w);
    QVERIFY(!printed(w, queue).isEmpty());
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("Sent 2 pages to %1").arg(queue));
    QString shown;
    printerSetup([&](QPrintDialog* dlg) { shown = part<QComboBox>(dlg, "printers")->currentText(); }, false);
    QCOMPARE(shown, queue);
    run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    qputenv("KAVELRPT_USER_SETTINGS", ownPath);
#endif
}

QTEST_MAIN(tst_printing)
#include "tst_printing.moc"
