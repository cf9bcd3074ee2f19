/*
 * A modal page setup dialog that edits the shared layout held by host::pageSetup(). On opening,
 * showLayout copies the current layout into the paper list, the orientation buttons and four
 * millimetre margin boxes. Default puts host::PageSetup::defaultLayout() into the same controls
 * without storing it. OK runs apply, which rebuilds a QPageLayout from the controls, refuses it
 * when the margins leave less than 20 mm of paper either way, and otherwise stores it and closes.
 * Cancel and Esc close without storing anything.
 */
#include "porpt/w_printf.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPageLayout>
#include <QPushButton>
#include <QRadioButton>

#include "host/core/dialogs.h"
#include "host/ui/pagesetup.h"
#include "reports/names.h"

namespace {
const QString kTitle = QStringLiteral("Page Setup");
const QString kPaper = QStringLiteral("Paper");
const QString kOrientation = QStringLiteral("Orientation");
const QString kPortrait = QStringLiteral("Portrait");
const QString kLandscape = QStringLiteral("Landscape");
const QString kMargins = QStringLiteral("Margins (mm)");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kRight = QStringLiteral("Right");
const QString kBottom = QStringLiteral("Bottom");
const QString kOk = QStringLiteral("OK");
const QString kCancel = QStringLiteral("Cancel");
const QString kDefault = QStringLiteral("Default");
const QString kNoRoom = QStringLiteral("The margins leave no room on the page.");
const QString kClicked = QStringLiteral("clicked");

// The papers offered, in this order; a paper set up elsewhere (printer dialog) is added to them.
const QPageSize::PageSizeId kPapers[] = {QPageSize::A4,       QPageSize::A3,     QPageSize::A5,
                                         QPageSize::B5,       QPageSize::Letter, QPageSize::Legal,
                                         QPageSize::Executive};

// At least this much of the paper stays between the margins (mm).
constexpr double kMinPrintable = 20;

// Sets up a margin box: 0 to 100 mm, one decimal shown, one millimetre per arrow step. It returns
// the same box, so creating the control and setting it up fit in one expression.
QDoubleSpinBox* margin(QDoubleSpinBox* box) {
    box->setRange(0, 100);
    box->setDecimals(1);
    box->setSingleStep(1);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}
}  // namespace

w_printf::w_printf() : host::Window(windows::w_printf) {
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Application modal, so no other window of the program takes input while the layout is being
    // edited.
    setWindowModality(Qt::ApplicationModal);
    resizeInUnits(1600, 1000);

    st_1 = control<QLabel>("st_1", 73, 60, 320, 80);
    st_1->setText(kPaper);
    ddlb_paper = control<QComboBox>("ddlb_paper", 420, 52, 1060, 88);
    // Each entry carries its QPageSize as item data; showLayout matches on that data and apply
    // reads it back, so the shown name plays no part.
    for (QPageSize::PageSizeId id : kPapers)
        ddlb_paper->addItem(QPageSize::name(id), QVariant::fromValue(QPageSize(id)));
    gb_1 = control<QGroupBox>("gb_1", 73, 180, 1407, 180);
    gb_1->setTitle(kOrientation);
    rb_portrait = control<QRadioButton>("rb_portrait", 160, 252, 500, 80);
    rb_portrait->setText(kPortrait);
    rb_landscape = control<QRadioButton>("rb_landscape", 800, 252, 500, 80);
    rb_landscape->setText(kLandscape);
    gb_2 = control<QGroupBox>("gb_2", 73, 400, 1407, 300);
    gb_2->setTitle(kMargins);
    st_2 = control<QLabel>("st_2", 160, 480, 200, 80);
    st_2->setText(kLeft);
    em_left = margin(control<QDoubleSpinBox>("em_left", 380, 472, 400, 88));
    st_3 = control<QLabel>("st_3", 830, 480, 200, 80);
    st_3->setText(kTop);
    em_top = margin(control<QDoubleSpinBox>("em_top", 1040, 472, 400, 88));
    st_4 = control<QLabel>("st_4", 160, 592, 200, 80);
    st_4->setText(kRight);
    em_right = margin(control<QDoubleSpinBox>("em_right", 380, 584, 400, 88));
    st_5 = control<QLabel>("st_5", 830, 592, 200, 80);
    st_5->setText(kBottom);
    em_bottom = margin(control<QDoubleSpinBox>("em_bottom", 1040, 584, 400, 88));
    cb_1 = control<QPushButton>("cb_1", 270, 760, 357, 112);
    cb_1->setText(kOk);
    cb_1->setDefault(true);
    cb_2 = control<QPushButton>("cb_2", 650, 760, 357, 112);
    cb_2->setText(kCancel);
    cb_3 = control<QPushButton>("cb_3", 1030, 760, 357, 112);
    cb_3->setText(kDefault);
    // The radio buttons sit on the group box's area, above it in stacking order.
    rb_portrait->raise();
    rb_landscape->raise();
    // Labels and group boxes take no focus, so Tab moves only among the editable controls and
    // buttons chained below.
    for (QWidget* label : std::initializer_list<QWidget*>{st_1, st_2, st_3, st_4, st_5, gb_1, gb_2})
        label->setFocusPolicy(Qt::NoFocus);

    QWidget* const order[] = {ddlb_paper, rb_portrait, rb_landscape, em_left, em_top,
                              em_right,   em_bottom,   cb_1,         cb_2,    cb_3};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    on(cb_1, &QPushButton::clicked, kClicked, [this] { apply(); });
    on(cb_2, &QPushButton::clicked, kClicked, [this] { close(); });
    // Default only fills the controls; nothing is stored until OK passes apply's check.
    on(cb_3, &QPushButton::clicked, kClicked, [this] { showLayout(host::PageSetup::defaultLayout()); });
}

// A dialog's keys: Enter presses the button that has the focus, else OK; Esc is Cancel.
void w_printf::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            if (e->modifiers() == Qt::NoModifier) {
                cb_2->click();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter counts only bare or from the keypad: masking out KeypadModifier leaves any
            // other modifier set, and such presses fall through to the base handler.
            if (!(e->modifiers() & ~Qt::KeypadModifier)) {
                // A focused, enabled push button takes the press, so Enter on Cancel cancels; with
                // the focus on a spin box, the list or a radio button, Enter means OK.
                auto* focused = qobject_cast<QPushButton*>(focusWidget());
                (focused && focused->isEnabled() ? focused : cb_1)->click();
                return;
            }
            break;
        default:
            break;
    }
    host::Window::keyPressEvent(e);
}

void w_printf::opened(const QVariant& parm) {
    Q_UNUSED(parm);
    // Shows the layout in force now, so each opening starts from what was last stored.
    showLayout(host::pageSetup().layout());
    centreOnScreen();
}

void w_printf::showLayout(const QPageLayout& layout) {
    const QPageSize size = layout.pageSize();
    int at = -1;
    // Keeps the last equivalent entry. Equivalence compares sizes, so a paper of the same
    // dimensions under another name still matches.
    for (int i = 0; i < ddlb_paper->count(); ++i) {
        if (ddlb_paper->itemData(i).value<QPageSize>().isEquivalentTo(size))
            at = i;
    }
    // A paper not among kPapers, such as one chosen in the printer dialog, is appended to this
    // list and selected.
    if (at < 0) {
        ddlb_paper->addItem(size.name(), QVariant::fromValue(size));
        at = ddlb_paper->count() - 1;
    }
    ddlb_paper->setCurrentIndex(at);
    (layout.orientation() == QPageLayout::Landscape ? rb_landscape : rb_portrait)->setChecked(true);
    // The boxes' 0 to 100 range clamps larger margins on display.
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    em_left->setValue(m.left());
    em_top->setValue(m.top());
    em_right->setValue(m.right());
    em_bottom->setValue(m.bottom());
}

void w_printf::apply() {
    const QPageSize size = ddlb_paper->currentData().value<QPageSize>();
    const QPageLayout::Orientation orientation =
        rb_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QMarginsF margins(em_left->value(), em_top->value(), em_right->value(), em_bottom->value());
    // The paper size in millimetres comes in portrait; landscape swaps width and height, so the
    // left and right margins are checked against the long side. Example: A4 is 210 by 297; in
    // landscape it is 297 wide, so left 140 and right 140 leave 17 mm, under the 20 mm minimum,
    // and the layout is refused.
    QSizeF paper = size.size(QPageSize::Millimeter);
    if (orientation == QPageLayout::Landscape)
        paper.transpose();
    if (paper.width() - margins.left() - margins.right() < kMinPrintable ||
        paper.height() - margins.top() - margins.bottom() < kMinPrintable) {
        // The dialog stays open with the values as typed, so they can be corrected.
        host::dialogs().messageBox(kTitle, kNoRoom, host::Icon::Exclamation);
        return;
    }
    // Only a layout that passed the check reaches the shared page setup; the dialog then closes.
    host::pageSetup().setLayout(QPageLayout(size, orientation, margins, QPageLayout::Millimeter));
    close();
}
