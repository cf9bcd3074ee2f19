#include "host/ui/printing.h"

#include <QPageSize>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>

#include "host/core/usersettings.h"

#ifdef KAVELRPT_HAVE_CUPS
#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#endif

namespace host {

namespace {
const QString kPrinterKey = QStringLiteral("printer/name");

// The job options Qt's CUPS printer dialog keeps on its printer (its private property key).
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Options the report control sets itself: the pages are cut before the job is sent, so a range
// the print system applied again would cut the wrong pages.
bool ownOption(const QByteArray& name) {
    return name == "page-ranges" || name == "copies" || name == "collate" ||
           name == "multiple-document-handling";
}

#ifdef KAVELRPT_HAVE_CUPS
// A connection to the print service, or nullptr with the reason.
struct Connection {
    http_t* http = nullptr;
    QString reason;
    Connection() {
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
        if (!http)
            reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Connection() {
        if (http)
            httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

QString lastError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// "name/instance" as Qt lists printer instances: the queue and the instance.
QPair<QByteArray, QByteArray> queueOf(const QString& printer) {
    const QByteArray utf8 = printer.toUtf8();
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

QString defaultPrinter(PrinterState* state) {
    *state = PrinterState();
    Connection c;
    if (!c.http) {
        *state = {PrinterState::ServiceDown, c.reason};
        return QString();
    }
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(c.http, &dests);
    QString name;
    if (n > 0) {
        const cups_dest_t* d = cupsGetDest(nullptr, nullptr, n, dests);  // the default
        if (!d)
            d = &dests[0];
        name = QString::fromUtf8(d->name);
        if (d->instance)
            name += QLatin1Char('/') + QString::fromUtf8(d->instance);
    } else if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
               cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        *state = {PrinterState::Failed, lastError()};
    } else {
        *state = {PrinterState::NotInstalled, QString()};
    }
    cupsFreeDests(n, dests);
    return name;
}

PrinterState check(const QString& printer) {
    Connection c;
    if (!c.http)
        return {PrinterState::ServiceDown, c.reason};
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
    if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const ipp_status_t status = response ? ippGetStatusCode(response) : cupsLastError();
        state.reason = lastError();
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            state.status = PrinterState::NotInstalled;
        else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE && !response)
            state.status = PrinterState::ServiceDown;
        else
            state.status = PrinterState::Failed;
    } else if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
               a && !ippGetBoolean(a, 0)) {
        state.status = PrinterState::NotAccepting;
        if (ipp_attribute_t* m = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
            state.reason = QString::fromUtf8(ippGetString(m, 0, nullptr));
    }
    ippDelete(response);
    return state;
}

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
    if (cups_dest_t* dest = cupsGetNamedDest(c.http, queue.constData(),
                                             instance.isEmpty() ? nullptr : instance.constData())) {
        for (int i = 0; i < dest->num_options; ++i)
            n = cupsAddOption(dest->options[i].name, dest->options[i].value, n, &options);
        cupsFreeDests(1, dest);
    }
    for (const auto& [name, value] : job.options)
        n = cupsAddOption(name.constData(), value.constData(), n, &options);
    n = cupsAddOption("copies", QByteArray::number(std::max(1, job.copies)).constData(), n, &options);
    n = cupsAddOption(
        "multiple-document-handling",
        job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", n,
        &options);
    n = cupsRemoveOption("page-ranges", n, &options);
    const int id = cupsPrintFile2(c.http, queue.constData(), pdf.toLocal8Bit().constData(),
                                  job.title.toUtf8().constData(), n, options);
    cupsFreeOptions(n, options);
    if (id == 0)
        *reason = lastError();
    return id;
}

#else

bool usesCups() {
    return false;
}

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
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        return {PrinterState::Failed, QString()};
    return {};
}

int submit(const Job&, const QString&, QString* reason) {
    *reason = QStringLiteral("not supported");
    return 0;
}

#endif

QString failureText(const PrinterState& state, const QString& printer) {
    using S = PrinterState;
    QString why;
    switch (state.status) {
        case S::Ready:
            return QString();
        case S::ServiceDown:
            why = QStringLiteral("the print service is not running");
            break;
        case S::NotInstalled:
            why = QStringLiteral("the printer is no longer installed; choose another with PrinterSetup");
            break;
        case S::NotAccepting:
            why = QStringLiteral("the printer is not accepting jobs");
            break;
        case S::Failed:
            why = QStringLiteral("the print system refused it");
            break;
    }
    // The print system's own words after ours, when it gave any.
    if (!state.reason.isEmpty())
        why += QStringLiteral(" (%1)").arg(state.reason);
    return QStringLiteral("The report could not be printed on %1: %2.").arg(printer, why);
}

}  // namespace printsystem

QString chosenPrinter() {
    return openUserSettings()->value(kPrinterKey).toString();
}

void rememberPrinter(const QString& name) {
    if (name.isEmpty())
        openUserSettings()->remove(kPrinterKey);
    else
        openUserSettings()->setValue(kPrinterKey, name);
}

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
    const QStringList pairs = printer.printEngine()->property(kCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const QByteArray name = pairs.at(i).toUtf8();
        if (!ownOption(name))
            out.append({name, pairs.at(i + 1).toUtf8()});
    }
    // Two-sided printing as the dialog's own setting, in the print system's words.
    switch (printer.duplex()) {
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
    if (printer.colorMode() == QPrinter::GrayScale)
        out.append(qMakePair(QByteArray("print-color-mode"), QByteArray("monochrome")));
    return out;
}

QByteArray mediaName(const QPageSize& size) {
    if (size.id() != QPageSize::Custom)
        return size.key().toUtf8();
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return QStringLiteral("Custom.%1x%2mm").arg(mm.width()).arg(mm.height()).toUtf8();
}

void resetPerPrintChoices(QPrinter& printer) {
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    // The dialog's own copy of the range, kept among its job options.
    QStringList pairs = printer.printEngine()->property(kCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < pairs.size();) {
        if (ownOption(pairs.at(i).toUtf8()))
            pairs.remove(i, 2);
        else
            i += 2;
    }
    printer.printEngine()->setProperty(kCupsOptions, pairs);
}

}  // namespace host
