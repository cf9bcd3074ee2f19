#include "tools/w_chkstock.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <utility>

#include "host/core/sqlca.h"
#include "host/ui/reportview.h"
#include "host/ui/units.h"
#include "reports/names.h"
#include "tools/lineedit.h"

namespace {
const QString kTitle = QStringLiteral("Check Stock");

// The bottom row sits where the report ends, this far above the window's lower edge.
constexpr int kBottomMargin = 300;
// Typing into the contract number replaces its first characters, up to this many.
constexpr int kContNoSelection = 6;

// A control of the bottom row: its stored x and size in layout units.
struct RowPlace {
    int x, width, height;
};
constexpr RowPlace kSt1{357, 283, 64};
constexpr RowPlace kSleContType{681, 402, 112};
constexpr RowPlace kSt2{1179, 247, 64};
constexpr RowPlace kSleContNo{1454, 402, 112};
constexpr RowPlace kCb1{2158, 402, 112};
constexpr RowPlace kCb2{2683, 402, 112};
constexpr int kReportX = 37;
constexpr int kReportWidth = 3342;
constexpr int kWindowWidth = 3387;
}  // namespace

w_chkstock::w_chkstock() : host::Window(windows::w_chkstock) {
    setWindowTitle(kTitle);
    resizeInUnits(kWindowWidth, 1408);

    // Controls in tab order.
    dw_1 = control<host::ReportView>("dw_1", kReportX, 0, kReportWidth, 1028);
    // A vertical bar, and a horizontal one when the columns are wider than the report.
    dw_1->grid()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    st_1 = control<QLabel>("st_1", kSt1.x, 1124, kSt1.width, kSt1.height);
    st_1->setText(QStringLiteral("Cont Type"));
    sle_cont_type = control<tools::LineEdit>("sle_cont_type", kSleContType.x, 1124, kSleContType.width,
                                             kSleContType.height);
    sle_cont_type->setUpperCase(true);
    st_2 = control<QLabel>("st_2", kSt2.x, 1124, kSt2.width, kSt2.height);
    st_2->setText(QStringLiteral("Cont No"));
    sle_cont_no =
        control<tools::LineEdit>("sle_cont_no", kSleContNo.x, 1124, kSleContNo.width, kSleContNo.height);
    cb_1 = control<QPushButton>("cb_1", kCb1.x, 1124, kCb1.width, kCb1.height);
    cb_1->setText(QStringLiteral("Query"));
    // The default button: Enter in either field presses it (outside a dialog Qt does not do this
    // by itself).
    cb_1->setDefault(true);
    cb_2 = control<QPushButton>("cb_2", kCb2.x, 1124, kCb2.width, kCb2.height);
    cb_2->setText(QStringLiteral("Close"));

    connect(sle_cont_type, &QLineEdit::returnPressed, cb_1, &QPushButton::click);
    connect(sle_cont_no, &QLineEdit::returnPressed, cb_1, &QPushButton::click);
    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { query(); });
    on(cb_2, &QPushButton::clicked, QStringLiteral("clicked"), [this] { close(); });
    on(sle_cont_no, &tools::LineEdit::gotFocus, QStringLiteral("getfocus"),
       [this] { sle_cont_no->setSelection(0, kContNoSelection); });

    closeOnEscape();
    setWindowState(Qt::WindowMaximized);
}

void w_chkstock::opened(const QVariant&) {
    dw_1->setDataObject(reports::d_w_fgstkdetail);
    dw_1->setTransObject(&host::sqlca());
    sle_cont_type->setFocus();
}

void w_chkstock::resized() {
    if (!dw_1)
        return;
    const int top = unitsHeight() - kBottomMargin;
    host::placeInUnits(dw_1, kReportX, 0, kReportWidth, std::max(top, 0));
    // The report also takes what the window gains in width (its right margin stays as it is at the
    // window's own width), so a maximised window shows the rows across the screen.
    const int gained = width() - host::unitsToPixelsX(kWindowWidth);
    dw_1->resize(std::max(0, host::unitsToPixelsX(kReportWidth) + gained), dw_1->height());
    const std::pair<QWidget*, RowPlace> row[] = {{st_1, kSt1}, {sle_cont_type, kSleContType},
                                                 {st_2, kSt2}, {sle_cont_no, kSleContNo},
                                                 {cb_1, kCb1}, {cb_2, kCb2}};
    for (const auto& [w, place] : row)
        host::placeInUnits(w, place.x, top, place.width, place.height);
}

void w_chkstock::query() {
    dw_1->reset();
    dw_1->retrieve({sle_cont_type->text(), sle_cont_no->text()});
}
