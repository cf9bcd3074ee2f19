#pragma once

#include <QByteArray>
#include <QList>
#include <QPageRanges>
#include <QPair>
#include <QString>

class QPageSize;
class QPrinter;

namespace host {

// The print system as Print sees it. On CUPS (Linux, macOS) the report's pages go to the printer as
// a PDF job handed over through libcups, so every refusal has its reason and a job its number; Qt's
// own CUPS engine submits the job but drops the answer. Elsewhere Qt's native printing is used.
namespace printsystem {

// Whether this build talks to CUPS itself.
bool usesCups();

// What the print system says of a printer, asked just before printing.
struct PrinterState {
    enum Status { Ready, ServiceDown, NotInstalled, NotAccepting, Stopped, Failed };
    Status status = Ready;
    QString reason;  // the print system's own words, when it gave any
};

// The printer jobs go to when none was chosen: the user's or the system's default, else the first
// installed. Empty when there is none (state tells whether the service answered at all).
QString defaultPrinter(PrinterState* state);
// Whether `printer` exists and accepts jobs now.
PrinterState check(const QString& printer);

// A reason of the print system as a part of a sentence of ours: trimmed, without its own closing full
// stop, so that the sentence does not end in ".).".
QString clause(QString reason);

// The failure message of a print that `state` stops on `printer`; empty when the printer is ready.
QString failureText(const PrinterState& state, const QString& printer);

using Options = QList<QPair<QByteArray, QByteArray>>;

// One job: the PDF file at `pdf` printed on `printer` as `title`, `copies` times.
struct Job {
    QString printer;
    QString title;
    int copies = 1;
    bool collate = true;
    Options options;  // further job options (duplex, pages per sheet...) as the printer dialog set them
};
// Hands the job to the print system: its number, or 0 with the reason in `reason`.
int submit(const Job& job, const QString& pdf, QString* reason);

// What became of a job handed over, as the print system tells it.
struct JobState {
    enum Status {
        OnItsWay,        // printed, or still being printed with nothing wrong
        Aborted,         // the print system gave it up (the printer or its backend failed)
        Cancelled,       // cancelled on the print system
        Held,            // held until someone releases it
        PrinterStopped,  // waiting on a stopped printer
    };
    Status status = OnItsWay;
    QString reason;  // the print system's own words, when it gave any
};
// Asks the state of job `id` on `printer` until it is printed or something is wrong with it, for at
// most `milliseconds`; it sleeps between questions, so the window calls it aside (runAside). The
// seconds a job takes to reach the printer or fail there are the seconds a clerk waits to hear of it.
JobState watchJob(const QString& printer, int id, int milliseconds);
// How long Print watches a job; the tests, whose print system shares a busy machine, wait longer.
int jobWatchMilliseconds();
void setJobWatchMilliseconds(int milliseconds);

// The failure message of job state `state` on `printer`; empty when it is on its way.
QString jobFailureText(const JobState& state, const QString& printer);

}  // namespace printsystem

// The printer the reports go to, as chosen in the printer dialog: remembered in the user's settings
// from run to run; empty until one is chosen (the print system's default).
QString chosenPrinter();
void rememberPrinter(const QString& name);

// What the printer dialog set on `printer` for the next print: the pages (empty: all) and the job
// options besides copies and pages, which the report control applies itself.
QPageRanges chosenPages(const QPrinter& printer);
printsystem::Options chosenOptions(const QPrinter& printer);
// The print system's name of the paper `size` ("A5", or "Custom.WxHmm"), which a job names so
// that its pages come out on that paper rather than the printer's usual one.
QByteArray mediaName(const QPageSize& size);

// After a print was handed over: one copy of every page again, so the next order does not inherit
// them unseen.
void resetPerPrintChoices(QPrinter& printer);

}  // namespace host
