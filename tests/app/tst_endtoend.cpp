#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include "app/application.h"
#include "demodb.h"
#include "host/core/sqlca.h"
#include "host/core/usersettings.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "main/w_main.h"
#include "mould/w_rubberstk.h"
#include "porpt/w_porpt.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "testdb.h"
#include "tools/lineedit.h"
#include "tools/w_chkstock.h"
#include "tools/w_lastpurcont.h"
#include "tools/w_rmcurrprice.h"
#include "tools/w_siimodify.h"
#include "tree/w_tree.h"
#include "windowsession.h"

using testsupport::enter;
using testsupport::RecordingDialogs;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
const QString kTransferred = QStringLiteral("Po report already transfered to Excel file");
const QString kFinished = QStringLiteral("Update Finished !");
const QString kNotSelected = QStringLiteral("未选");
const QString kRemovedTwo = QStringLiteral("Removed 2 report line(s) of invoice %1.");

QString txt(const char* s) {
    return QString::fromUtf8(s);
}

QList<QWidget*> shownWindows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            out << w;
    }
    return out;
}

// The window a button of the main window opened, once it has the focus.
template <typename W>
W* opened(const QString& className) {
    auto* w = qobject_cast<W*>(host::WindowRegistry::instance().find(className));
    return w && QTest::qWaitForWindowActive(w) ? w : nullptr;
}

void choose(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    box->setCurrentIndex(at);
}

void closeWith(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

// The program as a clerk uses it, from start to the last window closed, on one database.
class tst_endtoend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerAllWindows(); }
    // The clerk starts with empty order fields, not the order an earlier run opened.
    void init() { host::openUserSettings()->remove(QStringLiteral("lastOrder")); }
    void cleanup() {
        host::WindowRegistry::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host::sqlca().disconnect();
    }
    void walkThrough();
};

void tst_endtoend::walkThrough() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    db->install();
    RecordingDialogs rec;
    QTemporaryDir out;
    QVERIFY(out.isValid());
    auto& registry = host::WindowRegistry::instance();

    // Start.
    kavelrpt app;
    app.create();
    QVERIFY(app.open(QString()));
    QPointer<w_main> main = opened<w_main>(windows::w_main);
    QVERIFY(main);
    // Every window from here on must work on the program's one connection and open none of its own
    // (the test's checking connection opens first, so it is in the list).
    QVERIFY(db->scalar(QStringLiteral("select count(*) from ja_d_salinvrep")).isValid());
    const QStringList connections = QSqlDatabase::connectionNames();

    // Pick the twenty-item order and get its report.
    choose(main->ddlb_yrsr, txt(demo::kYrSr));
    choose(main->ddlb_potype, txt(demo::kOrder20Type));
    main->ddlb_pono->setFocus();
    QTest::keyClicks(main->ddlb_pono->lineEdit(), txt(demo::kOrder20No));
    main->ddlb_attn->setFocus();
    QTest::keyClicks(main->ddlb_attn->lineEdit(), QStringLiteral("Mr Lee"));
    QTest::mouseClick(main->cb_1, Qt::LeftButton);
    QPointer<w_porpt> report = opened<w_porpt>(windows::w_porpt);
    QVERIFY(report);
    QCOMPARE(report->rptfilter.attn, QStringLiteral("Mr Lee"));
    QCOMPARE(report->dw_1->rowCount(), long(demo::kOrder20Items));
    QVERIFY(report->dw_1->isPreview());

    // Page through it.
    const int pages = report->dw_1->pageCount();
    QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
    QCOMPARE(report->dw_1->currentPage(), 1);
    QTest::mouseClick(report->cb_5, Qt::LeftButton);
    QCOMPARE(report->dw_1->currentPage(), 2);
    QTest::mouseClick(report->cb_3, Qt::LeftButton);
    QCOMPARE(report->dw_1->currentPage(), 1);
    QTest::mouseClick(report->cb_6, Qt::LeftButton);
    QCOMPARE(report->dw_1->currentPage(), pages);
    QTest::mouseClick(report->cb_4, Qt::LeftButton);
    QCOMPARE(report->dw_1->currentPage(), pages - 1);

    // Save the production order form where the clerk says.
    rec.saveReplies.enqueue({1, QDir(out.path()).filePath(QStringLiteral("po0704"))});
    QTest::mouseClick(report->cb_2, Qt::LeftButton);
    QCOMPARE(rec.texts(), QStringList{kTransferred});
    const QFileInfo form(QDir(out.path()).filePath(QStringLiteral("po0704.xlsx")));
    QVERIFY(form.exists());
    QVERIFY(form.size() > 0);

    // The report stays open while the tools are used from the main window.
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));

    // Finished-goods stock of a contract.
    QTest::mouseClick(main->cb_2, Qt::LeftButton);
    QPointer<w_chkstock> stock = opened<w_chkstock>(windows::w_chkstock);
    QVERIFY(stock);
    QTest::keyClicks(stock->sle_cont_type, txt(demo::kFgContType));
    QTest::keyClicks(stock->sle_cont_no, txt(demo::kFgContNo3));
    QTest::mouseClick(stock->cb_1, Qt::LeftButton);
    QCOMPARE(stock->dw_1->rowCount(), 3L);

    // Last purchase contract of a style (hidden button).
    main->cb_6->click();
    QPointer<w_lastpurcont> lastPur = opened<w_lastpurcont>(windows::w_lastpurcont);
    QVERIFY(lastPur);
    QTest::keyClicks(lastPur->sle_1, txt(demo::kLastPurStyle2));
    QTest::mouseClick(lastPur->cb_1, Qt::LeftButton);
    QCOMPARE(lastPur->dw_1->rowCount(), 2L);

    // New current prices for one raw material (hidden button).
    main->cb_7->click();
    QPointer<w_rmcurrprice> prices = opened<w_rmcurrprice>(windows::w_rmcurrprice);
    QVERIFY(prices);
    choose(prices->ddplb_1, txt(demo::kRmCode3));
    QCOMPARE(prices->dw_1->rowCount(), 3L);
    enter(prices->em_1, QStringLiteral("10"));
    QCOMPARE(prices->em_2->text(), QStringLiteral("77"));
    QTest::mouseClick(prices->cb_1, Qt::LeftButton);
    const QString pricedRows = QStringLiteral(
        "select count(*) from ja_m_rmmfg where rmcode = ? and curr_i_price = 10 and curr_l_price = 77");
    QCOMPARE(db->scalar(pricedRows, {txt(demo::kRmCode3)}).toInt(), 3);

    // Remove one sales invoice's report lines (hidden button).
    main->cb_5->click();
    QPointer<w_siimodify> invoice = opened<w_siimodify>(windows::w_siimodify);
    QVERIFY(invoice);
    QTest::keyClicks(invoice->sle_1, txt(demo::kYrSr));
    QTest::keyClicks(invoice->sle_2, txt(demo::kInvType));
    QTest::keyClicks(invoice->sle_3, txt(demo::kInvNo2));
    rec.questionReplies.enqueue(1);  // Yes to "Remove the 2 report line(s) of invoice ...?"
    QTest::mouseClick(invoice->cb_1, Qt::LeftButton);
    QCOMPARE(rec.questions.size(), 1);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from ja_d_salinvrep")).toInt(),
             demo::kInvoiceRows - 2);

    // Closing stock of a style's rubber and silver moulds.
    const QString style = txt(demo::kStyleRS);
    const QString piecesOf = QStringLiteral(
        "select clos_pieces from ja_m_rsmaster where style_no = ? and mould_type = ? and location_cd = "
        "'JHPS1'");
    QTest::mouseClick(main->cb_8, Qt::LeftButton);
    QPointer<w_rubberstk> rubber = opened<w_rubberstk>(windows::w_rubberstk);
    QVERIFY(rubber);
    enter(rubber->sle_style_no, style);
    QCOMPARE(rubber->dw_rubberstk->rowCount(), 1L);
    enter(rubber->em_pcs, QStringLiteral("20"));
    QTest::mouseClick(rubber->cb_1, Qt::LeftButton);
    QCOMPARE(rec.texts().last(), kFinished);
    QCOMPARE(db->scalar(piecesOf, {style, QStringLiteral("R")}).toDouble(), 20.0);

    QTest::mouseClick(main->cb_9, Qt::LeftButton);
    QPointer<w_rubberstk> silver = opened<w_rubberstk>(windows::w_silverstk);
    QVERIFY(silver);
    QVERIFY(silver != rubber);
    enter(silver->sle_style_no, style);
    QCOMPARE(silver->dw_rubberstk->rowCount(), 1L);
    enter(silver->em_pcs, QStringLiteral("6"));
    QTest::mouseClick(silver->cb_1, Qt::LeftButton);
    QCOMPARE(rec.texts().last(), kFinished);
    QCOMPARE(db->scalar(piecesOf, {style, QStringLiteral("S")}).toDouble(), 6.0);
    QCOMPARE(db->scalar(piecesOf, {style, QStringLiteral("R")}).toDouble(), 20.0);

    // The tree window's two buttons (hidden button).
    main->cb_4->click();
    QPointer<w_tree> tree = opened<w_tree>(windows::w_tree);
    QVERIFY(tree);
    tree->tv_1->setCurrentItem(tree->tv_1->topLevelItem(2));
    QTest::mouseClick(tree->cb_2, Qt::LeftButton);
    QVERIFY(tree->tv_1->currentItem());
    QCOMPARE(tree->tv_1->currentItem()->text(0), QStringLiteral("出口部"));
    QTest::mouseClick(tree->cb_1, Qt::LeftButton);
    QCOMPARE(rec.texts().last(), kNotSelected);

    // After all that work on the shared connection the report still pages and still exports.
    QTest::mouseClick(report->cb_6, Qt::LeftButton);
    QCOMPARE(report->dw_1->currentPage(), pages);
    rec.saveReplies.enqueue({1, QDir(out.path()).filePath(QStringLiteral("again.xlsx"))});
    QTest::mouseClick(report->cb_2, Qt::LeftButton);
    QVERIFY(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("again.xlsx"))));

    // Nothing else was said on the way: no prompt, no failure, no runtime error report.
    QCOMPARE(
        rec.texts(),
        QStringList({kTransferred,
                     kRemovedTwo.arg(QStringLiteral("%1 / %2 / %3")
                                         .arg(txt(demo::kYrSr), txt(demo::kInvType), txt(demo::kInvNo2))),
                     kFinished, kFinished, kNotSelected, kTransferred}));
    QCOMPARE(QSqlDatabase::connectionNames(), connections);
    QCOMPARE(shownWindows().size(), 9);

    // Close everything: the tools and the report by their Close buttons or title bars, the main
    // window last, which ends the program.
    closeWith(stock->cb_2);
    closeWith(lastPur->cb_2);
    closeWith(invoice->cb_2);
    closeWith(rubber->cb_2);
    closeWith(silver->cb_2);
    closeWith(report->cb_1);
    prices->close();
    tree->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QWidget* w : {static_cast<QWidget*>(stock.data()), static_cast<QWidget*>(lastPur.data()),
                             static_cast<QWidget*>(invoice.data()), static_cast<QWidget*>(rubber.data()),
                             static_cast<QWidget*>(silver.data()), static_cast<QWidget*>(report.data()),
                             static_cast<QWidget*>(prices.data()), static_cast<QWidget*>(tree.data())})
        QVERIFY(!w);
    QCOMPARE(shownWindows(), QList<QWidget*>{main.data()});

    // Closing the main window, the last one, ends the program's event loop by itself.
    QTimer::singleShot(0, main.data(), [&main] { main->close(); });
    QTimer stuck;  // ends the loop with another code should the program not end
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
    stuck.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(main.isNull());
    QVERIFY(shownWindows().isEmpty());
    for (const QString& c : {windows::w_main, windows::w_porpt, windows::w_chkstock, windows::w_lastpurcont,
                             windows::w_rmcurrprice, windows::w_siimodify, windows::w_rubberstk,
                             windows::w_silverstk, windows::w_tree})
        QVERIFY2(!registry.find(c), qPrintable(c));
    app.destroy();
}

QTEST_MAIN(tst_endtoend)
#include "tst_endtoend.moc"
