#include "host/ui/waitingwindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

namespace host {

namespace {
const QString kWaitingForLock = QStringLiteral("Waiting for a record in use by another user…");
const QString kCancelling = QStringLiteral("Cancelling…");
const QString kSoFar = QStringLiteral("%1 so far");

// A call shorter than this costs no event processing at all.
constexpr std::chrono::milliseconds kQuiet{20};

QPointer<WaitingDialog> shown;

// Holds back input to every window but the waiting one while a call runs. Input is dropped, not
// deferred (Qt's ExcludeUserInputEvents would replay it afterwards): a second click on Save must not
// save again. A window asked to close meanwhile stays open until the call is over; the call is
// cancelled.
class InputHold : public QObject {
public:
    explicit InputHold(Call& call) : call_(call) { qApp->installEventFilter(this); }
    ~InputHold() override {
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget>& w : closeAfter_) {
            if (w)
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        }
    }
    void setDialog(WaitingDialog* d) { dialog_ = d; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::DragEnter:
            case QEvent::Drop:
                return !insideDialog(watched);
            case QEvent::Shortcut:
                return true;  // shortcuts of the windows behind
            case QEvent::Close: {
                auto* w = qobject_cast<QWidget*>(watched);
                if (!w || !w->isWindow() || insideDialog(w))
                    return false;
                e->ignore();
                closeAfter_.emplace_back(w);
                call_.cancel();
                return true;
            }
            default:
                return false;
        }
    }

private:
    bool insideDialog(QObject* o) const {
        auto* w = qobject_cast<QWidget*>(o);
        return dialog_ && w && (w == dialog_ || dialog_->isAncestorOf(w));
    }

    Call& call_;
    QPointer<WaitingDialog> dialog_;
    std::vector<QPointer<QWidget>> closeAfter_;
};

// The calls of a span (a window's save) waited for as one, on the window thread.
struct Span {
    int depth = 0;
    QElapsedTimer started;
    std::unique_ptr<WaitingDialog> dialog;  // gone when the span ends
    bool cancelled = false;                 // Cancel was pressed in it
};
Span span;

// One call waited for on the window thread: input held back, the waiting window shown once the
// call (or its span) has run kShowAfterMs, with the call's words and count, its Cancel cancelling
// the call.
class WindowThreadWait {
public:
    WindowThreadWait(Call& call, Span* inSpan)
        : call_(call),
          inSpan_(inSpan),
          hold_(call),
          dialog_(inSpan ? inSpan->dialog : ownDialog_),
          running_(inSpan ? inSpan->started : ownClock_) {
        ownClock_.start();
        if (dialog_)
            adopt();
    }
    ~WindowThreadWait() {
        tick_.stop();
        QObject::disconnect(cancelThis_);
    }

    // Processes events until the call is finished: the wake-up of the finished call ends the wait
    // for more events.
    void run() {
        tick_.setInterval(100);
        QObject::connect(&tick_, &QTimer::timeout, [this] { look(); });
        tick_.start();
        if (inSpan_)
            look();  // the span may have run long enough already
        while (!call_.finished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    void adopt() {
        hold_.setDialog(dialog_.get());
        Call& call = call_;
        cancelThis_ =
            QObject::connect(dialog_.get(), &WaitingDialog::cancelRequestedNow, [&call] { call.cancel(); });
    }

    void showDialog() {
        dialog_ = std::make_unique<WaitingDialog>(QApplication::activeWindow());
        if (inSpan_)
            QObject::connect(dialog_.get(), &WaitingDialog::cancelRequestedNow,
                             [] { span.cancelled = true; });
        adopt();
        shown = dialog_.get();
    }

    void look() {
        if (call_.finished())
            return;
        // A cancel the server leaves unanswered gives the statement up: the clerk is answered
        // within a second whatever the server does.
        call_.giveUpIfUnanswered();
        // The server's answer to "does it wait for a lock?" is asked off the window thread and
        // arrives in the call by a later tick.
        if (dialog_ && call_.askLockWait)
            call_.askLockWait();
        if (!dialog_ && running_.elapsed() >= WaitingWindow::kShowAfterMs - 20)
            showDialog();
        if (dialog_) {
            dialog_->setText(call_.waitingForLock() ? kWaitingForLock : call_.what());
            dialog_->setProgress(call_.progressDone(), call_.progressTotal());
            if (!dialog_->isVisible())
                dialog_->show();
        }
    }

    Call& call_;
    Span* const inSpan_;
    InputHold hold_;
    // A span's waiting window and clock outlive this call; a lone call has its own.
    std::unique_ptr<WaitingDialog> ownDialog_;
    QElapsedTimer ownClock_;
    std::unique_ptr<WaitingDialog>& dialog_;
    const QElapsedTimer& running_;
    QMetaObject::Connection cancelThis_;
    QTimer tick_;
};
}  // namespace

WaitingDialog::WaitingDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("waitingWindow"));
    setWindowTitle(QApplication::applicationDisplayName());
    setModal(true);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("waitingText"));
    text_->setMinimumWidth(300);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("waitingCount"));
    count_->hide();
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(QStringLiteral("Cancel"));
    connect(cancel_, &QPushButton::clicked, this, &WaitingDialog::requestCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(count_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void WaitingDialog::setText(const QString& text) {
    text_->setText(cancelled_ ? kCancelling : text);
}

void WaitingDialog::setProgress(qint64 done, qint64 total) {
    if (total > 0) {
        bar_->setRange(0, 1000);
        bar_->setValue(int(qBound<qint64>(0, done, total) * 1000 / total));
    } else {
        bar_->setRange(0, 0);
    }
    if (done >= 0) {
        count_->setText(
            total > 0 ? QStringLiteral("%1 of %2").arg(QLocale().toString(done), QLocale().toString(total))
                      : kSoFar.arg(QLocale().toString(done)));
        count_->show();
    }
}

void WaitingDialog::requestCancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    text_->setText(kCancelling);
    emit cancelRequestedNow();
}

void WaitingDialog::reject() {
    requestCancel();
}

void WaitingDialog::closeEvent(QCloseEvent* e) {
    e->ignore();
    requestCancel();
}

void WaitingWindow::wait(Call& call) {
    const bool onWindowThread = qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                                QThread::currentThread() == qApp->thread();
    Span* inSpan = onWindowThread && span.depth > 0 ? &span : nullptr;
    // A Cancel pressed earlier in the span stops every later call of it as it starts.
    if (inSpan && inSpan->cancelled)
        call.cancel();
    if (call.waitFinished(kQuiet))
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!onWindowThread || !dispatcher) {
        while (!call.waitFinished(std::chrono::milliseconds(100)))
            call.giveUpIfUnanswered();
        return;
    }
    call.wake.store(dispatcher);
    // The window the clerk worked in gets the keyboard back once the waiting window is gone.
    const QPointer<QWidget> active = QApplication::activeWindow();
    const auto giveBack = qScopeGuard([&active] {
        if (active && !active->isActiveWindow())
            active->activateWindow();
    });
    WindowThreadWait(call, inSpan).run();
    call.wake.store(nullptr);
}

void WaitingWindow::beginSpan() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != qApp->thread())
        return;
    if (span.depth++ == 0) {
        span.started.start();
        span.cancelled = false;
    }
}

void WaitingWindow::endSpan() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != qApp->thread())
        return;
    if (span.depth > 0 && --span.depth == 0) {
        span.dialog.reset();
        span.cancelled = false;
    }
}

bool WaitingWindow::install() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    static WaitingWindow waiter;
    setCallWaiter(&waiter);
    return true;
}

WaitingDialog* WaitingWindow::current() {
    return shown.data();
}

}  // namespace host
