#include "host/ui/window.h"

#include <QGuiApplication>
#include <QScreen>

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
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect r = frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    move(r.topLeft());
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    runHandler(this, QStringLiteral("resize"), [this] { resized(); });
}

}  // namespace host
