/*
 * Builds a window holding a TreeView and two buttons. The constructor lays out and wires the
 * controls, and opened fills the tree later. opened inserts the export department first so that it
 * gets handle 1, then puts its staff under it and the other departments after it at the top level.
 * cb_1 reports the selected flag from a record copied during that build, and cb_2 selects handle
 * 1. songFont picks the face used for every text.
 */
#include "tree/w_tree.h"

#include <QFontDatabase>
#include <QPushButton>

#include "host/core/dialogs.h"
#include "reports/names.h"

namespace {
const QString kTitle = QStringLiteral("Departments");
const QString kNone = QStringLiteral("none");
const QString kSelected = QStringLiteral("选中");
const QString kNotSelected = QStringLiteral("未选");

const QString kExport = QStringLiteral("出口部");
const QString kFinance = QStringLiteral("财务部");
const QString kMarketing = QStringLiteral("市场部");
const QString kDesign = QStringLiteral("设计部");
const QString kProduction = QStringLiteral("生产部");
const QString kStaff1 = QStringLiteral("职员一");
const QString kStaff2 = QStringLiteral("职员二");
const QString kStaff3 = QStringLiteral("职员三");
const QString kStaff4 = QStringLiteral("职员四");

// Every item uses this one picture index.
constexpr int kPicture = 1;
}  // namespace

QFont songFont(int pointSize) {
    // The Song face itself under its two names, then Song-like and other simplified-Chinese faces
    // that Linux desktops commonly carry.
    static const QStringList preferred = {QStringLiteral("SimSun"),
                                          QStringLiteral("宋体"),
                                          QStringLiteral("NSimSun"),
                                          QStringLiteral("Noto Serif CJK SC"),
                                          QStringLiteral("AR PL UMing CN"),
                                          QStringLiteral("Noto Sans CJK SC"),
                                          QStringLiteral("WenQuanYi Zen Hei"),
                                          QStringLiteral("WenQuanYi Micro Hei"),
                                          QStringLiteral("Droid Sans Fallback")};
    QString family;
    // The first installed name in the list wins.
    for (const QString& f : preferred) {
        if (QFontDatabase::hasFamily(f)) {
            family = f;
            break;
        }
    }
    // If no listed face is installed, the first installed family that supports simplified Chinese
    // is used; if there is none, the first listed name is passed on unmatched.
    if (family.isEmpty()) {
        const QStringList any = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        family = any.isEmpty() ? preferred.front() : any.front();
    }
    QFont font(family, pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

w_tree::w_tree() : host::Window(windows::w_tree) {
    setWindowTitle(kTitle);
    resizeInUnits(2533, 1408);
    const QFont font = songFont(10);
    setFont(font);

    tv_1 = control<tree::TreeView>("tv_1", 69, 28, 837, 1208);
    tv_1->setFrameShape(QFrame::NoFrame);
    tv_1->setRootIsDecorated(true);
    // Both settings must come before opened inserts items, because insertItem applies the check
    // box and edit flags only as each item is created.
    tv_1->setCheckBoxes(true);
    tv_1->setEditLabels(true);
    cb_1 = control<QPushButton>("cb_1", 1467, 288, 457, 92);
    cb_1->setText(kNone);
    cb_2 = control<QPushButton>("cb_2", 1458, 428, 457, 92);
    cb_2->setText(kNone);
    for (QWidget* w : std::initializer_list<QWidget*>{tv_1, cb_1, cb_2})
        w->setFont(font);
    setTabOrder(tv_1, cb_1);
    setTabOrder(cb_1, cb_2);

    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { showState(); });
    on(cb_2, &QPushButton::clicked, QStringLiteral("clicked"), [this] { selectFirst(); });

    closeOnEscape();
    centreOnScreen();
}

void w_tree::opened(const QVariant&) {
    // This is the tree's first insertion, so it takes handle 1, which selectFirst relies on.
    const tree::Handle exp_lev = tv_1->insertItemFirst(0, kExport, kPicture);
    hl = exp_lev;
    // The copy is taken before any selection exists and nothing here reads it again, so its
    // selected flag stays false.
    tv_1->getItem(exp_lev, tvi);
    // Each goes in front of the one before, so they show in reverse order.
    for (const QString& staff : {kStaff1, kStaff2, kStaff3, kStaff4})
        tv_1->insertItemFirst(exp_lev, staff, kPicture);
    // The top level then reads export, finance, marketing, design and production, at indexes 0 to
    // 4.
    for (const QString& department : {kFinance, kMarketing, kDesign, kProduction})
        tv_1->insertItemLast(0, department, kPicture);
}

void w_tree::showState() {
    // Answers from the copy taken while the tree was built, not from the tree as it is now.
    host::dialogs().messageBox(QString(), tvi.selected ? kSelected : kNotSelected, host::Icon::Information);
}

void w_tree::selectFirst() {
    // Handle 1 is the export department because opened inserts it first.
    tv_1->selectItem(1);
}
