/*
 * Gives the process one Dialogs object. dialogs() returns the installed implementation, or a
 * function-local ConsoleDialogs when none is installed. ConsoleDialogs prints each message as one
 * line on stdout or stderr.
 */
#include "host/core/dialogs.h"

#include <cstdio>

namespace host {

namespace {
ConsoleDialogs& fallback() {
    static ConsoleDialogs d;
    return d;
}
Dialogs* g_dialogs = nullptr;
}  // namespace

Dialogs& dialogs() {
    return g_dialogs ? *g_dialogs : fallback();
}
void setDialogs(Dialogs* d) {
    g_dialogs = d;
}

void ConsoleDialogs::messageBox(const QString& title, const QString& text, Icon icon,
                                const QString& details) {
    // Only StopSign and Exclamation messages count as failures and go to stderr.
    write(title, text, details, icon == Icon::StopSign || icon == Icon::Exclamation);
}

void ConsoleDialogs::failureBox(const QString& title, const QString& text, Icon, const QString& details) {
    write(title, text, details, true);
}

void ConsoleDialogs::write(const QString& title, const QString& text, const QString& details, bool failure) {
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    if (!details.isEmpty())
        line += QStringLiteral("\n") + details;
    std::fprintf(failure ? stderr : stdout, "%s\n", line.toLocal8Bit().constData());
    // The stream is flushed so that each message appears at once.
    std::fflush(failure ? stderr : stdout);
}

}  // namespace host
