#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// The application object: creates the program's global objects, connects the one database
// transaction and opens the main window.
class kavelrpt {
public:
    kavelrpt();
    ~kavelrpt();

    // Sets the name and creates the global objects, in order.
    void create();
    // Assigns the connection settings, connects, and opens w_main. On failure shows "NOT YET
    // CONNECT" (the settings files in use and the reason under its details) and opens nothing. The
    // command line is accepted and ignored. True when w_main opened.
    bool open(const QString& commandline);

    // What is wrong with the settings files (SettingsLoad::error), set before open(): open() then
    // shows it under "NOT YET CONNECT" and does not connect.
    QString settingsError;
    // Every mistake of the settings files (the first is settingsError), all of them logged.
    QStringList settingsProblems;
    // Destroys the global objects, in order.
    void destroy();

    QString appname;

    // The runtime's message object: carries opening parameters between windows.
    struct Message {};
    // Dynamic description and staging areas and the error object: created and destroyed only.
    struct DynamicArea {};
    struct ErrorObject {};

    std::unique_ptr<Message> message;
    std::unique_ptr<DynamicArea> sqlda;
    std::unique_ptr<DynamicArea> sqlsa;
    std::unique_ptr<ErrorObject> error;
};

namespace host {
class Dialogs;
}
// The program's run once its QApplication exists: reads the settings, creates the application
// object and opens the main window. `shown` shows the messages (the Qt dialogs; a test's recording
// ones); every failure among them is also logged, named after its window. Returns the exit status:
// the event loop's, or 1 after "NOT YET CONNECT".
int runProgram(host::Dialogs& shown);

// Registers every window class with the window registry.
void registerAllWindows();

extern const QString kNotYetConnect;

// The program's answer to `kavelrpt --version` or `kavelrpt --help` (also -v, -h), printed before
// any window: the version, or how to call it, which settings files it reads and where it logs.
// Empty for any other command line, which the program accepts and ignores (`--check` is answered
// by runSiteCheck). `arguments` excludes the program name.
QString commandLineAnswer(const QStringList& arguments);
bool asksForInformation(const QStringList& arguments);
// --check, or --check --json (one JSON object per line).
bool asksForCheck(const QStringList& arguments);
bool asksForJson(const QStringList& arguments);
