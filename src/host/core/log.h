#pragma once

#include <QString>
#include <functional>

#include "host/core/dialogs.h"

namespace host {

// The failure log: every failure message and runtime error the program shows is also appended,
// with its details, the window and the time, to $XDG_STATE_HOME/kavelrpt/kavelrpt.log (default
// ~/.local/state/kavelrpt/kavelrpt.log), so what a clerk saw can be read after the box is closed.
// The file is kept under 1 MB: when the next entry would pass it, the file becomes kavelrpt.log.1
// (replacing the older one) and a new file begins. The database password never reaches it.
namespace failurelog {

QString path();

// Appends one entry. `window` names where it happened (empty: the window named by the current
// handler scope or the window namer). Failing to write the log is never an error of its own.
void write(const QString& title, const QString& text, const QString& details = QString(),
           const QString& window = QString());

// The log is written only once a program turns it on (both programs do at start-up; tests turn it
// on where they check it), so library code and tests never write into a user's state folder.
void setEnabled(bool on);
bool enabled();

// Names the window a message belongs to when no handler scope does (the program installs one that
// names the active window; the core library knows no widgets).
void setWindowNamer(std::function<QString()> namer);

// While it lives, entries name this window and handler: the guard around every event handler
// opens one.
class HandlerScope {
public:
    HandlerScope(const QString& window, const QString& handler);
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    QString window_, handler_;
    const HandlerScope* outer_;
    friend QString currentPlace();
};

// "w_main, clicked" of the innermost scope, else the namer's window; empty when none.
QString currentPlace();

// `text` with the password of the settings in force, and any PWD= / password= value of a
// connection string, masked.
QString withoutPassword(const QString& text);

}  // namespace failurelog

// Wraps the installed dialogs: shows everything through them and logs every failure message (a
// failureBox, or a box with the stop or exclamation icon).
class LoggingDialogs : public Dialogs {
public:
    explicit LoggingDialogs(Dialogs& inner) : inner_(inner) {}

    void messageBox(const QString& title, const QString& text, Icon icon, const QString& details) override;
    void failureBox(const QString& title, const QString& text, Icon icon, const QString& details) override;
    void fileWritten(const QString& title, const QString& text, const QString& path) override {
        inner_.fileWritten(title, text, path);
    }
    int question(const QString& title, const QString& text) override { return inner_.question(title, text); }
    int getFileSaveName(const QString& title, QString& fullname, QString& filename, const QString& extension,
                        const QString& filter) override {
        return inner_.getFileSaveName(title, fullname, filename, extension, filter);
    }
    int printSetup() override { return inner_.printSetup(); }
    void setBusy(bool busy) override { inner_.setBusy(busy); }
    std::unique_ptr<Progress> progress(const QString& title, const QString& text, qint64 total) override {
        return inner_.progress(title, text, total);
    }

private:
    Dialogs& inner_;
};

}  // namespace host
