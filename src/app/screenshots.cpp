#include "app/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "host/ui/registry.h"
#include "main/w_main.h"
#include "reports/names.h"

namespace {
// Enters `order` ("year series/PO type/PO number/attn") in the main window, saves that window and
// the order's report preview into `dir` as main-window.png and report-preview.png, and ends the
// program: 0 when both were written.
void takeScreenshots(const QString& dir, const QStringList& order) {
    host::WindowRegistry& registry = host::WindowRegistry::instance();
    auto* main = qobject_cast<w_main*>(registry.find(windows::w_main));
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
    QWidget* report = registry.find(windows::w_porpt);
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

void scheduleScreenshots() {
    const QString dir = qEnvironmentVariable("KAVELRPT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QStringList order = qEnvironmentVariable("KAVELRPT_SCREENSHOT_ORDER").split(QLatin1Char('/'));
    QTimer::singleShot(500, qApp, [=] { takeScreenshots(dir, order); });
}
