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
    // CONNECT" and opens nothing. The command line is accepted and ignored. True when w_main opened.
    bool open(const QString& commandline);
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

// Registers every window class with the window registry.
void registerAllWindows();

extern const QString kNotYetConnect;

// The program's answer to `kavelrpt --version` or `kavelrpt --help` (also -v, -h), printed before
// any window: the version, or how to call it and which settings file it reads. Empty for any other
// command line, which the program accepts and ignores. `arguments` excludes the program name.
QString commandLineAnswer(const QStringList& arguments);
bool asksForInformation(const QStringList& arguments);
