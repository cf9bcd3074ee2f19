/*
 * Records every message, question and save request into public lists, and answers questions, save
 * prompts and print set-up from queues that a test fills beforehand. The constructor registers the
 * object with host::setDialogs and the destructor clears that registration, so dialogs reach this
 * object only while it exists. Progress dialogs come from ScriptedProgress, which reports
 * cancellation once a set step count is reached. A startup function deletes the user settings file
 * before any test code runs.
 */
#include "recordingdialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

namespace {
// Every run of a test starts with empty user settings: window places, page set-up and folders a
// previous run remembered must not change what the windows do.
void forgetUserSettings() {
    // An unset or empty variable leaves every file in place.
    const QString path = qEnvironmentVariable("KAVELRPT_USER_SETTINGS");
    if (!path.isEmpty())
        QFile::remove(path);
}
Q_COREAPP_STARTUP_FUNCTION(forgetUserSettings)

class ScriptedProgress : public host::Progress {
public:
    explicit ScriptedProgress(qint64 cancelAt) : cancelAt_(cancelAt) {}
    void setValue(qint64 done) override { done_ = done; }
    // With cancelAt_ of 3, setValue(2) still reads as running and setValue(3) or more as
    // cancelled; a negative threshold never cancels.
    bool wasCanceled() const override { return cancelAt_ >= 0 && done_ >= cancelAt_; }

private:
    qint64 cancelAt_;
    qint64 done_ = 0;
};
}  // namespace

RecordingDialogs::RecordingDialogs() {
    host::setDialogs(this);
}
RecordingDialogs::~RecordingDialogs() {
    host::setDialogs(nullptr);
}

void RecordingDialogs::messageBox(const QString& title, const QString& text, host::Icon icon,
                                  const QString& details) {
    messages.append({title, text, icon, details, QString()});
}

void RecordingDialogs::fileWritten(const QString& title, const QString& text, const QString& path) {
    messages.append({title, text, host::Icon::Information, QString(), path});
}

int RecordingDialogs::question(const QString& title, const QString& text) {
    questions.append({title, text, host::Icon::Question, QString(), QString()});
    // An empty queue answers 2, which the header names No.
    return questionReplies.isEmpty() ? 2 : questionReplies.dequeue();
}

int RecordingDialogs::getFileSaveName(const QString& title, QString& fullname, QString& filename,
                                      const QString& extension, const QString& filter) {
    // The fullname is recorded before a reply overwrites it, so the request keeps what the caller
    // proposed.
    saveRequests.append({title, extension, filter, fullname});
    if (saveReplies.isEmpty())
        return 0;
    const SaveReply r = saveReplies.dequeue();
    // Only result 1 writes the outputs: a reply of "/out/report.pdf" sets filename to
    // "report.pdf"; any other result leaves both arguments unchanged.
    if (r.result == 1) {
        fullname = r.fullname;
        filename = QFileInfo(r.fullname).fileName();
    }
    return r.result;
}

int RecordingDialogs::printSetup() {
    ++printSetupCalls;
    // An empty queue answers -1.
    return printSetupReplies.isEmpty() ? -1 : printSetupReplies.dequeue();
}

void RecordingDialogs::setBusy(bool busy) {
    // Calls true, true, false leave busyDepth at 1 and busyShown at 2.
    busyDepth += busy ? 1 : -1;
    if (busy)
        ++busyShown;
}

std::unique_ptr<host::Progress> RecordingDialogs::progress(const QString&, const QString&, qint64) {
    ++progressShown;
    // The threshold is read when the dialog is made, so a later change of cancelProgressAt affects
    // only later dialogs.
    return std::make_unique<ScriptedProgress>(cancelProgressAt);
}

QStringList RecordingDialogs::texts() const {
    QStringList out;
    for (const RecordedMessage& m : messages)
        out << m.text;
    return out;
}

// Counters, busy depth and the reply queues are kept.
void RecordingDialogs::clear() {
    messages.clear();
    questions.clear();
    saveRequests.clear();
}

}  // namespace testsupport
