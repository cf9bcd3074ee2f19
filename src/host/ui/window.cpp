#include "host/ui/window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <algorithm>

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

void Window::closeWithoutAsking() {
    closingWithoutAsking_ = true;
    close();
}

void Window::closeEvent(QCloseEvent* e) {
    bool mayClose = true;
    if (!closingWithoutAsking_)
        runHandler(this, QStringLiteral("closequery"), [&] { mayClose = queryClose(); });
    if (!mayClose) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
    if (e->isAccepted())
        rememberPlace();
}

void Window::anchor(QWidget* control, Qt::Edges edges) {
    if (anchors_.isEmpty())
        anchoredSize_ = size();
    anchors_.append({control, control->geometry(), edges});
}

void Window::applyAnchors() {
    const int dw = width() - anchoredSize_.width();
    const int dh = height() - anchoredSize_.height();
    for (const Anchor& a : std::as_const(anchors_)) {
        if (!a.control)
            continue;
        QRect r = a.place;
        if (a.edges & Qt::RightEdge) {
            if (a.edges & Qt::LeftEdge)
                r.setWidth(std::max(0, r.width() + dw));
            else
                r.moveLeft(r.left() + dw);
        }
        if (a.edges & Qt::BottomEdge) {
            if (a.edges & Qt::TopEdge)
                r.setHeight(std::max(0, r.height() + dh));
            else
                r.moveTop(r.top() + dh);
        }
        a.control->setGeometry(r);
    }
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    applyAnchors();
    runHandler(this, QStringLiteral("resize"), [this] { resized(); });
}

}  // namespace host
