/*
 * Talks to the print system for the report's Print command, in one of two builds. With CUPS, each
 * call opens its own connection to the print server. Over that connection it asks for the default
 * destination, a printer's attributes or a job's attributes, or hands a PDF file over as a job.
 * Without CUPS, Qt's printer list answers the questions and submitting always fails. The states
 * that check and watchJob return become one-sentence messages through failureText and
 * jobFailureText, which share one template. Outside printsystem, the chosen printer lives under
 * one settings key, and the page range, job options and paper name are read from the dialog's
 * QPrinter, whose per-print choices resetPerPrintChoices clears.
 */
#include "host/ui/printing.h"

#include <QElapsedTimer>
#include <QPageSize>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <chrono>
#include <thread>

#include "host/core/usersettings.h"

#ifdef KAVELRPT_HAVE_CUPS
#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#endif

namespace host {

namespace {
// rememberPrinter writes the printer name under this key and chosenPrinter reads it.
const QString kPrinterKey = QStringLiteral("printer/name");
// %1 is the printer name; %2 is our reason, followed by the print system's own words in
// parentheses when there are any.
const QString kPrintFailed = QStringLiteral("The report could not be printed on %1: %2.");
// Shared by every caller of jobWatchMilliseconds; only setJobWatchMilliseconds changes it, for the
// rest of the process.
int jobWatchMs = 6000;

// " (reason)", or nothing for no reason.
QString inParentheses(const QString& reason) {
    // Example: "Printer not found. " becomes "Printer not found", returned as " (Printer not
    // found)"; a reason of only spaces or dots becomes empty, so nothing is appended.
    const QString c = printsystem::clause(reason);
    return c.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(c);
}

// The job options Qt's CUPS printer dialog keeps on its printer (its private property key).
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Options the report control sets itself: the pages are cut before the job is sent, so a range
// the print system applied again would cut the wrong pages.
bool ownOption(const QByteArray& name) {
    // chosenOptions drops these names from the dialog's list, and resetPerPrintChoices removes
    // them from the dialog's stored list; submit sets copies and multiple-document-handling itself
    // and deletes page-ranges.
    return name == "page-ranges" || name == "copies" || name == "collate" ||
           name == "multiple-document-handling";
}

#ifdef KAVELRPT_HAVE_CUPS
// Between two questions about a job.
constexpr int kJobPollMs = 200;

// Waits `ms` between two questions, on the thread the watch runs on (not the window's).
void pause(int ms) {
    // Blocks the calling thread; watchJob's elapsed-time check bounds how many of these pauses
    // run.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A connection to the print service, or nullptr with the reason.
struct Connection {
    // Owned by this object and closed in the destructor; null when connecting failed, and then
    // reason holds the system's error text.
    http_t* http = nullptr;
    QString reason;
    Connection() {
        // Connects to the server and port libcups is configured for, on any address family, with
        // its configured encryption, blocking, and a 10000 ms timeout; errno is read right after
        // the failed call.
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
        if (!http)
            reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Connection() {
        if (http)
            httpClose(http);
    }
    // Without copying, two objects can never close the same handle.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

QString lastError() {
    // The message of the last failed libcups call on this thread, so it must be read right after
    // that call.
    return QString::fromUtf8(cupsLastErrorString());
}

// "name/instance" as Qt lists printer instances: the queue and the instance.
QPair<QByteArray, QByteArray> queueOf(const QString& printer) {
    const QByteArray utf8 = printer.toUtf8();
    // Only the first slash splits: "Office/duplex" gives {"Office", "duplex"}, and "Office" gives
    // {"Office", ""}.
    const qsizetype slash = utf8.indexOf('/');
    if (slash < 0)
        return {utf8, QByteArray()};
    return {utf8.left(slash), utf8.mid(slash + 1)};
}
#endif
}  // namespace

namespace printsystem {

#ifdef KAVELRPT_HAVE_CUPS

bool usesCups() {
    return true;
}

// Sets state on every path: ServiceDown without a connection, Failed on an error, NotInstalled
// when there is no destination, and Ready with a name otherwise.
QString defaultPrinter(PrinterState* state) {
    *state = PrinterState();
    Connection c;
    if (!c.http) {
        *state = {PrinterState::ServiceDown, c.reason};
        return QString();
    }
    cups_dest_t* dests = nullptr;
    // Returns how many destinations it found; 0 on an error or when there are none, and then
    // cupsLastError tells the two apart below.
    const int n = cupsGetDests2(c.http, &dests);
    QString name;
    if (n > 0) {
        // With no name given, cupsGetDest picks the default among the list; without a default, the
        // first destination is used.
        const cups_dest_t* d = cupsGetDest(nullptr, nullptr, n, dests);  // the default
        if (!d)
            d = &dests[0];
        name = QString::fromUtf8(d->name);
        // Written as "queue/instance", the form that queueOf splits again.
        if (d->instance)
            name += QLatin1Char('/') + QString::fromUtf8(d->instance);
    } else if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
               cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        *state = {PrinterState::Failed, lastError()};
    } else {
        *state = {PrinterState::NotInstalled, QString()};
    }
    // Runs on every path, including n == 0.
    cupsFreeDests(n, dests);
    return name;
}

PrinterState check(const QString& printer) {
    Connection c;
    if (!c.http)
        return {PrinterState::ServiceDown, c.reason};
    // The instance is dropped: "Office/duplex" is asked about as the queue Office.
    const QByteArray queue = queueOf(printer).first;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state",
                                         "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(c.http, request, "/");  // frees the request
    PrinterState state;
    // Either no response or a status above the successful range counts as an error; the status
    // comes from the response when there is one, else from cupsLastError.
    if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const ipp_status_t status = response ? ippGetStatusCode(response) : cupsLastError();
        state.reason = lastError();
        // Not found means NotInstalled; service unavailable with no response at all means
        // ServiceDown; anything else is Failed. The reason is always the last libcups message.
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            state.status = PrinterState::NotInstalled;
        else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE && !response)
            state.status = PrinterState::ServiceDown;
        else
            state.status = PrinterState::Failed;
    } else {
        ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        ipp_attribute_t* st = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
        // NotAccepting wins when both apply; otherwise the default Ready stays. A ready printer's
        // state message is never read, so its reason stays empty.
        if (accepting && !ippGetBoolean(accepting, 0))
            state.status = PrinterState::NotAccepting;
        else if (st && ippGetInteger(st, 0) == IPP_PSTATE_STOPPED)
            state.status = PrinterState::Stopped;
        if (state.status != PrinterState::Ready)
            if (ipp_attribute_t* m = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
                state.reason = QString::fromUtf8(ippGetString(m, 0, nullptr));
    }
    // Deleted on the error path and the success path alike.
    ippDelete(response);
    return state;
}

// Returns the job number from cupsPrintFile2, or 0 with reason set, including when no connection
// is made.
int submit(const Job& job, const QString& pdf, QString* reason) {
    Connection c;
    if (!c.http) {
        *reason = c.reason;
        return 0;
    }
    const auto [queue, instance] = queueOf(job.printer);
    // The options saved for the printer (lpoptions) first, as lp does; the dialog's and ours over them.
    cups_option_t* options = nullptr;
    int n = 0;
    // cupsAddOption replaces a value whose name is already present, so later options win. For
    // example, a saved copies=2 with job.copies 3 sends 3. The dialog's options and ours override
    // the saved ones.
    if (cups_dest_t* dest = cupsGetNamedDest(c.http, queue.constData(),
                                             instance.isEmpty() ? nullptr : instance.constData())) {
        for (int i = 0; i < dest->num_options; ++i)
            n = cupsAddOption(dest->options[i].name, dest->options[i].value, n, &options);
        cupsFreeDests(1, dest);
    }
    for (const auto& [name, value] : job.options)
        n = cupsAddOption(name.constData(), value.constData(), n, &options);
    // A copy count below 1 is sent as 1, so 0 or -2 gives "1".
    n = cupsAddOption("copies", QByteArray::number(std::max(1, job.copies)).constData(), n, &options);
    n = cupsAddOption(
        "multiple-document-handling",
        job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", n,
        &options);
    // Removed after every merge, the saved options included, because the PDF already holds only
    // the chosen pages.
    n = cupsRemoveOption("page-ranges", n, &options);
    // The file path goes in the local 8-bit encoding and the title in UTF-8; both temporaries live
    // until this statement ends.
    const int id = cupsPrintFile2(c.http, queue.constData(), pdf.toLocal8Bit().constData(),
                                  job.title.toUtf8().constData(), n, options);
    cupsFreeOptions(n, options);
    if (id == 0)
        *reason = lastError();
    return id;
}

namespace {
// One look at job `id`: its state, and the words that go with it.
struct JobLook {
    // Stays pending when the response carries no job-state.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    QByteArrayList reasons;  // job-state-reasons keywords
    QString message;         // the printer's message when the job last changed
    // False when there was no response or an error status; watchJob then stops and reports the job
    // as on its way.
    bool answered = false;
};
JobLook lookAtJob(http_t* http, int id) {
    JobLook look;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                     id);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    // Each of the three attributes is optional; whatever is missing keeps its default.
    if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        look.answered = true;
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
            look.state = ipp_jstate_t(ippGetInteger(a, 0));
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < ippGetCount(a); ++i)
                look.reasons << QByteArray(ippGetString(a, i, nullptr));
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
            look.message = QString::fromUtf8(ippGetString(a, 0, nullptr));
    }
    ippDelete(response);
    return look;
}
}  // namespace

// Each pass opens a fresh connection and looks once. Completed, or no answer, gives OnItsWay.
// Aborted, canceled, held and stopped map to their states with the job's message. Pending also
// checks the printer, and processing simply waits for the next pass.
JobState watchJob(const QString& printer, int id, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        JobLook look;
        {
            // Scoped so that this connection closes before check opens its own and before the
            // pause.
            Connection c;
            if (c.http)
                look = lookAtJob(c.http, id);
        }
        // A print system that stops answering after it took the job tells nothing more: the job
        // is on its way as far as anyone can say.
        if (!look.answered)
            return {};
        switch (look.state) {
            case IPP_JSTATE_COMPLETED:
                return {};
            case IPP_JSTATE_ABORTED:
                return {JobState::Aborted, look.message};
            case IPP_JSTATE_CANCELED:
                return {JobState::Cancelled, look.message};
            case IPP_JSTATE_HELD:
                return {JobState::Held, look.message};
            case IPP_JSTATE_STOPPED:
                return {JobState::PrinterStopped, look.message};
            case IPP_JSTATE_PENDING:
            case IPP_JSTATE_PROCESSING:
                break;
        }
        // Waiting: on a printer an administrator or a failure stopped, it waits until someone starts it.
        if (look.state == IPP_JSTATE_PENDING) {
            // A job on a stopped queue still reports pending; only the printer's state shows that
            // it is stopped. The printer's message is preferred over the job's.
            const PrinterState p = check(printer);
            if (p.status == PrinterState::Stopped)
                return {JobState::PrinterStopped, p.reason.isEmpty() ? look.message : p.reason};
        }
        // Example: with 6000 ms and 5850 elapsed, 5850 + 200 > 6000 returns OnItsWay instead of
        // sleeping past the limit; with 0 ms there is exactly one look.
        if (clock.elapsed() + kJobPollMs > milliseconds)
            return {};
        pause(kJobPollMs);
    }
}

#else

bool usesCups() {
    return false;
}

// Qt's default printer, else the first one listed; an empty name means NotInstalled, and
// ServiceDown never occurs in this build.
QString defaultPrinter(PrinterState* state) {
    *state = PrinterState();
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    const QString name = def.isNull() ? QPrinterInfo::availablePrinterNames().value(0) : def.printerName();
    if (name.isEmpty())
        state->status = PrinterState::NotInstalled;
    return name;
}

PrinterState check(const QString& printer) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull())
        return {PrinterState::NotInstalled, QString()};
    // Only Error and Aborted count as Failed, without a reason; Idle and Active printers are
    // Ready.
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        return {PrinterState::Failed, QString()};
    return {};
}

// Job number 0 is the failure value that callers of submit test for.
int submit(const Job&, const QString&, QString* reason) {
    *reason = QStringLiteral("not supported");
    return 0;
}

// Nothing to watch here, so every job counts as on its way.
JobState watchJob(const QString&, int, int) {
    return {};
}

#endif

// Example: " Jam . " trims to "Jam .", the loop chops it to "Jam ", and the final trim gives
// "Jam"; "Out of paper.." gives "Out of paper".
QString clause(QString reason) {
    reason = reason.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason.trimmed();
}

// Example: Stopped with reason "Paused." on Office gives "The report could not be printed on
// Office: the printer is stopped (Paused)."
QString failureText(const PrinterState& state, const QString& printer) {
    using S = PrinterState;
    QString why;
    switch (state.status) {
        case S::Ready:
            return QString();
        // This case ignores state.reason.
        case S::ServiceDown:
            // The system's words for a socket that no one answers say nothing more to a clerk
            // (they stay under details).
            return kPrintFailed.arg(printer, QStringLiteral("the print service is not running"));
        case S::NotInstalled:
            why = QStringLiteral("the printer is no longer installed; choose another with PrinterSetup");
            break;
        case S::NotAccepting:
            why = QStringLiteral("the printer is not accepting jobs");
            break;
        case S::Stopped:
            why = QStringLiteral("the printer is stopped");
            break;
        case S::Failed:
            why = QStringLiteral("the print system refused it");
            break;
    }
    // The print system's own words after ours, when it gave any.
    return kPrintFailed.arg(printer, why + inParentheses(state.reason));
}

int jobWatchMilliseconds() {
    return jobWatchMs;
}

void setJobWatchMilliseconds(int milliseconds) {
    jobWatchMs = milliseconds;
}

// Same template as failureText; Held with reason "Held for authentication." gives "...the print
// system holds the job until it is released (Held for authentication)."
QString jobFailureText(const JobState& state, const QString& printer) {
    using S = JobState;
    QString why;
    switch (state.status) {
        case S::OnItsWay:
            return QString();
        case S::Aborted:
            why = QStringLiteral("the print system aborted the job");
            break;
        case S::Cancelled:
            why = QStringLiteral("the job was cancelled");
            break;
        case S::Held:
            why = QStringLiteral("the print system holds the job until it is released");
            break;
        case S::PrinterStopped:
            why = QStringLiteral("the printer is stopped, and the job waits until it is started again");
            break;
    }
    return kPrintFailed.arg(printer, why + inParentheses(state.reason));
}

}  // namespace printsystem

// Empty when no printer was ever remembered or the key was removed.
QString chosenPrinter() {
    return openUserSettings()->value(kPrinterKey).toString();
}

void rememberPrinter(const QString& name) {
    // An empty name removes the key instead of storing an empty value.
    if (name.isEmpty())
        openUserSettings()->remove(kPrinterKey);
    else
        openUserSettings()->setValue(kPrinterKey, name);
}

// Empty (meaning all pages) unless the dialog chose a page range. When the dialog's range list is
// empty, fromPage/toPage are used: 2 to 5 gives 2–5, and 3 to 0 gives 3–3.
QPageRanges chosenPages(const QPrinter& printer) {
    if (printer.printRange() != QPrinter::PageRange)
        return {};
    QPageRanges pages = printer.pageRanges();
    if (pages.isEmpty() && printer.fromPage() > 0)
        pages.addRange(printer.fromPage(), std::max(printer.fromPage(), printer.toPage()));
    return pages;
}

printsystem::Options chosenOptions(const QPrinter& printer) {
    printsystem::Options out;
    // The property is a flat list of name, value, name, value; a trailing odd element is skipped
    // by the i + 1 bound.
    const QStringList pairs = printer.printEngine()->property(kCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const QByteArray name = pairs.at(i).toUtf8();
        if (!ownOption(name))
            out.append({name, pairs.at(i + 1).toUtf8()});
    }
    // Two-sided printing as the dialog's own setting, in the print system's words.
    switch (printer.duplex()) {
        // Appended after the dialog's pairs; because submit adds options in order with
        // cupsAddOption, this sides value overrides any sides pair from the dialog. DuplexAuto
        // leaves sides to those pairs or the printer.
        case QPrinter::DuplexLongSide:
            out.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-long-edge")));
            break;
        case QPrinter::DuplexShortSide:
            out.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-short-edge")));
            break;
        case QPrinter::DuplexNone:
            out.append(qMakePair(QByteArray("sides"), QByteArray("one-sided")));
            break;
        case QPrinter::DuplexAuto:
            break;
    }
    // Only grayscale is sent; a colour choice leaves the printer's own default.
    if (printer.colorMode() == QPrinter::GrayScale)
        out.append(qMakePair(QByteArray("print-color-mode"), QByteArray("monochrome")));
    return out;
}

QByteArray mediaName(const QPageSize& size) {
    // Named sizes use Qt's key, such as "A5". A custom 210.5 × 99 mm page gives
    // "Custom.210.5x99mm".
    if (size.id() != QPageSize::Custom)
        return size.key().toUtf8();
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return QStringLiteral("Custom.%1x%2mm").arg(mm.width()).arg(mm.height()).toUtf8();
}

void resetPerPrintChoices(QPrinter& printer) {
    // Copies, print range and page ranges return to one full copy.
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    // The dialog's own copy of the range, kept among its job options.
    QStringList pairs = printer.printEngine()->property(kCupsOptions).toStringList();
    // Example: [page-ranges, 1-3, sides, one-sided] becomes [sides, one-sided]. i does not advance
    // after a removal, because the next pair moves into its place.
    for (qsizetype i = 0; i + 1 < pairs.size();) {
        if (ownOption(pairs.at(i).toUtf8()))
            pairs.remove(i, 2);
        else
            i += 2;
    }
    // Written back so the next dialog opens without the old range or copies.
    printer.printEngine()->setProperty(kCupsOptions, pairs);
}

}  // namespace host
