#pragma once

#include "host/ui/window.h"

class QLabel;
class QPushButton;

namespace host {
class ReportView;
}
namespace tools {
class LineEdit;
}

// Finished-goods stock of one contract: type a contract type and number, Query shows the stock
// detail. Read-only; the report fills the window above one row of fields and buttons.
class w_chkstock : public host::Window {
    Q_OBJECT
public:
    w_chkstock();

    host::ReportView* dw_1 = nullptr;
    QLabel* st_1 = nullptr;
    tools::LineEdit* sle_cont_type = nullptr;
    QLabel* st_2 = nullptr;
    tools::LineEdit* sle_cont_no = nullptr;
    QPushButton* cb_1 = nullptr;
    QPushButton* cb_2 = nullptr;

protected:
    void opened(const QVariant& parm) override;
    void resized() override;

private:
    void query();
};
