#pragma once

#include <QString>
#include <QTest>
#include <memory>

#include "host/ui/registry.h"
#include "recordingdialogs.h"
#include "testdb.h"

class QLineEdit;

namespace testsupport {

// One test case's world: recording dialogs, a fresh demo database on the given server and the
// program's connection on it. The test file registers its windows once, in initTestCase.
struct WindowSession {
    explicit WindowSession(const QString& backend);
    ~WindowSession();

    // Opens a window through the registry, as the main window does, with its parameter if any.
    template <typename W>
    W* open(const QString& className, const QVariant& parameter = QVariant()) {
        return qobject_cast<W*>(host::WindowRegistry::instance().open(className, parameter));
    }
    // The same, once the window has the focus.
    template <typename W>
    W* openActive(const QString& className) {
        W* w = open<W>(className);
        return w && QTest::qWaitForWindowActive(w) ? w : nullptr;
    }

    // DDL on the check connection, outside the program's transaction.
    bool ddl(const QString& sql) const { return db->exec(sql); }

    // Makes every `event` ("UPDATE", "DELETE") on a row of `table` fail with `message`.
    bool failOn(const QString& table, const QString& event, const QString& message) const;
    bool stopFailing(const QString& table) const;

    // Makes every `event` on `table` refused only at COMMIT, by a deferred check: on SQLite a child row
    // whose deferred foreign key finds no parent, on PostgreSQL a deferred constraint trigger. A
    // server without deferred checks cannot: cannotRefuseAtCommit() says why (empty where it can).
    QString cannotRefuseAtCommit() const;
    bool refuseAtCommit(const QString& table, const QString& event) const;
    // The deferred check passes from now on.
    bool acceptAtCommit(const QString& table) const;

    RecordingDialogs rec;
    std::unique_ptr<TestDb> db;
    bool connected = false;
};

// Types `text` into the box the way a user does (focus, replace what is there, Enter), which
// raises the box's modified event when the text changed.
void enter(QLineEdit* edit, const QString& text);

// Keys as a keyboard sends them: to the window of `widget`, through the application, which hands
// them to the focus widget (shortcuts, filters and key forwarding included).
void keyboard(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void keyboardText(QWidget* widget, const QString& text);

// Whether this Windows build runs under wine, whose windows Qt 6.4 cannot create (CreateWindowEx
// fails), so that none becomes active or takes keys. Always false elsewhere.
bool underWine();

}  // namespace testsupport

// For a test that needs the server to refuse a change only at COMMIT: skipped where it has no
// deferred check.
#define KAVEL_NEEDS_REFUSE_AT_COMMIT(session)                      \
    do {                                                           \
        const QString kavelWhy = (session).cannotRefuseAtCommit(); \
        if (!kavelWhy.isEmpty())                                   \
            QSKIP(qPrintable(kavelWhy));                           \
    } while (false)

// For a test that needs an active window taking keys: skipped where none can be made.
#define KAVEL_NEEDS_ACTIVE_WINDOWS()                                                         \
    do {                                                                                     \
        if (testsupport::underWine())                                                        \
            QSKIP("needs a window that becomes active; wine creates no window for this Qt"); \
    } while (false)
