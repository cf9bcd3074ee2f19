#pragma once

#include <QObject>
#include <QPageLayout>

class QPrinter;

namespace host {

// The page the reports are laid out on: paper, orientation and margins. One object for the whole
// program, so the on-screen preview, the printer and a PDF always agree. A4 portrait with 10 mm
// margins until the user sets the page up (page set-up window; the printer dialog may change the
// paper and its orientation, never the margins); until then a report may ask for the orientation its
// layout prefers. The user's choice is remembered in the user's settings and is the page set-up of
// the next run. It is always a page with margins: a device's full-page mode never gets in.
class PageSetup : public QObject {
    Q_OBJECT
public:
    static PageSetup& instance();

    QPageLayout layout() const { return layout_; }
    // The page for a report that prefers `orientation`: the page set up, in that orientation until
    // the user has chosen one.
    QPageLayout layoutFor(QPageLayout::Orientation orientation) const;
    bool chosen() const { return chosen_; }

    // The user's page; emits changed() when what the reports get differs.
    void setLayout(const QPageLayout& layout);
    // Back to A4 portrait with 10 mm margins, as nobody had chosen; the remembered choice is
    // forgotten.
    void resetToDefault();
    // Takes the page set-up remembered in the user's settings, as a new run starts with it.
    void restore();

    // Another paper or orientation, as chosen in the printer dialog; the margins stay.
    void setPaper(const QPageSize& paper, QPageLayout::Orientation orientation);

    // Puts `layout` on `printer` (paper, orientation, margins).
    static void apply(const QPageLayout& layout, QPrinter& printer);
    static QPageLayout defaultLayout();

signals:
    void changed();

private:
    PageSetup();
    void remember() const;
    QPageLayout layout_;
    bool chosen_ = false;
};

inline PageSetup& pageSetup() {
    return PageSetup::instance();
}

}  // namespace host
