#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "host/core/usersettings.h"
#include "host/ui/registry.h"
#include "host/ui/units.h"
#include "host/ui/window.h"

namespace {
// A window of a fixed opening size, as most windows have; with `maximise` its open event maximises
// it, as the report windows do.
class Probe : public host::Window {
public:
    explicit Probe(bool maximise) : host::Window(QStringLiteral("w_probe")), maximise_(maximise) {
        resizeInUnits(1600, 1000);
    }

protected:
    void opened(const QVariant&) override {
        centreOnScreen();
        if (maximise_)
            setWindowState(windowState() | Qt::WindowMaximized);
    }

private:
    bool maximise_;
};

bool maximiseOnOpen = false;

host::Window* openProbe() {
    host::Window* w = host::WindowRegistry::instance().open(QStringLiteral("w_probe"));
    return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
}

// Closes the probe as the user does and lets it go.
void closeProbe(host::Window* w) {
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Points the program at the user settings file `path` for the rest of the test case, as another run
// of the program with its own settings would be.
void useSettings(const QString& path) {
    qputenv("KAVELRPT_USER_SETTINGS", path.toLocal8Bit());
}
}  // namespace

class tst_remember : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void placeAndSizeComeBack();
    void maximisedStateComesBack();
    void openMaximisedKeepsRememberedPlace();
    void restoredPlaceFitsTheScreen_data();
    void restoredPlaceFitsTheScreen();

private:
    QTemporaryDir dir_;
    QByteArray savedPath_;
};

void tst_remember::initTestCase() {
    QVERIFY(dir_.isValid());
    savedPath_ = qgetenv("KAVELRPT_USER_SETTINGS");
    host::WindowRegistry::instance().registerWindow(QStringLiteral("w_probe"),
                                                    [] { return new Probe(maximiseOnOpen); });
}

void tst_remember::init() {
    maximiseOnOpen = false;
    QFile::remove(dir_.filePath(QStringLiteral("first.ini")));
    QFile::remove(dir_.filePath(QStringLiteral("second.ini")));
    useSettings(dir_.filePath(QStringLiteral("first.ini")));
}

void tst_remember::cleanup() {
    host::WindowRegistry::instance().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qputenv("KAVELRPT_USER_SETTINGS", savedPath_);
}

// The first time a window opens at its own size; after that where and as large as it was closed,
// from the user's settings only: another user's (empty) settings open it at its own size again.
void tst_remember::placeAndSizeComeBack() {
    host::Window* w = openProbe();
    QVERIFY(w);
    const QSize own(host::unitsToPixelsX(1600), host::unitsToPixelsY(1000));
    QCOMPARE(w->size(), own);
    const QRect moved(40, 50, 500, 320);
    w->setGeometry(moved);
    QTRY_COMPARE(w->geometry(), moved);
    closeProbe(w);
    QVERIFY(!host::WindowRegistry::instance().find(QStringLiteral("w_probe")));
    QVERIFY(QFile::exists(host::userSettingsPath()));

    // A second run on a copy of these settings.
    QVERIFY(QFile::copy(host::userSettingsPath(), dir_.filePath(QStringLiteral("second.ini"))));
    useSettings(dir_.filePath(QStringLiteral("second.ini")));
    w = openProbe();
    QVERIFY(w);
    QCOMPARE(w->geometry(), moved);
    closeProbe(w);

    useSettings(dir_.filePath(QStringLiteral("none.ini")));
    w = openProbe();
    QVERIFY(w);
    QCOMPARE(w->size(), own);
    closeProbe(w);
    QFile::remove(dir_.filePath(QStringLiteral("none.ini")));
}

// A window closed maximised opens maximised, and returns to its remembered place from there.
void tst_remember::maximisedStateComesBack() {
    host::Window* w = openProbe();
    QVERIFY(w);
    const QRect normal(60, 40, 520, 300);
    w->setGeometry(normal);
    QTRY_COMPARE(w->geometry(), normal);
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    closeProbe(w);

    w = openProbe();
    QVERIFY(w);
    QTRY_VERIFY(w->isMaximized());
    w->showNormal();
    QTRY_VERIFY(!w->isMaximized());
    QTRY_COMPARE(w->geometry(), normal);
    closeProbe(w);

    // Closed in its normal state, it opens so again.
    w = openProbe();
    QVERIFY(w);
    QVERIFY(!w->isMaximized());
    QCOMPARE(w->geometry(), normal);
    closeProbe(w);
}

// A window its open event maximises stays maximised, whatever state it was closed in, and returns
// to the place it was last given.
void tst_remember::openMaximisedKeepsRememberedPlace() {
    maximiseOnOpen = true;
    host::Window* w = openProbe();
    QVERIFY(w);
    QTRY_VERIFY(w->isMaximized());
    w->showNormal();
    const QRect normal(30, 30, 480, 300);
    w->setGeometry(normal);
    QTRY_COMPARE(w->geometry(), normal);
    closeProbe(w);

    w = openProbe();
    QVERIFY(w);
    QTRY_VERIFY(w->isMaximized());
    w->showNormal();
    QTRY_COMPARE(w->geometry(), normal);
    closeProbe(w);
}

void tst_remember::restoredPlaceFitsTheScreen_data() {
    QTest::addColumn<QRect>("left");  // as a larger screen, or another screen beside it, had it
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("larger than the screen") << QRect(area.topLeft() + QPoint(20, 20), area.size() * 2);
    QTest::newRow("below the lower edge") << QRect(area.left() + 40, area.bottom() - 30, 400, 300);
    QTest::newRow("on a screen to the right") << QRect(area.right() + 200, area.top() + 10, 400, 300);
}

// A remembered place from a larger screen, or from one no longer there, opens the window inside the
// screen it opens on, whole: its lower buttons within reach.
void tst_remember::restoredPlaceFitsTheScreen() {
    QFETCH(QRect, left);
    host::Window* w = openProbe();
    QVERIFY(w);
    w->setGeometry(left);
    QTRY_COMPARE(w->geometry(), left);
    closeProbe(w);

    w = openProbe();
    QVERIFY(w);
    const QRect area = w->screen()->availableGeometry();
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QTRY_VERIFY2(area.contains(w->frameGeometry()),
                 qPrintable(QStringLiteral("area %1, frame %2").arg(text(area), text(w->frameGeometry()))));
    closeProbe(w);
}

QTEST_MAIN(tst_remember)
#include "tst_remember.moc"
