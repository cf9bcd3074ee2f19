#include "host/ui/window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "host/core/usersettings.h"

namespace host {

Window::Window(const QString& className, QWidget* parent)
    : QWidget(parent, Qt::Window), className_(className) {
    setObjectName(className);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Arial"), 10));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void Window::runOpen(const QVariant& parm) {
    runHandler(this, QStringLiteral("open"), [&] { opened(parm); });
}

void Window::resizeInUnits(int width, int height) {
    resize(unitsToPixelsX(width), unitsToPixelsY(height));
}

void Window::centreOnScreen() {
    if (placeRestored_)
        return;  // where the user left it
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect r = frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    move(r.topLeft());
}

namespace {
QString placeKey(const QString& className) {
    return QStringLiteral("windows/%1/geometry").arg(className);
}
}  // namespace

void Window::restorePlace() {
    const QByteArray place = openUserSettings()->value(placeKey(className_)).toByteArray();
    placeRestored_ = !place.isEmpty() && restoreGeometry(place);
}

void Window::rememberPlace() const {
    openUserSettings()->setValue(placeKey(className_), saveGeometry());
}

void Window::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (e->isAccepted())
        rememberPlace();
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    runHandler(this, QStringLiteral("resize"), [this] { resized(); });
}

}  // namespace host
