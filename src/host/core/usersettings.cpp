/*
 * Finds the per-user settings file and keeps remembered values in it: an INI file named by the
 * KAVELRPT_USER_SETTINGS environment variable, else user.ini in the platform's user-state folder.
 * Each function opens its own QSettings on that path and drops it on return, so calls share no
 * state. Dialog folders sit under "folders/<dialog>", and the last order's four fields under
 * "lastOrder/".
 */
#include "host/core/usersettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "host/core/platform.h"

namespace host {

QString userSettingsPath() {
    // A set, non-empty variable wins; an unset or empty one falls through to the default path.
    const QByteArray env = qgetenv("KAVELRPT_USER_SETTINGS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(platform::userStateFolder()).filePath(QStringLiteral("user.ini"));
}

std::unique_ptr<QSettings> openUserSettings() {
    return std::make_unique<QSettings>(userSettingsPath(), QSettings::IniFormat);
}

QString lastFolder(const QString& dialog) {
    return openUserSettings()->value(QStringLiteral("folders/") + dialog).toString();
}

void rememberFolder(const QString& dialog, const QString& folder) {
    // An empty folder never overwrites the one already remembered.
    if (folder.isEmpty())
        return;
    openUserSettings()->setValue(QStringLiteral("folders/") + dialog, folder);
}

QString proposedSavePath(const QString& dialog, const QString& name) {
    if (name.isEmpty())
        return QString();
    QString folder = lastFolder(dialog);
    // A remembered folder that no longer exists falls back to the documents folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a documents folder, the home folder: never the folder the program was started from.
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // If even the home folder is not a directory, the bare name is returned.
    return QFileInfo(folder).isDir() ? QDir(folder).filePath(name) : name;
}

namespace {
const QString kOrderYrsr = QStringLiteral("lastOrder/yrsr");
const QString kOrderPotype = QStringLiteral("lastOrder/potype");
const QString kOrderPono = QStringLiteral("lastOrder/pono");
const QString kOrderAttn = QStringLiteral("lastOrder/attn");
}  // namespace

LastOrder lastOrder() {
    // One QSettings object serves all four reads.
    const std::unique_ptr<QSettings> s = openUserSettings();
    return {s->value(kOrderYrsr).toString(), s->value(kOrderPotype).toString(),
            s->value(kOrderPono).toString(), s->value(kOrderAttn).toString()};
}

void rememberLastOrder(const LastOrder& order) {
    const std::unique_ptr<QSettings> s = openUserSettings();
    s->setValue(kOrderYrsr, order.yrsr);
    s->setValue(kOrderPotype, order.potype);
    s->setValue(kOrderPono, order.pono);
    s->setValue(kOrderAttn, order.attn);
}

}  // namespace host
