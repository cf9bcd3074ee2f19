#pragma once

#include "host/ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace host {
class ReportView;
class Result;
}  // namespace host

namespace mould {
// Rubber moulds ("R") or silver moulds ("S").
enum class MouldType { Rubber, Silver };
}  // namespace mould

// Closing stock of the moulds of one type per style: type a style number to see its records, type
// the pieces to recompute the current record's closing amounts, Update to save. Before the first
// save of a style's records a copy of them goes into the backup table; a style without records gets
// one from the style master. Serves as w_rubberstk (with the picture loader) and w_silverstk.
class w_rubberstk : public host::Window {
    Q_OBJECT
public:
    explicit w_rubberstk(mould::MouldType type);

    mould::MouldType mouldType() const { return type_; }
    // "R" or "S": the first retrieval argument, the backup statements' type, a new record's type.
    QString mouldCode() const;

    host::ReportView* dw_rubberstk = nullptr;
    QLabel* st_2 = nullptr;
    QLineEdit* sle_filename = nullptr;  // rubber only
    QLabel* p_1 = nullptr;              // rubber only
    QLabel* st_1 = nullptr;
    QLineEdit* sle_style_no = nullptr;
    QLineEdit* em_pcs = nullptr;
    QPushButton* cb_1 = nullptr;
    QPushButton* cb_2 = nullptr;
    QPushButton* cb_3 = nullptr;  // rubber only

    // Pieces typed that no Update saved: in the pieces box, or in rows not yet written.
    bool hasUnsavedPieces() const;
    // Rows changed or added that no Update saved.
    bool rowsUnsaved() const;

protected:
    void opened(const QVariant& parm) override;
    // Closing with unsaved pieces asks whether to discard them.
    bool queryClose() override;

private:
    void styleEntered();
    void piecesEntered();
    void save();
    void saveExisting();
    void saveNew();
    // Tells the user how the save went (the server's words in the details) and empties the pieces.
    void finishSave(const host::Result& saved);
    void loadPicture();

    mould::MouldType type_;
    QString shownStyle_;  // the style number the rows shown were retrieved for
};
