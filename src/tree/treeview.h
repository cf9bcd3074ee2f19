#pragma once

#include <QTreeWidget>

namespace tree {

// Item handles: given out from 1 upwards in insertion order; 0 stands for the root level.
using Handle = qint64;

// A copy of one item's record as it was when read; it does not follow later changes in the tree.
struct TreeViewItem {
    Handle itemHandle = 0;
    QString label;
    int level = 0;  // 1 for root-level items
    int pictureIndex = 0;
    Qt::CheckState checkState = Qt::Unchecked;
    bool children = false;
    bool expanded = false;
    bool selected = false;
    bool bold = false;
    bool hasFocus = false;
    bool cutHighlighted = false;
    bool dropHighlighted = false;
};

// The tree view control: a one-column tree whose items are addressed by handle.
class TreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);

    // Items inserted from now on get a check box in front / a label the user may edit in place.
    void setCheckBoxes(bool on) { checkBoxes_ = on; }
    void setEditLabels(bool on);

    // Insert a new item as the first or the last child of `parent` (0 = the root level); return the
    // new item's handle, or -1 when `parent` names no item.
    Handle insertItemFirst(Handle parent, const QString& label, int pictureIndex);
    Handle insertItemLast(Handle parent, const QString& label, int pictureIndex);

    // Copies the record of `handle` into `item`; false (and `item` untouched) for an unknown handle.
    bool getItem(Handle handle, TreeViewItem& item) const;

    // Makes the item the tree's one selected and current item; false for an unknown handle.
    bool selectItem(Handle handle);

    QTreeWidgetItem* itemOf(Handle handle) const;
    Handle handleOf(const QTreeWidgetItem* item) const;

private:
    Handle insertItem(Handle parent, bool first, const QString& label, int pictureIndex);

    Handle nextHandle_ = 1;
    bool checkBoxes_ = false;
    bool editLabels_ = false;
};

}  // namespace tree
