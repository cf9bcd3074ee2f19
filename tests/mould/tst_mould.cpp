#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/errors.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/elements.h"
#include "host/ui/guard.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "host/ui/units.h"
#include "mould/pictureloader.h"
#include "mould/register.h"
#include "mould/w_rubberstk.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "testdb.h"
#include "windowsession.h"

using host::RowStatus;
using testsupport::enter;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
const QString kFinished = QStringLiteral("Update Finished !");
const QString kFailure = QStringLiteral("Update Failure !");
const QString kNotAvailable = QStringLiteral("Style is not availabe!");
const QString kInUse = QStringLiteral("The record is in use by another user. Try again later.");
const QString kNotRead =
    QStringLiteral("The records of the style could not be read; nothing was saved. Enter the style again.");

const QString kRecordCount = QStringLiteral("select count(*) from ja_m_rsmaster");
const QString kRecordsOf =
    QStringLiteral("select count(*) from ja_m_rsmaster where style_no = ? and mould_type = ?");
const QString kPiecesOf = QStringLiteral(
    "select clos_pieces from ja_m_rsmaster where style_no = ? and mould_type = ? and location_cd = ?");
const QString kBackupCount = QStringLiteral("select count(*) from ja_m_rsmaster_bef_upd");
const QString kBackupsOf =
    QStringLiteral("select count(*) from ja_m_rsmaster_bef_upd where style_no = ? and mould_type = ?");
const QString kBackupPiecesOf =
    QStringLiteral("select clos_pieces from ja_m_rsmaster_bef_upd where style_no = ? and mould_type = ?");

QString txt(const char* s) {
    return QString::fromUtf8(s);
}

// One test case's world, with the window of a mould type opened as the main window does it.
struct Session : testsupport::WindowSession {
    using WindowSession::WindowSession;
    // Opens the window of `type` and waits until it has the focus.
    w_rubberstk* open(const QString& type) {
        return openActive<w_rubberstk>(type == QLatin1String("R") ? windows::w_rubberstk
                                                                  : windows::w_silverstk);
    }
};

void clickRow(host::ReportView* view, long row) {
    QTableView* grid = view->grid();
    const QRect r = grid->visualRect(grid->model()->index(static_cast<int>(row - 1), 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

void addType() {
    QTest::addColumn<QString>("type");
    for (const char* t : {"R", "S"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Makes the shipped d_w_rubberstk without its `key` entry the definition the window loads: a copy
// in a definitions folder of the test's own. False when the shipped one cannot be read, has no such
// entry, or the folder cannot be made.
bool useRubberstkWithout(Session& s, const QString& key) {
    QFile shipped(testsupport::sourcePath(QStringLiteral("definitions/d_w_rubberstk.json")));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QJsonObject def = QJsonDocument::fromJson(shipped.readAll()).object();
    if (!def.contains(key))
        return false;
    def.remove(key);
    const QString folder = QDir(s.db->tempPath()).filePath(QStringLiteral("definitions"));
    if (!QDir().mkpath(folder))
        return false;
    writeFile(QDir(folder).filePath(QStringLiteral("d_w_rubberstk.json")), QJsonDocument(def).toJson());
    host::Settings settings = s.db->settings();
    settings.definitions = folder;
    host::setSettings(settings);
    return true;
}

QByteArray pattern(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return b;
}
}  // namespace

class tst_mould : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerMouldWindows(); }
    void opensEmpty_data() { addType(); }
    void opensEmpty();
    void retrieval_data();
    void retrieval();
    void recomputation_data();
    void recomputation();
    void modifiedOnlyByTheUser();
    void backupOncePerStyleAndType();
    void concurrentSaveFailsAndLosesNothing_data();
    void concurrentSaveFailsAndLosesNothing();
    void failedBackupStopsTheSave_data();
    void failedBackupStopsTheSave();
    void refusedCommitIsAFailure_data();
    void refusedCommitIsAFailure();
    void readsHoldNothing();
    void exceptionInTheSaveLeavesNoBackup();
    void lostSession_data();
    void lostSession();
    void lockWaitEnds();
    void failedReadIsNeverSaved();
    void failedStyleLookUpIsNoMissingStyle();
    void newRecordFromStyleMaster_data();
    void newRecordFromStyleMaster();
    void styleNotAvailable_data();
    void styleNotAvailable();
    void styleWithQuote();
    void pictureReads_data();
    void pictureReads();
    void pictureLoading();
    void pictureElementMissing();
    void piecesTypedWhereverClicked_data();
    void piecesTypedWhereverClicked();
    void reportScrollsSideways();
    void tabChainAndPcsLabel_data() { addType(); }
    void tabChainAndPcsLabel();
    void closingWithTypedPieces_data();
    void closingWithTypedPieces();
    void otherStyleWithUnsavedPieces();
    void reportGrowsWithTheWindow_data() { addType(); }
    void reportGrowsWithTheWindow();
    void headingSortsTheViewOnly();
    void copyRowsAsCells();
    void keysFromTheKeyboard_data() { addType(); }
    void keysFromTheKeyboard();
    void emptiedPiecesRefuseTheSave_data();
    void emptiedPiecesRefuseTheSave();
};

// Both windows open empty, with their own title and controls; the pieces mask takes no letters, so
// the box starts empty.
void tst_mould::opensEmpty() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, type);
    Session s(backend);
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    const bool rubber = type == QLatin1String("R");
    QCOMPARE(w->mouldCode(), type);
    QCOMPARE(w->windowTitle(), rubber ? QStringLiteral("Rubber Stock") : QStringLiteral("Silver Stock"));
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    QCOMPARE(w->dw_rubberstk->store().definition().name, reports::d_w_rubberstk);
    QCOMPARE(w->st_2->text(), QStringLiteral("Pcs"));
    QCOMPARE(w->st_1->text(), QStringLiteral("Style No."));
    QCOMPARE(w->cb_1->text(), QStringLiteral("&Update"));
    QCOMPARE(w->cb_2->text(), QStringLiteral("&Close"));
    QCOMPARE(w->em_pcs->text(), QString());
    QCOMPARE(w->sle_style_no->text(), QString());
    QCOMPARE(w->sle_filename != nullptr, rubber);
    QCOMPARE(w->p_1 != nullptr, rubber);
    QCOMPARE(w->cb_3 != nullptr, rubber);
    if (rubber) {
        QCOMPARE(w->cb_3->text(), QStringLiteral("&none"));
        QCOMPARE(w->sle_filename->text(), host::settings().pictureFile);
    }
    // The two layouts differ: the silver window puts its fields in one row under the report.
    QVERIFY(qAbs(host::pixelsToUnitsY(w->em_pcs->y()) - (rubber ? 1160 : 648)) <= 8);
    QVERIFY(qAbs(host::pixelsToUnitsX(w->cb_1->x()) - (rubber ? 1687 : 1627)) <= 8);
    QVERIFY(qAbs(w->unitsHeight() - (rubber ? 1500 : 996)) <= 8);
    QVERIFY(s.rec.messages.isEmpty());
}

void tst_mould::retrieval_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("style");
    QTest::addColumn<long>("rows");
    QTest::newRow("R of a style with both") << "R" << txt(demo::kStyleRS) << 1L;
    QTest::newRow("S of a style with both") << "S" << txt(demo::kStyleRS) << 1L;
    QTest::newRow("two R records") << "R" << txt(demo::kStyleTwoR) << 2L;
    QTest::newRow("no S record") << "S" << txt(demo::kStyleTwoR) << 0L;
    QTest::newRow("not case-changed") << "R" << txt(demo::kStyleRS).toLower() << 0L;
    QTest::newRow("not trimmed") << "R" << (txt(demo::kStyleRS) + u' ') << 0L;
}

// A style number shows that style's records of the window's own mould type, the text used exactly
// as typed; pieces typed over an empty report change nothing.
void tst_mould::retrieval() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, type);
    QFETCH(QString, style);
    QFETCH(long, rows);
    Session s(backend);
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), rows);
    for (long r = 1; r <= rows; ++r) {
        QCOMPARE(w->dw_rubberstk->getItemString(r, "mould_type"), type);
        QCOMPARE(w->dw_rubberstk->getItemString(r, "style_no"), style);
    }
    if (rows == 0) {
        enter(w->em_pcs, QStringLiteral("9"));
        QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    }
    QVERIFY(s.rec.messages.isEmpty());
}

void tst_mould::recomputation_data() {
    QTest::addColumn<long>("row");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<double>("pieces");
    QTest::newRow("first row") << 1L << QStringList{"7"} << 7.0;
    QTest::newRow("null cost") << 2L << QStringList{"3"} << 3.0;
    QTest::newRow("five digits") << 1L << QStringList{"99999"} << 99999.0;
    // An emptied box is no number: the record keeps what was typed last (and Update refuses).
    QTest::newRow("cleared box changes nothing") << 2L << QStringList{"5", ""} << 5.0;
    QTest::newRow("letters are refused") << 1L << QStringList{"4x2"} << 42.0;
}

// Entering pieces recomputes the current row from its own costs (a null cost gives a null amount)
// and writes nothing yet.
void tst_mould::recomputation() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(long, row);
    QFETCH(QStringList, typed);
    QFETCH(double, pieces);
    Session s(backend);
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    clickRow(w->dw_rubberstk, row);
    QCOMPARE(w->dw_rubberstk->getRow(), row);

    const host::DataStore& dw = w->dw_rubberstk->store();
    const QVariant before[] = {dw.item(row, "costica"), dw.item(row, "costlca"), dw.item(row, "costicr"),
                               dw.item(row, "costlcr")};
    const long other = row == 1 ? 2 : 1;
    const QVariant otherPieces = dw.item(other, "clos_pieces");
    for (const QString& t : typed)
        enter(w->em_pcs, t);

    QCOMPARE(dw.item(row, "clos_pieces").toDouble(), pieces);
    const char* amounts[] = {"amt_closica", "amt_closlca", "amt_closicr", "amt_closlcr"};
    for (int i = 0; i < 4; ++i) {
        const QVariant amt = dw.item(row, amounts[i]);
        if (before[i].isNull()) {
            QVERIFY2(amt.isNull(), amounts[i]);
        } else {
            QVERIFY2(!amt.isNull(), amounts[i]);
            QVERIFY2(amt.toDouble() == before[i].toDouble() * pieces, amounts[i]);  // exact, not rounded
        }
    }
    if (row == 2)
        QVERIFY(before[2].isNull());  // the demo's null cost is where the case expects it
    QCOMPARE(dw.item(other, "clos_pieces"), otherPieces);
    QCOMPARE(s.db->scalar(kPiecesOf, {txt(demo::kStyleTwoR), "R", row == 1 ? "JHPS1" : "JHPS2"}).toDouble(),
             row == 1 ? 20.0 : 5.0);
    QVERIFY(s.rec.messages.isEmpty());
}

// The boxes react to what the user changed, on Enter or on leaving the box; text set by the program
// and leaving a box unchanged do nothing.
void tst_mould::modifiedOnlyByTheUser() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    QSignalSpy retrieved(&w->dw_rubberstk->store(), &host::DataStore::rowsReset);
    QSignalSpy changed(&w->dw_rubberstk->store(), &host::DataStore::itemChanged);

    // Typed, then left with Tab: retrieved once; coming back and leaving again changes nothing.
    w->sle_style_no->setFocus();
    QTRY_VERIFY(w->sle_style_no->hasFocus());
    QTest::keyClicks(w->sle_style_no, txt(demo::kStyleTwoR));
    QTest::keyClick(w->sle_style_no, Qt::Key_Tab);
    QCOMPARE(retrieved.count(), 1);
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    w->sle_style_no->setFocus();
    QTRY_VERIFY(w->sle_style_no->hasFocus());
    QTest::keyClick(w->sle_style_no, Qt::Key_Tab);
    QCOMPARE(retrieved.count(), 1);

    // Set by the program, then focused and left: no recomputation.
    w->em_pcs->setText(QStringLiteral("7"));
    w->em_pcs->setFocus();
    QTRY_VERIFY(w->em_pcs->hasFocus());
    QTest::keyClick(w->em_pcs, Qt::Key_Return);
    w->sle_style_no->setFocus();
    QTRY_VERIFY(w->sle_style_no->hasFocus());
    QCOMPARE(changed.count(), 0);

    // Typed and confirmed with Enter: one recomputation (pieces and four amounts), none again on leaving.
    enter(w->em_pcs, QStringLiteral("6"));
    QCOMPARE(changed.count(), 5);
    w->sle_style_no->setFocus();
    QTRY_VERIFY(w->sle_style_no->hasFocus());
    QCOMPARE(changed.count(), 5);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 6.0);
}

// The first save of a style and mould type copies its records as they stood; later saves add
// nothing; the other mould type of the same style is backed up on its own first save.
void tst_mould::backupOncePerStyleAndType() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleRS);
    w_rubberstk* r = s.open(QStringLiteral("R"));
    QVERIFY(r);
    enter(r->sle_style_no, style);
    enter(r->em_pcs, QStringLiteral("20"));
    QTest::mouseClick(r->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(r->em_pcs->text(), QString());
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 20.0);
    QCOMPARE(
        s.db->scalar(QStringLiteral(
                         "select amt_closlca from ja_m_rsmaster where style_no = ? and mould_type = 'R'"),
                     {style})
            .toDouble(),
        96.25 * 20);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kBackupPiecesOf, {style, "R"}).toDouble(), 12.0);

    enter(r->em_pcs, QStringLiteral("25"));
    QTest::mouseClick(r->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), (QStringList{kFinished, kFinished}));
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 25.0);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kBackupPiecesOf, {style, "R"}).toDouble(), 12.0);

    w_rubberstk* silver = s.open(QStringLiteral("S"));
    QVERIFY(silver);
    enter(silver->sle_style_no, style);
    enter(silver->em_pcs, QStringLiteral("6"));
    QTest::mouseClick(silver->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts().last(), kFinished);
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "S", "JHPS1"}).toDouble(), 6.0);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "S"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kBackupPiecesOf, {style, "S"}).toDouble(), 4.0);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 2);
}

void tst_mould::concurrentSaveFailsAndLosesNothing_data() {
    QTest::addColumn<bool>("commitBetween");
    QTest::newRow("other saves during our transaction") << false;
    // Another window's save ends the shared transaction between retrieval and Update, so the
    // report's update is what finds the record changed.
    QTest::newRow("other saves after our commit") << true;
}

// Another user saves the same record after we retrieved it: our save fails, rolls back with its
// backup copy, keeps our changes on screen and leaves the other user's record as saved. After a
// fresh retrieval the save goes through and backs up the other user's state.
void tst_mould::concurrentSaveFailsAndLosesNothing() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, commitBetween);
    Session s(backend);
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleRS);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    if (commitBetween)
        QCOMPARE(host::sqlca().commit(), 0L);

    {
        host::Transaction otherConnection;
        QVERIFY(s.db->connect(otherConnection));
        host::DataStore other;
        other.setDataObject(reports::d_w_rubberstk);
        other.setTransObject(&otherConnection);
        QCOMPARE(other.retrieve({QStringLiteral("R"), style}), 1L);
        other.setItem(1, "clos_pieces", 50.0);
        QCOMPARE(other.update(), 1);
        QCOMPARE(otherConnection.commit(), 0L);
    }

    enter(w->em_pcs, QStringLiteral("30"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFailure});
    QCOMPARE(s.rec.messages.first().icon, host::Icon::StopSign);
    // The pieces typed stay in their box, as they stay in the row.
    QCOMPARE(w->em_pcs->text(), QStringLiteral("30"));
    QCOMPARE(w->dw_rubberstk->store().rowStatus(1), RowStatus::DataModified);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 30.0);
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 50.0);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);

    // Entering the style again would drop the unsaved pieces: asked first, and let go.
    s.rec.questionReplies.enqueue(1);
    enter(w->sle_style_no, style + u' ');  // a different text: the style is entered again
    QCOMPARE(s.rec.questions.size(), 1);
    QCOMPARE(w->em_pcs->text(), QString());
    enter(w->sle_style_no, style);
    QCOMPARE(s.rec.questions.size(), 1);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 50.0);
    enter(w->em_pcs, QStringLiteral("30"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), (QStringList{kFailure, kFinished}));
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 30.0);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kBackupPiecesOf, {style, "R"}).toDouble(), 50.0);
}

void tst_mould::failedBackupStopsTheSave_data() {
    QTest::addColumn<QString>("breakage");
    QTest::newRow("count fails") << QStringLiteral("DROP TABLE ja_m_rsmaster_bef_upd");
    QTest::newRow("copy fails") << QStringLiteral(
        "ALTER TABLE ja_m_rsmaster_bef_upd DROP COLUMN amt_closlcr");
}

// A save never goes through without the backup it promises: when the backup count or the backup
// copy fails, nothing is saved and the user is told.
void tst_mould::failedBackupStopsTheSave() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, breakage);
    Session s(backend);
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleTwoR);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    enter(w->em_pcs, QStringLiteral("8"));
    // The shared transaction ends before the table changes, so our statements see the change.
    QCOMPARE(host::sqlca().commit(), 0L);
    QVERIFY(s.ddl(breakage));

    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFailure});
    QCOMPARE(s.rec.messages.first().icon, host::Icon::StopSign);
    QCOMPARE(w->em_pcs->text(), QStringLiteral("8"));
    QCOMPARE(w->dw_rubberstk->store().rowStatus(1), RowStatus::DataModified);
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 20.0);
}

void tst_mould::refusedCommitIsAFailure_data() {
    QTest::addColumn<bool>("newRecord");
    QTest::newRow("existing record") << false;
    QTest::newRow("new record") << true;
}

// A change the server refuses only at COMMIT (a deferred check) is reported as a failure, and the
// backup copy goes with it. The window keeps the clerk's values, still unsaved, and the next Update,
// once the server accepts it, really writes them.
void tst_mould::refusedCommitIsAFailure() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, newRecord);
    Session s(backend);
    QVERIFY(s.connected);
    KAVEL_NEEDS_REFUSE_AT_COMMIT(s);
    const QString event = newRecord ? QStringLiteral("INSERT") : QStringLiteral("UPDATE");
    QVERIFY(s.refuseAtCommit(QStringLiteral("ja_m_rsmaster"), event));
    const QString style = txt(newRecord ? demo::kStyleNoRecords : demo::kStyleRS);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), newRecord ? 0L : 1L);
    enter(w->em_pcs, QStringLiteral("20"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFailure});
    QVERIFY2(!s.rec.messages.first().details.isEmpty(), "the server's words");
    QCOMPARE(s.rec.messages.first().icon, host::Icon::StopSign);
    QCOMPARE(w->em_pcs->text(), QStringLiteral("20"));
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    QCOMPARE(w->dw_rubberstk->store().rowStatus(1),
             newRecord ? RowStatus::NewModified : RowStatus::DataModified);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 20.0);
    if (newRecord)
        QCOMPARE(s.db->scalar(kRecordsOf, {style, "R"}).toInt(), 0);
    else
        QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 12.0);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);

    // The server accepts it now (the parent exists; the check is gone): the same Update saves.
    QVERIFY(s.acceptAtCommit(QStringLiteral("ja_m_rsmaster")));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), (QStringList{kFailure, kFinished}));
    QCOMPARE(w->dw_rubberstk->store().rowStatus(1), RowStatus::NotModified);
    QCOMPARE(s.db->scalar(kRecordsOf, {style, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 20.0);
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords + (newRecord ? 1 : 0));
    // The backup holds the record as it stood before this first save (a new record had none).
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), newRecord ? 0 : 1);
    if (!newRecord)
        QCOMPARE(s.db->scalar(kBackupPiecesOf, {style, "R"}).toDouble(), 12.0);
}

// Showing a style holds nothing on the server: the session stays idle, another session's schema
// change goes through without waiting, and entering the style again shows what another user
// committed meanwhile. A style added to the style master after the window opened can be saved.
void tst_mould::readsHoldNothing() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    const int pid = s.db->backendPid(host::sqlca());
    const bool sessions = s.db->hasSessions();
    const QString style = txt(demo::kStyleRS);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 12.0);
    if (sessions)
        QCOMPARE(s.db->sessionState(pid), QStringLiteral("idle"));
    QVERIFY(s.db->execWithoutWaiting(
        QStringLiteral("ALTER TABLE ja_prc_style_m ADD COLUMN kt_note VARCHAR(10)")));

    QVERIFY(s.db->exec(QStringLiteral("update ja_m_rsmaster set clos_pieces = 33 where style_no = ? and "
                                      "mould_type = 'R'"),
                       {style}));
    enter(w->sle_style_no, style + u' ');
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 33.0);
    if (sessions)
        QCOMPARE(s.db->sessionState(pid), QStringLiteral("idle"));

    const QString added = QStringLiteral("KN7007");
    enter(w->sle_style_no, added);
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    QVERIFY(
        s.db->exec(QStringLiteral("insert into ja_prc_style_m (mono, msty) values (?, 'RING')"), {added}));
    enter(w->em_pcs, QStringLiteral("4"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kRecordsOf, {added, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(QStringLiteral("select style_type from ja_m_rsmaster where style_no = ?"), {added})
                 .toString(),
             QStringLiteral("RING"));
    if (sessions)
        QCOMPARE(s.db->sessionState(pid), QStringLiteral("idle"));
    QVERIFY(!host::sqlca().inTransaction());
}

// A runtime failure inside the save after the backup copy (a report without an update rule) ends
// the handler with the runtime's report; everything the save began, the backup copy included, is
// rolled back.
void tst_mould::exceptionInTheSaveLeavesNoBackup() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    QVERIFY(useRubberstkWithout(s, QStringLiteral("update")));

    const QString style = txt(demo::kStyleRS);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    enter(w->em_pcs, QStringLiteral("20"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.messages.size(), 1);
    QCOMPARE(s.rec.messages.first().title, host::kRuntimeErrorTitle);
    QVERIFY(s.rec.messages.first().text.contains(QStringLiteral("cb_1 clicked")));
    QVERIFY(!host::sqlca().inTransaction());
    QCOMPARE(host::sqlca().commit(), 0L);  // nothing left for a later commit either
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 12.0);
    if (s.db->hasSessions())
        QCOMPARE(s.db->sessionState(s.db->backendPid(host::sqlca())), QStringLiteral("idle"));
}

void tst_mould::lostSession_data() {
    QTest::addColumn<bool>("beforeUpdate");
    QTest::newRow("between two retrievals") << false;
    QTest::newRow("between retrieval and Update") << true;
}

// The server ends the program's idle session. The next action reconnects once and runs: between two
// retrievals the second shows the rows; between retrieval and Update the save's own first statement
// finds the loss with nothing written yet, so the save runs on the new session and writes.
void tst_mould::lostSession() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, beforeUpdate);
    Session s(backend);
    QVERIFY(s.connected);
    KAVEL_NEEDS_SESSIONS(*s.db);
    const int pid = s.db->backendPid(host::sqlca());
    const QString style = txt(demo::kStyleTwoR);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    if (beforeUpdate)
        enter(w->em_pcs, QStringLiteral("8"));
    QVERIFY(s.db->terminateSession(pid));

    if (beforeUpdate) {
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        QCOMPARE(s.rec.texts(), QStringList{kFinished});
        QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 8.0);
        QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), 2);
        QCOMPARE(w->dw_rubberstk->store().rowStatus(1), RowStatus::NotModified);
        s.rec.clear();
    }
    // Nothing is left unsaved, so another style is entered without a question.
    enter(w->sle_style_no, txt(demo::kStyleRS));
    QCOMPARE(s.rec.questions.size(), 0);
    enter(w->sle_style_no, style);
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), beforeUpdate ? 8.0 : 20.0);
    const int again = s.db->backendPid(host::sqlca());
    QVERIFY(again > 0 && again != pid);

    enter(w->em_pcs, QStringLiteral("9"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 9.0);
    QCOMPARE(s.db->sessionState(again), QStringLiteral("idle"));
}

// Another session holds the style's records. With LockWait at 2 seconds, Update waits about that
// long, says the record is in use, writes nothing and leaves the session idle; once the lock is gone
// the same Update saves.
void tst_mould::lockWaitEnds() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    host::sqlca().LockWait = 2;
    QVERIFY(s.db->connect(host::sqlca()));
    const QString style = txt(demo::kStyleTwoR);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    enter(w->em_pcs, QStringLiteral("8"));
    const bool sqlite = backend == QLatin1String("sqlite");
    QVERIFY(s.db->holdLocks(
        sqlite ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
               : QStringList{QStringLiteral("BEGIN"),
                             QStringLiteral("SELECT * FROM ja_m_rsmaster WHERE style_no = '%1' FOR UPDATE")
                                 .arg(style)}));

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    const qint64 waited = clock.elapsed();
    QCOMPARE(s.rec.texts(), QStringList{kInUse});
    QCOMPARE(s.rec.messages.front().icon, host::Icon::StopSign);
    QVERIFY2(!s.rec.messages.front().details.isEmpty(), "the server's words");
    // The setting's 2 seconds, not the default 10 nor for as long as the lock is held.
    QVERIFY2(waited >= 1500 && waited < 8000, qPrintable(QString::number(waited)));
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 20.0);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);
    QVERIFY(!host::sqlca().inTransaction());
    if (s.db->hasSessions())
        QCOMPARE(s.db->sessionState(s.db->backendPid(host::sqlca())), QStringLiteral("idle"));
    QCOMPARE(w->dw_rubberstk->store().rowStatus(1), RowStatus::DataModified);

    s.db->releaseLocks();
    s.rec.clear();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 8.0);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), 2);
}

// A retrieval that another session's lock keeps out (the server's lock timeout of 1 second runs
// out) is told, and the empty report it leaves is no style without records: Update writes no second
// record beside the real one and says the records were not read. The style entered again saves.
void tst_mould::failedReadIsNeverSaved() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    host::sqlca().LockWait = 1;
    QVERIFY(s.db->connect(host::sqlca()));
    const QString style = txt(demo::kStyleRS);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    const bool sqlite = backend == QLatin1String("sqlite");
    // SQLite's ODBC driver keeps the file open so that no other connection can take it whole: there
    // the read fails for a column that is gone instead.
    const bool locked = !(sqlite && s.db->throughOdbc());
    if (locked) {
        QVERIFY(s.db->holdLocks(
            sqlite ? QStringList{QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"),
                                 QStringLiteral("BEGIN EXCLUSIVE")}
                   : QStringList{QStringLiteral("BEGIN"),
                                 QStringLiteral("LOCK TABLE ja_m_rsmaster IN ACCESS EXCLUSIVE MODE")}));
    } else {
        QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_m_rsmaster RENAME COLUMN cca TO kt_cca")));
    }
    enter(w->sle_style_no, style);
    QCOMPARE(
        s.rec.texts(),
        QStringList{locked ? kInUse : QStringLiteral("The report could not be read from the database.")});
    QVERIFY2(!s.rec.messages.front().details.isEmpty(), "the server's words");
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    if (locked)
        s.db->releaseLocks();
    else
        QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_m_rsmaster RENAME COLUMN kt_cca TO cca")));
    s.rec.clear();

    enter(w->em_pcs, QStringLiteral("9"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kNotRead});
    QCOMPARE(s.rec.messages.front().icon, host::Icon::StopSign);
    QCOMPARE(s.db->scalar(kRecordsOf, {style, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords);
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    QVERIFY(!host::sqlca().inTransaction());
    s.rec.clear();

    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    enter(w->em_pcs, QStringLiteral("7"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 7.0);
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords);
}

// The new-record look-up in the style master that fails is told as a failure, not as a style that
// does not exist, and adds no record.
void tst_mould::failedStyleLookUpIsNoMissingStyle() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("S"));
    QVERIFY(w);
    const QString style = txt(demo::kStyleTwoR);  // no S record, a style of the style master
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_prc_style_m RENAME COLUMN msty TO kt_msty")));
    enter(w->em_pcs, QStringLiteral("3"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(),
             QStringList{QStringLiteral("The style master could not be read; nothing was saved.")});
    QVERIFY2(!s.rec.messages.front().details.isEmpty(), "the server's words");
    QCOMPARE(s.db->scalar(kRecordsOf, {style, "S"}).toInt(), 0);
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    QCOMPARE(w->em_pcs->text(), QStringLiteral("3"));
}

void tst_mould::newRecordFromStyleMaster_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("pieces");
    QTest::newRow("R") << "R"
                       << "3" << 3.0;
    QTest::newRow("S") << "S"
                       << "12" << 12.0;
}

// A style with no record gets one with the fixed defaults, its type from the style master and the
// amounts of its pieces; once saved it is an existing record, backed up on its next save.
void tst_mould::newRecordFromStyleMaster() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(double, pieces);
    Session s(backend);
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleNoRecords);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    if (!typed.isEmpty())
        enter(w->em_pcs, typed);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(w->em_pcs->text(), QString());
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    QCOMPARE(w->dw_rubberstk->store().rowStatus(1), RowStatus::NotModified);
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords + 1);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);

    const QString where = QStringLiteral(" from ja_m_rsmaster where style_no = ? and mould_type = ?");
    const auto field = [&](const char* column) {
        return s.db->scalar(QStringLiteral("select ") + QLatin1String(column) + where, {style, type});
    };
    QCOMPARE(s.db->scalar(kRecordsOf, {style, type}).toInt(), 1);
    QCOMPARE(field("cca").toString(), QStringLiteral("CNZVCN"));
    QCOMPARE(field("yr_sr").toString(), QStringLiteral("07-08"));
    QCOMPARE(field("style_type").toString(), QStringLiteral("EARRING"));
    QCOMPARE(field("location_cd").toString(), QStringLiteral("JHPS1"));
    QCOMPARE(field("costica").toDouble(), 1.0);
    QCOMPARE(field("costicr").toDouble(), 1.0);
    QVERIFY(field("costlca").toDouble() == 7.7);
    QVERIFY(field("costlcr").toDouble() == 7.7);
    QCOMPARE(field("clos_pieces").toDouble(), pieces);
    QVERIFY(field("amt_closlca").toDouble() == pieces * 7.7);
    QVERIFY(field("amt_closlcr").toDouble() == pieces * 7.7);
    QVERIFY(field("amt_closica").toDouble() == pieces);
    QVERIFY(field("amt_closicr").toDouble() == pieces);

    // The next save takes the existing-record path: the record just made goes into the backup.
    enter(w->em_pcs, QStringLiteral("4"));
    QVERIFY(w->dw_rubberstk->getItemNumber(1, "amt_closlca") == 4 * 7.7);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), (QStringList{kFinished, kFinished}));
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords + 1);
    QCOMPARE(field("clos_pieces").toDouble(), 4.0);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, type}).toInt(), 1);
    QCOMPARE(s.db->scalar(kBackupPiecesOf, {style, type}).toDouble(), pieces);
}

void tst_mould::styleNotAvailable_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("not in the style master") << txt(demo::kStyleUnknown);
    QTest::newRow("no style type") << txt(demo::kStyleNoType);
}

// Update with no record and no style type in the style master: the message, nothing added, the
// pieces kept.
void tst_mould::styleNotAvailable() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, style);
    Session s(backend);
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    enter(w->em_pcs, QStringLiteral("5"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kNotAvailable});
    QCOMPARE(s.rec.messages.first().title, QString());
    QCOMPARE(s.rec.messages.first().icon, host::Icon::Exclamation);
    QCOMPARE(w->dw_rubberstk->rowCount(), 0L);
    QCOMPARE(w->em_pcs->text(), QStringLiteral("5"));
    QCOMPARE(host::sqlca().commit(), 0L);  // even a later commit finds nothing to write
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);
}

// A style number with a quote in it is a value like any other, in the retrieval, the backup and
// the update.
void tst_mould::styleWithQuote() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleQuote);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    enter(w->em_pcs, QStringLiteral("7"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 7.0);
    QCOMPARE(s.db->scalar(kBackupsOf, {style, "R"}).toInt(), 1);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 1);
    QCOMPARE(s.db->scalar(kRecordCount).toInt(), demo::kMouldRecords);
}

void tst_mould::pictureReads_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("reads");
    QTest::newRow("empty") << qint64(0) << qint64(1);
    QTest::newRow("one byte") << qint64(1) << qint64(1);
    QTest::newRow("one chunk") << qint64(32765) << qint64(1);
    QTest::newRow("one chunk and a byte") << qint64(32766) << qint64(2);
    QTest::newRow("two chunks exactly") << qint64(65530) << qint64(2);
    QTest::newRow("two chunks and a byte") << qint64(65531) << qint64(3);
    QTest::newRow("past the old 16-bit count") << qint64(32768) * 32765 + 1 << qint64(32769);
}

// The number of reads follows the chunk size; a file is read whole, byte for byte.
void tst_mould::pictureReads() {
    KAVEL_SQLITE_ONLY();
    QFETCH(qint64, size);
    QFETCH(qint64, reads);
    QCOMPARE(mould::pictureReadCount(size), reads);
    if (size > 1 << 20)
        return;  // the count alone: no need for a gigabyte on disk
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mould.bin"));
    const QByteArray bytes = pattern(size);
    writeFile(path, bytes);
    const mould::LoadedPicture loaded = mould::loadPictureFile(path);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.reads, reads);
    QVERIFY(loaded.bytes == bytes);
}

// The loader hands the file to the report's picture element; a file that cannot be found is named
// in a message and the picture shown stays.
void tst_mould::pictureLoading() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    auto* aa = qobject_cast<host::PictureElement*>(w->dw_rubberstk->element(QStringLiteral("aa")));
    QVERIFY(aa);

    // A picture larger than one chunk, so it arrives in several reads.
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 13) & 0xff, (x * y) & 0xff));
    const QString picture = QDir(s.db->tempPath()).filePath(QStringLiteral("mould.png"));
    QVERIFY(image.save(picture));
    QVERIFY(QFileInfo(picture).size() > mould::kPictureChunk);

    w->sle_filename->setText(picture);
    QTest::mouseClick(w->cb_3, Qt::LeftButton);
    QVERIFY(s.rec.messages.isEmpty());
    QCOMPARE(aa->picture().size(), QSize(400, 300));
    QCOMPARE(s.rec.busyDepth, 0);
    QVERIFY(s.rec.busyShown > 0);

    const QString missing = QDir(s.db->tempPath()).filePath(QStringLiteral("no such mould.jpg"));
    w->sle_filename->setText(missing);
    QTest::mouseClick(w->cb_3, Qt::LeftButton);
    QCOMPARE(s.rec.messages.size(), 1);
    QVERIFY2(s.rec.messages.first().text.contains(missing), qPrintable(s.rec.messages.first().text));
    QCOMPARE(aa->picture().size(), QSize(400, 300));

    // A method the element lacks is a runtime error, found when it is called.
    QVERIFY_THROWS_EXCEPTION(
        host::RuntimeError,
        w->dw_rubberstk->object(QStringLiteral("aa")).call(QStringLiteral("nosuchmethod"), QByteArray("x")));
}

// With a report that has no element aa, the loader's handler ends with the runtime's error report.
void tst_mould::pictureElementMissing() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    QVERIFY(useRubberstkWithout(s, QStringLiteral("elements")));

    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    const QString picture = QDir(s.db->tempPath()).filePath(QStringLiteral("mould.png"));
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    w->sle_filename->setText(picture);
    QTest::mouseClick(w->cb_3, Qt::LeftButton);
    QCOMPARE(s.rec.messages.size(), 1);
    QCOMPARE(s.rec.messages.first().title, host::kRuntimeErrorTitle);
    QVERIFY(s.rec.messages.first().text.contains(QStringLiteral("\"aa\"")));
    QVERIFY(s.rec.messages.first().text.contains(QStringLiteral("cb_3 clicked")));
    QCOMPARE(s.rec.busyDepth, 0);
}

void tst_mould::piecesTypedWhereverClicked_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("at");  // where the box is clicked, as a part of its width
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("right edge") << "R" << 0.97 << "25"
                                << "25";
    QTest::newRow("right edge, silver") << "S" << 0.97 << "25"
                                        << "25";
    QTest::newRow("middle") << "R" << 0.5 << "25"
                            << "25";
    QTest::newRow("left edge") << "R" << 0.03 << "25"
                               << "25";
    QTest::newRow("five digits at most") << "R" << 0.97 << "123456"
                                         << "12345";
    QTest::newRow("digits only") << "R" << 0.97 << "4x 2-"
                                 << "42";
}

// A click anywhere in the empty pieces box puts the cursor where typing shows: what is typed is
// what the box holds and what the current record gets.
void tst_mould::piecesTypedWhereverClicked() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, type);
    QFETCH(double, at);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    enter(w->sle_style_no, txt(demo::kStyleRS));
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    clickRow(w->dw_rubberstk, 1);

    QTest::mouseClick(w->em_pcs, Qt::LeftButton, {},
                      QPoint(static_cast<int>(w->em_pcs->width() * at), w->em_pcs->height() / 2));
    QTRY_VERIFY(w->em_pcs->hasFocus());
    QTest::keyClicks(w->em_pcs, typed);
    QCOMPARE(w->em_pcs->text(), shown);
    QTest::keyClick(w->em_pcs, Qt::Key_Return);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), shown.toDouble());

    // A digit typed in front of those already there goes in front, as it shows (a full box takes
    // no more).
    const QString saved = shown.size() < 5 ? QStringLiteral("9") + shown : shown;
    QTest::mouseClick(w->em_pcs, Qt::LeftButton, {}, QPoint(2, w->em_pcs->height() / 2));
    QTest::keyClick(w->em_pcs, Qt::Key_Home);
    QTest::keyClicks(w->em_pcs, QStringLiteral("9"));
    QCOMPARE(w->em_pcs->text(), saved);

    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {txt(demo::kStyleRS), type, "JHPS1"}).toDouble(), saved.toDouble());
}

// The fifteen columns of a mould record are wider than the report: a horizontal scroll bar reaches
// the last of them.
void tst_mould::reportScrollsSideways() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    QTableView* grid = w->dw_rubberstk->grid();
    QHeaderView* header = grid->horizontalHeader();
    QVERIFY(header->length() > grid->viewport()->width());
    QTRY_VERIFY(grid->horizontalScrollBar()->isVisible());
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    const int last = header->count() - 1;
    QTRY_VERIFY(header->sectionViewportPosition(last) + header->sectionSize(last) <=
                grid->viewport()->width());
}

// Tab goes from the style number to its pieces, then Update and Close; the "Pcs" label stands
// beside its box. What the clerk types after Tab from the style number lands in the pieces.
void tst_mould::tabChainAndPcsLabel() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, type);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    w->sle_style_no->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->sle_style_no));
    QStringList chain{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(chain, QStringList({"sle_style_no", "em_pcs", "cb_1", "cb_2"}));

    w->sle_style_no->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->sle_style_no));
    QTest::keyClicks(w->sle_style_no, txt(demo::kStyleTwoR));
    QTest::keyClick(w->sle_style_no, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    QCOMPARE(w->em_pcs->text(), QStringLiteral("12"));
    QCOMPARE(w->dw_rubberstk->rowCount(), type == QLatin1String("R") ? 2L : 0L);
    QVERIFY(s.rec.messages.isEmpty());

    // The label: in the box's row, its text ending just before the box.
    const QRect label = w->st_2->geometry();
    const QRect box = w->em_pcs->geometry();
    QVERIFY2(qAbs(label.center().y() - box.center().y()) <= 3,
             qPrintable(
                 QStringLiteral("label at y %1, box at y %2").arg(label.center().y()).arg(box.center().y())));
    QVERIFY(label.right() < box.left());
    QVERIFY2(box.left() - label.right() <= 10, qPrintable(QString::number(box.left() - label.right())));
    QVERIFY(w->st_2->alignment() & Qt::AlignRight);
}

void tst_mould::closingWithTypedPieces_data() {
    QTest::addColumn<QString>("typed");   // what the clerk does before closing
    QTest::addColumn<bool>("viaButton");  // Close, or the window's close box
    QTest::addColumn<int>("answer");      // 1 Yes, 2 No; 0 when nothing is asked
    QTest::newRow("nothing typed") << "nothing" << true << 0;
    QTest::newRow("saved") << "saved" << true << 0;
    QTest::newRow("typed, Yes") << "entered" << true << 1;
    QTest::newRow("typed, No") << "entered" << true << 2;
    QTest::newRow("typed, close box, No") << "entered" << false << 2;
    QTest::newRow("typed, not yet entered, No") << "in the box" << true << 2;
    QTest::newRow("save failed, Yes") << "failed" << true << 1;
    QTest::newRow("save failed, No") << "failed" << false << 2;
}

// Closing with pieces that no Update saved asks first: Yes closes and drops them, No keeps the
// window open with everything as it was. Nothing typed or everything saved: it simply closes.
void tst_mould::closingWithTypedPieces() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, typed);
    QFETCH(bool, viaButton);
    QFETCH(int, answer);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleRS);
    QPointer<w_rubberstk> w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    if (typed == QLatin1String("in the box")) {
        w->em_pcs->setFocus();
        QTest::keyClicks(w->em_pcs, QStringLiteral("7"));
    } else if (typed != QLatin1String("nothing")) {
        enter(w->em_pcs, QStringLiteral("7"));
    }
    if (typed == QLatin1String("failed"))
        QVERIFY(s.failOn(QStringLiteral("ja_m_rsmaster"), QStringLiteral("UPDATE"), QStringLiteral("no")));
    if (typed == QLatin1String("saved") || typed == QLatin1String("failed"))
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
    s.rec.clear();
    if (answer)
        s.rec.questionReplies.enqueue(answer);

    if (viaButton)
        QTest::mouseClick(w->cb_2, Qt::LeftButton);
    else
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (answer == 0) {
        QVERIFY(s.rec.questions.isEmpty());
        QVERIFY(!w);
        return;
    }
    QCOMPARE(s.rec.questions.size(), 1);
    QCOMPARE(s.rec.questions.first().text, QStringLiteral("Discard the pieces you typed?"));
    QCOMPARE(s.rec.questions.first().title, QString());
    if (answer == 1) {
        QVERIFY(!w);
        QVERIFY(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble() != 7.0);
        return;
    }
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->em_pcs->text(), QStringLiteral("7"));
    QCOMPARE(w->sle_style_no->text(), style);
    QVERIFY(s.rec.messages.isEmpty());
}

// Typing another style number would replace rows holding unsaved pieces: asked first. No keeps the
// rows, the pieces and the style number they belong to; Yes shows the other style.
void tst_mould::otherStyleWithUnsavedPieces() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    enter(w->em_pcs, QStringLiteral("7"));
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 7.0);

    s.rec.questionReplies.enqueue(2);
    enter(w->sle_style_no, txt(demo::kStyleRS));
    QCOMPARE(s.rec.questions.size(), 1);
    QCOMPARE(s.rec.questions.first().text, QStringLiteral("Discard the pieces you typed?"));
    QCOMPARE(w->sle_style_no->text(), txt(demo::kStyleTwoR));
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    QCOMPARE(w->dw_rubberstk->getItemNumber(1, "clos_pieces"), 7.0);
    QCOMPARE(w->em_pcs->text(), QStringLiteral("7"));

    s.rec.questionReplies.enqueue(1);
    enter(w->sle_style_no, txt(demo::kStyleRS));
    QCOMPARE(s.rec.questions.size(), 2);
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    QCOMPARE(w->dw_rubberstk->getItemString(1, "style_no"), txt(demo::kStyleRS));
    QCOMPARE(w->em_pcs->text(), QString());
    // Nothing unsaved: the next style is shown without a question.
    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    QCOMPARE(s.rec.questions.size(), 2);
    QCOMPARE(w->dw_rubberstk->rowCount(), 2L);
    QVERIFY(s.rec.messages.isEmpty());
}

// The report takes what the window gains in width and height; every other control keeps its size,
// its x and its distance to the lower edge. The window opens at its own size.
void tst_mould::reportGrowsWithTheWindow() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, type);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(host::unitsToPixelsX(3168),
                              host::unitsToPixelsY(type == QLatin1String("R") ? 1500 : 996)));
    QHash<QWidget*, QRect> before;
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        before.insert(c, c->geometry());
    const QSize start = w->size();
    w->resize(start + QSize(400, 300));
    QTRY_COMPARE(w->size(), start + QSize(400, 300));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QWidget* c = it.key();
        const QRect was = it.value();
        const QRect want = c == w->dw_rubberstk ? was.adjusted(0, 0, 400, 300) : was.translated(0, 300);
        QVERIFY2(c->geometry() == want, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                       .arg(c->objectName())
                                                       .arg(c->x())
                                                       .arg(c->y())
                                                       .arg(c->width())
                                                       .arg(c->height())));
    }
    // Enough room for the records: the grid shows its rows without a vertical bar.
    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    QVERIFY(!w->dw_rubberstk->grid()->verticalScrollBar()->isVisible());
    w->resize(start);
    QTRY_COMPARE(w->dw_rubberstk->geometry(), before.value(w->dw_rubberstk));
}

// A heading click sorts the rows as shown, a second click the other way round; the rows of the
// report keep their numbers, and the pieces typed on a line shown first land in its own record.
void tst_mould::headingSortsTheViewOnly() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    const QString style = txt(demo::kStyleTwoR);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    host::ReportView* dw = w->dw_rubberstk;
    QCOMPARE(dw->rowCount(), 2L);
    QCOMPARE(dw->getItemString(1, "location_cd"), QStringLiteral("JHPS1"));  // 20 pieces
    QCOMPARE(dw->getItemString(2, "location_cd"), QStringLiteral("JHPS2"));  // 5 pieces
    QTableView* grid = dw->grid();
    const int pieces = dw->store().columnIndexOf("clos_pieces");
    const auto clickHeading = [grid](int column) {
        grid->scrollTo(grid->model()->index(0, column));
        QHeaderView* h = grid->horizontalHeader();
        QTRY_VERIFY(h->sectionViewportPosition(column) >= 0);
        QTest::mouseClick(
            h->viewport(), Qt::LeftButton, {},
            QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    };
    const auto shown = [grid, pieces] {
        QStringList out;
        for (int line = 0; line < grid->model()->rowCount(); ++line)
            out << grid->model()->index(line, pieces).data().toString();
        return out;
    };
    QCOMPARE(shown(), QStringList({"20", "5"}));
    clickHeading(pieces);
    QCOMPARE(shown(), QStringList({"5", "20"}));  // by number, not as text
    clickHeading(pieces);
    QCOMPARE(shown(), QStringList({"20", "5"}));
    clickHeading(pieces);
    QCOMPARE(shown(), QStringList({"5", "20"}));
    // The report's rows are as retrieved.
    QCOMPARE(dw->getItemString(1, "location_cd"), QStringLiteral("JHPS1"));
    QCOMPARE(dw->rowOfLine(0), 2L);
    QCOMPARE(dw->lineOfRow(1), 1);

    // The first line shown is row 2: pieces typed there are row 2's, and Update writes them to it.
    clickRow(dw, 1);  // grid line 0
    QCOMPARE(dw->getRow(), 2L);
    enter(w->em_pcs, QStringLiteral("9"));
    QCOMPARE(dw->getItemNumber(2, "clos_pieces"), 9.0);
    QCOMPARE(dw->getItemNumber(1, "clos_pieces"), 20.0);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS2"}).toDouble(), 9.0);
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 20.0);
    QCOMPARE(dw->getItemString(2, "location_cd"), QStringLiteral("JHPS2"));
}

// Two rows selected, Ctrl+C: the headings and the two rows as tab-separated lines on the clipboard,
// in the order shown, a null cell empty and a cell with a tab or a quote quoted. "Copy" of the grid's
// context menu does the same.
void tst_mould::copyRowsAsCells() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, txt(demo::kStyleTwoR));
    host::ReportView* dw = w->dw_rubberstk;
    QCOMPARE(dw->rowCount(), 2L);
    dw->setItem(1, "style_type", QStringLiteral("PEN\tDANT \"B\""));  // shown, never saved
    QTableView* grid = dw->grid();
    QApplication::clipboard()->clear();
    clickRow(dw, 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);

    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.endsWith(QLatin1Char('\n')));
    const QStringList lines = copied.chopped(1).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Company\tYr_sr\tStyle No.\tStyle Type\tMould\tLocation\tCost I CA\t"
                                      "Cost L CA\tCost I CR\tCost L CR\tClos Pcs\tAmt I CA\tAmt L CA\t"
                                      "Amt I CR\tAmt L CR"));
    const QStringList first = lines[1].split(QLatin1Char('\t'));
    const QStringList second = lines[2].split(QLatin1Char('\t'));
    // The quoted cell holds a tab of its own: one field more on its line.
    QCOMPARE(first.size(), 16);
    QCOMPARE(second.size(), 15);
    QCOMPARE(first[2], txt(demo::kStyleTwoR));
    QCOMPARE(first[3] + QLatin1Char('\t') + first[4], QStringLiteral("\"PEN\tDANT \"\"B\"\"\""));
    QCOMPARE(first[6], QStringLiteral("JHPS1"));
    QCOMPARE(first[11], QStringLiteral("20"));
    QCOMPARE(second[5], QStringLiteral("JHPS2"));
    QCOMPARE(second[10], QStringLiteral("5"));
    QCOMPARE(second[8], QString());  // a null cost

    // The context menu's Copy.
    QApplication::clipboard()->clear();
    QCOMPARE(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* copy = nullptr;
    for (QAction* a : grid->actions()) {
        if (a->text() == QLatin1String("Copy"))
            copy = a;
    }
    QVERIFY(copy);
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), copied);
    // Ctrl+C in an edit box of the window copies the box's text, not the rows.
    w->sle_style_no->setFocus();
    w->sle_style_no->selectAll();
    QTest::keyClick(w->sle_style_no, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), txt(demo::kStyleTwoR));
}

// The window opens with the focus in "Style No.": a style number typed at once, as a keyboard
// sends it, goes there and Enter shows its records; Alt+U is Update; Esc closes the window (asking
// first while typed pieces are unsaved).
void tst_mould::keysFromTheKeyboard() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, type);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(type);
    QVERIFY(w);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->sle_style_no));
    testsupport::keyboardText(w, txt(demo::kStyleRS));
    testsupport::keyboard(w, Qt::Key_Return);
    QCOMPARE(w->sle_style_no->text(), txt(demo::kStyleRS));
    QCOMPARE(w->dw_rubberstk->rowCount(), 1L);
    clickRow(w->dw_rubberstk, 1);

    w->em_pcs->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->em_pcs));
    testsupport::keyboardText(w, QStringLiteral("14"));
    testsupport::keyboard(w, Qt::Key_Return);
    // Esc with pieces no Update saved asks; No keeps the window.
    testsupport::keyboard(w, Qt::Key_Escape);
    QCOMPARE(s.rec.questions.size(), 1);
    QVERIFY(w->isVisible());
    testsupport::keyboard(w, Qt::Key_U, Qt::AltModifier);
    QTRY_COMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {txt(demo::kStyleRS), type, "JHPS1"}).toDouble(), 14.0);

    const QPointer<w_rubberstk> alive(w);
    testsupport::keyboard(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive);
    QCOMPARE(s.rec.questions.size(), 1);
}

void tst_mould::emptiedPiecesRefuseTheSave_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("existing record") << txt(demo::kStyleRS);
    QTest::newRow("new record") << txt(demo::kStyleNoRecords);
}

// An emptied pieces box is no number: Update refuses, saying so, and saves nothing (neither 0
// pieces nor a backup); the pieces typed next are saved.
void tst_mould::emptiedPiecesRefuseTheSave() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, style);
    Session s(backend);
    QVERIFY(s.connected);
    w_rubberstk* w = s.open(QStringLiteral("R"));
    QVERIFY(w);
    enter(w->sle_style_no, style);
    const long rows = w->dw_rubberstk->rowCount();
    const QVariant before = s.db->scalar(kPiecesOf, {style, "R", "JHPS1"});
    enter(w->em_pcs, QStringLiteral("20"));
    enter(w->em_pcs, QString());
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(),
             QStringList{QStringLiteral("Type the closing pieces in Pcs first: an empty box is no number.")});
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->em_pcs));
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}), before);
    QCOMPARE(s.db->scalar(kBackupCount).toInt(), 0);
    QCOMPARE(w->dw_rubberstk->rowCount(), rows);

    s.rec.clear();
    enter(w->em_pcs, QStringLiteral("7"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{kFinished});
    QCOMPARE(s.db->scalar(kPiecesOf, {style, "R", "JHPS1"}).toDouble(), 7.0);
}

QTEST_MAIN(tst_mould)
#include "tst_mould.moc"
