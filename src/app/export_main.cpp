// kavelrpt-export: writes the production order form of one order without opening a window.
//
//   kavelrpt-export --yrsr Y --potype T --pono N [--attn TEXT] --out FILE.xlsx
//
// Settings as the program's (the same layered files, or KAVELRPT_SETTINGS). Exit status 0 with the
// success message on stdout (items whose picture fell back are listed on stderr); 1 for "No
// Records", 2 for any other failure, with the message on stderr; 130 when stopped by Ctrl+C
// (SIGINT) or SIGTERM, leaving no file and no temporary. Failures are logged as the program's are.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include "host/core/datastore.h"
#include "host/core/dialogs.h"
#include "host/core/errors.h"
#include "host/core/log.h"
#include "host/core/platform.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "porpt/poform.h"
#include "reports/names.h"

namespace {
// Set by Ctrl+C or SIGTERM: the running statement is cancelled on the server, the form stops at
// its next item, and nothing is left on disk.
std::atomic<bool> interrupted{false};
void onInterrupt() {
    interrupted = true;
}
constexpr int kInterruptedStatus = 130;  // 128 + SIGINT, as shells report it

// Waits for the connection's calls, cancelling the running one once interrupted.
class InterruptibleWait : public host::CallWaiter {
public:
    void wait(host::Call& call) override {
        while (!call.waitFinished(std::chrono::milliseconds(20))) {
            if (interrupted)
                call.cancel();
        }
    }
};

// A failure of the export itself: on stderr, and into the log.
int fail(const QString& text, const QString& details = QString()) {
    const QString both = details.isEmpty() ? text : text + QLatin1Char('\n') + details;
    std::fprintf(stderr, "%s\n", qPrintable(both));
    host::failurelog::write(QString(), text, details);
    return 2;
}

// The command line's options.
struct ExportOptions {
    QCommandLineOption yrsr{QStringLiteral("yrsr"), QStringLiteral("Year series."), QStringLiteral("Y")};
    QCommandLineOption potype{QStringLiteral("potype"), QStringLiteral("PO type."), QStringLiteral("T")};
    QCommandLineOption pono{QStringLiteral("pono"), QStringLiteral("PO number."), QStringLiteral("N")};
    QCommandLineOption attn{QStringLiteral("attn"), QStringLiteral("Attention line."),
                            QStringLiteral("TEXT")};
    QCommandLineOption out{QStringLiteral("out"), QStringLiteral("The workbook to write."),
                           QStringLiteral("FILE")};
};

// Reads the command line into `parser`; the exit status when that is all (help, version, a
// mistake), none when the export goes on.
std::optional<int> readCommandLine(QCommandLineParser& parser, const host::SettingsLoad& loaded,
                                   const ExportOptions& o) {
    parser.setApplicationDescription(
        QStringLiteral("Writes the production order form of one order.\n\n%1Log file: %2")
            .arg(loaded.helpLines(), QDir::toNativeSeparators(host::failurelog::path())));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions({o.yrsr, o.potype, o.pono, o.attn, o.out});
    // Answered here rather than by QCommandLineParser::process(), which on Windows shows them in a
    // message box when the program has no console window (a script reading them through a pipe).
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "kavelrpt-export: %s\n", qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(help) || parser.isSet(version)) {
        const QString answer =
            parser.isSet(help)
                ? parser.helpText()
                : QStringLiteral("kavelrpt-export %1\n").arg(QCoreApplication::applicationVersion());
        std::fputs(qPrintable(answer), stdout);
        return 0;
    }
    for (const QCommandLineOption* required : {&o.yrsr, &o.potype, &o.pono, &o.out}) {
        if (!parser.isSet(*required)) {
            std::fprintf(stderr, "kavelrpt-export: --%s is required\n",
                         qPrintable(required->names().constFirst()));
            return 2;
        }
    }
    if (parser.value(o.out).isEmpty()) {
        std::fprintf(stderr, "kavelrpt-export: --out needs the name of the workbook to write\n");
        return 2;
    }
    return std::nullopt;
}

// Connects with the settings read; the exit status when that fails, none when connected.
std::optional<int> connectWith(const host::SettingsLoad& loaded) {
    if (!loaded.ok()) {
        QStringList all;
        for (const host::SettingsProblem& p : loaded.problems)
            all.append(p.message());
        return fail(QStringLiteral("NOT YET CONNECT"), all.join(QLatin1Char('\n')));
    }
    host::setSettings(loaded.settings);
    host::Transaction& sqlca = host::sqlca();
    host::assignConnection(sqlca, host::settings());
    host::failurelog::write(QStringLiteral("connect"),
                            QStringLiteral("Connecting with DBMS=%1; the password comes from %2")
                                .arg(host::settings().dbms, host::settings().passwordSource()));
    if (sqlca.connect() != 0)
        return interrupted ? kInterruptedStatus
                           : fail(QStringLiteral("NOT YET CONNECT"),
                                  sqlca.SQLErrText + QLatin1Char('\n') + host::settings().filesInUse());
    return std::nullopt;
}

// Writes the form; the exit status.
int writeForm(const QCommandLineParser& parser, const ExportOptions& o) {
    int status = 2;
    try {
        // The order's rows are read as the form is written, each made its item block and dropped.
        host::DataStore rows;
        rows.setDataObject(reports::d_w_po_rpt3);
        rows.setTransObject(&host::sqlca());
        poform::Options options;
        options.progress = [](qint64) { return !interrupted; };
        const poform::Result r =
            poform::runRead(rows, {parser.value(o.yrsr), parser.value(o.potype), parser.value(o.pono)},
                            parser.value(o.attn), parser.value(o.out), options);
        if (r.status == poform::Result::Written)
            status = 0;
        else if (r.status == poform::Result::Failed && r.items == 0 && r.error.isEmpty())
            status = 1;  // "No Records"
    } catch (const host::RuntimeError& e) {
        fail(e.text());
    }
    return status;
}

// The file is complete on disk (or untouched); with the connection closed there is nothing left
// that needs an orderly end, so the process ends here rather than freeing its memory piece by
// piece on the way out.
[[noreturn]] void endNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef Q_OS_WIN
    // Windows' _Exit still runs every DLL's detach routine, which can wait for threads the
    // libraries keep (seen under wine: the process never ended); the process ends at once instead.
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    std::_Exit(status);
}
}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The export frees each item's memory as soon as it is written: without a margin, the C library
    // would hand that back to the system and ask for it again item after item.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
    host::platform::readTimeZoneOnce();
    // No window is ever shown, and nothing here needs Qt's GUI library: pictures are checked with
    // libjpeg and libpng.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVELRPT_VERSION));
    QCommandLineParser parser;
    const host::SettingsLoad loaded = host::Settings::loadStandard();
    const ExportOptions options;
    if (const std::optional<int> answered = readCommandLine(parser, loaded, options))
        return *answered;

    host::platform::onStopRequest(onInterrupt);
    InterruptibleWait waiter;
    host::setCallWaiter(&waiter);

    host::ConsoleDialogs console;
    host::LoggingDialogs logged(console);
    host::setDialogs(&logged);
    host::failurelog::setEnabled(true);
    if (const std::optional<int> failed = connectWith(loaded))
        return *failed;

    int status = writeForm(parser, options);
    host::sqlca().end();
    // Stopped before the form was saved: it is not on disk, and neither is any temporary.
    if (interrupted && status != 0)
        status = kInterruptedStatus;
    endNow(status);
}
