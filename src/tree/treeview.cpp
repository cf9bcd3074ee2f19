/*
 * Implements a one-column tree whose items are found by an integer handle kept in each item's own
 * data. insertItem stamps each new item with the next value of a counter and stores the picture
 * index beside it, both in column 0 under two user roles. itemOf walks the whole tree comparing
 * that role, and getItem and selectItem both resolve handles through it. The check-box setting
 * only shapes items inserted later, while setEditLabels also rewrites the flags of items already
 * present.
 */
#include "tree/treeview.h"

#include <QTreeWidgetItemIterator>

namespace tree {

namespace {
// itemOf and handleOf read the handle back from this role.
constexpr int kHandleRole = Qt::UserRole;
// The picture index is only stored and returned by getItem; nothing here draws it.
constexpr int kPictureRole = Qt::UserRole + 1;
}  // namespace

TreeView::TreeView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TreeView::setEditLabels(bool on) {
    editLabels_ = on;
    // Unlike setCheckBoxes, this also changes items already in the tree, so the order of the two
    // calls against insertion differs.
    setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                       : QAbstractItemView::NoEditTriggers);
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        (*it)->setFlags(on ? (*it)->flags() | Qt::ItemIsEditable : (*it)->flags() & ~Qt::ItemIsEditable);
}

Handle TreeView::insertItemFirst(Handle parent, const QString& label, int pictureIndex) {
    return insertItem(parent, true, label, pictureIndex);
}

Handle TreeView::insertItemLast(Handle parent, const QString& label, int pictureIndex) {
    return insertItem(parent, false, label, pictureIndex);
}

Handle TreeView::insertItem(Handle parent, bool first, const QString& label, int pictureIndex) {
    // Handle 0 places the item at the top level; a negative or unknown handle makes itemOf return
    // nullptr, so nothing is created and -1 is returned.
    QTreeWidgetItem* under = parent == 0 ? invisibleRootItem() : itemOf(parent);
    if (!under)
        return -1;
    auto* item = new QTreeWidgetItem(QStringList{label});
    Qt::ItemFlags flags = item->flags();
    if (editLabels_)
        flags |= Qt::ItemIsEditable;
    if (checkBoxes_)
        flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    if (checkBoxes_)
        item->setCheckState(0, Qt::Unchecked);
    // Handles follow insertion order, not position: the first item inserted gets 1, the second 2,
    // wherever each lands.
    const Handle handle = nextHandle_++;
    item->setData(0, kHandleRole, handle);
    item->setData(0, kPictureRole, pictureIndex);
    // For a parent with three children, first puts the new item at index 0 and last at index 3.
    under->insertChild(first ? 0 : under->childCount(), item);
    return handle;
}

QTreeWidgetItem* TreeView::itemOf(Handle handle) const {
    if (handle <= 0)
        return nullptr;
    // The iterator needs a non-const tree; the loop only reads items, one by one, so a lookup
    // costs time in proportion to the item count.
    for (QTreeWidgetItemIterator it(const_cast<TreeView*>(this)); *it; ++it) {
        if ((*it)->data(0, kHandleRole).toLongLong() == handle)
            return *it;
    }
    return nullptr;
}

Handle TreeView::handleOf(const QTreeWidgetItem* item) const {
    // A null item gives 0, and so does an item carrying no handle data.
    return item ? item->data(0, kHandleRole).toLongLong() : 0;
}

bool TreeView::getItem(Handle handle, TreeViewItem& record) const {
    const QTreeWidgetItem* item = itemOf(handle);
    if (!item)
        return false;
    TreeViewItem r;
    r.itemHandle = handle;
    r.label = item->text(0);
    // The count includes the item itself: a top-level item has no parent and gets 1, and its child
    // gets 2.
    for (const QTreeWidgetItem* p = item; p; p = p->parent())
        ++r.level;
    r.pictureIndex = item->data(0, kPictureRole).toInt();
    // An item without the checkable flag reports Unchecked whatever its stored state.
    r.checkState = (item->flags() & Qt::ItemIsUserCheckable) ? item->checkState(0) : Qt::Unchecked;
    r.children = item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    r.expanded = item->isExpanded();
    r.selected = item->isSelected();
    r.bold = item->font(0).bold();
    // This is the tree's current item, not keyboard focus.
    r.hasFocus = currentItem() == item;
    // This control has no cut or drop highlighting: both stay clear.
    record = r;
    return true;
}

bool TreeView::selectItem(Handle handle) {
    QTreeWidgetItem* item = itemOf(handle);
    if (!item)
        return false;
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item);
    return true;
}

}  // namespace tree
