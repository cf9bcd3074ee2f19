#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "host/core/connectionthread.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace host {

// The small window over the active one while work goes on: what it waits for, how far it has come
// where that can be counted, and Cancel. Qt's QProgressDialog hides and resets itself on Cancel;
// this one stays, saying "Cancelling…", until the work has really stopped.
class WaitingDialog : public QDialog {
    Q_OBJECT
public:
    explicit WaitingDialog(QWidget* parent);

    void setText(const QString& text);
    // Items done of `total` (-1: not known, the bar then only moves); done < 0 shows no count.
    void setProgress(qint64 done, qint64 total);
    bool cancelRequested() const { return cancelled_; }

signals:
    void cancelRequestedNow();

protected:
    void reject() override;  // Esc and the title bar's close: Cancel
    void closeEvent(QCloseEvent* e) override;

private:
    void requestCancel();

    QLabel* text_;
    QLabel* count_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelled_ = false;
};

// The windows' way of waiting for a database call (installed by the program, see install()): the
// window thread keeps painting and its timers tick, input to the windows is held back (a second
// click does nothing; a window closed meanwhile cancels the call and closes once it is over), and
// after half a second the waiting window appears with the call's words ("Waiting for a record in use
// by another user…" while the server says so) and Cancel, which cancels on the server.
class WaitingWindow : public CallWaiter {
public:
    void wait(Call& call) override;
    void beginSpan() override;
    void endSpan() override;

    // Installs it for the process when the program has windows (a QApplication); returns whether.
    static bool install();
    // The waiting window shown now, if any (tests press its Cancel).
    static WaitingDialog* current();
    // How long a call runs before the waiting window appears.
    static constexpr int kShowAfterMs = 500;
};

}  // namespace host
