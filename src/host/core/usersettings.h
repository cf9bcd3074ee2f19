#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace host {

// What this user's program remembers between runs: window places, the last folder of each file
// dialog, the page set-up. It lives in the user's own settings file, never in the site's INI (which
// holds the site's settings and may be shared). KAVELRPT_USER_SETTINGS names another file (a test run,
// a second profile); otherwise kavelrpt/user.ini in the user's config folder.
QString userSettingsPath();
std::unique_ptr<QSettings> openUserSettings();

// The folder a file dialog named `dialog` was last used in, or an empty text when it never was.
QString lastFolder(const QString& dialog);
void rememberFolder(const QString& dialog, const QString& folder);
// What the save dialog `dialog` proposes for a file called `name`: that name in the folder the dialog
// was last used in, else in the user's documents folder; an empty text for an empty name.
QString proposedSavePath(const QString& dialog, const QString& name);

// The order last opened from the main window: year series, PO type, PO number and attention line,
// filled in again when the main window next opens.
struct LastOrder {
    QString yrsr, potype, pono, attn;
};
LastOrder lastOrder();
void rememberLastOrder(const LastOrder& order);

}  // namespace host
