#include "main/fileutils.h"

#include <QListWidget>

#include "host/core/fileutil.h"

namespace {
// What an entry is and its bare name, kept with the item beside the text it shows.
constexpr int kIsFolderRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
}  // namespace

void addDirEntry(QListWidget* list, const QString& name, bool isFolder) {
    auto* item = new QListWidgetItem(isFolder ? QLatin1Char('[') + name + QLatin1Char(']') : name);
    item->setData(kIsFolderRole, isFolder);
    item->setData(kNameRole, name);
    list->addItem(item);
}

void dirList(QListWidget* list, const QString& folder) {
    list->clear();
    for (const QString& name : host::ordinaryFiles(folder))
        addDirEntry(list, name, false);
}

bool dirSelect(QListWidget* list, QString& selected) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    if (items.isEmpty()) {
        selected.clear();
        return false;
    }
    const QListWidgetItem* item = items.front();
    if (!item->data(kIsFolderRole).isValid()) {
        // An entry that no listing put there is taken for a file, by its text.
        selected = item->text();
        return false;
    }
    selected = item->data(kNameRole).toString();
    return item->data(kIsFolderRole).toBool();
}
