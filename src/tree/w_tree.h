#pragma once

#include "host/ui/window.h"
#include "tree/treeview.h"

class QPushButton;

// A fixed two-level tree of the company's departments, with the export department's staff under
// it, and two buttons that try out item selection and item state.
class w_tree : public host::Window {
    Q_OBJECT
public:
    w_tree();

    tree::TreeView* tv_1 = nullptr;
    QPushButton* cb_1 = nullptr;
    QPushButton* cb_2 = nullptr;

    // The export department's item, and a copy of its record taken while the tree was built.
    tree::Handle hl = 0;
    tree::TreeViewItem tvi;

protected:
    void opened(const QVariant& parm) override;

private:
    void showState();
    void selectFirst();
};

// The Song face the window's texts are written for, or the nearest installed face that has
// simplified Chinese, in `pointSize` points.
QFont songFont(int pointSize);
