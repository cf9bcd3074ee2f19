#include "host/core/platform.h"

#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>
#endif

namespace host::platform {

namespace {
const QString kFolder = QStringLiteral("kavelrpt");
void (*g_stopHandler)() = nullptr;

#ifdef Q_OS_WIN
// A known folder of Windows. The environment's value comes first: it is the one an administrator
// sees (%PROGRAMDATA%) and sets for a session, and the tests point the program elsewhere with it.
QString knownFolder(const char* variable, REFKNOWNFOLDERID id) {
    const QString env = qEnvironmentVariable(variable);
    if (!env.isEmpty())
        return QDir::fromNativeSeparators(env);
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

BOOL WINAPI consoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_stopHandler();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process as soon as this returns: give the program the few seconds
            // Windows allows to remove what it was writing; it ends the process itself before then.
            g_stopHandler();
            Sleep(4500);
            return TRUE;
        default:
            return FALSE;
    }
}
#else
extern "C" void onSignal(int) {
    g_stopHandler();
}
#endif
}  // namespace

QStringList settingsFolders() {
#ifdef Q_OS_WIN
    return {QDir(knownFolder("PROGRAMDATA", FOLDERID_ProgramData)).filePath(kFolder),
            QDir(knownFolder("APPDATA", FOLDERID_RoamingAppData)).filePath(kFolder)};
#else
    // Qt's own list of the XDG config folders: XDG_CONFIG_HOME first, then XDG_CONFIG_DIRS (default
    // /etc/xdg), most important first; returned the other way round.
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    return QStringList(dirs.crbegin(), dirs.crend());
#endif
}

QString settingsFoldersHelp() {
#ifdef Q_OS_WIN
    return QStringLiteral(
        "  kavelrpt.ini in %PROGRAMDATA%\\kavelrpt, the site's file, then in %APPDATA%\\kavelrpt,\n"
        "  the user's, which overrides it key by key;\n");
#else
    return QStringLiteral(
        "  kavelrpt.ini in each folder of XDG_CONFIG_DIRS (default /etc/xdg), the site's file,\n"
        "  then in XDG_CONFIG_HOME (default ~/.config), the user's, which overrides it key by key;\n");
#endif
}

QString userStateFolder() {
#ifdef Q_OS_WIN
    return QDir(knownFolder("APPDATA", FOLDERID_RoamingAppData)).filePath(kFolder);
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(kFolder);
#endif
}

QString logFolder() {
#ifdef Q_OS_WIN
    return QDir(knownFolder("LOCALAPPDATA", FOLDERID_LocalAppData)).filePath(kFolder);
#else
    // The XDG state folder; QStandardPaths names it only from Qt 6.7 on. A relative
    // XDG_STATE_HOME is invalid by the XDG rules and ignored, as Qt does for the other folders.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(kFolder);
#endif
}

void onStopRequest(void (*handler)()) {
    g_stopHandler = handler;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleControl, TRUE);
#else
    struct sigaction stop = {};
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
#endif
}

void useConsoleForAnswers() {
#ifdef Q_OS_WIN
    // A window program has standard handles only when its starter gave it some (a pipe, a file);
    // started from a console without them, it writes to that console.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
}

void readTimeZoneOnce() {
#ifdef __GLIBC__
    // Without TZ the C library looks at /etc/localtime again at every local time conversion: two
    // for each row of an order (its dates), 20,000 file lookups for a 10,000-item report. Named,
    // the zone is read once; a zone the administrator changes takes effect at the next start.
    // TZ set, even empty, is the user's and is left alone.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
}

}  // namespace host::platform
