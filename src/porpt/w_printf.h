#pragma once

#include "host/ui/window.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Page set-up of the reports: paper, orientation and margins. What it sets is the one page set-up
// that the preview, the printer and PDF files follow (host::PageSetup). A modal dialog: Enter is OK,
// Esc is Cancel.
class w_printf : public host::Window {
    Q_OBJECT
public:
    w_printf();

    QLabel* st_1;
    QComboBox* ddlb_paper;
    QGroupBox* gb_1;
    QRadioButton* rb_portrait;
    QRadioButton* rb_landscape;
    QGroupBox* gb_2;
    QLabel* st_2;
    QDoubleSpinBox* em_left;
    QLabel* st_3;
    QDoubleSpinBox* em_top;
    QLabel* st_4;
    QDoubleSpinBox* em_right;
    QLabel* st_5;
    QDoubleSpinBox* em_bottom;
    QPushButton* cb_1;
    QPushButton* cb_2;
    QPushButton* cb_3;

protected:
    void opened(const QVariant& parm) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showLayout(const class QPageLayout& layout);
    void apply();
};
