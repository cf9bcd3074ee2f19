#include "tools/w_rmcurrprice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <algorithm>
#include <initializer_list>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/numtext.h"
#include "host/core/sqlca.h"
#include "host/ui/modified.h"
#include "host/ui/numberbox.h"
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
const QString kCodesNotRead = QStringLiteral("The raw-material codes could not be read.");
const QString kRowsNotRead =
    QStringLiteral("The rows of the code could not be read; nothing was written. Choose the code again.");
// %1: the box's label.
const QString kNotAPrice =
    QStringLiteral("%1 is not a price: type a number of 0 or more. Nothing was written.");
// %1: the box typed in, %2: the box that follows it.
const QString kPairNotStored =
    QStringLiteral("%1 gives a %2 that cannot be stored: type another price. Nothing was written.");
// %1: the raw-material code.
const QString kBothZero = QStringLiteral("Set the prices of %1 to 0 in every row?");

// Table and column names as the schema creates them (lower case): some servers tell case apart.
const QString kCursorRmcode =
    QStringLiteral("select distinct ja_m_rmmfg.rmcode from ja_m_rmmfg order by ja_m_rmmfg.rmcode asc ");

// Digits a price keeps exactly (a double's 15).
constexpr int kPriceDigits = 15;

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
    host::makeNumberBox(em_1, {st_1->text(), true, false, kPriceDigits});
    st_2 = control<QLabel>("st_2", 1723, 500, 325, 64);
    st_2->setText(QStringLiteral("CurrCost_L"));
    em_2 = control<QLineEdit>("em_2", 2057, 484, 402, 112);
    em_2->setAlignment(Qt::AlignCenter);
    host::makeNumberBox(em_2, {st_2->text(), true, false, kPriceDigits});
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
    // The box the clerk types in is the one a refused pair is told of.
    connect(em_1, &QLineEdit::textEdited, this, [this] { typedFirst_ = 0; });
    connect(em_2, &QLineEdit::textEdited, this, [this] { typedFirst_ = 1; });
    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { updatePrices(); });

    closeOnEscape();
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
    // A list left empty by a failing cursor would look like a table without codes.
    if (cursor_rmcode.open() != 0) {
        host::showFailure(kCodesNotRead, host::lastFailure(sqlca));
        return;
    }
    QString str_rmcode;
    do {
        cursor_rmcode.fetch(str_rmcode);
        if (sqlca.SQLNRows > 0)
            ddplb_1->addItem(str_rmcode);
    } while (sqlca.SQLNRows > 0);
    cursor_rmcode.close();
    ddplb_1->setCurrentIndex(-1);
    ddplb_1->setFocus();
}

void w_rmcurrprice::codeSelected() {
    dw_1->setTransObject(&host::sqlca());
    dw_1->retrieve({ddplb_1->currentText()});
    em_1->setText(host::numberToText(0));
    em_2->setText(host::numberToText(0));
}

// The pair to write, or none when a box holds no price (the user is told which) or the user does
// not confirm setting both prices to 0.
std::optional<std::pair<double, double>> w_rmcurrprice::checkedPair() {
    std::optional<double> prices[2];
    QLineEdit* const boxes[2] = {em_1, em_2};
    QLabel* const labels[2] = {st_1, st_2};
    // The box the clerk typed in is checked first: the other only follows it, and a bad price is
    // named by the box it was typed in.
    for (int i : {typedFirst_, 1 - typedFirst_}) {
        prices[i] = tools::priceToWrite(boxes[i]->text());
        if (!prices[i]) {
            const QString text = i == typedFirst_
                                     ? kNotAPrice.arg(labels[i]->text())
                                     : kPairNotStored.arg(labels[typedFirst_]->text(), labels[i]->text());
            host::dialogs().failureBox(QString(), text, host::Icon::Exclamation);
            boxes[typedFirst_]->setFocus();
            return std::nullopt;
        }
    }
    // Choosing a code puts 0 in both boxes: one stray Update must not wipe the code's prices.
    if (*prices[0] == 0 && *prices[1] == 0 &&
        host::dialogs().question(QString(), kBothZero.arg(ddplb_1->currentText())) != 1)
        return std::nullopt;
    return std::make_pair(*prices[0], *prices[1]);
}

void w_rmcurrprice::updatePrices() {
    // Rows that were not read are no rows to write prices into.
    if (dw_1->store().readFailed()) {
        host::showFailure(kRowsNotRead, host::Result::failure(dw_1->store().lastRead().error()));
        return;
    }
    if (dw_1->rowCount() > 0) {
        const std::optional<std::pair<double, double>> pair = checkedPair();
        if (!pair)
            return;
        // Every row shown gets the pair as it stands in the two fields.
        for (long i = 1; i <= dw_1->rowCount(); ++i) {
            dw_1->setItem(i, kIPriceColumn, pair->first);
            dw_1->setItem(i, kLPriceColumn, pair->second);
        }
    }

    // The pair is committed in all rows or in none; after a failure the rows keep it, still marked as
    // changed, and the next Update writes it again.
    const host::Result saved = host::save(host::sqlca(), [this] { return dw_1->update() == 1; });
    if (!saved)
        tools::reportFailure(kNotSaved, saved);
}
