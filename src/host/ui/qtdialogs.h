#pragma once

#include "host/core/dialogs.h"

class QPrinter;

namespace host {

// The dialogs seam as the user sees it: Qt message boxes, file and printer dialogs, the wait cursor.
class QtDialogs : public Dialogs {
public:
    void messageBox(const QString& title, const QString& text, Icon icon, const QString& details) override;
    void fileWritten(const QString& title, const QString& text, const QString& path) override;
    int question(const QString& title, const QString& text) override;
    int getFileSaveName(const QString& title, QString& fullname, QString& filename, const QString& extension,
                        const QString& filter) override;
    int printSetup() override;
    void setBusy(bool busy) override;
    std::unique_ptr<Progress> progress(const QString& title, const QString& text, qint64 total) override;
};

// "Description (*.ext),*.ext" as the windows write it, in Qt's form "Description (*.ext)".
QString qtFileFilter(const QString& filter);

// The printer the printer dialog edits: the printer chosen, its options, copies and pages of the next
// print. Reports are never painted on it (the report control prints on a printer of its own built
// from it and the page set-up), so nothing of a print leaks into the next dialog.
QPrinter& sharedPrinter();

}  // namespace host
