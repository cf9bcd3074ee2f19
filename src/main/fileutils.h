#pragma once

#include <QString>

class QListWidget;

// The list box's directory functions. dirList replaces the items with the ordinary files of a
// folder (sorted). dirSelect puts the selected entry's name into `selected` and answers true when
// that entry is a drive or a folder, false for a file or when nothing is selected.
void dirList(QListWidget* list, const QString& folder);
bool dirSelect(QListWidget* list, QString& selected);

// Adds one listing entry. A folder shows as "[name]", as directory listings write them; the entry
// remembers what it is, so a file whose name happens to be bracketed is still a file.
void addDirEntry(QListWidget* list, const QString& name, bool isFolder);
