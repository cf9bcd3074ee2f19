#include "host/core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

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
    {"paths/definitions", &Settings::definitions},
    {"paths/sketches", &Settings::sketches},
    {"paths/mainBitmap", &Settings::mainBitmap},
    {"paths/settingsSource", &Settings::settingsSource},
    {"paths/settingsTarget", &Settings::settingsTarget},
    {"paths/listFolder", &Settings::listFolder},
    {"paths/pictureFile", &Settings::pictureFile},
};
}  // namespace

Settings Settings::defaults() {
    Settings s;
    s.dbms = QStringLiteral("O84 Oracle8/8i (8.x.4+)");
    s.serverName = QStringLiteral("KVSERVER.NMP");
    s.logId = QStringLiteral("SJCUX_WX");
    s.logPass = QStringLiteral("QWMRTZ");
    s.dbParm = QString();
    s.lockWait = QStringLiteral("10");
    s.definitions = defaultDefinitionsFolder();
    s.sketches = QStringLiteral("\\\\KVSERVER\\S\\sketches");
    s.mainBitmap = QStringLiteral("D:\\PROJECT\\Kavel_Report\\Res\\Normal.bmp");
    s.settingsSource = QStringLiteral("d:\\project\\qlm\\JS.ini");
    s.settingsTarget = QStringLiteral("e:\\test2\\JS.ini");
    s.listFolder = QStringLiteral("d:\\project\\qlm");
    s.pictureFile = QString();
    return s;
}

QString Settings::defaultDefinitionsFolder() {
    // Found beside the running program, never at a path fixed at build time: an installed tree may
    // be moved anywhere. Installed: <prefix>/bin/kavelrpt and <prefix>/share/kavelrpt/definitions.
    const QString share = QStringLiteral("share/kavelrpt/definitions");
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (appDir.isEmpty())
        return QString();
    const QString installed = QDir::cleanPath(QDir(appDir).filePath(QStringLiteral("../") + share));
    if (QFileInfo(installed).isDir())
        return installed;
    // Run from the build: the build folder (the one holding CMakeCache.txt) has the same
    // share/kavelrpt/definitions, a link to the source tree's folder.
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

QString Settings::standardPath() {
    const QByteArray env = qgetenv("KAVELRPT_SETTINGS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kavelrpt.ini"));
}

Settings Settings::load(const QString& path) {
    Settings s = defaults();
    const QString file = path.isEmpty() ? standardPath() : path;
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
        // A relative path in the file is taken relative to the file itself.
        if (isPathKey(k) && isRelativeFilePath(value))
            value = QDir::cleanPath(base.filePath(value));
        s.*(k.field) = value;
    }
    // So is the database file of the embedded database; for a server, Database is a name.
    if (serverKindForDbms(s.dbms) == ServerKind::SQLite &&
        ini.contains(QStringLiteral("database/Database")) && isRelativeFilePath(s.database))
        s.database = QDir::cleanPath(base.filePath(s.database));
    return s;
}

void Settings::save(const QString& path) const {
    QSettings ini(path, QSettings::IniFormat);
    for (const Key& k : kKeys)
        ini.setValue(QString::fromLatin1(k.name), this->*(k.field));
    ini.sync();
}

int Settings::lockWaitSeconds() const {
    bool ok = false;
    const int seconds = lockWait.trimmed().toInt(&ok);
    return ok && seconds >= 0 ? seconds : 10;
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
