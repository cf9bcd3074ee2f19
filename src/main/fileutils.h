#pragma once

#include <QString>

class QListWidget;

// The list box's directory functions: dirList replaces the items with the ordinary files of a
// folder (sorted); dirSelect puts the selected entry's name into `selected` and answers true when
// that entry is a drive or a folder (written "[name]"), false for a file.
void dirList(QListWidget* list, const QString& folder);
bool dirSelect(QListWidget* list, QString& selected);
