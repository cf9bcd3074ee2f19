#pragma once

#include <QString>
#include <QTextStream>

// The classes of the site check. A failed check adds its class to the exit status, so a script
// tells "server down" from "grant missing" from "settings unusable" by the status alone.
enum class CheckClass {
    Settings = 2,      // the settings files: unreadable, no INI, an unknown key, a value not allowed
    Connect = 4,       // the Qt driver, the connection
    Tables = 8,        // the tables, their columns and the privileges the windows use
    Definitions = 16,  // the report definitions load and their queries run
    Folders = 32,      // the sketches folder and its fallback picture
};

enum class CheckFormat { Text, JsonLines };

// `kavelrpt --check`: an administrator's check of a site, without a window. Reads the settings as
// the program does and reports, one line per check with "ok", "FAILED" or "skip", its subject and
// the words that explain it (as text, "ok     subject: words", or as one JSON object per line):
// the settings files and each mistake in them, where the password in force comes from, the server
// and its driver, the connection and the server's version, every table the program uses with the
// columns its statements and report definitions read and write, the privileges the windows use
// (column by column where they write columns; asked of the server, never by changing data), the
// definitions, the sketches folder and the tools the settings show. Returns the exit status: 0
// when every check passed, else the sum of the classes that failed.
int runSiteCheck(QTextStream& out, CheckFormat format = CheckFormat::Text);
