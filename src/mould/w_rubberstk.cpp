#include "mould/w_rubberstk.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/numtext.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/modified.h"
#include "host/ui/numberbox.h"
#include "host/ui/reportview.h"
#include "mould/pictureloader.h"
#include "reports/names.h"

namespace {
const QString kRubberTitle = QStringLiteral("Rubber Stock");
const QString kSilverTitle = QStringLiteral("Silver Stock");

const QString kPcsLabel = QStringLiteral("Pcs");
const QString kStyleLabel = QStringLiteral("Style No.");
const QString kUpdateText = QStringLiteral("Update");
const QString kCloseText = QStringLiteral("Close");
const QString kNoneText = QStringLiteral("none");
// At most five digits and nothing else, each refused key said why. A validator rather than an
// input mask: a mask's blank places put the cursor behind them on a click, so what was typed went
// nowhere or in front.
constexpr int kPcsDigits = 5;

const QString kStyleNotAvailable = QStringLiteral("Style is not availabe!");
const QString kUpdateFinished = QStringLiteral("Update Finished !");
const QString kUpdateFailure = QStringLiteral("Update Failure !");
const QString kTypePieces =
    QStringLiteral("Type the closing pieces in Pcs first: an empty box is no number.");
const QString kDiscardPieces = QStringLiteral("Discard the pieces you typed?");
// Update after a retrieval that failed: what is shown was not read, so nothing is saved from it.
const QString kRecordsNotRead =
    QStringLiteral("The records of the style could not be read; nothing was saved. Enter the style again.");
const QString kStyleNotRead = QStringLiteral("The style master could not be read; nothing was saved.");

// The backup statements of each mould type.
struct BackupStatements {
    QString count, copy;
};
const BackupStatements kRubberBackup{
    QStringLiteral("select count(*) from ja_m_rsmaster_bef_upd where style_no =' ' and mould_type ='R' "),
    QStringLiteral("insert into ja_m_rsmaster_bef_upd select *from ja_m_rsmaster where style_no =' ' and "
                   "mould_type ='R' ")};
const BackupStatements kSilverBackup{
    QStringLiteral("select count(*) from ja_m_rsmaster_bef_upd where style_no =' ' and mould_type ='S' "),
    QStringLiteral("insert into ja_m_rsmaster_bef_upd select *from ja_m_rsmaster where style_no =' ' and "
                   "mould_type ='S' ")};
const QString kStyleType = QStringLiteral("select msty from ja_prc_style_m where mono =' ' ");

// Defaults of a new record.
const QString kNewCca = QStringLiteral("CNZVCN");
const QString kNewYrSr = QStringLiteral("07-08");
const QString kNewLocation = QStringLiteral("JHPS1");
constexpr double kCostI = 1;
// The L costs: the price factor of 77 tenths.
constexpr double kCostL = 77 / 10.0;

// A control's place and size in layout units.
struct Place {
    int x, y, width, height;
};
struct Layout {
    int windowHeight;
    Place st_2, em_pcs, st_1, sle_style_no, cb_1, cb_2;
};
constexpr int kWindowWidth = 3168;
constexpr Place kReportPlace{0, 0, 3113, 620};
constexpr Place kFilenamePlace{1467, 816, 997, 112};
constexpr Place kPicturePlace{2610, 848, 411, 312};
constexpr Place kLoadPlace{2683, 1220, 402, 112};
// The "Pcs" label stands beside its box, in the box's row.
constexpr Layout kRubberLayout{1500,
                               {864, 1174, 293, 64},
                               {1179, 1160, 402, 92},
                               {105, 1120, 293, 64},
                               {457, 1100, 402, 92},
                               {1687, 1172, 402, 92},
                               {2126, 1172, 402, 92}};
constexpr Layout kSilverLayout{996,
                               {864, 656, 293, 64},
                               {1166, 648, 402, 92},
                               {119, 656, 293, 64},
                               {421, 648, 402, 92},
                               {1627, 648, 402, 92},
                               {2066, 648, 402, 92}};

// The cost and amount columns, paired by their ending.
struct CostPair {
    const char* cost;
    const char* amount;
};
constexpr CostPair kCostPairs[] = {{"costica", "amt_closica"},
                                   {"costlca", "amt_closlca"},
                                   {"costicr", "amt_closicr"},
                                   {"costlcr", "amt_closlcr"}};
}  // namespace

w_rubberstk::w_rubberstk(mould::MouldType type)
    : host::Window(type == mould::MouldType::Rubber ? windows::w_rubberstk : windows::w_silverstk),
      type_(type) {
    const bool rubber = type == mould::MouldType::Rubber;
    const Layout& at = rubber ? kRubberLayout : kSilverLayout;
    setWindowTitle(rubber ? kRubberTitle : kSilverTitle);
    resizeInUnits(kWindowWidth, at.windowHeight);

    dw_rubberstk = control<host::ReportView>("dw_rubberstk", kReportPlace.x, kReportPlace.y,
                                             kReportPlace.width, kReportPlace.height);
    st_2 = control<QLabel>("st_2", at.st_2.x, at.st_2.y, at.st_2.width, at.st_2.height);
    st_2->setText(kPcsLabel);
    st_2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (rubber) {
        sle_filename = control<QLineEdit>("sle_filename", kFilenamePlace.x, kFilenamePlace.y,
                                          kFilenamePlace.width, kFilenamePlace.height);
        sle_filename->setText(host::settings().pictureFile);
        p_1 = control<QLabel>("p_1", kPicturePlace.x, kPicturePlace.y, kPicturePlace.width,
                              kPicturePlace.height);
    }
    st_1 = control<QLabel>("st_1", at.st_1.x, at.st_1.y, at.st_1.width, at.st_1.height);
    st_1->setText(kStyleLabel);
    sle_style_no = control<QLineEdit>("sle_style_no", at.sle_style_no.x, at.sle_style_no.y,
                                      at.sle_style_no.width, at.sle_style_no.height);
    em_pcs = control<QLineEdit>("em_pcs", at.em_pcs.x, at.em_pcs.y, at.em_pcs.width, at.em_pcs.height);
    host::makeNumberBox(em_pcs, {kPcsLabel, false, false, kPcsDigits});
    // The stored initial text "none" is no number of pieces: the box starts empty.
    cb_1 = control<QPushButton>("cb_1", at.cb_1.x, at.cb_1.y, at.cb_1.width, at.cb_1.height);
    cb_1->setText(kUpdateText);
    cb_2 = control<QPushButton>("cb_2", at.cb_2.x, at.cb_2.y, at.cb_2.width, at.cb_2.height);
    cb_2->setText(kCloseText);
    if (rubber) {
        cb_3 = control<QPushButton>("cb_3", kLoadPlace.x, kLoadPlace.y, kLoadPlace.width, kLoadPlace.height);
        cb_3->setText(kNoneText);
    }

    // Tab order: the report, the file name, then as the clerk works: the style number, its pieces,
    // Update, Close; the loader last.
    QWidget* order[] = {dw_rubberstk, sle_filename, sle_style_no, em_pcs, cb_1, cb_2, cb_3};
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (!w)
            continue;
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }

    // The report grows with the window; every other control keeps its place by the lower edge.
    anchor(dw_rubberstk, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    for (QWidget* w : std::initializer_list<QWidget*>{st_2, sle_filename, p_1, st_1, sle_style_no, em_pcs,
                                                      cb_1, cb_2, cb_3}) {
        if (w)
            anchor(w, Qt::LeftEdge | Qt::BottomEdge);
    }

    host::runHandler(this, QStringLiteral("create"),
                     [this] { dw_rubberstk->setDataObject(reports::d_w_rubberstk); });

    on(host::modifiedOf(sle_style_no), &host::ModifiedNotifier::modified, QStringLiteral("modified"),
       [this] { styleEntered(); });
    on(host::modifiedOf(em_pcs), &host::ModifiedNotifier::modified, QStringLiteral("modified"),
       [this] { piecesEntered(); });
    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { save(); });
    on(cb_2, &QPushButton::clicked, QStringLiteral("clicked"), [this] { close(); });
    if (cb_3)
        on(cb_3, &QPushButton::clicked, QStringLiteral("clicked"), [this] { loadPicture(); });
    closeOnEscape();
}

QString w_rubberstk::mouldCode() const {
    return type_ == mould::MouldType::Rubber ? QStringLiteral("R") : QStringLiteral("S");
}

void w_rubberstk::opened(const QVariant&) {
    centreOnScreen();
    dw_rubberstk->setTransObject(&host::sqlca());
    // A style number typed at once goes into its box, not into the grid.
    sle_style_no->setFocus();
}

void w_rubberstk::styleEntered() {
    // Another style's records would replace rows holding pieces no Update saved: only if the clerk
    // lets them go. No puts back the style number the rows belong to.
    if (rowsUnsaved()) {
        if (host::dialogs().question(QString(), kDiscardPieces) != 1) {
            sle_style_no->setText(shownStyle_);
            host::modifiedOf(sle_style_no)->resetBaseline();
            return;
        }
        em_pcs->clear();
    }
    shownStyle_ = sle_style_no->text();
    dw_rubberstk->retrieve({mouldCode(), sle_style_no->text()});
}

void w_rubberstk::piecesEntered() {
    // An emptied box is no number of pieces: the record keeps what it has, and Update refuses.
    if (em_pcs->text().isEmpty())
        return;
    const double newpcs = host::textToNumber(em_pcs->text());
    if (dw_rubberstk->rowCount() <= 0)
        return;
    const long row = dw_rubberstk->getRow();
    host::DataStore& dw = dw_rubberstk->store();
    std::optional<double> costs[std::size(kCostPairs)];
    for (size_t i = 0; i < std::size(kCostPairs); ++i) {
        if (!dw.isNull(row, kCostPairs[i].cost))
            costs[i] = dw.getItemNumber(row, kCostPairs[i].cost);
    }
    dw.setItem(row, "clos_pieces", newpcs);
    // A null cost gives a null amount.
    for (size_t i = 0; i < std::size(kCostPairs); ++i)
        dw.setItem(row, kCostPairs[i].amount, costs[i] ? QVariant(*costs[i] * newpcs) : QVariant());
}

void w_rubberstk::save() {
    // A failed retrieval shows no rows: taking the new-record path then would add a second record
    // beside the real ones.
    if (dw_rubberstk->store().readFailed()) {
        host::showFailure(kRecordsNotRead, host::Result::failure(dw_rubberstk->store().lastRead().error()));
        return;
    }
    // An empty pieces box would save 0 pieces.
    if (em_pcs->text().isEmpty()) {
        host::dialogs().failureBox(QString(), kTypePieces, host::Icon::Exclamation);
        em_pcs->setFocus();
        return;
    }
    if (dw_rubberstk->rowCount() > 0)
        saveExisting();
    else
        saveNew();
}

void w_rubberstk::saveExisting() {
    host::Transaction& trans = host::sqlca();
    const QString style = sle_style_no->text();
    // The backup keeps the records as they stood before the first save of this style and mould
    // type. A save never goes ahead without it: a failed count or copy ends the save. The count, the
    // copy and the update are one save: all of it is committed, or none.
    const BackupStatements& backup = type_ == mould::MouldType::Rubber ? kRubberBackup : kSilverBackup;
    finishSave(host::save(trans, [&] {
        QVariantList into;
        trans.selectInto(backup.count, {style}, into);
        if (trans.SQLCode != 0)
            return false;
        const long style_pcs = into.isEmpty() ? 0 : static_cast<long>(host::toNumber(into.front()));
        if (style_pcs < 1) {
            trans.execute(backup.copy, {style});
            if (trans.SQLCode != 0)
                return false;
        }
        return dw_rubberstk->update() == 1;
    }));
}

void w_rubberstk::saveNew() {
    host::Transaction& trans = host::sqlca();
    const QString style = sle_style_no->text();
    QString style_type;
    QVariantList into;
    trans.selectInto(kStyleType, {style}, into);
    // A look-up that failed is not a style that does not exist.
    if (trans.SQLCode < 0) {
        host::showFailure(kStyleNotRead, host::lastFailure(trans));
        return;
    }
    if (trans.SQLCode == 0 && !into.isEmpty() && !into.front().isNull())
        style_type = into.front().toString();
    if (style_type.isEmpty()) {
        host::dialogs().failureBox(QString(), kStyleNotAvailable, host::Icon::Exclamation);
        return;
    }

    host::DataStore& dw = dw_rubberstk->store();
    const long dw_index = dw.insertRow(0);
    // The record just added is the one the pieces box works on from now on.
    if (dw.getRow() < 1)
        dw.setRow(dw_index);
    const auto pieces = [this] { return host::textToNumber(em_pcs->text()); };
    dw.setItem(dw_index, "cca", kNewCca);
    dw.setItem(dw_index, "yr_sr", kNewYrSr);
    dw.setItem(dw_index, "style_no", style);
    dw.setItem(dw_index, "style_type", style_type);
    dw.setItem(dw_index, "mould_type", mouldCode());
    dw.setItem(dw_index, "location_cd", kNewLocation);
    dw.setItem(dw_index, "clos_pieces", pieces());
    dw.setItem(dw_index, "costlca", kCostL);
    dw.setItem(dw_index, "costlcr", kCostL);
    dw.setItem(dw_index, "costica", kCostI);
    dw.setItem(dw_index, "costicr", kCostI);
    dw.setItem(dw_index, "amt_closlca", pieces() * kCostL);
    dw.setItem(dw_index, "amt_closlcr", pieces() * kCostL);
    dw.setItem(dw_index, "amt_closica", pieces() * kCostI);
    dw.setItem(dw_index, "amt_closicr", pieces() * kCostI);
    finishSave(host::save(trans, [this] { return dw_rubberstk->update() == 1; }));
}

void w_rubberstk::finishSave(const host::Result& saved) {
    if (saved.ok()) {
        host::dialogs().messageBox(QString(), kUpdateFinished, host::Icon::Information);
        em_pcs->setText(QString());
        return;
    }
    // The rows keep what was not saved, and so does the pieces box: the next Update tries again.
    host::showFailure(kUpdateFailure, saved);
}

bool w_rubberstk::hasUnsavedPieces() const {
    return !em_pcs->text().isEmpty() || rowsUnsaved();
}

bool w_rubberstk::rowsUnsaved() const {
    const host::DataStore& dw = dw_rubberstk->store();
    for (long row = 1; row <= dw.rowCount(); ++row) {
        if (dw.rowStatus(row) != host::RowStatus::NotModified)
            return true;
    }
    return false;
}

bool w_rubberstk::queryClose() {
    return !hasUnsavedPieces() || host::dialogs().question(QString(), kDiscardPieces) == 1;
}

void w_rubberstk::loadPicture() {
    host::BusyPointer busy;
    const mould::LoadedPicture loaded = mould::loadPictureFile(sle_filename->text());
    if (!loaded.ok) {
        host::dialogs().messageBox(QString(), loaded.error, host::Icon::Exclamation);
        return;
    }
    dw_rubberstk->object(QStringLiteral("aa")).call(QStringLiteral("setpicture"), loaded.bytes);
}
