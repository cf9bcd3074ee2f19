#include "host/core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include "host/core/platform.h"
#include "host/core/serverrules.h"
#include "host/core/statements.h"

namespace host {

namespace {
Settings& current() {
    static Settings s = Settings::defaults();
    return s;
}

struct Key {
    const char* name;
    QString Settings::*field;
};

// Every [paths] key names a file or folder: a relative one is taken relative to the settings file.
bool isPathKey(const Key& k) {
    return QLatin1String(k.name).startsWith(QLatin1String("paths/"));
}

// A Windows path (d:\x, \\server\share) is never relative to the file, on any system.
bool isRelativeFilePath(const QString& path) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return !path.isEmpty() && QDir::isRelativePath(path) && !path.startsWith(QLatin1Char('\\')) &&
           !drive.match(path).hasMatch();
}

const Key kKeys[] = {
    {"database/DBMS", &Settings::dbms},
    {"database/ServerName", &Settings::serverName},
    {"database/Database", &Settings::database},
    {"database/LogId", &Settings::logId},
    {"database/LogPass", &Settings::logPass},
    {"database/DBParm", &Settings::dbParm},
    {"database/LockWait", &Settings::lockWait},
    {"database/NetworkTimeout", &Settings::networkTimeout},
    {"paths/definitions", &Settings::definitions},
    {"paths/sketches", &Settings::sketches},
    {"paths/mainBitmap", &Settings::mainBitmap},
    {"paths/settingsSource", &Settings::settingsSource},
    {"paths/settingsTarget", &Settings::settingsTarget},
    {"paths/listFolder", &Settings::listFolder},
    {"paths/pictureFile", &Settings::pictureFile},
};
// The one key that is a list, not a text field.
constexpr const char* kToolsKey = "tools/show";
}  // namespace

QStringList Settings::keyNames() {
    QStringList names;
    for (const Key& k : kKeys)
        names.append(QString::fromLatin1(k.name));
    names.append(QString::fromLatin1(kToolsKey));
    return names;
}

Settings Settings::defaults() {
    Settings s;
    s.dbms = QStringLiteral("O84 Oracle8/8i (8.x.4+)");
    s.serverName = QStringLiteral("KVSERVER.NMP");
    s.logId = QStringLiteral("SJCUX_WX");
    // The logon password is no constant of the program: the shipped defaults file holds the
    // original installation's value, so an untouched install behaves as before.
    s.logPass = QString();
    s.dbParm = QString();
    s.lockWait = QStringLiteral("10");
    s.networkTimeout = QStringLiteral("30");
    s.definitions = defaultDefinitionsFolder();
    s.sketches = QStringLiteral("\\\\KVSERVER\\S\\sketches");
    s.mainBitmap = QStringLiteral("D:\\PROJECT\\Kavel_Report\\Res\\Normal.bmp");
    s.settingsSource = QStringLiteral("d:\\project\\qlm\\JS.ini");
    s.settingsTarget = QStringLiteral("e:\\test2\\JS.ini");
    s.listFolder = QStringLiteral("d:\\project\\qlm");
    s.pictureFile = QString();
    return s;
}

QString Settings::shippedFolder() {
    // Found beside the running program, never at a path fixed at build time: an installed tree may
    // be moved anywhere. Installed: <prefix>/bin/kavelrpt and <prefix>/share/kavelrpt.
    const QString share = QStringLiteral("share/kavelrpt");
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (appDir.isEmpty())
        return QString();
    const QString installed = QDir::cleanPath(QDir(appDir).filePath(QStringLiteral("../") + share));
    if (QFileInfo(installed).isDir())
        return installed;
    // Run from the build: the build folder (the one holding CMakeCache.txt) has the same
    // share/kavelrpt, its files links to the source tree's.
    for (QDir dir(appDir);;) {
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
            const QString built = dir.filePath(share);
            if (QFileInfo(built).isDir())
                return built;
            break;
        }
        if (!dir.cdUp())
            break;
    }
    return installed;
}

QString Settings::defaultDefinitionsFolder() {
    const QString shipped = shippedFolder();
    return shipped.isEmpty() ? QString() : QDir(shipped).filePath(QStringLiteral("definitions"));
}

QString Settings::shippedDefaultsFile() {
    const QString shipped = shippedFolder();
    return shipped.isEmpty() ? QString() : QDir(shipped).filePath(QStringLiteral("kavelrpt.ini"));
}

bool Settings::namedByEnvironment() {
    return !qgetenv("KAVELRPT_SETTINGS").isEmpty();
}

QStringList Settings::standardFiles() {
    if (namedByEnvironment())
        return {QString::fromLocal8Bit(qgetenv("KAVELRPT_SETTINGS"))};
    // The site's folders first, the user's last: the files are read in this order, so a later one
    // wins.
    QStringList files;
    for (const QString& dir : platform::settingsFolders()) {
        const QString file = QDir(dir).filePath(QStringLiteral("kavelrpt.ini"));
        if (!files.contains(file))
            files.append(file);
    }
    return files;
}

namespace {
// Reads the keys one file holds over `s`. A relative path is taken relative to that file; the
// database file's folder is kept aside, as whether Database is a file depends on DBMS, which
// another file may set.
void apply(Settings& s, const QString& file, QString& databaseBase) {
    QSettings ini(file, QSettings::IniFormat);
    const QDir base = QFileInfo(file).absoluteDir();
    for (const Key& k : kKeys) {
        const QString name = QString::fromLatin1(k.name);
        if (!ini.contains(name))
            continue;
        // The INI reader splits an unquoted value at its commas; such a value is one setting (a
        // password may hold a comma), so it is put back together.
        const QVariant raw = ini.value(name);
        QString value = raw.userType() == QMetaType::QStringList ? raw.toStringList().join(QLatin1Char(','))
                                                                 : raw.toString();
        if (isPathKey(k) && isRelativeFilePath(value))
            value = QDir::cleanPath(base.filePath(value));
        s.*(k.field) = value;
        if (k.field == &Settings::logPass)
            s.logPassFile = file;
        if (k.field == &Settings::database)
            databaseBase = base.path();
    }
    const QString tools = QString::fromLatin1(kToolsKey);
    if (ini.contains(tools)) {
        const QVariant raw = ini.value(tools);
        const QString list = raw.userType() == QMetaType::QStringList
                                 ? raw.toStringList().join(QLatin1Char(','))
                                 : raw.toString();
        s.showTools.clear();
        for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!name.trimmed().isEmpty())
                s.showTools.append(name.trimmed());
    }
    s.files.append(file);
}

// The embedded database's file, relative to the file that named it; for a server, Database is a name.
void resolveDatabase(Settings& s, const QString& databaseBase) {
    if (!databaseBase.isEmpty() && ServerRules(serverKindForDbms(s.dbms)).isEmbedded() &&
        isRelativeFilePath(s.database))
        s.database = QDir::cleanPath(QDir(databaseBase).filePath(s.database));
}

// The values of a file as the program reads them, "section/key" -> text.
QMap<QString, QString> valuesOf(QSettings& ini) {
    QMap<QString, QString> values;
    for (const QString& key : ini.allKeys()) {
        const QVariant raw = ini.value(key);
        values.insert(key, raw.userType() == QMetaType::QStringList
                               ? raw.toStringList().join(QLatin1Char(','))
                               : raw.toString());
    }
    return values;
}

QList<SettingsProblem> mistakesOf(const QString& path, QSettings& ini, QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return validateSettingsFile(path, IniLines::scan(file.readAll()), valuesOf(ini));
}

// Whether a file that exists can be used: readable, and an INI file as QSettings reads one.
SettingsFile examine(const QString& path) {
    SettingsFile f;
    f.path = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        f.state = SettingsFile::State::NotFound;
        f.reason = QStringLiteral("no such file");
        return f;
    }
    if (info.isDir()) {
        f.state = SettingsFile::State::Unreadable;
        f.reason = QStringLiteral("a folder, not a file");
        return f;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        f.state = SettingsFile::State::Unreadable;
        f.reason = file.errorString();
        return f;
    }
    file.close();
    QSettings ini(path, QSettings::IniFormat);
    ini.allKeys();  // the file is read when first asked, and only then says whether it parsed
    if (ini.status() == QSettings::AccessError) {
        f.state = SettingsFile::State::Unreadable;
        f.reason = QStringLiteral("cannot be read");
    } else if (ini.status() == QSettings::FormatError) {
        f.state = SettingsFile::State::Invalid;
        const int line = file.open(QIODevice::ReadOnly) ? IniLines::scan(file.readAll()).badLine : 0;
        f.reason =
            line > 0
                ? QStringLiteral("not an INI file: line %1 is neither a [section] nor a key=value").arg(line)
                : QStringLiteral("not an INI file: a line is neither a [section] nor a key=value");
    } else {
        f.state = SettingsFile::State::Found;
        f.problems = mistakesOf(path, ini, file);
    }
    return f;
}
}  // namespace

QString SettingsFile::stateText() const {
    switch (state) {
        case State::Found:
            return QStringLiteral("found");
        case State::NotFound:
            return QStringLiteral("not found");
        case State::Unreadable:
            return QStringLiteral("unreadable");
        case State::Invalid:
            return QStringLiteral("not an INI file");
    }
    return QString();
}

Settings Settings::load(const QString& path) {
    if (path.isEmpty())
        return loadStandard().settings;
    Settings s = defaults();
    QString databaseBase;
    apply(s, path, databaseBase);
    resolveDatabase(s, databaseBase);
    return s;
}

// QSettings reads a user file over a system one by itself (its fallbacks), but only from the one
// system folder Qt was built with, not from every folder of XDG_CONFIG_DIRS; it does not tell which
// file a value came from, which a relative path needs; and it says nothing of a fallback file it
// could not read. So each file is read by its own QSettings and the layers are put together here.
SettingsLoad Settings::loadStandard() {
    SettingsLoad r;
    r.settings = defaults();
    const bool named = namedByEnvironment();
    QString databaseBase;
    // The shipped defaults lie under every other file, also under the one KAVELRPT_SETTINGS names:
    // they stand for values the program once held itself. A missing one is no error.
    QStringList paths = standardFiles();
    const QString shipped = shippedDefaultsFile();
    if (!shipped.isEmpty() && QFileInfo::exists(shipped) && !paths.contains(shipped))
        paths.prepend(shipped);
    for (const QString& path : paths) {
        const SettingsFile f = examine(path);
        r.files.append(f);
        if (f.state == SettingsFile::State::Found)
            apply(r.settings, path, databaseBase);
        r.problems += f.problems;
        if (f.state != SettingsFile::State::Found && f.isError())
            r.problems.append({path, 0, f.reason});
        else if (named && f.state == SettingsFile::State::NotFound)
            r.problems.append({path, 0, QStringLiteral("%1 (named by KAVELRPT_SETTINGS)").arg(f.reason)});
    }
    if (!r.problems.isEmpty())
        r.error = r.problems.front().message();
    resolveDatabase(r.settings, databaseBase);
    return r;
}

void Settings::save(const QString& path) const {
    QSettings ini(path, QSettings::IniFormat);
    for (const Key& k : kKeys)
        ini.setValue(QString::fromLatin1(k.name), this->*(k.field));
    if (!showTools.isEmpty())
        ini.setValue(QString::fromLatin1(kToolsKey), showTools.join(QStringLiteral(", ")));
    ini.sync();
}

QString Settings::filesInUse() const {
    if (files.isEmpty())
        return QStringLiteral("Settings file: none found, the built-in values are in force");
    QStringList lines;
    for (const QString& f : files)
        lines.append(QStringLiteral("Settings file: ") + QDir::toNativeSeparators(f));
    return lines.join(QLatin1Char('\n'));
}

QString SettingsLoad::helpLines() const {
    QString lines;
    for (const SettingsFile& f : files)
        lines +=
            QStringLiteral("Settings file: %1 (%2)\n").arg(QDir::toNativeSeparators(f.path), f.stateText());
    return lines;
}

const QStringList& Settings::toolNames() {
    static const QStringList names = {QStringLiteral("Chk Tree"), QStringLiteral("SII Modify"),
                                      QStringLiteral("LastPurcont"), QStringLiteral("RM currPrice")};
    return names;
}

bool Settings::showsTool(const QString& buttonText) const {
    for (const QString& name : showTools)
        if (name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 ||
            name.compare(buttonText, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Settings::usesShippedPassword() const {
    return !logPass.isEmpty() && !logPassFile.isEmpty() &&
           QFileInfo(logPassFile) == QFileInfo(shippedDefaultsFile());
}

QString Settings::passwordSource() const {
    if (logPass.isEmpty())
        return QStringLiteral(
            "none (LogPass is empty: the server's own ways, such as ~/.pgpass or the data "
            "source's password)");
    if (logPassFile.isEmpty())
        return QStringLiteral("set by the program, not read from a file");
    const QString path = QDir::toNativeSeparators(logPassFile);
    if (usesShippedPassword())
        return QStringLiteral("the shipped default in %1").arg(path);
    if (namedByEnvironment())
        return QStringLiteral("the file %1 named by KAVELRPT_SETTINGS").arg(path);
    // The user's folder is the last, most important one.
    const QString user =
        QDir(platform::settingsFolders().constLast()).filePath(QStringLiteral("kavelrpt.ini"));
    return (QFileInfo(logPassFile) == QFileInfo(user) ? QStringLiteral("the user file %1")
                                                      : QStringLiteral("the site file %1"))
        .arg(path);
}

int Settings::lockWaitSeconds() const {
    bool ok = false;
    const int seconds = lockWait.trimmed().toInt(&ok);
    return ok && seconds >= 0 ? seconds : 10;
}

int Settings::networkTimeoutSeconds() const {
    bool ok = false;
    const int seconds = networkTimeout.trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : 30;
}

QString Settings::fallbackPicture() const {
    if (sketches.startsWith(QLatin1String("\\\\")))
        return sketches + QStringLiteral("\\NA.jpg");
    return QDir(sketches).filePath(QStringLiteral("NA.jpg"));
}

const Settings& settings() {
    return current();
}
void setSettings(const Settings& s) {
    current() = s;
}

}  // namespace host
