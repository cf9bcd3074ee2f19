/*
 * Tests the raw-material current-price window and its three parts. The code list ddplb_1 holds
 * each code once in ascending order. Choosing a code shows its rows in dw_1 and sets the price
 * boxes em_1 (CurrCost_I) and em_2 (CurrCost_L) to 0. Editing one box rewrites the other, by the
 * rule of tools::lPriceFromI and iPriceFromL. Update (cb_1) writes that pair into every shown row
 * and rolls back if the server refuses. The helpers here choose codes, type into or empty price
 * boxes, and read prices straight from ja_m_rmmfg, so each case compares what the window shows
 * with what was committed. Failure cases rename tables or columns, or have the session refuse
 * UPDATE or COMMIT. They then check the message, that nothing was written and that no transaction
 * stays open.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "demodb.h"
#include "host/core/numtext.h"
#include "host/core/sqlca.h"
#include "host/ui/reportview.h"
#include "reports/names.h"
#include "tools/pricepair.h"
#include "tools/register.h"
#include "tools/w_rmcurrprice.h"
#include "windowsession.h"

using testsupport::TestDb;
using Session = testsupport::WindowSession;
namespace demo = kavel::db::demo;

class TstRmCurrPrice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerToolsWindows(); }
    void pricePair_data();
    void pricePair();
    void codeListHoldsEachCodeOnceAscending_data();
    void codeListHoldsEachCodeOnceAscending();
    void choosingACodeShowsItsRowsAndResetsThePrices_data();
    void choosingACodeShowsItsRowsAndResetsThePrices();
    void typedPriceRewritesTheOther_data();
    void typedPriceRewritesTheOther();
    void leavingAPriceFieldRewritesTheOther();
    void updateWritesThePairIntoEveryRow_data();
    void updateWritesThePairIntoEveryRow();
    void updateWithoutRowsChangesNothing();
    void failedUpdateIsRolledBackAndReported();
    void refusedCommitThenUpdateAgain();
    void tabGoesFromIPriceToUpdateThenLPrice();
    void onlyNumbersCanBeTyped_data();
    void onlyNumbersCanBeTyped();
    void pastedTextIsRefused();
    void updateRefusesWhatIsNoPrice_data();
    void updateRefusesWhatIsNoPrice();
    void bothPricesZeroAreAskedFor_data();
    void bothPricesZeroAreAskedFor();
    void failedReadsAreToldAndNothingIsWritten_data();
    void failedReadsAreToldAndNothingIsWritten();
};

namespace {
w_rmcurrprice* openActive(Session& s) {
    return s.openActive<w_rmcurrprice>(windows::w_rmcurrprice);
}

// Selects the entry by its text and returns false when the list lacks the code, so callers can
// QVERIFY the choice. Setting the index is what makes the window retrieve the code's rows.
bool choose(w_rmcurrprice* w, const char* code) {
    const int at = w->ddplb_1->findText(QString::fromLatin1(code));
    if (at < 0)
        return false;
    w->ddplb_1->setCurrentIndex(at);
    return true;
}

// Gives `field` the focus and deletes its whole text, as a user does before typing or pasting a
// price. False when the field does not get the focus.
bool emptyField(QLineEdit* field) {
    field->setFocus();
    // qWaitFor processes events while it polls, because the focus arrives through the event loop.
    // The Delete below is meant for a focused box.
    if (!QTest::qWaitFor([field] { return field->hasFocus(); }))
        return false;
    // Select all then Delete empties the box through its own key handling, as a user's keys would.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    return true;
}

// Declared ahead so that allPrices can use it. It is defined further down.
double price(const Session& s, const QString& column, const char* code, const char* maker);

// The prices of every row, to see that nothing was written.
QList<double> allPrices(const Session& s) {
    QList<double> prices;
    for (const char* code : {demo::kRmCode1, demo::kRmCode2, demo::kRmCode3, "CZ-WHT"}) {
        for (const char* maker : {"M01", "M02", "M03"}) {
            prices << price(s, QStringLiteral("curr_i_price"), code, maker)
                   << price(s, QStringLiteral("curr_l_price"), code, maker);
        }
    }
    return prices;
}

// Types `text` over the field's whole text and confirms it with Enter, as a user does.
void typePrice(QLineEdit* field, const QString& text) {
    // Empty text is sent as a Delete over the selection, because keyClicks with an empty string
    // sends no key. Return then confirms the edit, which is what rewrites the other box.
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The column name is put into the SQL text with arg, because an identifier cannot be a bound
// parameter. The code and the maker are bound to the ? placeholders.
double price(const Session& s, const QString& column, const char* code, const char* maker) {
    return s.db
        ->scalar(QStringLiteral("select %1 from ja_m_rmmfg where rmcode = ? and mfg_cd = ?").arg(column),
                 {QString::fromLatin1(code), QString::fromLatin1(maker)})
        .toDouble();
}
}  // namespace

void TstRmCurrPrice::pricePair_data() {
    QTest::addColumn<QString>("iText");
    QTest::addColumn<QString>("lFromI");
    QTest::addColumn<QString>("lText");
    QTest::addColumn<QString>("iFromL");
    QTest::newRow("whole numbers") << "10"
                                   << "77"
                                   << "77"
                                   << "10";
    QTest::newRow("decimals") << "1.5"
                              << "11.55"
                              << "11.55"
                              << "1.5";
    QTest::newRow("zero") << "0"
                          << "0"
                          << "0"
                          << "0";
    QTest::newRow("blanks around a number") << " 10 "
                                            << "77"
                                            << " 77 "
                                            << "10";
    QTest::newRow("negative") << "-2"
                              << "-15.4"
                              << "-15.4"
                              << "-2";
    QTest::newRow("not a number counts as 0") << "abc"
                                              << "0"
                                              << "7.7x"
                                              << "0";
    QTest::newRow("empty counts as 0") << ""
                                       << "0"
                                       << ""
                                       << "0";
}

// Calls the two conversions directly, with no window and no database.
void TstRmCurrPrice::pricePair() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, iText);
    QFETCH(QString, lFromI);
    QFETCH(QString, lText);
    QFETCH(QString, iFromL);
    QCOMPARE(tools::lPriceFromI(iText), lFromI);
    QCOMPARE(tools::iPriceFromL(lText), iFromL);
}

// The list is checked with the demo rows and with the table emptied, when it must be empty.
void TstRmCurrPrice::codeListHoldsEachCodeOnceAscending_data() {
    QTest::addColumn<bool>("emptyTable");
    QTest::newRow("demo codes") << false;
    QTest::newRow("empty table") << true;
}

void TstRmCurrPrice::codeListHoldsEachCodeOnceAscending() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, emptyTable);
    Session s(backend);
    QVERIFY(s.connected);
    // The rows are deleted before the window opens, because the code list is read when the window
    // opens.
    if (emptyTable)
        QVERIFY(s.db->exec(QStringLiteral("delete from ja_m_rmmfg")));
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Update the Current Price for Raw Material"));

    QStringList codes;
    for (int i = 0; i < w->ddplb_1->count(); ++i)
        codes << w->ddplb_1->itemText(i);
    // The demo rows are written GLD18K x3, SLV925 x2, PLT950, CZ-WHT: neither unique nor in order.
    const QStringList expected =
        emptyTable ? QStringList()
                   : QStringList{QStringLiteral("CZ-WHT"), QString::fromLatin1(demo::kRmCode3),
                                 QString::fromLatin1(demo::kRmCode1), QString::fromLatin1(demo::kRmCode2)};
    QCOMPARE(codes, expected);
    // kRmDistinctCodes must equal the length of the expected list: one entry per different code.
    QCOMPARE(codes.size(), emptyTable ? 0 : demo::kRmDistinctCodes);
    // Nothing is chosen yet, so nothing is shown.
    QCOMPARE(w->ddplb_1->currentIndex(), -1);
    QCOMPARE(w->dw_1->rowCount(), 0L);
    // The list is not editable, so only listed codes can be chosen.
    QVERIFY(!w->ddplb_1->isEditable());
    QVERIFY(s.rec.messages.isEmpty());
}

void TstRmCurrPrice::choosingACodeShowsItsRowsAndResetsThePrices_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<long>("rows");
    QTest::newRow("three makers") << demo::kRmCode3 << 3L;
    QTest::newRow("two makers") << demo::kRmCode2 << 2L;
    QTest::newRow("one maker") << demo::kRmCode1 << 1L;
}

void TstRmCurrPrice::choosingACodeShowsItsRowsAndResetsThePrices() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, code);
    QFETCH(long, rows);
    Session s(backend);
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    // Another code first, with a price typed, so the choice must replace rows and prices.
    QVERIFY(choose(w, "CZ-WHT"));
    QCOMPARE(w->dw_1->rowCount(), 1L);
    typePrice(w->em_1, QStringLiteral("5"));
    // 5 typed into em_1 gives 38.5 in em_2, since 5 x 7.7 = 38.5.
    QCOMPARE(w->em_2->text(), QStringLiteral("38.5"));

    QVERIFY(choose(w, qPrintable(code)));
    QCOMPARE(w->dw_1->rowCount(), rows);
    for (long r = 1; r <= rows; ++r)
        QCOMPARE(w->dw_1->getItemString(r, "rmcode"), code);
    // Choosing a code sets both boxes back to '0', whatever was typed for the earlier code.
    QCOMPARE(w->em_1->text(), QStringLiteral("0"));
    QCOMPARE(w->em_2->text(), QStringLiteral("0"));
    QVERIFY(s.rec.messages.isEmpty());
}

void TstRmCurrPrice::typedPriceRewritesTheOther_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("other");
    QTest::newRow("I 10 gives L 77") << "em_1"
                                     << "10"
                                     << "77";
    QTest::newRow("L 77 gives I 10") << "em_2"
                                     << "77"
                                     << "10";
    QTest::newRow("I decimals") << "em_1"
                                << "2.5"
                                << "19.25";
    QTest::newRow("I emptied gives L 0") << "em_1"
                                         << ""
                                         << "0";
}

void TstRmCurrPrice::typedPriceRewritesTheOther() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, other);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    QLineEdit* edited = field == QLatin1String("em_1") ? w->em_1 : w->em_2;
    QLineEdit* rewritten = edited == w->em_1 ? w->em_2 : w->em_1;
    // A distinct starting value in the other field, so that "0" must come from the rule.
    rewritten->setText(QStringLiteral("123"));

    typePrice(edited, typed);
    // The edited box keeps exactly what was typed; only the other box is rewritten.
    QCOMPARE(edited->text(), typed);
    QCOMPARE(rewritten->text(), other);

    // Text the program sets is no edit of the user's: confirming it rewrites nothing.
    rewritten->setText(QStringLiteral("123"));
    edited->setText(QStringLiteral("1"));
    edited->setFocus();
    QTest::keyClick(edited, Qt::Key_Return);
    QCOMPARE(rewritten->text(), QStringLiteral("123"));
    QVERIFY(s.rec.messages.isEmpty());
}

void TstRmCurrPrice::leavingAPriceFieldRewritesTheOther() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    w->em_1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->em_1);
    w->em_1->selectAll();
    // The price is typed without Return, and em_2 still reads 0, so no rewrite has happened yet.
    QTest::keyClicks(w->em_1, QStringLiteral("10"));
    QCOMPARE(w->em_2->text(), QStringLiteral("0"));

    // Clicking Update takes the focus from the field first, so the pair is complete before the rows
    // are written.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(w->em_2->text(), QStringLiteral("77"));
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    const QString written =
        QStringLiteral("select count(*) from ja_m_rmmfg where curr_i_price = 10 and curr_l_price = 77");
    // Exactly three rows hold the pair 10 and 77 after the Update.
    QCOMPARE(s.db->scalar(written).toInt(), 3);
}

// 'L typed' 38.5 gives I 38.5 / 7.7 = 5. The comma row writes I 15 and L 15 x 7.7 = 115.5.
void TstRmCurrPrice::updateWritesThePairIntoEveryRow_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("iPrice");
    QTest::addColumn<double>("lPrice");
    QTest::newRow("I typed") << "em_1"
                             << "10" << 10.0 << 77.0;
    QTest::newRow("L typed") << "em_2"
                             << "38.5" << 5.0 << 38.5;
    // The comma cannot be typed: the box reads 15, and 15 is what is written, never 0.
    QTest::newRow("decimal comma refused") << "em_1"
                                           << "1,5" << 15.0 << 115.5;
}

void TstRmCurrPrice::updateWritesThePairIntoEveryRow() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(double, iPrice);
    QFETCH(double, lPrice);
    Session s(backend);
    QVERIFY(s.connected);
    // The prices of another code are read before the Update, to show that Update touches only the
    // chosen code's rows.
    const double untouchedI = price(s, QStringLiteral("curr_i_price"), demo::kRmCode2, "M01");
    const double untouchedL = price(s, QStringLiteral("curr_l_price"), demo::kRmCode2, "M01");
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    QCOMPARE(w->dw_1->rowCount(), 3L);
    typePrice(field == QLatin1String("em_1") ? w->em_1 : w->em_2, typed);

    // The click runs Update, which must write and commit without recording any message.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));

    // All three rows, in the report and committed in the database (read from another connection).
    for (long r = 1; r <= 3; ++r) {
        QCOMPARE(w->dw_1->getItemNumber(r, "curr_i_price"), iPrice);
        QCOMPARE(w->dw_1->getItemNumber(r, "curr_l_price"), lPrice);
    }
    for (const char* maker : {"M01", "M02", "M03"}) {
        QCOMPARE(price(s, QStringLiteral("curr_i_price"), demo::kRmCode3, maker), iPrice);
        QCOMPARE(price(s, QStringLiteral("curr_l_price"), demo::kRmCode3, maker), lPrice);
    }
    // Other codes keep their prices.
    QCOMPARE(price(s, QStringLiteral("curr_i_price"), demo::kRmCode2, "M01"), untouchedI);
    QCOMPARE(price(s, QStringLiteral("curr_l_price"), demo::kRmCode2, "M01"), untouchedL);
    const QString changed =
        QStringLiteral("select count(*) from ja_m_rmmfg where curr_i_price = ? and curr_l_price = ?");
    // Across the whole table, exactly three rows hold the written pair.
    QCOMPARE(s.db->scalar(changed, {iPrice, lPrice}).toInt(), 3);

    // The shown rows and the fields stay as they are for another Update.
    QCOMPARE(w->dw_1->rowCount(), 3L);
    QCOMPARE(w->ddplb_1->currentText(), QString::fromLatin1(demo::kRmCode3));
}

// With no code chosen there are no rows, so Update writes nothing: the summed prices of the whole
// table stay equal and no message is raised.
void TstRmCurrPrice::updateWithoutRowsChangesNothing() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    const QString sum = QStringLiteral("select sum(curr_i_price) + sum(curr_l_price) from ja_m_rmmfg");
    const double before = s.db->scalar(sum).toDouble();
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    QCOMPARE(w->dw_1->rowCount(), 0L);
    QCOMPARE(s.db->scalar(sum).toDouble(), before);
}

void TstRmCurrPrice::failedUpdateIsRolledBackAndReported() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    const QString unchanged = QStringLiteral("select count(*) from ja_m_rmmfg where curr_i_price = 10");
    QCOMPARE(s.db->scalar(unchanged).toInt(), 0);
    // failOn makes the server refuse UPDATE on ja_m_rmmfg with the given text, which the message
    // must then quote.
    QVERIFY(s.failOn(QStringLiteral("ja_m_rmmfg"), QStringLiteral("UPDATE"),
                     QStringLiteral("prices are frozen")));
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    typePrice(w->em_1, QStringLiteral("10"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);

    QCOMPARE(s.rec.messages.size(), 1);
    const testsupport::RecordedMessage& m = s.rec.messages.front();
    QCOMPARE(m.title, QString());
    QCOMPARE(m.icon, host::Icon::StopSign);
    QVERIFY2(m.text.startsWith(QStringLiteral("Update failed, the changes were rolled back.")),
             qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral("prices are frozen")), qPrintable(m.text));
    QCOMPARE(s.db->scalar(unchanged).toInt(), 0);
    // Nothing of the failed save stays open for a later COMMIT.
    QVERIFY(!host::sqlca().inTransaction());
    // The report keeps the new values, so the user can try again.
    QCOMPARE(w->dw_1->getItemNumber(1, "curr_i_price"), 10.0);

    // The connection is usable again: once prices may change, the same Update goes through.
    QVERIFY(s.stopFailing(QStringLiteral("ja_m_rmmfg")));
    s.rec.clear();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    QCOMPARE(s.db->scalar(unchanged).toInt(), 3);
}

// The server refuses the prices only at COMMIT: the failure is reported, nothing is written, the
// rows keep the pair as unsaved changes, and the next Update (once accepted) writes it, with no
// false report of someone else's change.
void TstRmCurrPrice::refusedCommitThenUpdateAgain() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    KAVEL_NEEDS_REFUSE_AT_COMMIT(s);
    // refuseAtCommit lets the UPDATE statements run but makes the COMMIT fail, a later point of
    // failure than failOn.
    QVERIFY(s.refuseAtCommit(QStringLiteral("ja_m_rmmfg"), QStringLiteral("UPDATE")));
    const QString written = QStringLiteral("select count(*) from ja_m_rmmfg where curr_i_price = 10");
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    typePrice(w->em_1, QStringLiteral("10"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.messages.size(), 1);
    QVERIFY2(s.rec.messages.front().text.startsWith(
                 QStringLiteral("Update failed, the changes were rolled back.")),
             qPrintable(s.rec.messages.front().text));
    QCOMPARE(s.db->scalar(written).toInt(), 0);
    // DataModified: after the rollback, the row still holds the pair as an unsaved change, which
    // the next Update sends again.
    QCOMPARE(w->dw_1->store().rowStatus(1), host::RowStatus::DataModified);

    QVERIFY(s.acceptAtCommit(QStringLiteral("ja_m_rmmfg")));
    s.rec.clear();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    QCOMPARE(s.db->scalar(written).toInt(), 3);
    QCOMPARE(s.db->scalar(QStringLiteral("select count(*) from ja_m_rmmfg where curr_l_price = 77")).toInt(),
             3);
    // NotModified after the commit means the report's rows match the database once more.
    QCOMPARE(w->dw_1->store().rowStatus(1), host::RowStatus::NotModified);
    QVERIFY(!host::sqlca().inTransaction());
}

void TstRmCurrPrice::tabGoesFromIPriceToUpdateThenLPrice() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    w->ddplb_1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ddplb_1));
    for (QWidget* next :
         {static_cast<QWidget*>(w->em_1), static_cast<QWidget*>(w->cb_1), static_cast<QWidget*>(w->em_2)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }
}

// shown is what the box keeps of the keys typed. Letters, the comma, the minus and blanks are
// dropped, and a second point is refused, so '1.2.5' becomes '1.25'. iPrice and lPrice are the
// pair then written. For example, I 1.25 gives L 1.25 x 7.7 = 9.625, and L 15 gives I 15 / 7.7.
void TstRmCurrPrice::onlyNumbersCanBeTyped_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("iPrice");
    QTest::addColumn<double>("lPrice");
    // Refused by Update (a price of -1 here): nothing is written, the box is named.
    QTest::newRow("letters") << "em_1"
                             << "abc"
                             << "" << -1.0 << -1.0;
    QTest::newRow("decimal comma") << "em_2"
                                   << "1,5"
                                   << "15" << 15 / 7.7 << 15.0;
    QTest::newRow("letters after digits") << "em_1"
                                          << "12abc"
                                          << "12" << 12.0 << 92.4;
    QTest::newRow("one decimal point") << "em_1"
                                       << "1.2.5"
                                       << "1.25" << 1.25 << 9.625;
    QTest::newRow("leading minus") << "em_1"
                                   << "-2"
                                   << "2" << 2.0 << 15.4;
    QTest::newRow("minus only in front") << "em_1"
                                         << "3-"
                                         << "3" << 3.0 << 23.1;
    QTest::newRow("blanks") << "em_2"
                            << " 7 7 "
                            << "77" << 10.0 << 77.0;
}

// A price box takes digits and one decimal point, nothing else (each refused key said why); what it
// shows is what the pair and the database get, so a typo can no longer turn a code's prices into 0.
// A box left empty is refused by Update.
void TstRmCurrPrice::onlyNumbersCanBeTyped() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(double, iPrice);
    QFETCH(double, lPrice);
    Session s(backend);
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    QLineEdit* edited = field == QLatin1String("em_1") ? w->em_1 : w->em_2;
    QLineEdit* other = edited == w->em_1 ? w->em_2 : w->em_1;
    // The box is emptied first, because choosing the code put '0' into it.
    QVERIFY(emptyField(edited));
    QTest::keyClicks(edited, typed);
    QCOMPARE(edited->text(), shown);
    // Return confirms the edit, so the other box is rewritten before Update runs.
    QTest::keyClick(edited, Qt::Key_Return);

    // A snapshot of every price in the table, to compare with after a refused Update.
    const QList<double> before = allPrices(s);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    // A price of -1 marks the row whose box is left empty, which Update must refuse.
    if (iPrice < 0) {
        QCOMPARE(s.rec.texts(), QStringList{QStringLiteral(
                                    "CurrCost_I is not a price: type a number of 0 or more. Nothing was "
                                    "written.")});
        QCOMPARE(allPrices(s), before);
        return;
    }
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    // The box that was not typed into must hold its side of the pair.
    QCOMPARE(host::textToNumber(other->text()), edited == w->em_1 ? lPrice : iPrice);
    for (const char* maker : {"M01", "M02", "M03"}) {
        // 1 is added to both sides because qFuzzyCompare cannot compare values near 0. It also
        // absorbs the rounding of 15 / 7.7.
        QVERIFY(
            qFuzzyCompare(1 + price(s, QStringLiteral("curr_i_price"), demo::kRmCode3, maker), 1 + iPrice));
        QVERIFY(
            qFuzzyCompare(1 + price(s, QStringLiteral("curr_l_price"), demo::kRmCode3, maker), 1 + lPrice));
    }
}

// Pasting goes through the same check: text that is no number is refused whole.
void TstRmCurrPrice::pastedTextIsRefused() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    QVERIFY(emptyField(w->em_1));
    // '12abc' pasted is refused whole and leaves the box empty, unlike typing, which keeps '12'.
    QApplication::clipboard()->setText(QStringLiteral("12abc"));
    w->em_1->paste();
    QCOMPARE(w->em_1->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("12.5"));
    w->em_1->paste();
    QCOMPARE(w->em_1->text(), QStringLiteral("12.5"));
}

// When refused is empty, Update writes the pair. '-5' typed keeps '5' and writes 5 and 38.5. A
// 16th digit typed is dropped, so the box keeps 15 digits. 400 pasted digits are refused whole and
// leave the box empty, which Update then refuses. The pasted '12.5\n' and '  77\t' are trimmed to
// their numbers.
void TstRmCurrPrice::updateRefusesWhatIsNoPrice_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");    // what the box holds after the typing or pasting
    QTest::addColumn<QString>("refused");  // the message, or empty when the price is written
    QTest::addColumn<double>("iPrice");
    QTest::addColumn<double>("lPrice");
    const QString notI =
        QStringLiteral("CurrCost_I is not a price: type a number of 0 or more. Nothing was written.");
    const QString notL =
        QStringLiteral("CurrCost_L is not a price: type a number of 0 or more. Nothing was written.");
    QTest::newRow("point alone") << "em_1" << false << "."
                                 << "." << notI << 0.0 << 0.0;
    QTest::newRow("point alone in L") << "em_2" << false << "."
                                      << "." << notL << 0.0 << 0.0;
    QTest::newRow("emptied") << "em_2" << false << ""
                             << "" << notL << 0.0 << 0.0;
    QTest::newRow("minus refused as typed") << "em_1" << false << "-5"
                                            << "5" << QString() << 5.0 << 38.5;
    QTest::newRow("400 digits pasted") << "em_1" << true << QString(400, u'9') << "" << notI << 0.0 << 0.0;
    QTest::newRow("16th digit refused as typed")
        << "em_2" << false << "1234567890.123456"
        << "1234567890.12345" << QString() << 1234567890.12345 / 7.7 << 1234567890.12345;
    QTest::newRow("spreadsheet cell pasted") << "em_1" << true << "12.5\n"
                                             << "12.5" << QString() << 12.5 << 96.25;
    QTest::newRow("blanks pasted around") << "em_2" << true << "  77\t"
                                          << "77" << QString() << 10.0 << 77.0;
    QTest::newRow("15 digits") << "em_1" << false << "12345.1234567891"
                               << "12345.1234567891" << QString() << 12345.1234567891
                               << 12345.1234567891 * 7.7;
}

// Update writes only a pair of prices: a box that holds no number of 0 or more is named, nothing is
// written and the box gets the focus. A pasted value is trimmed first.
void TstRmCurrPrice::updateRefusesWhatIsNoPrice() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, field);
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, refused);
    QFETCH(double, iPrice);
    QFETCH(double, lPrice);
    Session s(backend);
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    QLineEdit* edited = field == QLatin1String("em_1") ? w->em_1 : w->em_2;
    QVERIFY(emptyField(edited));
    if (paste) {
        QApplication::clipboard()->setText(text);
        edited->paste();
    } else {
        QTest::keyClicks(edited, text);
    }
    // Checks what reached the box before Update runs.
    QCOMPARE(edited->text(), shown);
    QTest::keyClick(edited, Qt::Key_Return);
    const QList<double> before = allPrices(s);

    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    if (!refused.isEmpty()) {
        QCOMPARE(s.rec.messages.size(), 1);
        QCOMPARE(s.rec.messages.front().text, refused);
        QCOMPARE(s.rec.messages.front().icon, host::Icon::Exclamation);
        // No question is recorded: the refusal comes before Update could ask about a zero pair.
        QVERIFY(s.rec.questions.isEmpty());
        QCOMPARE(allPrices(s), before);
        // Row 1 is unmodified: the refusal happens before any value is put into the rows.
        QCOMPARE(w->dw_1->store().rowStatus(1), host::RowStatus::NotModified);
        // The refused box must get the focus back; the wait lets the focus change go through the
        // event loop.
        QTRY_VERIFY(edited->hasFocus());
        return;
    }
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    for (const char* maker : {"M01", "M02", "M03"}) {
        // No 1 is added here, since none of the prices these rows expect is 0.
        QVERIFY(qFuzzyCompare(price(s, QStringLiteral("curr_i_price"), demo::kRmCode3, maker), iPrice));
        QVERIFY(qFuzzyCompare(price(s, QStringLiteral("curr_l_price"), demo::kRmCode3, maker), lPrice));
    }
}

// answer is the reply queued for the question: 1 for Yes and 2 for No, as the row names say.
void TstRmCurrPrice::bothPricesZeroAreAskedFor_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << 2;
    QTest::newRow("Yes") << 1;
}

// Choosing a code puts 0 into both boxes: Update then asks before writing 0 into every row, No
// (the default) writing nothing.
void TstRmCurrPrice::bothPricesZeroAreAskedFor() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(int, answer);
    Session s(backend);
    QVERIFY(s.connected);
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    QVERIFY(choose(w, demo::kRmCode3));
    QCOMPARE(w->em_1->text(), QStringLiteral("0"));
    const QList<double> before = allPrices(s);
    // The reply is queued before the click, because the question is asked during it.
    s.rec.questionReplies.enqueue(answer);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.questions.size(), 1);
    QCOMPARE(s.rec.questions.front().text, QStringLiteral("Set the prices of GLD18K to 0 in every row?"));
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    const QString zeroed = QStringLiteral(
        "select count(*) from ja_m_rmmfg where rmcode = ? and curr_i_price = 0 and curr_l_price = 0");
    // No leaves every price and row as it was. Yes writes 0 and 0 into all three rows of the code.
    if (answer == 2) {
        QCOMPARE(allPrices(s), before);
        QCOMPARE(w->dw_1->store().rowStatus(1), host::RowStatus::NotModified);
    } else {
        QCOMPARE(s.db->scalar(zeroed, {QString::fromLatin1(demo::kRmCode3)}).toInt(), 3);
    }
}

void TstRmCurrPrice::failedReadsAreToldAndNothingIsWritten_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("code list") << "codes";
    QTest::newRow("rows of a code") << "rows";
}

// The code list's cursor and a code's retrieval that fail are told, the server's words under
// details; Update after a failed retrieval writes nothing and says so.
void TstRmCurrPrice::failedReadsAreToldAndNothingIsWritten() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, what);
    Session s(backend);
    QVERIFY(s.connected);
    // The table is renamed before the window opens, so the read of the code list fails on opening
    // and the list stays empty.
    if (what == QLatin1String("codes")) {
        QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_m_rmmfg RENAME TO kt_gone")));
        w_rmcurrprice* w = openActive(s);
        QVERIFY(w);
        QCOMPARE(s.rec.texts(), QStringList{QStringLiteral("The raw-material codes could not be read.")});
        QCOMPARE(s.rec.messages.front().icon, host::Icon::StopSign);
        QVERIFY2(s.rec.messages.front().details.contains(QStringLiteral("ja_m_rmmfg"), Qt::CaseInsensitive),
                 qPrintable(s.rec.messages.front().details));
        QCOMPARE(w->ddplb_1->count(), 0);
        return;
    }
    w_rmcurrprice* w = openActive(s);
    QVERIFY(w);
    // A successful retrieval comes first, so the failed one has two rows to clear.
    QVERIFY(choose(w, demo::kRmCode2));
    QCOMPARE(w->dw_1->rowCount(), 2L);
    // The column the report reads is gone: its next retrieval fails.
    QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_m_rmmfg RENAME COLUMN unit TO kt_unit")));
    QVERIFY(choose(w, demo::kRmCode3));
    QCOMPARE(s.rec.texts(), QStringList{QStringLiteral("The report could not be read from the database.")});
    QVERIFY(!s.rec.messages.front().details.isEmpty());
    // The failed retrieval leaves no rows in the report.
    QCOMPARE(w->dw_1->rowCount(), 0L);
    s.rec.clear();
    // A price typed after the failure must still not be written. Update says the rows were not
    // read and asks for the code to be chosen again.
    typePrice(w->em_1, QStringLiteral("10"));
    const QList<double> before = allPrices(s);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(),
             QStringList{QStringLiteral(
                 "The rows of the code could not be read; nothing was written. Choose the code again.")});
    QCOMPARE(allPrices(s), before);
}

QTEST_MAIN(TstRmCurrPrice)
#include "tst_rmcurrprice.moc"
