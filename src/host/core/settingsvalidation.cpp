/*
 * Checks a settings file against the sections and keys Settings reads and the values it allows,
 * and ties each finding to a line of the file. IniLines::scan walks the raw text once and records
 * every [section] and key=value with its line number, plus the first line that is neither.
 * validateSettingsFile compares those entries with the known sections and keys, which are derived
 * from Settings::keyNames(), and runs the checks in kValueRules on the values as QSettings parsed
 * them. It then sorts every problem by line. A name that is not known gets a suggestion from
 * nearestName, which uses an edit distance that ignores case.
 */
#include "host/core/settingsvalidation.h"

#include "host/core/settings.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace host {

namespace {

// One section's name and its keys, held without the section prefix.
struct SectionKeys {
    QString section;
    QStringList keys;
};

// The sections and keys Settings reads, grouped by section in their order.
const QList<SectionKeys>& knownKeys() {
    // Built once, on first use. A new entry starts only when the section changes from the previous
    // name, so this relies on keyNames() listing each section's keys together; a section split in
    // two would get two entries, and sectionNamed would find only the first.
    static const QList<SectionKeys> known = [] {
        QList<SectionKeys> sections;
        for (const QString& name : Settings::keyNames()) {
            // "database/LockWait" gives the section "database" here and the key "LockWait" below,
            // since field 1 runs to the end of the name.
            const QString section = name.section(QLatin1Char('/'), 0, 0);
            if (sections.isEmpty() || sections.back().section != section)
                sections.append({section, {}});
            sections.back().keys.append(name.section(QLatin1Char('/'), 1));
        }
        return sections;
    }();
    return known;
}

const QStringList& knownSections() {
    static const QStringList sections = [] {
        QStringList s;
        for (const SectionKeys& k : knownKeys())
            s.append(k.section);
        return s;
    }();
    return sections;
}

// The match is exact and case-sensitive. An empty name, which is what keys before any header
// carry, gives nullptr. The pointer refers into the static list and stays valid for the whole
// process.
const SectionKeys* sectionNamed(const QString& name) {
    for (const SectionKeys& k : knownKeys())
        if (name == k.section)
            return &k;
    return nullptr;
}

// Edit distance of two names, case ignored. Qt has none; the names are a few dozen short words.
int distance(const QString& a, const QString& b) {
    // Two-row Levenshtein: row[j] holds the distance between the first i letters of x and the
    // first j of y, and diagonal keeps the previous row's value at j-1. For example, "databse"
    // against "database" gives 1.
    const QString x = a.toLower(), y = b.toLower();
    std::vector<int> row(static_cast<size_t>(y.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[static_cast<size_t>(j)];
            const int change = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
            row[static_cast<size_t>(j)] = std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1, change});
            diagonal = above;
        }
    }
    return row.back();
}

QString sectionSuggestion(const QString& section) {
    const QString nearest = nearestName(section, knownSections());
    return nearest.isEmpty() ? QString() : QStringLiteral("[%1]").arg(nearest);
}

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString suggestion(const QString& nearest) {
    return nearest.isEmpty() ? QString() : QStringLiteral("; did you mean %1?").arg(nearest);
}

// A key of a known section that the section does not have: nearest is a key of the same section,
// else the same key in another section.
QString unknownKeyText(const IniLines::Entry& e) {
    const SectionKeys* own = sectionNamed(e.section);
    // A key from the key's own section is tried first. Otherwise any section holding this exact
    // key, case ignored, is named, and the last such section wins.
    QString nearest = own ? nearestName(e.key, own->keys) : QString();
    if (nearest.isEmpty()) {
        for (const SectionKeys& k : knownKeys())
            if (k.keys.contains(e.key, Qt::CaseInsensitive))
                nearest = QStringLiteral("[%1] %2").arg(k.section, e.key);
    }
    if (e.section.isEmpty())
        return QStringLiteral("key %1 outside any section%2").arg(e.key, suggestion(nearest));
    return QStringLiteral("unknown key %1 in [%2]%3").arg(e.key, e.section, suggestion(nearest));
}

// A whole number of seconds from `least` to kLockWaitMax, or what is wrong with it.
QString secondsProblem(const char* key, const QString& value, int least, const char* note = "") {
    bool ok = false;
    // Surrounding spaces are allowed, so " 15 " passes, while "1.5" and "" fail toInt.
    const int seconds = value.trimmed().toInt(&ok);
    if (ok && seconds >= least && seconds <= kLockWaitMax)
        return QString();
    return QStringLiteral("%1=%2 is not allowed: a whole number of seconds from %3 to %4%5")
        .arg(QLatin1String(key), value)
        .arg(least)
        .arg(kLockWaitMax)
        .arg(QLatin1String(note));
}

QString lockWaitProblem(const QString& value) {
    return secondsProblem("LockWait", value, 0, " (0: as long as the server waits)");
}

QString networkTimeoutProblem(const QString& value) {
    return secondsProblem("NetworkTimeout", value, 1);
}

QString dbmsProblem(const QString& value) {
    if (isKnownDbms(value))
        return QString();
    QStringList names;
    for (const QString& v : knownDbmsValues())
        names.append(quoted(v));
    return QStringLiteral("unknown DBMS %1; the known values are %2")
        .arg(quoted(value), names.join(QStringLiteral(", ")));
}

QString toolsProblem(const QString& value) {
    QStringList unknown;
    // Splits the value the way apply() does. "all" passes in any case, as do tool names matched
    // case-blind. For example, "Chk Tree, foo" reports only "foo".
    for (const QString& raw : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        if (!name.isEmpty() && name.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0 &&
            !Settings::toolNames().contains(name, Qt::CaseInsensitive))
            unknown.append(quoted(name));
    }
    if (unknown.isEmpty())
        return QString();
    QStringList names;
    for (const QString& t : Settings::toolNames())
        names.append(quoted(t));
    return QStringLiteral("show: no tool is called %1; the names are %2 or all")
        .arg(unknown.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
}

// The values that have a kind: what is wrong with each, empty when nothing.
using ValueCheck = QString (*)(const QString&);
struct ValueRule {
    const char* key;
    ValueCheck check;
};
// The keys are "section/key" names as valuesOf builds them, so the value checked is the one
// QSettings keeps in force.
const ValueRule kValueRules[] = {
    {"database/DBMS", dbmsProblem},
    {"database/LockWait", lockWaitProblem},
    {"database/NetworkTimeout", networkTimeoutProblem},
    {"tools/show", toolsProblem},
};

}  // namespace

// Returns 0 when the key is absent, and SettingsProblem::message then leaves out the line. The
// comparison is case-sensitive.
int IniLines::lineOf(const QString& section, const QString& key) const {
    int found = 0;
    for (const Entry& e : keys)
        if (e.section == section && e.key == key)
            found = e.line;  // the last one is the one in force
    return found;
}

// Splitting at '\n' and trimming also drops a '\r', so CRLF files give the same line numbers.
IniLines IniLines::scan(const QByteArray& text) {
    IniLines r;
    QString section;
    bool continued = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        // The state is recomputed on a skipped line too, so a chain of lines ending in backslashes
        // is skipped as a whole.
        const bool wasContinued = continued;
        continued = line.endsWith(QLatin1Char('\\'));  // a value goes on in the next line
        // Only ';' starts a comment: QSettings reads a '#' line as a key, or as no INI at all.
        if (wasContinued || line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const int number = static_cast<int>(i) + 1;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            if (end < 0) {
                // Only the first bad line is kept; later ones keep scanning.
                r.badLine = r.badLine ? r.badLine : number;
                continue;
            }
            // "[ database ]" gives "database", and any text after ']' is ignored.
            section = line.mid(1, end - 1).trimmed();
            r.sections.append({section, QString(), number});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no '=' or with an empty key, such as "=x", is bad.
        if (eq <= 0) {
            r.badLine = r.badLine ? r.badLine : number;
            continue;
        }
        r.keys.append({section, line.left(eq).trimmed(), number});
    }
    return r;
}

QString SettingsProblem::message() const {
    const QString where = line > 0 ? QStringLiteral(", line %1").arg(line) : QString();
    return QStringLiteral("Settings file %1%2: %3").arg(QDir::toNativeSeparators(path), where, text);
}

QList<SettingsProblem> validateSettingsFile(const QString& path, const IniLines& lines,
                                            const QMap<QString, QString>& values) {
    QList<SettingsProblem> problems;
    for (const IniLines::Entry& s : lines.sections) {
        // An unknown section is reported once, here. Its keys are skipped below rather than
        // reported one by one.
        if (sectionNamed(s.section))
            continue;
        problems.append({path, s.line,
                         QStringLiteral("unknown section [%1], its keys are not read%2")
                             .arg(s.section, suggestion(sectionSuggestion(s.section)))});
    }
    for (const IniLines::Entry& e : lines.keys) {
        const SectionKeys* section = sectionNamed(e.section);
        // Keys must match in case. "dbms" under [database] is reported, and since nearestName
        // ignores case it suggests "DBMS" at distance 0.
        if (section && section->keys.contains(e.key))
            continue;
        if (!section && !e.section.isEmpty())
            continue;  // said once, for its section
        problems.append({path, e.line, unknownKeyText(e)});
    }
    for (const ValueRule& rule : kValueRules) {
        const QString name = QString::fromLatin1(rule.key);
        if (!values.contains(name))
            continue;
        const QString problem = rule.check(values.value(name));
        if (problem.isEmpty())
            continue;
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        // The line is that of the last entry for the key, which is the one QSettings keeps.
        problems.append({path, lines.lineOf(name.left(slash), name.mid(slash + 1)), problem});
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const SettingsProblem& a, const SettingsProblem& b) { return a.line < b.line; });
    return problems;
}

const QStringList& knownDbmsValues() {
    static const QStringList values = {QStringLiteral("O84 Oracle8/8i (8.x.4+)"), QStringLiteral("SQLite"),
                                       QStringLiteral("PostgreSQL"), QStringLiteral("ODBC")};
    return values;
}

bool isKnownDbms(const QString& dbms) {
    // For example, "O90 Oracle9i" and a bare "ORA" pass the pattern below, while "O9 x" and
    // "ORACLE" do not.
    const QString d = dbms.trimmed();
    for (const QString& v : knownDbmsValues())
        if (d.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    // The other Oracle interfaces go by their short code: "O90 Oracle9i", "O10 Oracle10g", "ORA ...".
    static const QRegularExpression oracle(QStringLiteral("^(O[0-9]{2}|ORA)( |$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return oracle.match(d).hasMatch();
}

QString nearestName(const QString& name, const QStringList& known) {
    QString best;
    // Only a strictly smaller distance replaces the best, so the earliest name in `known` wins a
    // tie.
    int bestDistance = 0;
    for (const QString& k : known) {
        const int d = distance(name, k);
        if (best.isEmpty() || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    // A typo changes a few letters of a name, not most of it.
    const int allowed = std::max<int>(2, static_cast<int>(name.size()) / 3);
    return bestDistance <= allowed ? best : QString();
}

}  // namespace host
