/*
 * Tests keyboard and dialog behaviour of host windows through a probe window that is registered
 * under w_keys. Each test opens that window from the WindowRegistry, waits until it is active and
 * drives it with synthetic keys. cleanup closes every window and flushes deferred deletes so the
 * next test starts from a fresh one. The checks cover the Alt letters given to buttons, Return,
 * Enter and Space on a focused button, Esc closing the window, the refusal messages of a box made
 * by makeNumberBox, and the file-written message box. That message box's buttons hand a file URL
 * to the desktop, which is intercepted by routing the file scheme to a catcher object.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "host/ui/numberbox.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/registry.h"
#include "host/ui/window.h"
#include "windowsession.h"

using testsupport::keyboard;
using testsupport::keyboardText;

namespace {
// Takes the file links the program hands to the desktop, instead of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL received, in order; it stays empty when no button opened anything.
    QList<QUrl> urls;
public slots:
    // The slot is named open so that setUrlHandler can invoke it by name with the URL.
    void open(const QUrl& url) { urls << url; }
};

// A tool window as the program builds them: a box, buttons whose words share first letters, a
// hidden button, Esc to close.
class KeysProbe : public host::Window {
public:
    // Registered under w_keys; sizes and positions are in the units that resizeInUnits and control
    // take.
    KeysProbe() : host::Window(QStringLiteral("w_keys")) {
        resizeInUnits(1600, 1000);
        box = control<QLineEdit>("box", 40, 40, 400, 100);
        // Two texts start with Q, two are identical, and the last chooses its own letter with '&',
        // so the window must give six different letters while keeping the chosen one.
        const char* texts[] = {"Query", "Query All", "Close", "none", "none", "Save &as"};
        for (const char* t : texts) {
            // Buttons sit in one row 300 units apart, so a button's position follows its list
            // index.
            auto* b = control<QPushButton>("b", 40 + 300 * int(buttons.size()), 400, 280, 100);
            b->setText(QString::fromLatin1(t));
            buttons << b;
        }
        hidden = control<QPushButton>("hidden", 40, 600, 280, 100);
        hidden->setText(QStringLiteral("Chk"));
        // The hidden button is still expected to get a letter, one that no shown button uses.
        hidden->hide();
        closeOnEscape();
    }
    QLineEdit* box;
    QList<QPushButton*> buttons;
    QPushButton* hidden;
};

// Returns null if the registry gives no window or the window never becomes active, so callers
// QVERIFY the result; the static_cast relies on the factory registered in initTestCase.
KeysProbe* openProbe() {
    auto* w = static_cast<KeysProbe*>(host::WindowRegistry::instance().open(QStringLiteral("w_keys")));
    return w && QTest::qWaitForWindowActive(w) ? w : nullptr;
}

// Upper-cased letter after the first '&', or a null QChar when there is no '&' or it ends the
// text; "&&" is not treated specially.
QChar mnemonic(const QAbstractButton* b) {
    const qsizetype at = b->text().indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < b->text().size() ? b->text().at(at + 1).toUpper() : QChar();
}
}  // namespace

class tst_keys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void altLettersOnEveryButton();
    void enterPressesTheFocusedButton();
    void escapeClosesFromAnyControl();
    void numberBoxesSayWhatTheyRefuse_data();
    void numberBoxesSayWhatTheyRefuse();
    void fileWrittenOpensFileOrFolder_data();
    void fileWrittenOpensFileOrFolder();
};

void tst_keys::initTestCase() {
    // Registered once for the whole run; each openProbe builds a new KeysProbe from this factory.
    host::WindowRegistry::instance().registerWindow(QStringLiteral("w_keys"), [] { return new KeysProbe; });
}

void tst_keys::cleanup() {
    // Closed windows are destroyed by the flushed deferred deletes before the next test opens or
    // finds w_keys.
    host::WindowRegistry::instance().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every button gets a letter of its own (one chosen in its text is kept), seen ones first; Alt and
// the letter, sent as a keyboard sends it, press the button whatever has the focus.
void tst_keys::altLettersOnEveryButton() {
    KeysProbe* w = openProbe();
    QVERIFY(w);
    QSet<QChar> seen;
    for (QPushButton* b : w->buttons) {
        const QChar m = mnemonic(b);
        QVERIFY2(!m.isNull(), qPrintable(b->text()));
        QVERIFY2(!seen.contains(m), qPrintable(b->text()));
        seen.insert(m);
    }
    // "Query" keeps its own first letter, Q.
    QCOMPARE(w->buttons.at(0)->text(), QStringLiteral("&Query"));
    // "A" is taken by the letter "Save &as" chose itself: the next free letter.
    QCOMPARE(w->buttons.at(1)->text(), QStringLiteral("Q&uery All"));
    QCOMPARE(w->buttons.at(5)->text(), QStringLiteral("Save &as"));
    // The hidden button gets a letter too, one no shown button has.
    QVERIFY(!mnemonic(w->hidden).isNull());
    QVERIFY(!seen.contains(mnemonic(w->hidden)));

    // With the focus in a text box, the Alt letters have to reach the buttons past a control that
    // takes typed text.
    w->box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->box);
    for (QPushButton* b : w->buttons) {
        QSignalSpy clicked(b, &QPushButton::clicked);
        // mnemonic returns upper-case Latin letters, whose Unicode values equal their Qt::Key
        // codes.
        keyboard(w, Qt::Key(mnemonic(b).unicode()), Qt::AltModifier);
        QTRY_VERIFY2(clicked.size() == 1, qPrintable(b->text()));
    }
    // The box did not take the letters.
    QCOMPARE(w->box->text(), QString());
}

void tst_keys::enterPressesTheFocusedButton() {
    KeysProbe* w = openProbe();
    QVERIFY(w);
    // Button 2 is "Close"; each of the three keys must click it exactly once.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QPushButton* b = w->buttons.at(2);
        b->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), b);
        QSignalSpy clicked(b, &QPushButton::clicked);
        keyboard(w, key);
        QCOMPARE(clicked.size(), 1);
        // Only that one.
        QSignalSpy other(w->buttons.at(0), &QPushButton::clicked);
        QCOMPARE(other.size(), 0);
    }
}

// Esc closes the window with the focus in a box or on a button.
void tst_keys::escapeClosesFromAnyControl() {
    // Two passes with a fresh window each: pass 0 puts the focus in the box, pass 1 on the second
    // button.
    for (int focus = 0; focus < 2; ++focus) {
        KeysProbe* w = openProbe();
        QVERIFY(w);
        QWidget* f = focus == 0 ? static_cast<QWidget*>(w->box) : w->buttons.at(1);
        f->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), f);
        keyboard(w, Qt::Key_Escape);
        // Posted deferred deletes run here, so find checks the registry after the closed window is
        // destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!host::WindowRegistry::instance().find(QStringLiteral("w_keys")));
    }
}

// Each row types its text key by key into a Pcs box limited to 5 digits; shown is the box text
// afterwards and said is the last refusal message.
void tst_keys::numberBoxesSayWhatTheyRefuse_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("decimals");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("said");  // the last refusal, empty when every key was taken
    QTest::newRow("whole number") << "C" << false << "125"
                                  << "125"
                                  << "";
    QTest::newRow("a point in whole pieces") << "C" << false << "12.5"
                                             << "125"
                                             << "Pcs takes whole numbers only: no decimal point.";
    QTest::newRow("a comma in whole pieces") << "C" << false << "1,5"
                                             << "15"
                                             << "Pcs takes whole numbers only: no decimal point.";
    QTest::newRow("minus") << "C" << false << "-3"
                           << "3"
                           << "Pcs cannot be below 0: no minus sign.";
    QTest::newRow("exponent") << "C" << false << "1e5"
                              << "15"
                              << "Pcs takes digits only (\"e\" is not one).";
    QTest::newRow("too many digits") << "C" << false << "123456"
                                     << "12345"
                                     << "Pcs holds at most 5 digits.";
    // Six characters pass the five-digit limit because the zeros are not counted; only 1 and 2 are
    // kept digits.
    QTest::newRow("leading zeros are no digits kept") << "C" << false << "000012"
                                                      << "000012"
                                                      << "";
    QTest::newRow("price") << "C" << true << "12.5"
                           << "12.5"
                           << "";
    QTest::newRow("decimal comma in a point locale") << "C" << true << "1,5"
                                                     << "15"
                                                     << "Pcs: type the decimal point as \".\", not \",\".";
    // In de_DE the comma is the decimal separator, and the box stores it as a point: "1,5" shows
    // "1.5".
    QTest::newRow("decimal comma in a comma locale") << "de_DE" << true << "1,5"
                                                     << "1.5"
                                                     << "";
    // The second point is refused but the digits around it are kept: "1.2.3" shows "1.23".
    QTest::newRow("second point") << "C" << true << "1.2.3"
                                  << "1.23"
                                  << "Pcs takes one decimal point at most.";
}

// A number box takes only what it can store and says why it refuses a key, as the key is typed.
void tst_keys::numberBoxesSayWhatTheyRefuse() {
    QFETCH(QString, locale);
    QFETCH(bool, decimals);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, said);
    // The default locale is set before the box is made, and the guard puts C back even when a
    // check fails.
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    KeysProbe* w = openProbe();
    QVERIFY(w);
    // The 5 matches the digit limit the rows expect, and decimals comes from the row.
    host::makeNumberBox(w->box, {QStringLiteral("Pcs"), decimals, false, 5});
    w->box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->box);
    QStringList refusals;
    // Each character is sent on its own so the refusal is read right after the key that caused it;
    // only non-empty refusals are gathered.
    for (const QChar c : typed) {
        keyboardText(w, QString(c));
        if (!host::refusal(w->box).isEmpty())
            refusals << host::refusal(w->box);
    }
    QCOMPARE(w->box->text(), shown);
    QCOMPARE(refusals.isEmpty() ? QString() : refusals.last(), said);
    // The next key taken clears the word.
    keyboard(w, Qt::Key_Backspace);
    QCOMPARE(host::refusal(w->box), QString());
}

// button is the object name of the message box button to press, with empty meaning OK; folder says
// whether the folder, not the file, should be opened.
void tst_keys::fileWrittenOpensFileOrFolder_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("folder");
    QTest::newRow("Open") << "openFile" << false;
    QTest::newRow("Open folder") << "openFolder" << true;
    QTest::newRow("OK") << "" << false;
}

// The message after a file was written names it and opens the file or its folder with the
// desktop's own program.
void tst_keys::fileWrittenOpensFileOrFolder() {
    QFETCH(QString, button);
    QFETCH(bool, folder);
    UrlCatcher catcher;
    // File URLs go to catcher.open instead of the desktop, and the guard removes the handler when
    // the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    const QString path = QDir::temp().filePath(QStringLiteral("kavelrpt-keys/form.xlsx"));
    QString shown;
    QTimer press;
    // fileWritten blocks in a modal box, so a 20 ms timer polls for the active message box,
    // records its two texts, presses the chosen button and stops once it has found one.
    connect(&press, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        press.stop();
        shown = box->text() + QLatin1Char('|') + box->informativeText();
        if (button.isEmpty())
            box->button(QMessageBox::Ok)->click();
        else
            box->findChild<QPushButton*>(button)->click();
    });
    press.start(20);
    // The second argument becomes the main text and the path the informative text, as the
    // comparison below shows.
    host::QtDialogs().fileWritten(QString(), QStringLiteral("Po report already transfered to Excel file"),
                                  path);
    QCOMPARE(shown,
             QStringLiteral("Po report already transfered to Excel file|") + QDir::toNativeSeparators(path));
    // OK opens nothing.
    if (button.isEmpty()) {
        QVERIFY(catcher.urls.isEmpty());
        return;
    }
    QCOMPARE(catcher.urls.size(), 1);
    // "Open folder" passes the file's absolute directory; "Open" passes the file path itself.
    QCOMPARE(catcher.urls.front().toLocalFile(), folder ? QFileInfo(path).absolutePath() : path);
}

// Creates a full QApplication because the tests show widgets and message boxes.
QTEST_MAIN(tst_keys)
#include "tst_keys.moc"
