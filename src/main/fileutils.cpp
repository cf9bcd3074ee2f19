#include "main/fileutils.h"

#include <QListWidget>

#include "host/core/fileutil.h"

void dirList(QListWidget* list, const QString& folder) {
    list->clear();
    list->addItems(host::ordinaryFiles(folder));
}

bool dirSelect(QListWidget* list, QString& selected) {
    const QListWidgetItem* item = list->currentItem();
    if (!item) {
        selected.clear();
        return false;
    }
    const QString text = item->text();
    if (text.size() > 2 && text.startsWith(u'[') && text.endsWith(u']')) {
        selected = text.mid(1, text.size() - 2);
        return true;
    }
    selected = text;
    return false;
}
