#include "app/check.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <iterator>

#include "host/core/datastore.h"
#include "host/core/definition.h"
#include "host/core/dialogs.h"
#include "host/core/log.h"
#include "host/core/serverrules.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "reports/names.h"

namespace {

enum class Outcome { Ok, Failed, Skipped };

const char* className(CheckClass c) {
    switch (c) {
        case CheckClass::Settings:
            return "settings";
        case CheckClass::Connect:
            return "connect";
        case CheckClass::Tables:
            return "tables";
        case CheckClass::Definitions:
            return "definitions";
        case CheckClass::Folders:
            return "folders";
    }
    return "";
}

// Writes one line per check, as text ("ok     subject: words") or as one JSON object, and keeps
// the exit status: the sum of the classes that failed.
class Report {
public:
    Report(QTextStream& out, CheckFormat format) : out_(out), format_(format) {}
    void line(Outcome o, CheckClass c, const QString& subject, const QString& words = QString(),
              bool warning = false) {
        static const char* const marks[] = {"ok", "FAILED", "skip"};
        const QString mark = QString::fromLatin1(marks[static_cast<int>(o)]);
        const QString flat = QString(words).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
        if (format_ == CheckFormat::JsonLines) {
            QJsonObject line{{QStringLiteral("result"), mark},
                             {QStringLiteral("class"), QString::fromLatin1(className(c))},
                             {QStringLiteral("subject"), subject},
                             {QStringLiteral("words"), flat}};
            if (warning)
                line.insert(QStringLiteral("warning"), true);
            out_ << QJsonDocument(line).toJson(QJsonDocument::Compact) << "\n";
        } else {
            out_ << mark.leftJustified(7) << subject;
            if (!flat.isEmpty())
                out_ << ": " << flat;
            out_ << "\n";
        }
        out_.flush();
        if (o == Outcome::Failed)
            status_ |= static_cast<int>(c);
    }
    int status() const { return status_; }

private:
    QTextStream& out_;
    CheckFormat format_;
    int status_ = 0;
};

// Messages the engine would show while the check reads (a failed retrieve) become the reason of
// the check's line instead of a box or a line of their own.
class CollectingDialogs : public host::Dialogs {
public:
    void messageBox(const QString&, const QString& text, host::Icon, const QString& details) override {
        said += text + (details.isEmpty() ? QString() : QStringLiteral(" (") + details + u')');
    }
    int question(const QString&, const QString&) override { return 2; }
    int getFileSaveName(const QString&, QString&, QString&, const QString&, const QString&) override {
        return -1;
    }
    int printSetup() override { return -1; }
    void setBusy(bool) override {}
    std::unique_ptr<host::Progress> progress(const QString&, const QString&, qint64) override {
        return nullptr;
    }
    QString said;
};

// A table the windows read. `tool` names the hidden tool button whose window alone uses it (empty: a
// window every site has).
struct TableUse {
    QString table;
    QStringList columns;  // read or written by the windows' own statements
    QString who;          // the windows that need it
    QString tool;
};

// A privilege the windows use: on the whole table (no columns), or on exactly the columns they
// write.
struct GrantUse {
    QString privilege;  // SELECT, INSERT, UPDATE, DELETE
    QString table;
    QStringList columns;
    QString who;
    QString tool;
};

const QString kMould = QStringLiteral("Rubber Stk and Silver Stk");

// The tables of the windows' embedded statements, with the columns those statements name. The
// report definitions' columns are added from the definitions themselves at check time.
QList<TableUse> tableUses() {
    const QString main = QStringLiteral("the main window");
    return {
        {QStringLiteral("ja_s_yearseries"), {QStringLiteral("cyr_sr")}, main, QString()},
        {QStringLiteral("ja_m_aso"), {QStringLiteral("type")}, main, QString()},
        {QStringLiteral("ja_m_pohdr"),
         {QStringLiteral("yr_sr"), QStringLiteral("po_type"), QStringLiteral("po_no"), QStringLiteral("cca")},
         QStringLiteral("the main window and the PO report"),
         QString()},
        {QStringLiteral("ja_d_poitem"),
         {QStringLiteral("yr_sr"), QStringLiteral("po_type"), QStringLiteral("po_no"),
          QStringLiteral("item_no")},
         QStringLiteral("the PO report"),
         QString()},
        {QStringLiteral("ja_m_company"), {QStringLiteral("cca")}, QStringLiteral("the PO report"), QString()},
        {QStringLiteral("ja_d_fgstock"), {}, QStringLiteral("Check Stock"), QString()},
        {QStringLiteral("ja_m_rsmaster"),
         {QStringLiteral("style_no"), QStringLiteral("mould_type")},
         kMould,
         QString()},
        {QStringLiteral("ja_m_rsmaster_bef_upd"),
         {QStringLiteral("style_no"), QStringLiteral("mould_type")},
         kMould,
         QString()},
        {QStringLiteral("ja_prc_style_m"),
         {QStringLiteral("mono"), QStringLiteral("msty")},
         kMould,
         QString()},
        {QStringLiteral("ja_d_lastpurcont"),
         {},
         QStringLiteral("LastPurcont"),
         QStringLiteral("LastPurcont")},
        {QStringLiteral("ja_m_rmmfg"),
         {QStringLiteral("rmcode")},
         QStringLiteral("RM currPrice"),
         QStringLiteral("RM currPrice")},
        {QStringLiteral("ja_d_salinvrep"),
         {QStringLiteral("yr_sr"), QStringLiteral("inv_type"), QStringLiteral("inv_no")},
         QStringLiteral("SII Modify"),
         QStringLiteral("SII Modify")},
    };
}

// The privileges the windows use, column by column where they write columns; db/grants.sql grants
// exactly these. The mould windows' Update changes the closing pieces and amounts of a record, inserts
// a whole record a style lacks and copies a style's records (all columns) into the backup table.
QList<GrantUse> grantUses() {
    const QString main = QStringLiteral("the main window and the PO report");
    const QStringList rsmaster = {
        QStringLiteral("cca"),         QStringLiteral("yr_sr"),       QStringLiteral("style_no"),
        QStringLiteral("style_type"),  QStringLiteral("mould_type"),  QStringLiteral("location_cd"),
        QStringLiteral("costica"),     QStringLiteral("costlca"),     QStringLiteral("costicr"),
        QStringLiteral("costlcr"),     QStringLiteral("clos_pieces"), QStringLiteral("amt_closica"),
        QStringLiteral("amt_closlca"), QStringLiteral("amt_closicr"), QStringLiteral("amt_closlcr")};
    const QString select = QStringLiteral("SELECT");
    return {
        {select, QStringLiteral("ja_s_yearseries"), {}, main, QString()},
        {select, QStringLiteral("ja_m_aso"), {}, main, QString()},
        {select, QStringLiteral("ja_m_pohdr"), {}, main, QString()},
        {select, QStringLiteral("ja_d_poitem"), {}, main, QString()},
        {select, QStringLiteral("ja_m_company"), {}, main, QString()},
        {select, QStringLiteral("ja_d_fgstock"), {}, QStringLiteral("Check Stock"), QString()},
        {select, QStringLiteral("ja_prc_style_m"), {}, kMould, QString()},
        {select, QStringLiteral("ja_m_rsmaster"), {}, kMould, QString()},
        {QStringLiteral("INSERT"), QStringLiteral("ja_m_rsmaster"), rsmaster, kMould, QString()},
        {QStringLiteral("UPDATE"),
         QStringLiteral("ja_m_rsmaster"),
         {QStringLiteral("clos_pieces"), QStringLiteral("amt_closica"), QStringLiteral("amt_closlca"),
          QStringLiteral("amt_closicr"), QStringLiteral("amt_closlcr")},
         kMould,
         QString()},
        {select, QStringLiteral("ja_m_rsmaster_bef_upd"), {}, kMould, QString()},
        {QStringLiteral("INSERT"), QStringLiteral("ja_m_rsmaster_bef_upd"), rsmaster, kMould, QString()},
        {select,
         QStringLiteral("ja_d_lastpurcont"),
         {},
         QStringLiteral("LastPurcont"),
         QStringLiteral("LastPurcont")},
        {select,
         QStringLiteral("ja_m_rmmfg"),
         {},
         QStringLiteral("RM currPrice"),
         QStringLiteral("RM currPrice")},
        {QStringLiteral("UPDATE"),
         QStringLiteral("ja_m_rmmfg"),
         {QStringLiteral("curr_i_price"), QStringLiteral("curr_l_price")},
         QStringLiteral("RM currPrice"),
         QStringLiteral("RM currPrice")},
        {select,
         QStringLiteral("ja_d_salinvrep"),
         {},
         QStringLiteral("SII Modify"),
         QStringLiteral("SII Modify")},
        {QStringLiteral("DELETE"),
         QStringLiteral("ja_d_salinvrep"),
         {},
         QStringLiteral("SII Modify"),
         QStringLiteral("SII Modify")},
    };
}

const QStringList& requiredDefinitions() {
    static const QStringList names = {reports::d_w_po_rpt3, reports::d_w_fgstkdetail, reports::d_lastpurcont2,
                                      reports::d_w_rmcurrprice, reports::d_w_rubberstk};
    return names;
}

bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return re.match(s).hasMatch();
}

// The columns a definition's query reads, by table: the select list of a plain
// "select a.x, y from t a join u b on ... where ..." attributed through the FROM clause's aliases.
// An item that is not a plain (qualified) column, or a query of another shape, is left to the
// check that runs the query as a whole.
QMap<QString, QStringList> columnsByTable(const host::ReportDefinition& def) {
    QMap<QString, QStringList> result;
    static const QRegularExpression shape(
        QStringLiteral(
            R"(^\s*select\s+(?:distinct\s+)?(.*?)\s+from\s+(.*?)(?:\s+where\s|\s+order\s+by\s|\s+group\s+by\s|$))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = shape.match(def.query);
    if (!m.hasMatch())
        return result;
    QMap<QString, QString> tableOf;  // alias or name (lower case) -> table
    QStringList tables;
    static const QRegularExpression joins(
        QStringLiteral(R"(\s*,\s*|\s+(?:left\s+|right\s+|inner\s+|full\s+|outer\s+)*join\s+)"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& part : m.captured(2).split(joins, Qt::SkipEmptyParts)) {
        QString head = part.trimmed();
        const int on = head.indexOf(
            QRegularExpression(QStringLiteral(R"(\s+on\s)"), QRegularExpression::CaseInsensitiveOption));
        if (on >= 0)
            head = head.left(on);
        const QStringList words =
            head.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
        if (words.isEmpty() || !isIdentifier(words[0]))
            return {};
        const QString table = words[0].toLower();
        tables.append(table);
        tableOf.insert(table, table);
        if (words.size() >= 2)
            tableOf.insert(words.last().toLower(), table);
    }
    for (const QString& raw : m.captured(1).split(QLatin1Char(','))) {
        QString item = raw.trimmed();
        item = item.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts).value(0);
        const QStringList parts = item.split(QLatin1Char('.'));
        QString table;
        QString column;
        if (parts.size() == 2 && tableOf.contains(parts[0].toLower())) {
            table = tableOf.value(parts[0].toLower());
            column = parts[1];
        } else if (parts.size() == 1 && tables.size() == 1) {
            table = tables.front();
            column = parts[0];
        }
        if (!table.isEmpty() && isIdentifier(column) && !result[table].contains(column.toLower()))
            result[table].append(column.toLower());
    }
    return result;
}

QString serverVersion(const QSqlDatabase& db, const host::ServerRules& rules) {
    const QStringList asks = rules.versionQueries();
    for (const QString& sql : asks) {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            return q.value(0).toString().simplified();
    }
    return QString();
}

// SQLite has no roles: who may read and write is the file's and its folder's permissions (a
// journal is written beside the file), or a connection opened read-only. Asked with access(), as
// this user, without writing.
QString sqliteWriteProblem(const host::Settings& s) {
    if (s.dbParm.contains(QLatin1String("QSQLITE_OPEN_READONLY")))
        return QStringLiteral("the database is opened read-only (DBParm QSQLITE_OPEN_READONLY)");
    const QFileInfo file(s.database);
    if (::access(QFile::encodeName(file.absoluteFilePath()).constData(), W_OK) != 0)
        return QStringLiteral("the database file %1 is not writable for this user")
            .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
    if (::access(QFile::encodeName(file.absolutePath()).constData(), W_OK) != 0)
        return QStringLiteral(
                   "the folder %1 of the database file is not writable for this user (its journal is "
                   "written there)")
            .arg(QDir::toNativeSeparators(file.absolutePath()));
    return QString();
}

// What the checks share as they run, in order.
struct Context {
    Context(Report& r, CollectingDialogs& d, host::SettingsLoad l)
        : report(r), collect(d), loaded(std::move(l)) {}
    Report& report;
    CollectingDialogs& collect;
    host::SettingsLoad loaded;
    host::ServerKind kind = host::ServerKind::Oracle;
    QSqlDatabase* db = nullptr;  // while connected, on the connection's thread
    bool postgres = false;       // the server answers PostgreSQL's privilege functions
    bool stop = false;           // a check found what makes the later ones meaningless
    QList<host::ReportDefinition> defs;
    QList<TableUse> uses;
    QStringList presentTables;
    const host::Settings& s() const { return host::settings(); }
};

using CheckFunction = void (*)(Context&);

// One row of the site check: what it looks at, the class its failure counts in, and the function
// that looks. Rows that need the connection run on the connection's thread, one after the other.
struct CheckRow {
    const char* name;
    CheckClass cls;
    bool connected;
    CheckFunction run;
};

void checkSettingsFiles(Context& c) {
    for (const host::SettingsFile& f : c.loaded.files) {
        const QString what = QStringLiteral("settings file %1").arg(QDir::toNativeSeparators(f.path));
        if (f.state == host::SettingsFile::State::Found)
            c.report.line(Outcome::Ok, CheckClass::Settings, what, QStringLiteral("read"));
        else if (f.state == host::SettingsFile::State::Invalid)
            c.report.line(Outcome::Failed, CheckClass::Settings, what, f.reason);  // names the state itself
        else if (f.isError())
            c.report.line(Outcome::Failed, CheckClass::Settings, what,
                          f.stateText() + QStringLiteral(", ") + f.reason);
        else if (host::Settings::namedByEnvironment())
            c.report.line(Outcome::Failed, CheckClass::Settings, what,
                          QStringLiteral("named by KAVELRPT_SETTINGS, not found"));
        else
            c.report.line(Outcome::Ok, CheckClass::Settings, what, QStringLiteral("not found"));
    }
}

// Each mistake of a file that was read: one line each, with its file and line.
void checkSettingsMistakes(Context& c) {
    bool anyFound = false;
    for (const host::SettingsFile& f : c.loaded.files) {
        anyFound = anyFound || f.state == host::SettingsFile::State::Found;
        for (const host::SettingsProblem& p : f.problems)
            c.report.line(Outcome::Failed, CheckClass::Settings,
                          QStringLiteral("settings file %1").arg(QDir::toNativeSeparators(p.path)) +
                              (p.line > 0 ? QStringLiteral(", line %1").arg(p.line) : QString()),
                          p.text);
    }
    if (!anyFound && c.loaded.ok())
        c.report.line(Outcome::Ok, CheckClass::Settings, QStringLiteral("settings"),
                      QStringLiteral("no file found: the built-in values"));
    c.stop = !c.loaded.ok();
    if (!c.stop)
        host::setSettings(c.loaded.settings);
}

void checkToolsShown(Context& c) {
    QStringList shown;
    for (const QString& tool : host::Settings::toolNames())
        if (c.s().showsTool(tool))
            shown.append(QLatin1Char('"') + tool + QLatin1Char('"'));
    c.report.line(Outcome::Ok, CheckClass::Settings, QStringLiteral("tools shown ([tools] show)"),
                  shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", ")));
}

// Where the password in force comes from, never the password. The shipped one on a server that
// asks for it is everyone's password: a warning, not a failure (an untouched install works as shipped).
void checkPasswordSource(Context& c) {
    const bool server = !host::ServerRules(c.kind).isEmbedded();
    const bool warn = server && c.s().usesShippedPassword();
    QString words = c.s().passwordSource();
    if (warn)
        words += QStringLiteral(
            "; warning: the server is reached with the shipped default password; set the site's "
            "own LogPass, or LogPass= empty to use ~/.pgpass or the data source");
    c.report.line(Outcome::Ok, CheckClass::Settings, QStringLiteral("password"), words, warn);
}

void checkDriver(Context& c) {
    const host::Settings& s = c.s();
    const QString driver = host::qtDriverFor(c.kind);
    const QString where = host::ServerRules(c.kind).describeTarget(s.database, s.serverName, s.logId);
    const QString what = QStringLiteral("server DBMS=%1, Qt driver %2").arg(s.dbms, driver);
    c.stop = !QSqlDatabase::isDriverAvailable(driver);
    if (c.stop)
        c.report.line(
            Outcome::Failed, CheckClass::Connect, what,
            QStringLiteral("the database interface %1 is not available on this computer").arg(driver));
    else
        c.report.line(Outcome::Ok, CheckClass::Connect, what, where);
}

void checkConnect(Context& c) {
    host::Transaction& sqlca = host::sqlca();
    host::assignConnection(sqlca, c.s());
    c.stop = sqlca.connect() != 0;
    if (c.stop)
        c.report.line(Outcome::Failed, CheckClass::Connect, QStringLiteral("connect"), sqlca.SQLErrText);
}

void checkServerVersion(Context& c) {
    const QString version = serverVersion(*c.db, host::ServerRules(c.kind));
    c.report.line(
        Outcome::Ok, CheckClass::Connect, QStringLiteral("connect"),
        version.isEmpty() ? QStringLiteral("connected (the server did not tell its version)") : version);
    c.postgres = version.startsWith(QLatin1String("PostgreSQL"));
}

// Every definition of the folder loads, the ones the windows need first.
void checkDefinitionsLoad(Context& c) {
    const QString folder = c.s().definitions;
    const QString what = QStringLiteral("definitions folder %1").arg(QDir::toNativeSeparators(folder));
    const QDir dir(folder);
    if (!dir.exists()) {
        c.report.line(Outcome::Failed, CheckClass::Definitions, what, QStringLiteral("no such folder"));
        return;
    }
    QStringList names = requiredDefinitions();
    for (const QString& file : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        if (!names.contains(QFileInfo(file).completeBaseName()))
            names.append(QFileInfo(file).completeBaseName());
    for (const QString& name : names) {
        try {
            c.defs.append(host::ReportDefinition::load(name, folder));
        } catch (const host::RuntimeError& e) {
            c.report.line(Outcome::Failed, CheckClass::Definitions, QStringLiteral("definition %1").arg(name),
                          e.text());
        }
    }
    c.report.line(c.defs.size() == names.size() ? Outcome::Ok : Outcome::Failed, CheckClass::Definitions,
                  what, QStringLiteral("%1 of %2 definitions load").arg(c.defs.size()).arg(names.size()));
}

TableUse* useOf(QList<TableUse>& uses, const QString& table) {
    for (TableUse& u : uses)
        if (u.table.compare(table, Qt::CaseInsensitive) == 0)
            return &u;
    return nullptr;
}

// The tables and columns the windows' statements name, with those the definitions read and write.
void collectTableUses(Context& c) {
    c.uses = tableUses();
    for (const host::ReportDefinition& def : c.defs) {
        QMap<QString, QStringList> used = columnsByTable(def);
        if (def.update.enabled())
            for (const QString& col : def.update.keyColumns + def.update.updatable)
                used[def.update.table.toLower()].append(col.toLower());
        for (auto it = used.cbegin(); it != used.cend(); ++it) {
            TableUse* u = useOf(c.uses, it.key());
            if (!u) {
                c.uses.append({it.key(), {}, def.name, QString()});
                u = &c.uses.last();
            }
            for (const QString& col : it.value())
                if (!u->columns.contains(col))
                    u->columns.append(col);
        }
    }
}

void checkTables(Context& c) {
    collectTableUses(c);
    for (const TableUse& u : c.uses) {
        if (!u.tool.isEmpty() && !c.s().showsTool(u.tool)) {
            c.report.line(
                Outcome::Skipped, CheckClass::Tables, QStringLiteral("table %1").arg(u.table),
                QStringLiteral("used only by the \"%1\" tool, which the settings do not show").arg(u.tool));
            continue;
        }
        const QString what =
            QStringLiteral("table %1 (%2)").arg(u.table, u.columns.join(QStringLiteral(", ")));
        const QString cols = u.columns.isEmpty() ? QStringLiteral("*") : u.columns.join(QStringLiteral(", "));
        QSqlQuery q(*c.db);
        // Names the columns without reading a row.
        if (q.exec(QStringLiteral("select %1 from %2 where 1 = 0").arg(cols, u.table))) {
            c.report.line(Outcome::Ok, CheckClass::Tables, what, QStringLiteral("for %1").arg(u.who));
            c.presentTables.append(u.table);
        } else {
            c.report.line(Outcome::Failed, CheckClass::Tables, what, q.lastError().text());
        }
    }
}

// What PostgreSQL says of one privilege of the login.
struct PrivilegeAnswer {
    QString error;           // the server's words when it could not be asked
    QStringList notGranted;  // the columns not granted; {""} for the table
};

// Asks PostgreSQL whether the login holds the privilege: on the table, or on each column (a
// column privilege is enough to write that column; the table's privilege covers every column).
PrivilegeAnswer askPrivilege(QSqlDatabase& db, const GrantUse& g) {
    PrivilegeAnswer a;
    QSqlQuery q(db);
    const QStringList cols = g.columns.isEmpty() ? QStringList{QString()} : g.columns;
    for (const QString& col : cols) {
        q.prepare(col.isEmpty() ? QStringLiteral("select has_table_privilege(?, ?)")
                                : QStringLiteral("select has_column_privilege(?, ?, ?)"));
        q.addBindValue(g.table);
        if (!col.isEmpty())
            q.addBindValue(col);
        q.addBindValue(g.privilege);
        if (!q.exec() || !q.next()) {
            a.error = q.lastError().text();
            return a;
        }
        if (!q.value(0).toBool())
            a.notGranted.append(col);
    }
    return a;
}

QString sqlitePrivilegeWords(const Context& c, const GrantUse& g, Outcome& outcome) {
    if (g.privilege == QLatin1String("SELECT")) {
        outcome = Outcome::Ok;
        return QStringLiteral("the file is readable");
    }
    const QString problem = sqliteWriteProblem(c.s());
    outcome = problem.isEmpty() ? Outcome::Ok : Outcome::Failed;
    return problem.isEmpty() ? QStringLiteral("the file and its folder are writable, for %1").arg(g.who)
                             : problem + QStringLiteral(", and %1 write here").arg(g.who);
}

QString serverPrivilegeWords(const Context& c, const GrantUse& g, Outcome& outcome) {
    const PrivilegeAnswer a = askPrivilege(*c.db, g);
    outcome = a.error.isEmpty() && a.notGranted.isEmpty() ? Outcome::Ok : Outcome::Failed;
    if (!a.error.isEmpty())
        return a.error;
    if (a.notGranted.isEmpty())
        return QStringLiteral("for %1").arg(g.who);
    const QString columns = g.columns.isEmpty()
                                ? QString()
                                : QStringLiteral("column %1 ").arg(a.notGranted.join(QStringLiteral(", ")));
    return QStringLiteral("%1not granted to %2, and %3 need it").arg(columns, c.s().logId, g.who);
}

void checkOnePrivilege(Context& c, const GrantUse& g) {
    const QString columns =
        g.columns.isEmpty() ? QString() : QStringLiteral(" (") + g.columns.join(QStringLiteral(", ")) + u')';
    const QString what = QStringLiteral("privilege %1 on %2%3").arg(g.privilege, g.table, columns);
    Outcome outcome = Outcome::Skipped;
    QString words;
    if (host::ServerRules(c.kind).isEmbedded())
        words = sqlitePrivilegeWords(c, g, outcome);
    else if (c.postgres)
        words = serverPrivilegeWords(c, g, outcome);
    else
        words = QStringLiteral("not asked of this server; a refused statement names it when it runs");
    c.report.line(outcome, CheckClass::Tables, what, words);
}

// The privileges the windows use, asked of the server, never tried by changing data.
void checkPrivileges(Context& c) {
    for (const GrantUse& g : grantUses())
        if (c.presentTables.contains(g.table))
            checkOnePrivilege(c, g);
}

// Every definition's query runs as the windows run it (arguments that match nothing; a query
// reads, it never changes data).
void checkQueries(Context& c) {
    for (const host::ReportDefinition& def : c.defs) {
        const bool toolOnly =
            (def.name == reports::d_lastpurcont2 && !c.s().showsTool(QStringLiteral("LastPurcont"))) ||
            (def.name == reports::d_w_rmcurrprice && !c.s().showsTool(QStringLiteral("RM currPrice")));
        const QString what = QStringLiteral("query of %1").arg(def.name);
        if (toolOnly) {
            c.report.line(Outcome::Skipped, CheckClass::Definitions, what,
                          QStringLiteral("its tool is not shown"));
            continue;
        }
        c.collect.said.clear();
        QVariantList args;
        for (const host::ArgumentDef& a : def.arguments)
            args.append(a.type == host::ColumnType::Text ? QVariant(QString()) : QVariant(0));
        try {
            host::DataStore rows;
            rows.setDataObject(def);
            rows.setTransObject(&host::sqlca());
            if (rows.retrieve(args) < 0)
                c.report.line(Outcome::Failed, CheckClass::Definitions, what,
                              c.collect.said.isEmpty() ? host::sqlca().SQLErrText : c.collect.said);
            else
                c.report.line(Outcome::Ok, CheckClass::Definitions, what, QStringLiteral("runs"));
        } catch (const host::RuntimeError& e) {
            c.report.line(Outcome::Failed, CheckClass::Definitions, what, e.text());
        }
    }
}

// The sketches folder and its fallback picture.
void checkSketches(Context& c) {
    const QString what = QStringLiteral("sketches folder %1").arg(QDir::toNativeSeparators(c.s().sketches));
    const QFileInfo sketches(c.s().sketches);
    if (!sketches.isDir())
        c.report.line(Outcome::Failed, CheckClass::Folders, what, QStringLiteral("no such folder"));
    else if (!sketches.isReadable())
        c.report.line(Outcome::Failed, CheckClass::Folders, what,
                      QStringLiteral("not readable for this user"));
    else if (!QFileInfo(c.s().fallbackPicture()).isFile())
        c.report.line(
            Outcome::Failed, CheckClass::Folders, what,
            QStringLiteral("the fallback picture NA.jpg is missing: an item without a picture has none"));
    else
        c.report.line(Outcome::Ok, CheckClass::Folders, what, QStringLiteral("readable, NA.jpg present"));
}

// The site check, in order. A check of the server behind the connection is one more row here.
const CheckRow kChecks[] = {
    {"settings files", CheckClass::Settings, false, checkSettingsFiles},
    {"settings mistakes", CheckClass::Settings, false, checkSettingsMistakes},
    {"tools shown", CheckClass::Settings, false, checkToolsShown},
    {"password source", CheckClass::Settings, false, checkPasswordSource},
    {"driver", CheckClass::Connect, false, checkDriver},
    {"connect", CheckClass::Connect, false, checkConnect},
    {"server version", CheckClass::Connect, true, checkServerVersion},
    {"definitions", CheckClass::Definitions, true, checkDefinitionsLoad},
    {"tables", CheckClass::Tables, true, checkTables},
    {"privileges", CheckClass::Tables, true, checkPrivileges},
    {"queries", CheckClass::Definitions, true, checkQueries},
    {"sketches", CheckClass::Folders, true, checkSketches},
};

}  // namespace

int runSiteCheck(QTextStream& out, CheckFormat format) {
    Report report(out, format);
    CollectingDialogs collect;
    host::setDialogs(&collect);
    struct Restore {
        ~Restore() { host::setDialogs(nullptr); }
    } restore;

    Context c(report, collect, host::Settings::loadStandard());
    c.kind = host::serverKindForDbms(c.loaded.settings.dbms);
    const CheckRow* row = std::begin(kChecks);
    for (; row != std::end(kChecks) && !row->connected && !c.stop; ++row)
        row->run(c);
    if (c.stop)
        return report.status();
    // The rest asks the server itself, on the connection's own thread.
    host::sqlca().withConnection([&](QSqlDatabase& db) {
        c.db = &db;
        for (const CheckRow* r = row; r != std::end(kChecks) && !c.stop; ++r)
            r->run(c);
        c.db = nullptr;
    });
    host::sqlca().disconnect();
    return report.status();
}
