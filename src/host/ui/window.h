#pragma once

#include <QFont>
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
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QString className_;
    bool placeRestored_ = false;
};

}  // namespace host
