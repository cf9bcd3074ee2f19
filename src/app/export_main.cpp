// kavelrpt-export: writes the production order form of one order without opening a window.
//
//   kavelrpt-export --yrsr Y --potype T --pono N [--attn TEXT] --out FILE.xlsx
//
// Settings as the program's (the same layered files, or KAVELRPT_SETTINGS). Exit status 0 with the
// success message on stdout (items whose picture fell back are listed on stderr); 1 for "No
// Records", 2 for any other failure, with the message on stderr. Failures are logged as the
// program's are.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "host/core/datastore.h"
#include "host/core/dialogs.h"
#include "host/core/errors.h"
#include "host/core/log.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "porpt/poform.h"
#include "reports/names.h"

namespace {
// A failure of the export itself: on stderr, and into the log.
int fail(const QString& text, const QString& details = QString()) {
    const QString both = details.isEmpty() ? text : text + QLatin1Char('\n') + details;
    std::fprintf(stderr, "%s\n", qPrintable(both));
    host::failurelog::write(QString(), text, details);
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The export frees each item's memory as soon as it is written: without a margin, the C library
    // would hand that back to the system and ask for it again item after item.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
    // No window is ever shown, and nothing here needs Qt's GUI library: pictures are checked with
    // libjpeg and libpng.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVELRPT_VERSION));
    QCommandLineParser parser;
    const host::SettingsLoad loaded = host::Settings::loadStandard();
    parser.setApplicationDescription(
        QStringLiteral("Writes the production order form of one order.\n\n%1Log file: %2")
            .arg(loaded.helpLines(), QDir::toNativeSeparators(host::failurelog::path())));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption yrsr(QStringLiteral("yrsr"), QStringLiteral("Year series."),
                                  QStringLiteral("Y"));
    const QCommandLineOption potype(QStringLiteral("potype"), QStringLiteral("PO type."),
                                    QStringLiteral("T"));
    const QCommandLineOption pono(QStringLiteral("pono"), QStringLiteral("PO number."), QStringLiteral("N"));
    const QCommandLineOption attn(QStringLiteral("attn"), QStringLiteral("Attention line."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("The workbook to write."),
                                 QStringLiteral("FILE"));
    parser.addOptions({yrsr, potype, pono, attn, out});
    parser.process(app);
    for (const QCommandLineOption* o : {&yrsr, &potype, &pono, &out}) {
        if (!parser.isSet(*o)) {
            std::fprintf(stderr, "kavelrpt-export: --%s is required\n", qPrintable(o->names().constFirst()));
            return 2;
        }
    }
    if (parser.value(out).isEmpty()) {
        std::fprintf(stderr, "kavelrpt-export: --out needs the name of the workbook to write\n");
        return 2;
    }

    host::ConsoleDialogs console;
    host::LoggingDialogs logged(console);
    host::setDialogs(&logged);
    host::failurelog::setEnabled(true);
    if (!loaded.ok())
        return fail(QStringLiteral("NOT YET CONNECT"), loaded.error);
    host::setSettings(loaded.settings);
    host::Transaction& sqlca = host::sqlca();
    host::assignConnection(sqlca, host::settings());
    if (sqlca.connect() != 0)
        return fail(QStringLiteral("NOT YET CONNECT"),
                    sqlca.SQLErrText + QLatin1Char('\n') + host::settings().filesInUse());

    int status = 2;
    try {
        // The order's rows are read as the form is written, each made its item block and dropped.
        host::DataStore rows;
        rows.setDataObject(reports::d_w_po_rpt3);
        rows.setTransObject(&sqlca);
        const poform::Result r =
            poform::runRead(rows, {parser.value(yrsr), parser.value(potype), parser.value(pono)},
                            parser.value(attn), parser.value(out), poform::Options());
        if (r.status == poform::Result::Written)
            status = 0;
        else if (r.status == poform::Result::Failed && r.items == 0 && r.error.isEmpty())
            status = 1;  // "No Records"
    } catch (const host::RuntimeError& e) {
        fail(e.text());
    }
    // The file is complete on disk (or untouched); with the connection closed there is nothing left
    // that needs an orderly end, so the process ends here rather than freeing its memory piece by
    // piece on the way out.
    sqlca.disconnect();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
