#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace host {

enum class Icon { Information, StopSign, Exclamation, Question, None };

// A long piece of work the user can follow and cancel.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setValue(qint64 done) = 0;
    virtual bool wasCanceled() const = 0;
};

// Every dialog the program shows goes through this seam: the program installs the Qt one, the
// headless export a console one, tests a recording one that answers scripted replies.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Modal message with one OK button. `details` goes into an expandable part, if any.
    virtual void messageBox(const QString& title, const QString& text, Icon icon = Icon::Information,
                            const QString& details = QString()) = 0;

    // The same box for a message that reports a failure (what was asked was not done), whatever its
    // icon: where messages are written rather than shown, it goes with the errors.
    virtual void failureBox(const QString& title, const QString& text, Icon icon = Icon::StopSign,
                            const QString& details = QString()) {
        messageBox(title, text, icon, details);
    }

    // The message after a file was written: `text`, and where the file went (`path`). Where a desktop
    // can show them, it names the file and offers to open it or its folder.
    virtual void fileWritten(const QString& title, const QString& text, const QString& path) {
        Q_UNUSED(path);
        messageBox(title, text, Icon::Information);
    }

    // Modal question with Yes and No buttons: 1 for Yes, 2 for No (or the box closed).
    virtual int question(const QString& title, const QString& text) = 0;

    // Save-file dialog: 1 when a file was chosen (fullname = whole path, filename = its name),
    // 0 when cancelled, -1 on failure. `filter` is "Description (*.ext),*.ext". A `fullname` given
    // going in is the proposal: the dialog opens in its folder with its name filled in.
    virtual int getFileSaveName(const QString& title, QString& fullname, QString& filename,
                                const QString& extension, const QString& filter) = 0;

    // Printer set-up dialog: 1 when confirmed, -1 when cancelled or no printer.
    virtual int printSetup() = 0;

    // The wait pointer, counted: shown while any BusyPointer lives.
    virtual void setBusy(bool busy) = 0;

    // Progress of long work; may return nullptr where nobody can watch.
    virtual std::unique_ptr<Progress> progress(const QString& title, const QString& text, qint64 total) = 0;
};

Dialogs& dialogs();
// Installs `d` for the process (not owned); nullptr restores the silent default.
void setDialogs(Dialogs* d);

class BusyPointer {
public:
    BusyPointer() { dialogs().setBusy(true); }
    ~BusyPointer() { dialogs().setBusy(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// Writes messages to the standard streams: information to stdout; warnings, errors (by their icon)
// and every failureBox to stderr.
class ConsoleDialogs : public Dialogs {
public:
    void messageBox(const QString& title, const QString& text, Icon icon, const QString& details) override;
    void failureBox(const QString& title, const QString& text, Icon icon, const QString& details) override;
    int question(const QString&, const QString&) override { return 2; }  // nobody to answer
    int getFileSaveName(const QString&, QString&, QString&, const QString&, const QString&) override {
        return -1;
    }
    int printSetup() override { return -1; }
    void setBusy(bool) override {}
    std::unique_ptr<Progress> progress(const QString&, const QString&, qint64) override { return nullptr; }

private:
    static void write(const QString& title, const QString& text, const QString& details, bool failure);
};

}  // namespace host
