/*
 * Sets up and tears down the per-test world declared in windowsession.h, and adds helpers that
 * drive widgets as a user would. Triggers that fail a change or refuse it at commit come as
 * server-specific statement lists from ServerFixtures. They are filled in with table, event and
 * message and run on the TestDb check connection through ddl.
 */
#include "windowsession.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "host/core/sqlca.h"
#include "host/ui/waitingwindow.h"
#include "serverfixtures.h"

namespace testsupport {

// db is created in the initializer list, so settings are installed and sqlca connects to a
// database that already exists. A failed connect leaves connected false for the test to check.
WindowSession::WindowSession(const QString& backend) : db(TestDb::create(backend)) {
    // The windows wait for the database as the program's do.
    host::WaitingWindow::install();
    db->install();
    connected = db->connect(host::sqlca());
}

// Sending the posted DeferredDelete events destroys windows queued with deleteLater right now,
// before sqlca disconnects, instead of on some later turn of the event loop.
WindowSession::~WindowSession() {
    host::WindowRegistry::instance().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host::sqlca().disconnect();
}

namespace {
// Stops at the first statement that fails. An empty list returns false, which is how a server
// without such a fixture shows.
bool runAll(const WindowSession& s, const QStringList& statements, const QString& event, const QString& table,
            const QString& message = QString()) {
    for (const QString& sql : statements) {
        if (!s.ddl(fixtureText(sql, event, table, message)))
            return false;
    }
    return !statements.isEmpty();
}
}  // namespace

bool WindowSession::failOn(const QString& table, const QString& event, const QString& message) const {
    return runAll(*this, ServerFixtures::of(db->backend()).failOn, event, table, message);
}

bool WindowSession::stopFailing(const QString& table) const {
    return runAll(*this, {ServerFixtures::of(db->backend()).stopFailing}, QString(), table);
}

QString WindowSession::cannotRefuseAtCommit() const {
    return ServerFixtures::of(db->backend()).refuseAtCommitMissing;
}

bool WindowSession::refuseAtCommit(const QString& table, const QString& event) const {
    return runAll(*this, ServerFixtures::of(db->backend()).refuseAtCommit, event, table);
}

bool WindowSession::acceptAtCommit(const QString& table) const {
    return runAll(*this, {ServerFixtures::of(db->backend()).acceptAtCommit}, QString(), table);
}

// Select-all followed by Backspace clears the old text, so the typed text replaces it. QTRY_VERIFY
// waits for the focus, and if it never comes it fails the test and returns from enter.
void enter(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void keyboard(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* window = widget->window();
    QVERIFY(window->windowHandle());
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

void keyboardText(QWidget* widget, const QString& text) {
    QWidget* window = widget->window();
    QVERIFY(window->windowHandle());
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

bool underWine() {
#ifdef Q_OS_WIN
    // wine's ntdll has a function of its own that Windows' does not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace testsupport
