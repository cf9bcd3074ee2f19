#pragma once

#include "host/ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Removes the report lines of one sales invoice, named by year series, invoice type and number.
class w_siimodify : public host::Window {
    Q_OBJECT
public:
    w_siimodify();

    QLabel* st_1 = nullptr;
    QLineEdit* sle_1 = nullptr;
    QLabel* st_2 = nullptr;
    QLineEdit* sle_2 = nullptr;
    QLabel* st_3 = nullptr;
    QLineEdit* sle_3 = nullptr;
    QPushButton* cb_1 = nullptr;
    QPushButton* cb_2 = nullptr;

protected:
    void opened(const QVariant& parm) override;

private:
    void removeInvoice();
};
