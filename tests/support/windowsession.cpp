#include "windowsession.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "host/core/sqlca.h"
#include "host/ui/waitingwindow.h"

namespace testsupport {

WindowSession::WindowSession(const QString& backend) : db(TestDb::create(backend)) {
    // The windows wait for the database as the program's do.
    host::WaitingWindow::install();
    db->install();
    connected = db->connect(host::sqlca());
}

WindowSession::~WindowSession() {
    host::WindowRegistry::instance().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host::sqlca().disconnect();
}

bool WindowSession::failOn(const QString& table, const QString& event, const QString& message) const {
    if (db->backend() == QLatin1String("sqlite"))
        return ddl(
            QStringLiteral("CREATE TRIGGER kt_fail BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, '%3'); END")
                .arg(event, table, message));
    return ddl(QStringLiteral("CREATE FUNCTION kt_fail() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN RAISE EXCEPTION '%1'; END $$")
                   .arg(message)) &&
           ddl(QStringLiteral(
                   "CREATE TRIGGER kt_fail BEFORE %1 ON %2 FOR EACH ROW EXECUTE FUNCTION kt_fail()")
                   .arg(event, table));
}

bool WindowSession::stopFailing(const QString& table) const {
    return ddl(QStringLiteral("DROP TRIGGER kt_fail") +
               (db->backend() == QLatin1String("sqlite") ? QString() : QStringLiteral(" ON ") + table));
}

bool WindowSession::refuseAtCommit(const QString& table, const QString& event) const {
    if (db->backend() == QLatin1String("sqlite"))
        return ddl(QStringLiteral("CREATE TABLE kt_parent (id INTEGER PRIMARY KEY)")) &&
               ddl(QStringLiteral("CREATE TABLE kt_child (id INTEGER REFERENCES kt_parent (id) "
                                  "DEFERRABLE INITIALLY DEFERRED)")) &&
               ddl(QStringLiteral("CREATE TRIGGER kt_refuse AFTER %1 ON %2 BEGIN INSERT INTO kt_child "
                                  "VALUES (42); END")
                       .arg(event, table));
    return ddl(QStringLiteral("CREATE FUNCTION kt_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$")) &&
           ddl(QStringLiteral("CREATE CONSTRAINT TRIGGER kt_refuse AFTER %1 ON %2 DEFERRABLE INITIALLY "
                              "DEFERRED FOR EACH ROW EXECUTE FUNCTION kt_refuse()")
                   .arg(event, table));
}

bool WindowSession::acceptAtCommit(const QString& table) const {
    if (db->backend() == QLatin1String("sqlite"))
        return ddl(QStringLiteral("INSERT INTO kt_parent VALUES (42)"));
    return ddl(QStringLiteral("DROP TRIGGER kt_refuse ON ") + table);
}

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
