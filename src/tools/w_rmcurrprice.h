#pragma once

#include <optional>
#include <utility>

#include "host/ui/window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace host {
class ReportView;
}

// Current prices of one raw material: pick a code, type the I or the L price (the other follows at
// the fixed ratio), Update writes the pair into every row shown in one transaction.
class w_rmcurrprice : public host::Window {
    Q_OBJECT
public:
    w_rmcurrprice();

    host::ReportView* dw_1 = nullptr;
    QComboBox* ddplb_1 = nullptr;
    QLabel* st_1 = nullptr;
    QLineEdit* em_1 = nullptr;
    QLabel* st_2 = nullptr;
    QLineEdit* em_2 = nullptr;
    QPushButton* cb_1 = nullptr;

protected:
    void opened(const QVariant& parm) override;

private:
    void codeSelected();
    void updatePrices();
    std::optional<std::pair<double, double>> checkedPair();

    int typedFirst_ = 0;  // the price box the clerk typed in last: 0 the I price, 1 the L price
};
