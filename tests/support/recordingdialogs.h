#pragma once

#include <QList>
#include <QQueue>
#include <QString>

#include "host/core/dialogs.h"

namespace testsupport {

struct RecordedMessage {
    QString title;
    QString text;
    host::Icon icon;
    QString details;
    QString file;  // the file a "file written" message names
};

struct SaveReply {
    int result = 1;
    QString fullname;
};

// Answers dialogs from a script and records every message, so tests see what a user would.
// Installs itself for its lifetime.
class RecordingDialogs : public host::Dialogs {
public:
    RecordingDialogs();
    ~RecordingDialogs() override;

    void messageBox(const QString& title, const QString& text, host::Icon icon,
                    const QString& details) override;
    void fileWritten(const QString& title, const QString& text, const QString& path) override;
    int question(const QString& title, const QString& text) override;
    int getFileSaveName(const QString& title, QString& fullname, QString& filename, const QString& extension,
                        const QString& filter) override;
    int printSetup() override;
    void setBusy(bool busy) override;
    std::unique_ptr<host::Progress> progress(const QString& title, const QString& text,
                                             qint64 total) override;

    QList<RecordedMessage> messages;
    QStringList texts() const;
    void clear();

    // Scripted answers; an empty queue answers "cancelled".
    QQueue<SaveReply> saveReplies;
    QQueue<int> printSetupReplies;
    QQueue<int> questionReplies;  // an empty queue answers No (2)
    QList<RecordedMessage> questions;
    // The progress dialog is cancelled once this many steps were reported (-1 never).
    qint64 cancelProgressAt = -1;

    struct SaveRequest {
        QString title, extension, filter;
        QString proposed;  // the fullname handed in: folder and name the dialog opens with
    };
    QList<SaveRequest> saveRequests;
    int printSetupCalls = 0;
    int busyDepth = 0;
    int busyShown = 0;
    int progressShown = 0;
};

}  // namespace testsupport
