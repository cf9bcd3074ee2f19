#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "host/core/settingsvalidation.h"

namespace host {

// One settings file the program looked for, and what became of it.
struct SettingsFile {
    enum class State { Found, NotFound, Unreadable, Invalid };
    QString path;
    State state = State::NotFound;
    QString reason;  // why a file was not used: the system's words, or that it is no INI file
    // The mistakes of a file that was read: unknown sections and keys, values not allowed.
    QList<SettingsProblem> problems;
    // "found", "not found", "unreadable", "not an INI file"
    QString stateText() const;
    // An error stops the start-up: a file that exists but cannot be used, or holds a mistake.
    bool isError() const {
        return state == State::Unreadable || state == State::Invalid || !problems.isEmpty();
    }
};

struct SettingsLoad;

// Installation settings, INI files layered the XDG way: kavelrpt.ini in each folder of
// XDG_CONFIG_DIRS (default /etc/xdg, the site's file), overridden key by key by kavelrpt.ini in
// XDG_CONFIG_HOME (the user's own); KAVELRPT_SETTINGS, when set, names the one file used. Every key
// has a built-in default, so an untouched install behaves as shipped.
struct Settings {
    // [database]
    QString dbms;
    QString serverName;
    QString database;
    QString logId;
    QString logPass;      // never logged or shown
    QString logPassFile;  // the file LogPass was read from; empty: not read from a file
    QString dbParm;
    QString lockWait;        // seconds another session's lock is waited for; 0: as long as the server waits
    QString networkTimeout;  // seconds of a silent network after which the session counts as lost
    // [paths]
    QString definitions;
    QString sketches;
    QString mainBitmap;
    QString settingsSource;
    QString settingsTarget;
    QString listFolder;
    QString pictureFile;
    // [tools] show: the hidden tool buttons of the main window a site wants shown, by their text
    // ("Chk Tree", "SII Modify", "LastPurcont", "RM currPrice") or "all"; none by default.
    QStringList showTools;
    // The files these values were read from, least important first (not a key).
    QStringList files;

    static Settings defaults();
    // Every key a settings file may hold, as "section/key", in the order the files write them.
    static QStringList keyNames();
    // Reads one file over the defaults; keys it lacks keep their defaults. An unreadable or
    // malformed file is read as far as it goes (use loadStandard() to be told). An empty path
    // means the standard layering.
    static Settings load(const QString& path = QString());
    // The standard layering (see above), each file looked for with its state.
    static SettingsLoad loadStandard();
    // The files the standard layering looks for, least important first.
    static QStringList standardFiles();
    // True when KAVELRPT_SETTINGS names the one file.
    static bool namedByEnvironment();
    // The shipped definitions: ../share/kavelrpt/definitions from the running program, else the
    // build folder's copy when the program runs from its build.
    static QString defaultDefinitionsFolder();
    void save(const QString& path) const;

    // Where the password in force comes from, never the password: "the built-in default", "the site
    // file PATH", "the user file PATH", "the file PATH named by KAVELRPT_SETTINGS", or "none (LogPass
    // is empty: ...)" when the server's own ways are left to find one.
    QString passwordSource() const;
    // Whether the password in force is the built-in one.
    bool usesBuiltInPassword() const;

    // LockWait as seconds: the default for a value that is no whole number of 0 or more.
    int lockWaitSeconds() const;
    // NetworkTimeout as seconds: the default (30) for a value that is no whole number above 0.
    int networkTimeoutSeconds() const;

    // The fallback design picture, NA.jpg in the sketches folder.
    QString fallbackPicture() const;

    // For messages: "Settings file: PATH" for each file these values were read from, or that none
    // was found and the built-in values are in force.
    QString filesInUse() const;

    // Whether [tools] show names the tool button with this text (or says "all").
    bool showsTool(const QString& buttonText) const;
    // The texts of the main window's hidden tool buttons, the names [tools] show takes.
    static const QStringList& toolNames();
};

struct SettingsLoad {
    Settings settings;
    QList<SettingsFile> files;  // every file looked for, least important first
    // Empty when the settings may be used; else the first thing wrong, naming the file (and line).
    QString error;
    // Everything wrong, in file order: what the log and --check list.
    QList<SettingsProblem> problems;
    bool ok() const { return error.isEmpty(); }
    // For --help: one "Settings file: PATH (found | not found | unreadable | not an INI file)" line
    // per file looked for.
    QString helpLines() const;
};

// The settings in force for this process (loaded once at start-up, replaced by tests).
const Settings& settings();
void setSettings(const Settings& s);

}  // namespace host
