#pragma once

#include "host/ui/window.h"
#include "reports/po_struct.h"

class QComboBox;
class QCompleter;
class QLabel;
class QListWidget;
class QMenuBar;
class QPushButton;
class QRadioButton;

// The main window: picks a production order and opens its report; launches the tool windows and
// carries the file utilities.
class w_main : public host::Window {
    Q_OBJECT
public:
    w_main();

    QLabel* st_1;
    QComboBox* ddlb_yrsr;
    QLabel* st_2;
    QComboBox* ddlb_potype;
    QLabel* st_3;
    QComboBox* ddlb_pono;
    QLabel* st_4;
    QComboBox* ddlb_attn;
    QLabel* p_1;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QPushButton* cb_8;
    QPushButton* cb_9;
    QRadioButton* rb_gold;
    QRadioButton* rb_pt;
    QRadioButton* rb_goldpt;
    QPushButton* cb_3;
    QPushButton* cb_4;
    QPushButton* cb_5;
    QPushButton* cb_6;
    QPushButton* cb_7;
    QListWidget* lb_1;
    QPushButton* cb_10;
    QPushButton* cb_11;
    QPushButton* cb_12 = nullptr;  // made last: the controls are all there once it is

    // Completion of the PO number: the PO numbers of the chosen year series and PO type.
    QCompleter* pono_completer;
    QStringList offeredPoNumbers() const;

    QMenuBar* menubar = nullptr;
    // Help: the user guide F1 opens, and what About says (version, settings files in use).
    static QString userGuide();
    static QString aboutText();

    // The last key sent to the report window.
    po_struct reportfilter;

protected:
    void opened(const QVariant& parm) override;
    void resized() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeFileUtilities();
    void offerPoNumbers();
    void getReport();
    void checkAllFields();
    bool checkOrderKey();
    void launch(const QString& windowClass);
    void copySettingsFile();
    void listFolder();
    void folderOrFile();
};

// Adds `text` to a sorted drop-down list at its place in ascending text order.
void addSorted(QComboBox* list, const QString& text);
