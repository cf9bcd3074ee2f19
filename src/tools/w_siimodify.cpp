/*
 * A small form that removes one sales invoice's report lines. The three fields give the key; OK
 * checks that none is empty, counts the matching lines on the program's shared connection, asks
 * the clerk to confirm that count, then deletes inside host::save and says how many lines went.
 * Close and Escape leave without touching the database.
 */
#include "tools/w_siimodify.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/sqlca.h"
#include "reports/names.h"
#include "tools/failure.h"

namespace {
const QString kTitle = QStringLiteral("Remove Sales Invoice Report");
const QString kInputYrsr = QStringLiteral("please input the yrsr");
const QString kInputInvType = QStringLiteral("please input the Inv type");
const QString kInputInvNo = QStringLiteral("please input the Inv No");
const QString kNotDeleted = QStringLiteral("Delete failed, the changes were rolled back.");
const QString kNotCounted =
    QStringLiteral("The report lines of the invoice could not be read; nothing was removed.");
// %1 the invoice (year series / type / number), %2 the number of lines.
const QString kAskRemove = QStringLiteral("Remove the %2 report line(s) of invoice %1?");
const QString kRemoved = QStringLiteral("Removed %2 report line(s) of invoice %1.");
const QString kNothingMatched = QStringLiteral("No report lines of invoice %1: nothing was removed.");

const QString kCountInvoice =
    QStringLiteral("select count(*) from ja_d_salinvrep where yr_sr =' ' and inv_type =' ' and inv_no =' ' ");

const QString kDeleteInvoice =
    QStringLiteral("delete ja_d_salinvrep where yr_sr =' ' and inv_type =' ' and inv_no =' ' ");

// Information box with no title, used for the prompts and results; failures go through showFailure
// or reportFailure instead.
void message(const QString& text) {
    host::dialogs().messageBox(QString(), text, host::Icon::Information);
}

}  // namespace

w_siimodify::w_siimodify() : host::Window(windows::w_siimodify) {
    setWindowTitle(kTitle);
    resizeInUnits(1307, 1000);

    // Controls in tab order.
    st_1 = control<QLabel>("st_1", 27, 144, 402, 64);
    st_1->setText(QStringLiteral("Yr_sr"));
    sle_1 = control<QLineEdit>("sle_1", 430, 128, 402, 112);
    st_2 = control<QLabel>("st_2", 27, 332, 402, 64);
    st_2->setText(QStringLiteral("Inv Type"));
    sle_2 = control<QLineEdit>("sle_2", 434, 308, 402, 112);
    st_3 = control<QLabel>("st_3", 27, 484, 402, 64);
    st_3->setText(QStringLiteral("Inv No"));
    sle_3 = control<QLineEdit>("sle_3", 425, 460, 402, 112);
    cb_1 = control<QPushButton>("cb_1", 146, 672, 402, 112);
    cb_1->setText(QStringLiteral("OK"));
    cb_2 = control<QPushButton>("cb_2", 704, 672, 402, 112);
    cb_2->setText(QStringLiteral("Close"));

    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { removeInvoice(); });
    on(cb_2, &QPushButton::clicked, QStringLiteral("clicked"), [this] { close(); });

    closeOnEscape();
    centreOnScreen();
}

void w_siimodify::opened(const QVariant&) {
    sle_1->setFocus();
}

void w_siimodify::removeInvoice() {
    // Only an empty field is missing: blanks are a key part like any other.
    if (sle_1->text().isEmpty()) {
        message(kInputYrsr);
        return;
    }
    if (sle_2->text().isEmpty()) {
        message(kInputInvType);
        return;
    }
    if (sle_3->text().isEmpty()) {
        message(kInputInvNo);
        return;
    }

    // The clerk sees what a delete would remove before it happens, and what it removed after.
    const QVariantList key = {sle_1->text(), sle_2->text(), sle_3->text()};
    const QString invoice = QStringLiteral("%1 / %2 / %3").arg(sle_1->text(), sle_2->text(), sle_3->text());
    host::Transaction& sqlca = host::sqlca();
    QVariantList into;
    // A negative return or any non-zero SQLCode counts as a failed count, so nothing is asked or
    // removed while the number is unknown.
    if (sqlca.selectInto(kCountInvoice, key, into) < 0 || sqlca.SQLCode != 0) {
        host::showFailure(kNotCounted, host::lastFailure(sqlca));
        return;
    }
    // No returned value reads as 0 lines; otherwise the count is read as a number and cut to a
    // whole one.
    const qint64 lines = into.isEmpty() ? 0 : static_cast<qint64>(host::toNumber(into.front()));
    if (lines < 1) {
        message(kNothingMatched.arg(invoice));
        return;
    }
    // arg fills the lowest-numbered marker first, so the invoice goes into %1 and the count into
    // %2. Only an answer of 1 goes on.
    if (host::dialogs().question(QString(), kAskRemove.arg(invoice).arg(lines)) != 1)
        return;
    qint64 removed = 0;
    // The lambda's false, a non-zero SQLCode, makes the save a failure.
    const host::Result saved = host::save(sqlca, [&] {
        sqlca.execute(kDeleteInvoice, key);
        // Taken straight after the delete, for the closing message.
        removed = sqlca.SQLNRows;
        return sqlca.SQLCode == 0;
    });
    if (!saved) {
        tools::reportFailure(kNotDeleted, saved);
        return;
    }
    // A delete that went through but removed 0 rows, such as lines gone since the count, is told
    // as nothing matched rather than 0 removed.
    message(removed > 0 ? kRemoved.arg(invoice).arg(removed) : kNothingMatched.arg(invoice));
}
