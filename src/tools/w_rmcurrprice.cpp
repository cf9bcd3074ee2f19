#include "tools/w_rmcurrprice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <algorithm>
#include <initializer_list>

#include "host/core/numtext.h"
#include "host/core/sqlca.h"
#include "host/ui/modified.h"
#include "host/ui/reportview.h"
#include "host/ui/units.h"
#include "reports/names.h"
#include "tools/failure.h"
#include "tools/lineedit.h"
#include "tools/pricepair.h"

namespace {
const QString kTitle = QStringLiteral("Update the Current Price for Raw Material");
const QString kIPriceColumn = QStringLiteral("CURR_I_PRICE");
const QString kLPriceColumn = QStringLiteral("CURR_L_PRICE");
const QString kNotSaved = QStringLiteral("Update failed, the changes were rolled back.");

const QString kCursorRmcode = QStringLiteral(
    "SELECT DISTINCT \"JA_M_RMMFG\".\"RMCODE\" FROM \"JA_M_RMMFG\" ORDER BY \"JA_M_RMMFG\".\"RMCODE\" ASC ");

// The drop-down list opens to this height, in layout units, closed part included.
constexpr int kListHeight = 400;

}  // namespace

w_rmcurrprice::w_rmcurrprice() : host::Window(windows::w_rmcurrprice) {
    setWindowTitle(kTitle);
    resizeInUnits(2523, 1036);

    dw_1 = control<host::ReportView>("dw_1", 0, 0, 2446, 400);
    // Scroll bars when the rows or the columns do not fit: the report shows only a few rows at the
    // window's own size.
    dw_1->grid()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dw_1->grid()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ddplb_1 = control<QComboBox>("ddplb_1", 27, 484, 837, kListHeight);
    ddplb_1->setEditable(false);
    const int closed = ddplb_1->sizeHint().height();
    ddplb_1->resize(ddplb_1->width(), closed);
    const int itemHeight = std::max(1, ddplb_1->fontMetrics().height() + 4);
    ddplb_1->setMaxVisibleItems(std::max(1, (host::unitsToPixelsY(kListHeight) - closed) / itemHeight));
    st_1 = control<QLabel>("st_1", 969, 496, 302, 64);
    st_1->setText(QStringLiteral("CurrCost_I"));
    em_1 = control<QLineEdit>("em_1", 1275, 480, 402, 112);
    em_1->setAlignment(Qt::AlignCenter);
    em_1->setValidator(tools::newPriceValidator(em_1));
    st_2 = control<QLabel>("st_2", 1723, 500, 325, 64);
    st_2->setText(QStringLiteral("CurrCost_L"));
    em_2 = control<QLineEdit>("em_2", 2057, 484, 402, 112);
    em_2->setAlignment(Qt::AlignCenter);
    em_2->setValidator(tools::newPriceValidator(em_2));
    cb_1 = control<QPushButton>("cb_1", 2057, 664, 402, 112);
    cb_1->setText(QStringLiteral("Update"));
    // Tab order: the report, the list, the I price, Update, then the L price (the I price and
    // Update share their place in it, the L price comes after both).
    setTabOrder(em_1, cb_1);
    setTabOrder(cb_1, em_2);

    // The report grows with the window; the fields and the button stay under it, by the lower edge.
    anchor(dw_1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    for (QWidget* w : std::initializer_list<QWidget*>{ddplb_1, st_1, em_1, st_2, em_2, cb_1})
        anchor(w, Qt::LeftEdge | Qt::BottomEdge);

    on(ddplb_1, &QComboBox::currentIndexChanged, QStringLiteral("selectionchanged"),
       [this] { codeSelected(); });
    on(host::modifiedOf(em_1), &host::ModifiedNotifier::modified, QStringLiteral("modified"),
       [this] { em_2->setText(tools::lPriceFromI(em_1->text())); });
    on(host::modifiedOf(em_2), &host::ModifiedNotifier::modified, QStringLiteral("modified"),
       [this] { em_1->setText(tools::iPriceFromL(em_2->text())); });
    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { updatePrices(); });

    centreOnScreen();
}

void w_rmcurrprice::opened(const QVariant&) {
    dw_1->setDataObject(reports::d_w_rmcurrprice);
    // Attached now as well as on each selection, so Update before any selection writes through
    // the program's connection like every later one.
    dw_1->setTransObject(&host::sqlca());

    // Each code once, ascending. Filling the list is not a selection: the report stays empty and
    // no code is chosen until the user picks one.
    const QSignalBlocker quiet(ddplb_1);
    host::Transaction& sqlca = host::sqlca();
    host::Cursor cursor_rmcode(sqlca, kCursorRmcode);
    cursor_rmcode.open();
    QString str_rmcode;
    do {
        cursor_rmcode.fetch(str_rmcode);
        if (sqlca.SQLNRows > 0)
            ddplb_1->addItem(str_rmcode);
    } while (sqlca.SQLNRows > 0);
    cursor_rmcode.close();
    ddplb_1->setCurrentIndex(-1);
}

void w_rmcurrprice::codeSelected() {
    dw_1->setTransObject(&host::sqlca());
    dw_1->retrieve({ddplb_1->currentText()});
    em_1->setText(host::numberToText(0));
    em_2->setText(host::numberToText(0));
}

void w_rmcurrprice::updatePrices() {
    // Every row shown gets the pair as it stands in the two fields.
    for (long i = 1; i <= dw_1->rowCount(); ++i) {
        dw_1->setItem(i, kIPriceColumn, host::textToNumber(em_1->text()));
        dw_1->setItem(i, kLPriceColumn, host::textToNumber(em_2->text()));
    }

    // The pair is committed in all rows or in none; after a failure the rows keep it, still marked as
    // changed, and the next Update writes it again.
    const host::Result saved = host::save(host::sqlca(), [this] { return dw_1->update() == 1; });
    if (!saved)
        tools::reportFailure(kNotSaved, saved.error());
}
