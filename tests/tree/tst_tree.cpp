/*
 * Tests tree::TreeView, a tree widget that names its items by handles, and the w_tree window built
 * on it. The first group drives a bare TreeView: handles are handed out from 1 in call order,
 * unknown handles are refused, and getItem fills a TreeViewItem record that does not follow later
 * changes. The second group opens w_tree through the window registry and checks the built tree,
 * what its two buttons do, editing of labels, layout and font coverage. cleanup closes every
 * window and flushes deferred deletes, so each test opens a fresh window with the tree as first
 * built. The helpers click items and check boxes at their on-screen positions, so these tests go
 * through the same event path as a user.
 */
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTest>

#include "host/ui/registry.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "tree/register.h"
#include "tree/treeview.h"
#include "tree/w_tree.h"

using testsupport::RecordingDialogs;
using tree::Handle;
using tree::TreeView;
using tree::TreeViewItem;

namespace {
const QString kExport = QStringLiteral("出口部");

// Lists the first-column text of the direct children of `parent`, in row order; passing the
// invisible root item gives the top-level labels.
QStringList labels(const QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

// The control that Tab moves to from `w`.
QWidget* nextTabStop(QWidget* w) {
    // Walks the focus chain and skips widgets without Tab focus; it returns `w` itself when no
    // other widget takes Tab, or null when the chain ends.
    QWidget* next = w->nextInFocusChain();
    while (next && next != w && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Clicks an item's label, as a user picks it.
void clickItem(TreeView* tv, QTreeWidgetItem* item) {
    // Scrolls first so the item's rectangle lies inside the viewport; an item out of view would
    // give a rectangle outside the viewport, and the click would miss it.
    tv->scrollToItem(item);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualItemRect(item).center());
}

// Clicks an item's check box.
void clickCheckBox(TreeView* tv, QTreeWidgetItem* item) {
    // Asks the style where the check indicator lies in the item's rectangle, using an option built
    // as an item view draws it.
    const QRect r = tv->visualItemRect(item);
    QStyleOptionViewItem opt;
    opt.initFrom(tv->viewport());
    opt.rect = r;
    // Without this flag the style reserves no check indicator and returns an empty rectangle.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = tv->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tv);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, box.center());
}
}  // namespace

class tst_tree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerTreeWindows(); }
    void cleanup() {
        host::WindowRegistry::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void handlesFollowInsertionOrder_data();
    void handlesFollowInsertionOrder();
    void unknownHandles();
    void recordIsACopy();

    void builtTree();
    void itemsOfTheBuiltTree_data();
    void itemsOfTheBuiltTree();
    void selectButtonSelectsExportDepartment_data();
    void selectButtonSelectsExportDepartment();
    void stateButtonAnswersFromStoredCopy_data();
    void stateButtonAnswersFromStoredCopy();
    void labelsEditableInPlace();
    void frameAndButtons();
    void chineseFontCoversLabels();

private:
    w_tree* openTree() {
        return qobject_cast<w_tree*>(host::WindowRegistry::instance().open(windows::w_tree));
    }
};

// --- the tree layer --------------------------------------------------------------------------

// Each step: parent handle, first (true) or last, label. Handles come from 1 in the order of the
// calls wherever an item lands; the labels end up in the expected places.
void tst_tree::handlesFollowInsertionOrder_data() {
    // A parent of 0 means the top level; expectedUnder1 lists the children of the item with handle
    // 1.
    QTest::addColumn<QList<Handle>>("parents");
    QTest::addColumn<QList<bool>>("first");
    QTest::addColumn<QStringList>("expectedRoot");
    QTest::addColumn<QStringList>("expectedUnder1");

    QTest::newRow("all last at root") << QList<Handle>{0, 0, 0} << QList<bool>{false, false, false}
                                      << QStringList{"1", "2", "3"} << QStringList{};
    QTest::newRow("all first at root") << QList<Handle>{0, 0, 0} << QList<bool>{true, true, true}
                                       << QStringList{"3", "2", "1"} << QStringList{};
    // Traced: 1 first at top → [1]; 2 last under 1 → [2]; 3 first under 1 → [3, 2]; 4 first at top
    // → [4, 1]; 5 last under 1 → [3, 2, 5].
    QTest::newRow("children mixed") << QList<Handle>{0, 1, 1, 0, 1}
                                    << QList<bool>{true, false, true, true, false} << QStringList{"4", "1"}
                                    << QStringList{"3", "2", "5"};
}

void tst_tree::handlesFollowInsertionOrder() {
    QFETCH(QList<Handle>, parents);
    QFETCH(QList<bool>, first);
    QFETCH(QStringList, expectedRoot);
    QFETCH(QStringList, expectedUnder1);

    TreeView tv;
    for (int i = 0; i < parents.size(); ++i) {
        const QString label = QString::number(i + 1);
        // Each item gets picture 1; the picture index plays no part in handles or placement.
        const Handle h =
            first[i] ? tv.insertItemFirst(parents[i], label, 1) : tv.insertItemLast(parents[i], label, 1);
        // The handle is the call's ordinal whether the item went first or last, so handles do not
        // follow row positions.
        QCOMPARE(h, Handle(i + 1));
        QCOMPARE(tv.itemOf(h)->text(0), label);
        // itemOf and handleOf must map both ways for every new item.
        QCOMPARE(tv.handleOf(tv.itemOf(h)), h);
    }
    QCOMPARE(labels(tv.invisibleRootItem()), expectedRoot);
    QCOMPARE(labels(tv.itemOf(1)), expectedUnder1);
}

// A parent that does not exist inserts nothing and uses up no handle; unknown handles cannot be
// read or selected.
void tst_tree::unknownHandles() {
    TreeView tv;
    // Handle 0 is accepted as a parent and puts the item at the top level.
    QCOMPARE(tv.insertItemLast(0, "a", 1), Handle(1));
    // Both failed inserts return -1 and add no item; the next good insert still gets handle 2.
    QCOMPARE(tv.insertItemFirst(7, "b", 1), Handle(-1));
    QCOMPARE(tv.insertItemLast(-3, "c", 1), Handle(-1));
    QCOMPARE(tv.topLevelItemCount(), 1);
    QCOMPARE(tv.insertItemLast(1, "d", 1), Handle(2));

    // A failed getItem must leave the record as it was, shown by the label set here.
    TreeViewItem record;
    record.label = QStringLiteral("untouched");
    // Handle 0 names the top level as a parent but no item, so it cannot be read or selected.
    QVERIFY(!tv.getItem(0, record));
    QVERIFY(!tv.getItem(3, record));
    QCOMPARE(record.label, QStringLiteral("untouched"));
    QVERIFY(!tv.selectItem(0));
    QVERIFY(!tv.selectItem(3));
    QVERIFY(tv.selectedItems().isEmpty());
}

// The record holds the item's states when read and keeps them when the tree changes afterwards.
void tst_tree::recordIsACopy() {
    TreeView tv;
    // Check boxes are turned on so the item has a check state to read.
    tv.setCheckBoxes(true);
    const Handle parent = tv.insertItemLast(0, "parent", 3);
    TreeViewItem before;
    QVERIFY(tv.getItem(parent, before));
    QCOMPARE(before.itemHandle, parent);
    QCOMPARE(before.label, QStringLiteral("parent"));
    QCOMPARE(before.level, 1);
    QCOMPARE(before.pictureIndex, 3);
    QVERIFY(!before.children);
    QVERIFY(!before.expanded);
    QVERIFY(!before.selected);
    QVERIFY(!before.bold);
    QVERIFY(!before.hasFocus);
    QCOMPARE(before.checkState, Qt::Unchecked);

    // Every state is changed after `before` was read: a child is added, and the parent is
    // expanded, made bold, checked and selected.
    const Handle child = tv.insertItemFirst(parent, "child", 1);
    tv.itemOf(parent)->setExpanded(true);
    QFont bold = tv.font();
    bold.setBold(true);
    tv.itemOf(parent)->setFont(0, bold);
    tv.itemOf(parent)->setCheckState(0, Qt::Checked);
    // Selecting also gives the item focus, which `after.hasFocus` checks.
    QVERIFY(tv.selectItem(parent));

    TreeViewItem after;
    QVERIFY(tv.getItem(parent, after));
    QVERIFY(after.children);
    QVERIFY(after.expanded);
    QVERIFY(after.selected);
    QVERIFY(after.bold);
    QVERIFY(after.hasFocus);
    QCOMPARE(after.checkState, Qt::Checked);
    // The earlier record keeps the states it was read with.
    QVERIFY(!before.children && !before.expanded && !before.selected && !before.hasFocus);

    TreeViewItem childRecord;
    QVERIFY(tv.getItem(child, childRecord));
    // Levels count from 1 at the top level, so a child of a top-level item is at level 2.
    QCOMPARE(childRecord.level, 2);
    QVERIFY(!childRecord.selected);
}

// --- the window ------------------------------------------------------------------------------

// Export department first, the others after it in insertion order; its staff in reverse order;
// everything collapsed, nothing selected; the stored copy is the export department, all clear.
void tst_tree::builtTree() {
    // Records dialogs so the test can check that building the tree shows no message.
    RecordingDialogs rec;
    w_tree* w = openTree();
    QVERIFY(w);
    QCOMPARE(labels(w->tv_1->invisibleRootItem()),
             QStringList({"出口部", "财务部", "市场部", "设计部", "生产部"}));
    // The staff items got handles 2 to 5 in order but were each inserted first, so the last one
    // inserted is in row 0.
    QCOMPARE(labels(w->tv_1->topLevelItem(0)), QStringList({"职员四", "职员三", "职员二", "职员一"}));
    for (int i = 1; i < w->tv_1->topLevelItemCount(); ++i)
        QCOMPARE(w->tv_1->topLevelItem(i)->childCount(), 0);
    QVERIFY(!w->tv_1->topLevelItem(0)->isExpanded());
    QVERIFY(w->tv_1->selectedItems().isEmpty());

    // hl is the export department's handle, and tvi is the record read from it while the tree was
    // built.
    QCOMPARE(w->hl, Handle(1));
    QCOMPARE(w->tvi.itemHandle, Handle(1));
    QCOMPARE(w->tvi.label, kExport);
    QCOMPARE(w->tvi.pictureIndex, 1);
    QVERIFY(!w->tvi.children);
    QVERIFY(!w->tvi.expanded);
    QVERIFY(!w->tvi.selected);
    QVERIFY(!w->tvi.bold);
    QVERIFY(!w->tvi.hasFocus);
    QVERIFY(!w->tvi.cutHighlighted);
    QVERIFY(!w->tvi.dropHighlighted);
    QVERIFY(rec.messages.isEmpty());
}

// Every item: its handle (insertion order), where it sits, an unchecked check box, an editable
// label and picture 1.
void tst_tree::itemsOfTheBuiltTree_data() {
    // One row per handle from 1 to 9; an empty parent means a top-level item, and row is its index
    // under its parent.
    QTest::addColumn<qint64>("handle");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("row");

    QTest::newRow("1") << qint64(1) << "出口部"
                       << "" << 0;
    QTest::newRow("2") << qint64(2) << "职员一"
                       << "出口部" << 3;
    QTest::newRow("3") << qint64(3) << "职员二"
                       << "出口部" << 2;
    QTest::newRow("4") << qint64(4) << "职员三"
                       << "出口部" << 1;
    QTest::newRow("5") << qint64(5) << "职员四"
                       << "出口部" << 0;
    QTest::newRow("6") << qint64(6) << "财务部"
                       << "" << 1;
    QTest::newRow("7") << qint64(7) << "市场部"
                       << "" << 2;
    QTest::newRow("8") << qint64(8) << "设计部"
                       << "" << 3;
    QTest::newRow("9") << qint64(9) << "生产部"
                       << "" << 4;
}

void tst_tree::itemsOfTheBuiltTree() {
    QFETCH(qint64, handle);
    QFETCH(QString, label);
    QFETCH(QString, parent);
    QFETCH(int, row);

    w_tree* w = openTree();
    QVERIFY(w);
    QTreeWidgetItem* item = w->tv_1->itemOf(handle);
    QVERIFY(item);
    QCOMPARE(item->text(0), label);
    QCOMPARE(item->parent() ? item->parent()->text(0) : QString(), parent);
    QCOMPARE(item->parent() ? item->parent()->indexOfChild(item) : w->tv_1->indexOfTopLevelItem(item), row);
    // Every item is user-checkable and editable, and starts unchecked.
    QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(item->checkState(0), Qt::Unchecked);
    QVERIFY(item->flags() & Qt::ItemIsEditable);
    TreeViewItem record;
    QVERIFY(w->tv_1->getItem(handle, record));
    QCOMPARE(record.pictureIndex, 1);
    QVERIFY(!record.expanded);
}

// Whatever the user picked before, cb_2 moves the one selection to the export department.
void tst_tree::selectButtonSelectsExportDepartment_data() {
    // The handle the user clicks before cb_2 is pressed; 0 means no click.
    QTest::addColumn<qint64>("userPicks");  // 0: nothing
    QTest::newRow("nothing selected before") << qint64(0);
    QTest::newRow("another department selected") << qint64(8);
    QTest::newRow("a staff item selected") << qint64(3);
    QTest::newRow("export department already selected") << qint64(1);
}

void tst_tree::selectButtonSelectsExportDepartment() {
    QFETCH(qint64, userPicks);
    RecordingDialogs rec;
    w_tree* w = openTree();
    QVERIFY(w);
    if (userPicks != 0) {
        QTreeWidgetItem* picked = w->tv_1->itemOf(userPicks);
        // Staff items sit under the collapsed export department, so it is expanded first to put
        // the item on screen for the click.
        if (picked->parent())
            picked->parent()->setExpanded(true);
        clickItem(w->tv_1, picked);
        // The click must leave exactly that item selected before cb_2 acts.
        QCOMPARE(w->tv_1->selectedItems(), QList<QTreeWidgetItem*>{picked});
    }
    QTest::mouseClick(w->cb_2, Qt::LeftButton);
    QTreeWidgetItem* exportItem = w->tv_1->topLevelItem(0);
    // Exactly one item is selected afterwards, and it is also the current item, whatever was
    // picked before.
    QCOMPARE(w->tv_1->selectedItems(), QList<QTreeWidgetItem*>{exportItem});
    QCOMPARE(w->tv_1->currentItem(), exportItem);
    QCOMPARE(exportItem->text(0), kExport);
    QVERIFY(rec.messages.isEmpty());
}

// cb_1 looks at the copy taken while the tree was built, so it says "未选" whatever happened since.
void tst_tree::stateButtonAnswersFromStoredCopy_data() {
    QTest::addColumn<QString>("action");
    // An empty action leaves the window as opened; each other action changes the export
    // department's state in one way.
    QTest::newRow("untouched") << "";
    QTest::newRow("export department selected by cb_2") << "select";
    QTest::newRow("export department clicked") << "click";
    QTest::newRow("export department checked") << "check";
    QTest::newRow("export department expanded") << "expand";
}

void tst_tree::stateButtonAnswersFromStoredCopy() {
    QFETCH(QString, action);
    RecordingDialogs rec;
    w_tree* w = openTree();
    QVERIFY(w);
    QTreeWidgetItem* exportItem = w->tv_1->topLevelItem(0);
    if (action == QLatin1String("select")) {
        QTest::mouseClick(w->cb_2, Qt::LeftButton);
        QVERIFY(exportItem->isSelected());
    } else if (action == QLatin1String("click")) {
        clickItem(w->tv_1, exportItem);
        QVERIFY(exportItem->isSelected());
    } else if (action == QLatin1String("check")) {
        clickCheckBox(w->tv_1, exportItem);
        QCOMPARE(exportItem->checkState(0), Qt::Checked);
    } else if (action == QLatin1String("expand")) {
        w->tv_1->expandItem(exportItem);
        QVERIFY(exportItem->isExpanded());
    }
    // The press must give the same single information message for every action, as it reads tvi
    // and not the live item.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages.front().title, QString());
    QCOMPARE(rec.messages.front().text, QStringLiteral("未选"));
    QCOMPARE(rec.messages.front().icon, host::Icon::Information);
}

// F2 on the current item opens its label for editing; Enter keeps the new text.
void tst_tree::labelsEditableInPlace() {
    w_tree* w = openTree();
    QVERIFY(w);
    // The third top-level item; it was not renamed at build time.
    QTreeWidgetItem* item = w->tv_1->topLevelItem(2);
    // The tree takes focus before the click so the F2 key event goes to it.
    w->tv_1->setFocus();
    clickItem(w->tv_1, item);
    QTest::keyClick(w->tv_1, Qt::Key_F2);
    // The in-place editor opens as a QLineEdit child of the viewport.
    auto* editor = w->tv_1->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    // Selects the old label so the typed text replaces it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Sales 2"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Polls until the item shows the new text, as the editor may commit it after the key event has
    // been handled.
    QTRY_COMPARE(item->text(0), QStringLiteral("Sales 2"));
}

void tst_tree::frameAndButtons() {
    w_tree* w = openTree();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Departments"));
    // The two buttons show different texts, with their mnemonic ampersands on different letters.
    QCOMPARE(w->cb_1->text(), QStringLiteral("&none"));
    QCOMPARE(w->cb_2->text(), QStringLiteral("n&one"));
    QCOMPARE(w->tv_1->frameShape(), QFrame::NoFrame);
    QVERIFY(w->tv_1->rootIsDecorated());
    // Tab moves from the tree to cb_1 and then to cb_2.
    QCOMPARE(nextTabStop(w->tv_1), w->cb_1);
    QCOMPARE(nextTabStop(w->cb_1), w->cb_2);
    // The buttons sit right of the tree and cb_1 above cb_2.
    QVERIFY(w->cb_1->geometry().left() > w->tv_1->geometry().right());
    QVERIFY(w->cb_1->geometry().bottom() < w->cb_2->geometry().top());
    QCOMPARE(w->cb_1->font().pointSize(), 10);
    QVERIFY(!w->cb_1->font().bold());
    // The tree uses the same font as the buttons: 10 points, not bold.
    QCOMPARE(w->tv_1->font(), w->cb_1->font());
}

// The labels must show as Chinese text in the window's own face, not by glyph fallback: the face
// the tree and buttons resolve to is a simplified-Chinese one and has every glyph of the window.
void tst_tree::chineseFontCoversLabels() {
    // The families the font database lists for simplified Chinese; with none installed, the test
    // is skipped.
    const QStringList chineseFaces = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (chineseFaces.isEmpty())
        QSKIP("no font with simplified Chinese is installed (scripts/install-deps installs one)");
    w_tree* w = openTree();
    QVERIFY(w);
    // QFontInfo gives the family a control's font actually resolves to, which must be one of those
    // families.
    for (const QWidget* control : std::initializer_list<const QWidget*>{w->tv_1, w->cb_1, w->cb_2})
        QVERIFY2(chineseFaces.contains(QFontInfo(control->font()).family()),
                 qPrintable(control->objectName()));
    // Checks glyphs in the resolved face itself, so fallback to another font cannot make the test
    // pass.
    const QRawFont face = QRawFont::fromFont(w->tv_1->font());
    // The two fixed strings join every item label, so each character the window can show is
    // checked.
    QStringList texts = {QStringLiteral("选中"), QStringLiteral("未选")};
    for (QTreeWidgetItemIterator it(w->tv_1); *it; ++it)
        texts << (*it)->text(0);
    for (const QString& text : texts) {
        for (const char32_t c : text.toUcs4())
            QVERIFY2(face.supportsCharacter(c), qPrintable(text + QLatin1String(" in ") + face.familyName()));
    }
}

QTEST_MAIN(tst_tree)
#include "tst_tree.moc"
