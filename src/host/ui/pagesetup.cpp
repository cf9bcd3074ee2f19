/*
 * Holds the program's one page layout (paper, orientation and margins in millimetres) and a flag
 * for whether the user chose it, and keeps both in the user's settings group. The constructor
 * starts from the A4 default and then calls restore(). setLayout, setPaper and resetToDefault
 * change the state, write it through remember() and emit changed(). remember() clears the group
 * first and writes nothing while no choice stands, so the next run falls back to the default.
 * layoutFor lets a report pick its orientation only while nothing is chosen, and apply puts a
 * layout on a printer.
 */
#include "host/ui/pagesetup.h"

#include <QPrinter>
#include <QSettings>

#include "host/core/usersettings.h"

namespace host {

namespace {
// The user's settings group of the page set-up; sizes in millimetres.
const QString kGroup = QStringLiteral("pageSetup");
}  // namespace

// layout_ holds the default before restore() so that restore has something to compare against. Any
// changed() emitted here reaches no one, because the object exists only inside instance().
PageSetup::PageSetup() : layout_(defaultLayout()) {
    restore();
}

void PageSetup::restore() {
    const std::unique_ptr<QSettings> s = openUserSettings();
    s->beginGroup(kGroup);
    QPageLayout l = defaultLayout();
    // A missing key reads as false, so an absent or removed group leaves the default layout.
    bool chosen = s->value(QStringLiteral("chosen")).toBool();
    if (chosen) {
        // A paper of a standard size by its id; another by its measures.
        const auto id = static_cast<QPageSize::PageSizeId>(s->value(QStringLiteral("paper"), -1).toInt());
        const QSizeF mm(s->value(QStringLiteral("width")).toDouble(),
                        s->value(QStringLiteral("height")).toDouble());
        // A standard id uses its own size. A missing id (-1), Custom or an out-of-range id uses
        // the stored measures instead. With those measures missing as well, the size is 0 by 0,
        // which is invalid, so the check below rejects the set-up.
        const QPageSize size = id >= 0 && id < QPageSize::LastPageSize && id != QPageSize::Custom
                                   ? QPageSize(id)
                                   : QPageSize(mm, QPageSize::Millimeter);
        const QPageLayout::Orientation orientation =
            s->value(QStringLiteral("orientation")).toString() == QLatin1String("landscape")
                ? QPageLayout::Landscape
                : QPageLayout::Portrait;
        const QMarginsF margins(s->value(QStringLiteral("left"), 10).toDouble(),
                                s->value(QStringLiteral("top"), 10).toDouble(),
                                s->value(QStringLiteral("right"), 10).toDouble(),
                                s->value(QStringLiteral("bottom"), 10).toDouble());
        const QPageLayout stored(size, orientation, margins, QPageLayout::Millimeter);
        // A set-up this program cannot use (an edited file) is no choice.
        chosen = size.isValid() && stored.isValid() && stored.paintRect(QPageLayout::Millimeter).isValid();
        if (chosen)
            l = stored;
    }
    // The flag is compared as well as the layout, so a choice that equals the default still emits
    // changed().
    const bool differs = chosen != chosen_ || !l.isEquivalentTo(layout_);
    layout_ = l;
    chosen_ = chosen;
    if (differs)
        emit changed();
}

void PageSetup::remember() const {
    const std::unique_ptr<QSettings> s = openUserSettings();
    // The whole group is cleared first so that no key from an earlier choice survives, such as the
    // measures of a former paper.
    s->remove(kGroup);
    if (!chosen_)
        return;
    s->beginGroup(kGroup);
    const QPageSize size = layout_.pageSize();
    const QSizeF mm = size.size(QPageSize::Millimeter);
    const QMarginsF m = layout_.margins(QPageLayout::Millimeter);
    s->setValue(QStringLiteral("chosen"), true);
    // Both the id and the measures are written. restore() uses the id for a standard paper and the
    // measures for any other.
    s->setValue(QStringLiteral("paper"), static_cast<int>(size.id()));
    s->setValue(QStringLiteral("width"), mm.width());
    s->setValue(QStringLiteral("height"), mm.height());
    s->setValue(QStringLiteral("orientation"), layout_.orientation() == QPageLayout::Landscape
                                                   ? QStringLiteral("landscape")
                                                   : QStringLiteral("portrait"));
    s->setValue(QStringLiteral("left"), m.left());
    s->setValue(QStringLiteral("top"), m.top());
    s->setValue(QStringLiteral("right"), m.right());
    s->setValue(QStringLiteral("bottom"), m.bottom());
}

PageSetup& PageSetup::instance() {
    static PageSetup setup;
    return setup;
}

QPageLayout PageSetup::defaultLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

QPageLayout PageSetup::layoutFor(QPageLayout::Orientation orientation) const {
    QPageLayout l = layout_;
    // Once the user has chosen, the user's orientation overrides the one the report prefers.
    if (!chosen_)
        l.setOrientation(orientation);
    return l;
}

void PageSetup::setLayout(const QPageLayout& layout) {
    if (!layout.isValid())
        return;
    // Kept in millimetres, with its margins in force (isEquivalentTo does not compare the mode).
    QPageLayout l = layout;
    // The layout is normalised before the comparison, since isEquivalentTo ignores the mode.
    l.setUnits(QPageLayout::Millimeter);
    l.setMode(QPageLayout::StandardMode);
    // Setting the same choice again neither writes the settings nor emits changed().
    if (chosen_ && l.isEquivalentTo(layout_))
        return;
    layout_ = l;
    chosen_ = true;
    remember();
    emit changed();
}

void PageSetup::resetToDefault() {
    layout_ = defaultLayout();
    chosen_ = false;
    remember();
    emit changed();
}

void PageSetup::apply(const QPageLayout& layout, QPrinter& printer) {
    // Margins first at zero: a printer refuses margins that its current paper cannot take.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), layout.units());
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    printer.setPageMargins(layout.margins(), layout.units());
}

void PageSetup::setPaper(const QPageSize& paper, QPageLayout::Orientation orientation) {
    // An invalid paper is ignored and the current set-up stays.
    if (!paper.isValid())
        return;
    QPageLayout l = layout_;
    l.setPageSize(paper);
    l.setOrientation(orientation);
    // The current margins are set again after the paper change. setLayout then validates the
    // result, stores it and signals the change.
    l.setMargins(layout_.margins());
    setLayout(l);
}

}  // namespace host
