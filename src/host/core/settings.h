#pragma once

#include <QString>

namespace host {

// Installation settings: one INI file named by KAVELRPT_SETTINGS, else kavelrpt.ini in the user's
// config folder. Every key has a built-in default, so an untouched install behaves as shipped.
struct Settings {
    // [database]
    QString dbms;
    QString serverName;
    QString database;
    QString logId;
    QString logPass;  // never logged or shown
    QString dbParm;
    QString lockWait;  // seconds another session's lock is waited for; 0: as long as the server waits
    // [paths]
    QString definitions;
    QString sketches;
    QString mainBitmap;
    QString settingsSource;
    QString settingsTarget;
    QString listFolder;
    QString pictureFile;

    static Settings defaults();
    // Reads the file; keys it lacks keep their defaults. An empty path means the standard location.
    static Settings load(const QString& path = QString());
    static QString standardPath();
    // The shipped definitions: ../share/kavelrpt/definitions from the running program, else the
    // build folder's copy when the program runs from its build.
    static QString defaultDefinitionsFolder();
    void save(const QString& path) const;

    // LockWait as seconds: the default for a value that is no whole number of 0 or more.
    int lockWaitSeconds() const;

    // The fallback design picture, NA.jpg in the sketches folder.
    QString fallbackPicture() const;
};

// The settings in force for this process (loaded once at start-up, replaced by tests).
const Settings& settings();
void setSettings(const Settings& s);

}  // namespace host
