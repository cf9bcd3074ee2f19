#pragma once

#include <QString>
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
