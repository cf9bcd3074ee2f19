#pragma once

#include <QString>
#include <QTextStream>

// `kavelrpt --check`: an administrator's check of a site, without a window. Reads the settings as
// the program does and reports, one line per check with "ok", "FAILED" or "skip" and the reason: the
// settings files, the server and its driver, the connection and the server's version, every table
// the program uses with the columns its statements and report definitions read and write, the
// privileges the windows need (asked of the server, never by changing data), the definitions
// folder, the sketches folder and the tools the settings show. Returns the exit status: 0 when
// every check passed, 1 otherwise.
int runSiteCheck(QTextStream& out);
