#include "tools/w_lastpurcont.h"

#include <QPushButton>
#include <initializer_list>

#include "host/core/dialogs.h"
#include "host/core/sqlca.h"
#include "host/ui/reportview.h"
#include "reports/names.h"
#include "tools/lineedit.h"

namespace {
const QString kTitle = QStringLiteral("Last Purchase Contract");
}  // namespace

w_lastpurcont::w_lastpurcont() : host::Window(windows::w_lastpurcont) {
    setWindowTitle(kTitle);
    resizeInUnits(2533, 1408);

    // Controls in tab order.
    dw_1 = control<host::ReportView>("dw_1", 0, 0, 2455, 1120);
    sle_1 = control<tools::LineEdit>("sle_1", 224, 1160, 402, 112);
    sle_1->setUpperCase(true);
    cb_1 = control<QPushButton>("cb_1", 1550, 1160, 402, 112);
    cb_1->setText(QStringLiteral("Query"));
    cb_2 = control<QPushButton>("cb_2", 2057, 1160, 402, 112);
    cb_2->setText(QStringLiteral("Close"));

    // The report grows with the window; the field and the buttons stay under it, by the lower edge.
    anchor(dw_1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    for (QWidget* w : std::initializer_list<QWidget*>{sle_1, cb_1, cb_2})
        anchor(w, Qt::LeftEdge | Qt::BottomEdge);

    // Enter in the style number is Query, as in Check Stock.
    connect(sle_1, &QLineEdit::returnPressed, cb_1, &QPushButton::click);
    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { query(); });
    on(cb_2, &QPushButton::clicked, QStringLiteral("clicked"), [this] { close(); });

    closeOnEscape();
    centreOnScreen();
}

void w_lastpurcont::opened(const QVariant&) {
    dw_1->setDataObject(reports::d_lastpurcont2);
    dw_1->setTransObject(&host::sqlca());
    // A style number typed at once goes into its box.
    sle_1->setFocus();
}

void w_lastpurcont::query() {
    host::BusyPointer busy;
    // The retrieval replaces the rows shown.
    dw_1->retrieve({sle_1->text()});
}
