#include "main/w_main.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStringListModel>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <vector>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/fileutil.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/core/usersettings.h"
#include "host/ui/registry.h"
#include "main/fileutils.h"
#include "reports/names.h"

namespace {
const QString kTitle = QStringLiteral("kavelrpt - Production Order");
const QString kHelpMenu = QStringLiteral("&Help");
const QString kUserGuide = QStringLiteral("User Guide");
const QString kAbout = QStringLiteral("About kavelrpt");
// %1 the version, %2 the site's settings files, %3 the user's own settings file.
const QString kAboutText = QStringLiteral(
    "kavelrpt %1\n\nReports and tools of the order and stock database.\n\n%2\nUser settings: %3");
const QString kNoGuide = QStringLiteral("The user guide could not be opened: %1");

// The recent entries of the PO number and attention lists, newest first, in the user's settings.
const QString kRecentPono = QStringLiteral("recent/pono");
const QString kRecentAttn = QStringLiteral("recent/attn");
constexpr int kRecentCount = 10;
const QString kEnterYrsr = QStringLiteral("enter the yr_sr");
const QString kEnterPotype = QStringLiteral("enter the po type");
const QString kEnterPono = QStringLiteral("enter the po no");
const QString kEnterAttn = QStringLiteral("enter the attn");
const QString kFolder = QStringLiteral("folder");
const QString kFile = QStringLiteral("file");

const QString kListsNotRead = QStringLiteral("The year series and PO types could not be read.");
const QString kPoNumbersNotRead = QStringLiteral("The PO numbers could not be read.");

const QString kCountYearSeries = QStringLiteral("select count(cyr_sr) from ja_s_yearseries ");
const QString kCursorYearSeries = QStringLiteral("select ja_s_yearseries.cyr_sr from ja_s_yearseries ");
const QString kCountPoTypes = QStringLiteral("select count(distinct type) from ja_m_aso ");
const QString kCursorPoTypes = QStringLiteral("select distinct ltrim(rtrim(type)) from ja_m_aso ");
// The PO numbers of one year series and PO type, offered while the PO number is typed.
const QString kCursorPoNumbers = QStringLiteral(
    "select distinct po_no from ja_m_pohdr where yr_sr =' ' and ltrim(rtrim(po_type)) =' ' order by "
    "po_no ");

QComboBox* makeList(QComboBox* box, bool editable) {
    box->setEditable(editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(12);
    return box;
}

void message(const QString& text) {
    host::dialogs().messageBox(QString(), text, host::Icon::Information);
}

QStringList recentEntries(const QString& key) {
    return host::openUserSettings()->value(key).toStringList().mid(0, kRecentCount);
}

void rememberEntry(const QString& key, const QString& text) {
    if (text.isEmpty())
        return;
    QStringList entries = recentEntries(key);
    entries.removeAll(text);
    entries.prepend(text);
    host::openUserSettings()->setValue(key, entries.mid(0, kRecentCount));
}

void fillRecent(QComboBox* box, const QString& key) {
    const QString typed = box->currentText();
    box->clear();
    box->addItems(recentEntries(key));
    box->setEditText(typed);
}

// The user guide: the README installed beside the program (share/doc/kavelrpt), else the source
// tree's when the program runs from its build.
QString userGuidePath() {
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {QStringLiteral("../share/doc/kavelrpt/README.md"), QStringLiteral("../../README.md"),
          QStringLiteral("../../../README.md")}) {
        const QFileInfo f(bin.filePath(candidate));
        if (f.isFile())
            return f.canonicalFilePath();
    }
    return bin.filePath(QStringLiteral("../share/doc/kavelrpt/README.md"));
}
}  // namespace

QString w_main::userGuide() {
    return userGuidePath();
}

QString w_main::aboutText() {
    return kAboutText.arg(QCoreApplication::applicationVersion(), host::settings().filesInUse(),
                          QDir::toNativeSeparators(host::userSettingsPath()));
}

void addSorted(QComboBox* list, const QString& text) {
    int at = 0;
    while (at < list->count() && list->itemText(at) <= text)
        ++at;
    list->insertItem(at, text);
}

w_main::w_main() : host::Window(windows::w_main) {
    setWindowTitle(kTitle);
    resizeInUnits(1691, 1000);

    // Controls in the order they were placed; equal tab values keep this order.
    st_1 = control<QLabel>("st_1", 206, 48, 357, 68);
    st_1->setText(QStringLiteral("Year Serials"));
    ddlb_yrsr = makeList(control<QComboBox>("ddlb_yrsr", 590, 44, 480, 80), false);
    st_2 = control<QLabel>("st_2", 206, 212, 357, 64);
    st_2->setText(QStringLiteral("Po Type"));
    ddlb_potype = makeList(control<QComboBox>("ddlb_potype", 590, 208, 475, 80), false);
    ddlb_potype->addItem(QString());
    st_3 = control<QLabel>("st_3", 206, 388, 357, 64);
    st_3->setText(QStringLiteral("Po No"));
    ddlb_pono = makeList(control<QComboBox>("ddlb_pono", 590, 384, 480, 80), true);
    // The list itself stays empty; while the clerk types, the PO numbers of the chosen year series
    // and PO type are offered. Any text may still be typed.
    pono_completer = new QCompleter(new QStringListModel(this), this);
    pono_completer->setObjectName(QStringLiteral("pono_completer"));
    pono_completer->setCaseSensitivity(Qt::CaseInsensitive);
    pono_completer->setCompletionMode(QCompleter::PopupCompletion);
    ddlb_pono->setCompleter(pono_completer);
    st_4 = control<QLabel>("st_4", 206, 500, 357, 64);
    st_4->setText(QStringLiteral("Attn:"));
    ddlb_attn = makeList(control<QComboBox>("ddlb_attn", 590, 500, 480, 80), true);
    p_1 = control<QLabel>("p_1", 1184, 324, 443, 152);
    p_1->setScaledContents(true);
    const QPixmap bitmap(host::settings().mainBitmap);
    if (!bitmap.isNull())
        p_1->setPixmap(bitmap);
    cb_2 = control<QPushButton>("cb_2", 142, 692, 352, 112);
    cb_2->setText(QStringLiteral("Check Stock"));
    cb_1 = control<QPushButton>("cb_1", 494, 692, 352, 112);
    cb_1->setText(QStringLiteral("Get Report"));
    cb_8 = control<QPushButton>("cb_8", 846, 692, 352, 112);
    cb_8->setText(QStringLiteral("Rubber Stk"));
    cb_9 = control<QPushButton>("cb_9", 1198, 692, 402, 112);
    cb_9->setText(QStringLiteral("Silver Stk"));
    rb_gold = control<QRadioButton>("rb_gold", 151, 664, 279, 80);
    rb_gold->setText(QStringLiteral("Gold"));
    rb_pt = control<QRadioButton>("rb_pt", 571, 664, 251, 80);
    rb_pt->setText(QStringLiteral("PT"));
    rb_goldpt = control<QRadioButton>("rb_goldpt", 965, 664, 334, 80);
    rb_goldpt->setText(QStringLiteral("Gold+Pt"));
    cb_3 = control<QPushButton>("cb_3", 791, 664, 352, 112);
    cb_3->setText(QStringLiteral("none"));
    cb_4 = control<QPushButton>("cb_4", 1170, 664, 352, 112);
    cb_4->setText(QStringLiteral("Chk Tree"));
    cb_5 = control<QPushButton>("cb_5", 32, 792, 352, 112);
    cb_5->setText(QStringLiteral("SII Modify"));
    cb_6 = control<QPushButton>("cb_6", 416, 792, 347, 112);
    cb_6->setText(QStringLiteral("LastPurcont"));
    cb_7 = control<QPushButton>("cb_7", 795, 788, 402, 112);
    cb_7->setText(QStringLiteral("RM currPrice"));
    lb_1 = control<QListWidget>("lb_1", 2025, 44, 1061, 436);
    lb_1->setSortingEnabled(true);
    lb_1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lb_1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cb_10 = control<QPushButton>("cb_10", 2021, 508, 402, 112);
    cb_10->setText(QStringLiteral("none"));
    cb_11 = control<QPushButton>("cb_11", 2487, 512, 402, 112);
    cb_11->setText(QStringLiteral("none"));
    cb_12 = control<QPushButton>("cb_12", 2917, 512, 402, 112);
    cb_12->setText(QStringLiteral("none"));

    for (QWidget* hidden :
         std::initializer_list<QWidget*>{rb_gold, rb_pt, rb_goldpt, cb_3, cb_4, cb_5, cb_6, cb_7})
        hidden->hide();
    // A site may show the hidden tools it wants ([tools] show), where they were placed.
    for (QPushButton* tool : {cb_4, cb_5, cb_6, cb_7})
        tool->setVisible(host::settings().showsTool(tool->text()));

    // Tab order by tab value; controls with equal values follow the order of placing. The order
    // fields and the buttons under them come first, then the file list and its buttons beyond the
    // window's right edge: the list's tab value equals the PO type's, which leaves the order between
    // them open, and Tab from the PO type must reach the PO number, not a list out of sight.
    struct Stop {
        int tab;
        QWidget* w;
    };
    std::vector<Stop> stops = {{10, ddlb_yrsr}, {20, ddlb_potype}, {30, ddlb_pono}, {40, ddlb_attn},
                               {50, cb_2},      {50, cb_1},        {60, cb_8},      {70, cb_9},
                               {60, cb_3},      {70, cb_4},        {40, cb_5},      {50, cb_6},
                               {60, cb_7}};
    std::vector<Stop> fileStops = {{20, lb_1}, {50, cb_10}, {60, cb_11}, {70, cb_12}};
    const auto byTab = [](const Stop& a, const Stop& b) { return a.tab < b.tab; };
    std::stable_sort(stops.begin(), stops.end(), byTab);
    std::stable_sort(fileStops.begin(), fileStops.end(), byTab);
    stops.insert(stops.end(), fileStops.begin(), fileStops.end());
    for (size_t i = 1; i < stops.size(); ++i)
        setTabOrder(stops[i - 1].w, stops[i].w);
    for (QWidget* label : std::initializer_list<QWidget*>{st_1, st_2, st_3, st_4, p_1})
        label->setFocusPolicy(Qt::NoFocus);
    // The file list and its buttons take the focus only while the window is wide enough to show them.
    placeFileUtilities();

    // The keys reach the combo boxes themselves: an editable one passes them on to its text box by a
    // direct call that no filter on the text box sees.
    ddlb_yrsr->installEventFilter(this);
    ddlb_pono->installEventFilter(this);
    ddlb_attn->installEventFilter(this);

    // Help: the user guide (also F1) and the version with the settings files in use. The menu bar
    // takes the top of the window; the controls move down by its height.
    menubar = new QMenuBar(this);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setNativeMenuBar(false);
    QMenu* help = menubar->addMenu(kHelpMenu);
    help->setObjectName(QStringLiteral("m_help"));
    QAction* guide = help->addAction(kUserGuide);
    guide->setObjectName(QStringLiteral("m_userguide"));
    guide->setShortcut(QKeySequence::HelpContents);
    guide->setShortcutContext(Qt::WindowShortcut);
    addAction(guide);
    QAction* about = help->addAction(kAbout);
    about->setObjectName(QStringLiteral("m_about"));
    on(guide, &QAction::triggered, QStringLiteral("clicked"), [] {
        const QString path = userGuidePath();
        if (!QFileInfo(path).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            host::dialogs().failureBox(QString(), kNoGuide.arg(QDir::toNativeSeparators(path)),
                                       host::Icon::Exclamation);
    });
    on(about, &QAction::triggered, QStringLiteral("clicked"),
       [] { host::dialogs().messageBox(kAbout, aboutText(), host::Icon::Information); });
    const int barHeight = menubar->sizeHint().height();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w != menubar)
            w->move(w->x(), w->y() + barHeight);
    }
    resize(width(), height() + barHeight);
    menubar->setGeometry(0, 0, width(), barHeight);
    // Beyond the right edge while the window has its own size: no Alt+letter would press them
    // unseen.
    for (QPushButton* b : {cb_10, cb_11, cb_12})
        b->setProperty(kNoMnemonic, true);

    on(ddlb_yrsr, &QComboBox::currentTextChanged, QStringLiteral("selectionchanged"),
       [this] { offerPoNumbers(); });
    on(ddlb_potype, &QComboBox::currentTextChanged, QStringLiteral("selectionchanged"),
       [this] { offerPoNumbers(); });

    on(cb_1, &QPushButton::clicked, QStringLiteral("clicked"), [this] { getReport(); });
    on(cb_3, &QPushButton::clicked, QStringLiteral("clicked"), [this] { checkAllFields(); });
    on(cb_2, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_chkstock); });
    on(cb_8, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_rubberstk); });
    on(cb_9, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_silverstk); });
    on(cb_4, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_tree); });
    on(cb_5, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_siimodify); });
    on(cb_6, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_lastpurcont); });
    on(cb_7, &QPushButton::clicked, QStringLiteral("clicked"), [this] { launch(windows::w_rmcurrprice); });
    on(cb_12, &QPushButton::clicked, QStringLiteral("clicked"), [this] { copySettingsFile(); });
    on(cb_10, &QPushButton::clicked, QStringLiteral("clicked"), [this] { listFolder(); });
    on(cb_11, &QPushButton::clicked, QStringLiteral("clicked"), [this] { folderOrFile(); });
}

void w_main::opened(const QVariant&) {
    centreOnScreen();
    host::Transaction& sqlca = host::sqlca();
    QVariantList into;
    qint64 numbers = 0;
    QString ddlb_listitem;
    QString potype;
    // The first read that fails is told once: empty lists alone would look like an empty database.
    std::optional<host::Result> failed;
    const auto check = [&](bool ok) {
        if (!ok && !failed)
            failed = host::lastFailure(sqlca);
    };

    check(sqlca.selectInto(kCountYearSeries, {}, into) >= 0);
    if (sqlca.SQLCode == 0 && !into.isEmpty())
        numbers = static_cast<qint64>(host::toNumber(into.front()));
    host::Cursor cur_yr_sr(sqlca, kCursorYearSeries);
    check(cur_yr_sr.open() == 0);
    for (qint64 i = 1; i <= numbers; ++i) {
        cur_yr_sr.fetch(ddlb_listitem);
        // A fetch that finds no row adds nothing (the list would show the last one twice).
        if (sqlca.SQLNRows > 0)
            addSorted(ddlb_yrsr, ddlb_listitem);
    }
    cur_yr_sr.close();

    numbers = 0;
    into.clear();
    check(sqlca.selectInto(kCountPoTypes, {}, into) >= 0);
    if (sqlca.SQLCode == 0 && !into.isEmpty())
        numbers = static_cast<qint64>(host::toNumber(into.front()));
    host::Cursor cur_potype(sqlca, kCursorPoTypes);
    check(cur_potype.open() == 0);
    for (qint64 i = 1; i <= numbers; ++i) {
        cur_potype.fetch(potype);
        if (sqlca.SQLNRows > 0)
            addSorted(ddlb_potype, potype);
    }
    cur_potype.close();

    // The order last opened is filled in again; a year series or PO type no longer listed stays
    // unchosen.
    const host::LastOrder last = host::lastOrder();
    ddlb_yrsr->setCurrentIndex(last.yrsr.isEmpty() ? -1 : ddlb_yrsr->findText(last.yrsr));
    ddlb_potype->setCurrentIndex(last.potype.isEmpty() ? -1 : ddlb_potype->findText(last.potype));
    ddlb_pono->setEditText(last.pono);
    ddlb_attn->setEditText(last.attn);
    fillRecent(ddlb_pono, kRecentPono);
    fillRecent(ddlb_attn, kRecentAttn);
    ddlb_yrsr->setFocus();
    if (failed)
        host::showFailure(kListsNotRead, *failed);
}

void w_main::resized() {
    if (menubar)
        menubar->resize(width(), menubar->height());
    if (cb_12)
        placeFileUtilities();
}

void w_main::placeFileUtilities() {
    // Beyond the window's right edge the list and its buttons are out of sight: Tab passes them by,
    // and Space cannot press a button the clerk does not see.
    for (QWidget* w : std::initializer_list<QWidget*>{lb_1, cb_10, cb_11, cb_12})
        w->setFocusPolicy(rect().intersects(w->geometry()) ? Qt::StrongFocus : Qt::NoFocus);
}

void w_main::offerPoNumbers() {
    QStringList numbers;
    const QString yrsr = ddlb_yrsr->currentText();
    const QString potype = ddlb_potype->currentText();
    if (!yrsr.isEmpty() && !potype.isEmpty()) {
        // Year series and PO type are bound values. A failing query offers nothing and says so.
        host::Transaction& sqlca = host::sqlca();
        host::Cursor cur_pono(sqlca, kCursorPoNumbers);
        if (cur_pono.open({yrsr, potype}) != 0) {
            host::showFailure(kPoNumbersNotRead, host::lastFailure(sqlca));
        } else {
            QString pono;
            while (cur_pono.fetch(pono) == 0 && sqlca.SQLNRows > 0)
                numbers << pono;
            cur_pono.close();
        }
    }
    static_cast<QStringListModel*>(pono_completer->model())->setStringList(numbers);
}

QStringList w_main::offeredPoNumbers() const {
    return static_cast<QStringListModel*>(pono_completer->model())->stringList();
}

bool w_main::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the year-series list moves on to the next control, as a dialog would.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && watched == ddlb_yrsr) {
            focusNextChild();
            return true;
        }
        // Enter in the PO number or the attention line opens the report, as "Get Report" does. Taken
        // here, once: the list would pass the key on to its text box a second time. Enter that picks
        // an offered PO number only picks it.
        if (enter && (watched == ddlb_pono || watched == ddlb_attn)) {
            cb_1->click();
            return true;
        }
    }
    return host::Window::eventFilter(watched, event);
}

bool w_main::checkOrderKey() {
    if (ddlb_yrsr->currentText().isEmpty()) {
        message(kEnterYrsr);
        ddlb_yrsr->setFocus();
        return false;
    }
    if (ddlb_potype->currentText().isEmpty()) {
        message(kEnterPotype);
        ddlb_potype->setFocus();
        return false;
    }
    if (ddlb_pono->currentText().isEmpty()) {
        message(kEnterPono);
        ddlb_pono->setFocus();
        return false;
    }
    return true;
}

void w_main::getReport() {
    if (!checkOrderKey())
        return;
    const QString cont_metal_type;  // the metal buttons are not consulted
    reportfilter.yrsr = ddlb_yrsr->currentText();
    reportfilter.potype = ddlb_potype->currentText();
    reportfilter.pono = ddlb_pono->currentText();
    reportfilter.attn = ddlb_attn->currentText();
    reportfilter.cont_metal_type = cont_metal_type;
    host::rememberLastOrder({reportfilter.yrsr, reportfilter.potype, reportfilter.pono, reportfilter.attn});
    rememberEntry(kRecentPono, reportfilter.pono);
    rememberEntry(kRecentAttn, reportfilter.attn);
    fillRecent(ddlb_pono, kRecentPono);
    fillRecent(ddlb_attn, kRecentAttn);
    host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(reportfilter));
}

void w_main::checkAllFields() {
    if (!checkOrderKey())
        return;
    if (ddlb_attn->currentText().isEmpty()) {
        message(kEnterAttn);
        ddlb_attn->setFocus();
        return;
    }
    reportfilter.yrsr = ddlb_yrsr->currentText();
    reportfilter.potype = ddlb_potype->currentText();
    reportfilter.pono = ddlb_pono->currentText();
    reportfilter.attn = ddlb_attn->currentText();
}

void w_main::launch(const QString& windowClass) {
    host::WindowRegistry::instance().open(windowClass);
}

void w_main::copySettingsFile() {
    const int result =
        host::fileCopy(host::settings().settingsSource, host::settings().settingsTarget, false);
    // -1 and -2 say the copy failed.
    if (result < 0)
        host::dialogs().failureBox(QString(), QString::number(result), host::Icon::Exclamation);
    else
        message(QString::number(result));
}

void w_main::listFolder() {
    dirList(lb_1, host::settings().listFolder);
}

void w_main::folderOrFile() {
    QString ss;
    if (QListWidgetItem* item = lb_1->currentItem())
        ss = item->text();
    const bool isFolder = dirSelect(lb_1, ss);
    message(isFolder ? kFolder : kFile);
}
