#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "host/ui/guard.h"
#include "host/ui/units.h"

namespace host {

// Base of every window: a top-level widget named after its window class, closed and deleted as a
// whole, whose event handlers run guarded. Controls are members named as in the window tables.
class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(const QString& className, QWidget* parent = nullptr);

    const QString& className() const { return className_; }

    // The open event, run once by the registry before the window is first shown; `parm` is the
    // opening parameter (empty for windows opened without one).
    void runOpen(const QVariant& parm);

    // Size in layout units.
    int unitsWidth() const { return pixelsToUnitsX(width()); }
    int unitsHeight() const { return pixelsToUnitsY(height()); }
    void resizeInUnits(int width, int height);
    void centreOnScreen();

    // Size, place and maximised state as this user last left the window, from the user's settings;
    // the registry applies them before the open event, so a window opens where it was closed (and at
    // its own size and place the first time: centring then does nothing). A window its open event
    // maximises stays maximised and returns to the remembered place. Closing the window remembers
    // them.
    void restorePlace();
    void rememberPlace() const;

    // Ties a control to edges of the window: from now on it keeps its distance to each of them as the
    // window changes size, so a control tied to the left and right edges grows with the window's
    // width, one tied to the bottom only moves with the lower edge. Call it once the window has its
    // own size and the control its place.
    void anchor(QWidget* control, Qt::Edges edges);

    // Closes the window without asking anything (see queryClose), discarding unsaved input: for
    // closing every window at once.
    void closeWithoutAsking();

    // Keeps the window inside the available area of the screen it opens on: a place remembered from
    // a larger screen, or a size in units larger than this one, would put controls beyond its edges.
    void fitToScreen();

    // Gives every button of the window an Alt+letter (underlined in its text) and lets Enter press
    // the button that has the focus. Letters already chosen in a text are kept; a button with the
    // property kNoMnemonic set gets none.
    void assignMnemonics();
    static constexpr const char* kNoMnemonic = "kavelrptNoMnemonic";

    // Esc closes the window from wherever the focus is in it, as its Close button would.
    void closeOnEscape();

    // Connects a control's signal to a handler that runs guarded under the name "<control> <event>".
    template <typename Sender, typename Signal, typename Handler>
    void on(Sender* sender, Signal signal, const QString& event, Handler handler) {
        const QString name = sender->objectName() + QLatin1Char(' ') + event;
        connect(sender, signal, this, [this, name, handler](auto&&...) { runHandler(this, name, handler); });
    }

    // Builds a control named `name` at a place given in layout units, in Arial 10 by default.
    template <typename T>
    T* control(const char* name, int x, int y, int width, int height, int pointSize = 10) {
        T* w = new T(this);
        w->setObjectName(QString::fromLatin1(name));
        QFont f(QStringLiteral("Arial"), pointSize);
        w->setFont(f);
        placeInUnits(w, x, y, width, height);
        return w;
    }

protected:
    virtual void opened(const QVariant& parm) { Q_UNUSED(parm); }
    virtual void resized() {}
    // Asked before the window closes, by the user or by code: false keeps it open (a window that
    // holds unsaved input asks the user first).
    virtual bool queryClose() { return true; }
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void applyAnchors();

    struct Anchor {
        QPointer<QWidget> control;
        QRect place;  // at the window size below
        Qt::Edges edges;
    };
    QString className_;
    bool placeRestored_ = false;
    bool closingWithoutAsking_ = false;
    QList<Anchor> anchors_;
    QSize anchoredSize_;
};

}  // namespace host
