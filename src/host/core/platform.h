#pragma once
// What differs between the desktops the program runs on (Linux, Windows), in one place: where the
// settings, the remembered state and the log live, how a console program is stopped, how a
// program's answers reach a console, and how the C library reads the time zone.
#include <QString>
#include <QStringList>

namespace host::platform {

// The folders whose kavelrpt.ini is read, least important first (a later file wins key by key):
// Linux: each folder of XDG_CONFIG_DIRS (default /etc/xdg), last to first, then XDG_CONFIG_HOME
// (default ~/.config). Windows: %PROGRAMDATA%\kavelrpt (the site's), then %APPDATA%\kavelrpt.
QStringList settingsFolders();
// Describes settingsFolders() for --help, in the desktop's own words.
QString settingsFoldersHelp();
// The folder of the user's own remembered state (user.ini): ~/.config/kavelrpt or %APPDATA%\kavelrpt.
QString userStateFolder();
// The folder of the log: $XDG_STATE_HOME/kavelrpt (default ~/.local/state/kavelrpt) or
// %LOCALAPPDATA%\kavelrpt.
QString logFolder();

// Calls `handler` (from any thread; it must only set a flag) when a console program is asked to
// stop: SIGINT and SIGTERM on Linux; Ctrl+C, Ctrl+Break and the console closing on Windows.
void onStopRequest(void (*handler)());

// A program's text answers (--help, --version, --check) go to standard output and error even where
// Qt would show them in a message box: a Windows program with no console window of its own (a script
// reading its output through a pipe, or a window program started from a console).
void useConsoleForAnswers();

// Has the C library read the system's time zone once for the process rather than at every local
// time conversion (glibc without TZ); before any thread starts.
void readTimeZoneOnce();

}  // namespace host::platform
