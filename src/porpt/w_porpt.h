#pragma once

#include "host/ui/reportview.h"
#include "host/ui/window.h"
#include "reports/po_struct.h"

class QPushButton;

// The PO report window: the production order of the key handed over by the main window, retrieved
// into d_w_po_rpt3 and shown in print preview, with paging, printing, page and printer set-up and
// the production order form export.
class w_porpt : public host::Window {
    Q_OBJECT
public:
    w_porpt();

    QPushButton* cb_3;
    QPushButton* cb_4;
    QPushButton* cb_5;
    QPushButton* cb_6;
    QPushButton* cb_7;
    QPushButton* cb_8;
    QPushButton* cb_9;
    QPushButton* cb_2;
    QPushButton* cb_1;
    host::ReportView* dw_1 = nullptr;

    // The order key, set once from the opening parameter.
    po_struct rptfilter;

    // "Save Excel": the production order form export.
    void saveExcel();

protected:
    void opened(const QVariant& parm) override;
    void resized() override;

private:
    void sizeReport();
    bool orderExists();
};
