#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/application.h"
#include "app/icon.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/registry.h"
#include "main/w_main.h"

namespace {
// Documentation screenshots (scripts/screenshots). With KAVELRPT_SCREENSHOT_DIR set, the program
// enters the order of KAVELRPT_SCREENSHOT_ORDER ("year series/PO type/PO number/attn") in the main
// window, saves that window and the order's report preview there as main-window.png and
// report-preview.png, and ends: 0 when both were written.
void takeScreenshots(const QString& dir, const QStringList& order) {
    host::WindowRegistry& registry = host::WindowRegistry::instance();
    auto* main = qobject_cast<w_main*>(registry.find(QStringLiteral("w_main")));
    if (!main || !QDir().mkpath(dir)) {
        QApplication::exit(1);
        return;
    }
    main->ddlb_yrsr->setCurrentIndex(main->ddlb_yrsr->findText(order.value(0)));
    main->ddlb_potype->setCurrentIndex(main->ddlb_potype->findText(order.value(1)));
    main->ddlb_pono->setEditText(order.value(2));
    main->ddlb_attn->setEditText(order.value(3));
    const bool mainSaved = main->grab().save(QDir(dir).filePath(QStringLiteral("main-window.png")));
    main->cb_1->click();
    QWidget* report = registry.find(QStringLiteral("w_porpt"));
    if (!report) {
        QApplication::exit(1);
        return;
    }
    // Under a bare X server nothing maximises the window; give it the screen as maximising would.
    if (const QScreen* screen = report->screen())
        report->setGeometry(screen->availableGeometry());
    // Give the preview time to lay out and paint its first page.
    QTimer::singleShot(1000, report, [=] {
        const bool reportSaved =
            report->grab().save(QDir(dir).filePath(QStringLiteral("report-preview.png")));
        host::WindowRegistry::instance().closeAll();
        QApplication::exit(mainSaved && reportSaved ? 0 : 1);
    });
}
}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavelrpt"));
    QApplication::setWindowIcon(applicationIcon());
    host::QtDialogs dialogs;
    host::setDialogs(&dialogs);
    host::setSettings(host::Settings::load());
    registerAllWindows();

    kavelrpt app;
    app.create();
    const bool running = app.open(QApplication::arguments().mid(1).join(QLatin1Char(' ')));
    const QString shots = qEnvironmentVariable("KAVELRPT_SCREENSHOT_DIR");
    if (running && !shots.isEmpty()) {
        const QStringList order = qEnvironmentVariable("KAVELRPT_SCREENSHOT_ORDER").split(QLatin1Char('/'));
        QTimer::singleShot(500, &qapp, [=] { takeScreenshots(shots, order); });
    }
    const int rc = running ? QApplication::exec() : 0;
    app.destroy();
    // End the connection while Qt's SQL module still knows it: the transaction object outlives
    // main() and would otherwise reach into a connection registry that is already gone.
    host::sqlca().disconnect();
    host::setDialogs(nullptr);
    return rc;
}
