#pragma once

#include "host/ui/window.h"

class QPushButton;

namespace host {
class ReportView;
}
namespace tools {
class LineEdit;
}

// Last purchase contract enquiry: one key, Query shows the contract lines. Read-only.
class w_lastpurcont : public host::Window {
    Q_OBJECT
public:
    w_lastpurcont();

    host::ReportView* dw_1 = nullptr;
    tools::LineEdit* sle_1 = nullptr;
    QPushButton* cb_1 = nullptr;
    QPushButton* cb_2 = nullptr;

protected:
    void opened(const QVariant& parm) override;

private:
    void query();
};
