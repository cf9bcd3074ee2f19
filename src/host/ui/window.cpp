/*
 * Top-level window named by its class name, whose geometry is kept in the user settings under that
 * name. restorePlace must come before centreOnScreen, because a restored place stops the centring.
 * closeEvent asks queryClose through the "closequery" handler unless closeWithoutAsking was used,
 * and saves the place only when the close goes through. Controls given to anchor keep their
 * distance to the chosen window edges on each resize.
 */
#include "host/ui/window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <algorithm>

#include "host/core/usersettings.h"

namespace host {

Window::Window(const QString& className, QWidget* parent)
    : QWidget(parent, Qt::Window), className_(className) {
    setObjectName(className);
    // Closing deletes the window object, so nothing may keep a plain pointer to it past its close.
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

// Centres the framed rectangle, title bar included, in the screen's available area, which leaves
// out task bars.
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
// For example, class "w_orders" is stored under "windows/w_orders/geometry".
QString placeKey(const QString& className) {
    return QStringLiteral("windows/%1/geometry").arg(className);
}
}  // namespace

void Window::restorePlace() {
    const QByteArray place = openUserSettings()->value(placeKey(className_)).toByteArray();
    // True only when a saved value exists and restoreGeometry accepts it.
    placeRestored_ = !place.isEmpty() && restoreGeometry(place);
}

void Window::rememberPlace() const {
    openUserSettings()->setValue(placeKey(className_), saveGeometry());
}

// Skips the closequery handler in closeEvent for this close and any later one.
void Window::closeWithoutAsking() {
    closingWithoutAsking_ = true;
    close();
}

// Shrinks the window to fit the available area, less its frame, but never below minimumSize, then
// moves it so its frame lies inside that area. Maximized and full-screen windows are left alone.
void Window::fitToScreen() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    // Until the window system has framed the window its frame is not known: leave room for a title
    // bar and a border.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(),
                   frameGeometry().bottom() - geometry().bottom());
    // A window not yet framed has equal geometry and frameGeometry, so the margins are all zero.
    if (frame.isNull()) {
        constexpr int kBorder = 8;
        frame =
            QMargins(kBorder, style()->pixelMetric(QStyle::PM_TitleBarHeight) + kBorder, kBorder, kBorder);
    }
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    // For example, an area of 1920x1040 and a frame of 8, 31, 8, 8 leave room for 1904x1001. A
    // larger minimumSize still wins over the room.
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
    if (fitted != size())
        resize(fitted);
    QRect outer(pos(), fitted + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    if (outer.right() > area.right())
        outer.moveRight(area.right());
    if (outer.bottom() > area.bottom())
        outer.moveBottom(area.bottom());
    // Left and top are checked after right and bottom, so a window larger than the area keeps its
    // top-left corner on screen.
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    if (outer.topLeft() != pos())
        move(outer.topLeft());
}

// Only direct child buttons take part. Letters already marked with '&' are reserved first, and
// buttons with the kNoMnemonic property or an '&' of their own are left as they are.
void Window::assignMnemonics() {
    QList<QAbstractButton*> buttons = findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    // Buttons the clerk sees first pick first; hidden ones follow, so they take what is left.
    std::stable_partition(buttons.begin(), buttons.end(),
                          [this](const QAbstractButton* b) { return b->isVisibleTo(this); });
    QSet<QChar> used;
    for (const QAbstractButton* b : std::as_const(buttons)) {
        const QString t = b->text();
        const qsizetype at = t.indexOf(QLatin1Char('&'));
        // A trailing '&' marks no letter and reserves nothing.
        if (at >= 0 && at + 1 < t.size())
            used.insert(t.at(at + 1).toUpper());
    }
    for (QAbstractButton* b : std::as_const(buttons)) {
        // Enter on the focused button presses it, as in a dialog.
        if (auto* push = qobject_cast<QPushButton*>(b))
            push->setAutoDefault(true);
        const QString t = b->text();
        if (b->property(kNoMnemonic).toBool() || t.contains(QLatin1Char('&')))
            continue;
        // The first letter of a word, then any letter or digit not taken yet.
        qsizetype pick = -1;
        // For example, with "Save" already given "&Save", "Search" has no free word start in the
        // first pass, so the second pass gives "S&earch". A button with no free letter gets no
        // mnemonic.
        for (int pass = 0; pass < 2 && pick < 0; ++pass) {
            for (qsizetype i = 0; i < t.size(); ++i) {
                const bool wordStart = i == 0 || !t.at(i - 1).isLetterOrNumber();
                if ((pass == 0 && !wordStart) || !t.at(i).isLetterOrNumber() ||
                    used.contains(t.at(i).toUpper()))
                    continue;
                pick = i;
                break;
            }
        }
        if (pick < 0)
            continue;
        used.insert(t.at(pick).toUpper());
        b->setText(QString(t).insert(pick, QLatin1Char('&')));
    }
}

void Window::closeOnEscape() {
    auto* closeKey = new QAction(this);
    closeKey->setObjectName(QStringLiteral("closeKey"));
    // Esc goes through close(), so the closequery handler can still refuse the close.
    closeKey->setShortcut(QKeySequence(Qt::Key_Escape));
    closeKey->setShortcutContext(Qt::WindowShortcut);
    addAction(closeKey);
    connect(closeKey, &QAction::triggered, this, &QWidget::close);
}

// queryClose can veto the close through the "closequery" handler. The place is saved only when the
// base class leaves the event accepted.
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
    // The window size at the first anchor is the base for every anchored control, so controls
    // should be anchored once they are placed and before the window is resized.
    if (anchors_.isEmpty())
        anchoredSize_ = size();
    anchors_.append({control, control->geometry(), edges});
}

// For example, with the window 100 pixels wider than at anchoring, a control anchored to Left and
// Right grows by 100, and one anchored to Right only moves 100 to the right. Sizes never go below
// zero, and controls already deleted are skipped.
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
    // The anchors are applied before the resize handler runs, so the handler sees the controls in
    // their new places.
    applyAnchors();
    runHandler(this, QStringLiteral("resize"), [this] { resized(); });
}

}  // namespace host
