#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace host {

// What a settings file says, line by line. QSettings reads the values (its quoting and escapes
// stay the one INI dialect of the program) but tells neither the line of a key nor which line
// broke the format, so the file is also scanned here for that.
struct IniLines {
    struct Entry {
        QString section;  // as written, without brackets; empty before the first section
        QString key;      // empty for a section line
        int line = 0;
    };
    QList<Entry> sections;  // one per [section] line
    QList<Entry> keys;      // one per key=value line
    int badLine = 0;        // the first line that is neither, 0 when none
    int lineOf(const QString& section, const QString& key) const;

    static IniLines scan(const QByteArray& text);
};

// One mistake in a settings file, where it is and what is allowed instead.
struct SettingsProblem {
    QString path;
    int line = 0;  // 0: the file as a whole
    QString text;
    // "Settings file PATH, line N: TEXT"
    QString message() const;
};

// The mistakes of one file as read: unknown sections and keys (with the nearest known name), and
// values of the wrong kind or out of range. `values` holds the file's values as QSettings read
// them, "section/key" -> value.
QList<SettingsProblem> validateSettingsFile(const QString& path, const IniLines& lines,
                                            const QMap<QString, QString>& values);

// The DBMS values the program knows, as the settings take them.
const QStringList& knownDbmsValues();
bool isKnownDbms(const QString& dbms);

// LockWait: a whole number of seconds within these bounds.
constexpr int kLockWaitMax = 86400;

// The known name nearest to `name` (case ignored), empty when none is near enough to be a typo.
QString nearestName(const QString& name, const QStringList& known);

}  // namespace host
