#include "app/check.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "host/core/datastore.h"
#include "host/core/definition.h"
#include "host/core/dialogs.h"
#include "host/core/log.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "reports/names.h"

namespace {

enum class Outcome { Ok, Failed, Skipped };

class Report {
public:
    explicit Report(QTextStream& out) : out_(out) {}
    void line(Outcome o, const QString& what, const QString& detail = QString()) {
        static const char* const marks[] = {"ok", "FAILED", "skip"};
        out_ << QString::fromLatin1(marks[static_cast<int>(o)]).leftJustified(7) << what;
        if (!detail.isEmpty())
            out_ << ": " << QString(detail).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
        out_ << "\n";
        out_.flush();
        failed_ = failed_ || o == Outcome::Failed;
    }
    bool failed() const { return failed_; }

private:
    QTextStream& out_;
    bool failed_ = false;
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

// What a window needs of a table. `tool` names the hidden tool button whose window alone uses the
// table (empty: a window every site has).
struct TableUse {
    QString table;
    QStringList columns;     // read or written by the windows' own statements
    QStringList privileges;  // SELECT, INSERT, UPDATE, DELETE
    QString who;             // the windows that need it
    QString tool;
};

// The tables of the windows' embedded statements, with the columns those statements name. The
// report definitions' columns are added from the definitions themselves at check time.
QList<TableUse> tableUses() {
    const QString mould = QStringLiteral("Rubber Stk and Silver Stk");
    return {
        {QStringLiteral("ja_s_yearseries"),
         {QStringLiteral("cyr_sr")},
         {QStringLiteral("SELECT")},
         QStringLiteral("the main window"),
         QString()},
        {QStringLiteral("ja_m_aso"),
         {QStringLiteral("type")},
         {QStringLiteral("SELECT")},
         QStringLiteral("the main window"),
         QString()},
        {QStringLiteral("ja_m_pohdr"),
         {QStringLiteral("yr_sr"), QStringLiteral("po_type"), QStringLiteral("po_no"), QStringLiteral("cca")},
         {QStringLiteral("SELECT")},
         QStringLiteral("the main window and the PO report"),
         QString()},
        {QStringLiteral("ja_d_poitem"),
         {QStringLiteral("yr_sr"), QStringLiteral("po_type"), QStringLiteral("po_no"),
          QStringLiteral("item_no")},
         {QStringLiteral("SELECT")},
         QStringLiteral("the PO report"),
         QString()},
        {QStringLiteral("ja_m_company"),
         {QStringLiteral("cca")},
         {QStringLiteral("SELECT")},
         QStringLiteral("the PO report"),
         QString()},
        {QStringLiteral("ja_d_fgstock"),
         {},
         {QStringLiteral("SELECT")},
         QStringLiteral("Check Stock"),
         QString()},
        {QStringLiteral("ja_m_rsmaster"),
         {QStringLiteral("style_no"), QStringLiteral("mould_type")},
         {QStringLiteral("SELECT"), QStringLiteral("INSERT"), QStringLiteral("UPDATE")},
         mould,
         QString()},
        {QStringLiteral("ja_m_rsmaster_bef_upd"),
         {QStringLiteral("style_no"), QStringLiteral("mould_type")},
         {QStringLiteral("SELECT"), QStringLiteral("INSERT")},
         mould,
         QString()},
        {QStringLiteral("ja_prc_style_m"),
         {QStringLiteral("mono"), QStringLiteral("msty")},
         {QStringLiteral("SELECT")},
         mould,
         QString()},
        {QStringLiteral("ja_d_lastpurcont"),
         {},
         {QStringLiteral("SELECT")},
         QStringLiteral("LastPurcont"),
         QStringLiteral("LastPurcont")},
        {QStringLiteral("ja_m_rmmfg"),
         {QStringLiteral("rmcode")},
         {QStringLiteral("SELECT"), QStringLiteral("UPDATE")},
         QStringLiteral("RM currPrice"),
         QStringLiteral("RM currPrice")},
        {QStringLiteral("ja_d_salinvrep"),
         {QStringLiteral("yr_sr"), QStringLiteral("inv_type"), QStringLiteral("inv_no")},
         {QStringLiteral("SELECT"), QStringLiteral("DELETE")},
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

QString serverVersion(const QSqlDatabase& db, host::ServerKind kind) {
    QStringList asks;
    switch (kind) {
        case host::ServerKind::SQLite:
            asks = {QStringLiteral("select 'SQLite ' || sqlite_version()")};
            break;
        case host::ServerKind::Oracle:
            asks = {QStringLiteral("select banner from v$version")};
            break;
        default:
            // Through ODBC the server behind the data source answers in its own dialect.
            asks = {QStringLiteral("select version()"), QStringLiteral("select banner from v$version"),
                    QStringLiteral("select @@version")};
    }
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

}  // namespace

int runSiteCheck(QTextStream& out) {
    Report report(out);
    CollectingDialogs collect;
    host::setDialogs(&collect);
    struct Restore {
        ~Restore() { host::setDialogs(nullptr); }
    } restore;

    // Settings files.
    const host::SettingsLoad loaded = host::Settings::loadStandard();
    bool anyFound = false;
    for (const host::SettingsFile& f : loaded.files) {
        const QString what = QStringLiteral("settings file %1").arg(QDir::toNativeSeparators(f.path));
        if (f.isError())
            report.line(Outcome::Failed, what, f.stateText() + QStringLiteral(", ") + f.reason);
        else if (f.state == host::SettingsFile::State::NotFound && host::Settings::namedByEnvironment())
            report.line(Outcome::Failed, what, QStringLiteral("named by KAVELRPT_SETTINGS, not found"));
        else
            report.line(Outcome::Ok, what,
                        f.state == host::SettingsFile::State::Found ? QStringLiteral("read")
                                                                    : QStringLiteral("not found"));
        anyFound = anyFound || f.state == host::SettingsFile::State::Found;
    }
    if (!loaded.ok())
        return 1;
    if (!anyFound)
        report.line(Outcome::Ok, QStringLiteral("settings"),
                    QStringLiteral("no file found: the built-in values"));
    host::setSettings(loaded.settings);
    const host::Settings& s = host::settings();

    // Tools the settings show.
    QStringList unknown;
    for (const QString& name : s.showTools) {
        bool known = name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
        for (const QString& tool : host::Settings::toolNames())
            known = known || name.compare(tool, Qt::CaseInsensitive) == 0;
        if (!known)
            unknown.append(name);
    }
    QStringList shown;
    for (const QString& tool : host::Settings::toolNames())
        if (s.showsTool(tool))
            shown.append(QLatin1Char('"') + tool + QLatin1Char('"'));
    if (unknown.isEmpty())
        report.line(Outcome::Ok, QStringLiteral("tools shown ([tools] show)"),
                    shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", ")));
    else
        report.line(Outcome::Failed, QStringLiteral("tools shown ([tools] show)"),
                    QStringLiteral("no tool is called %1; the names are \"%2\" or all")
                        .arg(QLatin1Char('"') + unknown.join(QStringLiteral("\", \"")) + QLatin1Char('"'),
                             host::Settings::toolNames().join(QStringLiteral("\", \""))));

    // Server and driver.
    const host::ServerKind kind = host::serverKindForDbms(s.dbms);
    const QString driver = host::qtDriverFor(kind);
    QString where;
    switch (kind) {
        case host::ServerKind::SQLite:
            where = QStringLiteral("database file %1").arg(QDir::toNativeSeparators(s.database));
            break;
        case host::ServerKind::PostgreSQL:
            where = QStringLiteral("server %1, database %2, login %3").arg(s.serverName, s.database, s.logId);
            break;
        case host::ServerKind::ODBC:
            where =
                QStringLiteral("data source %1, login %2")
                    .arg(host::failurelog::withoutPassword(s.database.isEmpty() ? s.serverName : s.database),
                         s.logId);
            break;
        case host::ServerKind::Oracle:
            where = QStringLiteral("service %1, login %2").arg(s.serverName, s.logId);
            break;
    }
    const QString serverWhat = QStringLiteral("server DBMS=%1, Qt driver %2").arg(s.dbms, driver);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        report.line(
            Outcome::Failed, serverWhat,
            QStringLiteral("the database interface %1 is not available on this computer").arg(driver));
        return 1;
    }
    report.line(Outcome::Ok, serverWhat, where);

    // Connection.
    host::Transaction& sqlca = host::sqlca();
    host::assignConnection(sqlca, s);
    if (sqlca.connect() != 0) {
        report.line(Outcome::Failed, QStringLiteral("connect"), sqlca.SQLErrText);
        return 1;
    }
    // The checks ask the server themselves, on the connection's own thread.
    sqlca.withConnection([&](QSqlDatabase& db) {
        const QString version = serverVersion(db, kind);
        report.line(
            Outcome::Ok, QStringLiteral("connect"),
            version.isEmpty() ? QStringLiteral("connected (the server did not tell its version)") : version);
        const bool postgres = version.startsWith(QLatin1String("PostgreSQL"));

        // Definitions folder: every definition loads.
        QList<host::ReportDefinition> defs;
        const QDir defDir(s.definitions);
        if (!defDir.exists()) {
            report.line(Outcome::Failed,
                        QStringLiteral("definitions folder %1").arg(QDir::toNativeSeparators(s.definitions)),
                        QStringLiteral("no such folder"));
        } else {
            QStringList names = requiredDefinitions();
            for (const QString& file :
                 defDir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
                const QString name = QFileInfo(file).completeBaseName();
                if (!names.contains(name))
                    names.append(name);
            }
            int loadedCount = 0;
            for (const QString& name : names) {
                try {
                    defs.append(host::ReportDefinition::load(name, s.definitions));
                    ++loadedCount;
                } catch (const host::RuntimeError& e) {
                    report.line(Outcome::Failed, QStringLiteral("definition %1").arg(name), e.text());
                }
            }
            report.line(loadedCount == names.size() ? Outcome::Ok : Outcome::Failed,
                        QStringLiteral("definitions folder %1").arg(QDir::toNativeSeparators(s.definitions)),
                        QStringLiteral("%1 of %2 definitions load").arg(loadedCount).arg(names.size()));
        }

        // Tables and the columns read and written.
        QList<TableUse> uses = tableUses();
        const auto useOf = [&uses](const QString& table) -> TableUse* {
            for (TableUse& u : uses)
                if (u.table.compare(table, Qt::CaseInsensitive) == 0)
                    return &u;
            return nullptr;
        };
        QMap<QString, QStringList> written;  // table -> columns a definition's update writes
        for (const host::ReportDefinition& def : defs) {
            const QMap<QString, QStringList> read = columnsByTable(def);
            for (auto it = read.cbegin(); it != read.cend(); ++it) {
                TableUse* u = useOf(it.key());
                if (!u) {
                    uses.append({it.key(), {}, {QStringLiteral("SELECT")}, def.name, QString()});
                    u = &uses.last();
                }
                for (const QString& c : it.value())
                    if (!u->columns.contains(c))
                        u->columns.append(c);
            }
            if (def.update.enabled()) {
                TableUse* u = useOf(def.update.table);
                if (!u) {
                    uses.append({def.update.table.toLower(),
                                 {},
                                 {QStringLiteral("SELECT"), QStringLiteral("UPDATE")},
                                 def.name,
                                 QString()});
                    u = &uses.last();
                }
                for (const QString& c : def.update.keyColumns + def.update.updatable) {
                    if (!u->columns.contains(c.toLower()))
                        u->columns.append(c.toLower());
                }
                for (const QString& c : def.update.updatable)
                    if (!written[u->table].contains(c.toLower()))
                        written[u->table].append(c.toLower());
            }
        }
        QStringList presentTables;
        for (const TableUse& u : uses) {
            const QString what =
                QStringLiteral("table %1 (%2)").arg(u.table, u.columns.join(QStringLiteral(", ")));
            if (!u.tool.isEmpty() && !s.showsTool(u.tool)) {
                report.line(Outcome::Skipped, QStringLiteral("table %1").arg(u.table),
                            QStringLiteral("used only by the \"%1\" tool, which the settings do not show")
                                .arg(u.tool));
                continue;
            }
            QSqlQuery q(db);
            const QString cols =
                u.columns.isEmpty() ? QStringLiteral("*") : u.columns.join(QStringLiteral(", "));
            // Names the columns without reading a row.
            if (q.exec(QStringLiteral("select %1 from %2 where 1 = 0").arg(cols, u.table))) {
                report.line(Outcome::Ok, what, QStringLiteral("for %1").arg(u.who));
                presentTables.append(u.table);
            } else {
                report.line(Outcome::Failed, what, q.lastError().text());
            }
        }

        // Privileges where the windows need them, asked of the server.
        for (const TableUse& u : uses) {
            if (!presentTables.contains(u.table))
                continue;
            for (const QString& privilege : u.privileges) {
                const QStringList cols =
                    privilege == QLatin1String("UPDATE") ? written.value(u.table) : QStringList();
                const QString what =
                    QStringLiteral("privilege %1 on %2%3")
                        .arg(privilege, u.table,
                             cols.isEmpty() ? QString()
                                            : QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + u')');
                if (kind == host::ServerKind::SQLite) {
                    if (privilege == QLatin1String("SELECT")) {
                        report.line(Outcome::Ok, what, QStringLiteral("the file is readable"));
                        continue;
                    }
                    const QString problem = sqliteWriteProblem(s);
                    report.line(
                        problem.isEmpty() ? Outcome::Ok : Outcome::Failed, what,
                        problem.isEmpty()
                            ? QStringLiteral("the file and its folder are writable, for %1").arg(u.who)
                            : problem + QStringLiteral(", and %1 write here").arg(u.who));
                    continue;
                }
                if (!postgres) {
                    report.line(Outcome::Skipped, what,
                                QStringLiteral(
                                    "not asked of this server; a refused statement names it when it runs"));
                    continue;
                }
                // A column privilege is enough for UPDATE of those columns; has_column_privilege is
                // true too when the whole table is granted.
                QSqlQuery q(db);
                bool granted = false;
                if (cols.isEmpty()) {
                    q.prepare(QStringLiteral("select has_table_privilege(?, ?)"));
                    q.addBindValue(u.table);
                    q.addBindValue(privilege);
                    granted = q.exec() && q.next() && q.value(0).toBool();
                } else {
                    granted = true;
                    for (const QString& c : cols) {
                        q.prepare(QStringLiteral("select has_column_privilege(?, ?, ?)"));
                        q.addBindValue(u.table);
                        q.addBindValue(c);
                        q.addBindValue(privilege);
                        granted = granted && q.exec() && q.next() && q.value(0).toBool();
                    }
                }
                if (q.lastError().isValid())
                    report.line(Outcome::Failed, what, q.lastError().text());
                else if (granted)
                    report.line(Outcome::Ok, what, QStringLiteral("for %1").arg(u.who));
                else
                    report.line(Outcome::Failed, what,
                                QStringLiteral("not granted to %1, and %2 need it").arg(s.logId, u.who));
            }
        }

        // Every definition's query runs as the windows run it (arguments that match nothing; a query
        // reads, it never changes data).
        for (const host::ReportDefinition& def : defs) {
            const bool toolOnly =
                (def.name == reports::d_lastpurcont2 && !s.showsTool(QStringLiteral("LastPurcont"))) ||
                (def.name == reports::d_w_rmcurrprice && !s.showsTool(QStringLiteral("RM currPrice")));
            const QString what = QStringLiteral("query of %1").arg(def.name);
            if (toolOnly) {
                report.line(Outcome::Skipped, what, QStringLiteral("its tool is not shown"));
                continue;
            }
            collect.said.clear();
            QVariantList args;
            for (const host::ArgumentDef& a : def.arguments)
                args.append(a.type == host::ColumnType::Text ? QVariant(QString()) : QVariant(0));
            try {
                host::DataStore rows;
                rows.setDataObject(def);
                rows.setTransObject(&sqlca);
                if (rows.retrieve(args) < 0)
                    report.line(Outcome::Failed, what,
                                collect.said.isEmpty() ? sqlca.SQLErrText : collect.said);
                else
                    report.line(Outcome::Ok, what, QStringLiteral("runs"));
            } catch (const host::RuntimeError& e) {
                report.line(Outcome::Failed, what, e.text());
            }
        }

        // Sketches folder and its fallback picture.
        const QString sketchesWhat =
            QStringLiteral("sketches folder %1").arg(QDir::toNativeSeparators(s.sketches));
        const QFileInfo sketches(s.sketches);
        if (!sketches.isDir())
            report.line(Outcome::Failed, sketchesWhat, QStringLiteral("no such folder"));
        else if (!sketches.isReadable())
            report.line(Outcome::Failed, sketchesWhat, QStringLiteral("not readable for this user"));
        else if (!QFileInfo(s.fallbackPicture()).isFile())
            report.line(
                Outcome::Failed, sketchesWhat,
                QStringLiteral("the fallback picture NA.jpg is missing: an item without a picture has none"));
        else
            report.line(Outcome::Ok, sketchesWhat, QStringLiteral("readable, NA.jpg present"));
    });
    sqlca.disconnect();
    return report.failed() ? 1 : 0;
}
