#include "host/ui/pagesetup.h"

#include <QPrinter>

namespace host {

PageSetup::PageSetup() : layout_(defaultLayout()) {}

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
    if (!chosen_)
        l.setOrientation(orientation);
    return l;
}

void PageSetup::setLayout(const QPageLayout& layout) {
    if (!layout.isValid() || (chosen_ && layout.isEquivalentTo(layout_)))
        return;
    layout_ = layout;
    chosen_ = true;
    emit changed();
}

void PageSetup::resetToDefault() {
    layout_ = defaultLayout();
    chosen_ = false;
    emit changed();
}

void PageSetup::apply(const QPageLayout& layout, QPrinter& printer) {
    // Margins first at zero: a printer refuses margins that its current paper cannot take.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), layout.units());
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    printer.setPageMargins(layout.margins(), layout.units());
}

void PageSetup::takeFrom(const QPrinter& printer) {
    QPageLayout l = printer.pageLayout();
    l.setUnits(QPageLayout::Millimeter);
    setLayout(l);
}

}  // namespace host
