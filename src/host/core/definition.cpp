/*
 * Reads a report definition from JSON into a ReportDefinition. load accepts only a bare name,
 * reads <folder>/<name>.json, hands the bytes to parse, and then requires the file's "name" to
 * match the requested name. parse runs the reading steps in a fixed order: query, arguments,
 * columns, update, elements, layout. The order matters because the update rule looks up its names
 * among the columns already read, and the layout is given the definition filled so far. Every
 * complaint goes through one JsonReader whose prefix names the file.
 */
#include "host/core/definition.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include "host/core/jsonreader.h"

namespace host {

namespace {
// Every complaint about a definition file names the file first.
JsonReader readerOf(const QString& file) {
    // The prefix reads, for example, "Report definition defs/sales.json:", and each field message
    // follows it.
    return JsonReader(QStringLiteral("Report definition %1:").arg(file));
}

// Matching ignores case and accepts synonyms, so "Decimal" gives Number and "DATE" gives DateTime.
// A missing or non-string value becomes an empty string and is reported as an unknown type.
ColumnType parseType(const JsonReader& r, const QString& field, const QJsonValue& v) {
    const QString t = v.toString().toLower();
    if (t == QLatin1String("text") || t == QLatin1String("string") || t == QLatin1String("char"))
        return ColumnType::Text;
    if (t == QLatin1String("number") || t == QLatin1String("decimal") || t == QLatin1String("long"))
        return ColumnType::Number;
    if (t == QLatin1String("datetime") || t == QLatin1String("date"))
        return ColumnType::DateTime;
    r.fail(field, QStringLiteral("has unknown type \"%1\" (text, number or datetime)").arg(v.toString()));
}

// The update rule's table and column names are written into the statement text, so they must be
// plain identifiers (optionally schema-qualified).
void checkIdentifier(const JsonReader& r, const QString& name) {
    // The pattern is compiled once. It allows at most one schema prefix: "sales.orders" passes,
    // while "a.b.c" and "order id" do not. The characters $ and # may appear only after the first
    // character.
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    if (!plain.match(name).hasMatch())
        r.fail(QStringLiteral("\"update\""),
               QStringLiteral("names \"%1\", which is not a plain table or column name").arg(name));
}

// The steps of reading a definition, one part of the file each.

QJsonObject document(const JsonReader& r, const QByteArray& json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // A syntax error is reported with its byte offset. A top-level array or scalar is rejected by
    // the next check instead.
    if (err.error != QJsonParseError::NoError)
        r.fail(QString(),
               QStringLiteral("not valid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()));
    if (!doc.isObject())
        r.fail(QString(), QStringLiteral("the file must hold one JSON object"));
    return doc.object();
}

void readQuery(const JsonReader& r, const QJsonObject& o, ReportDefinition& def) {
    const QString where = QStringLiteral("the definition");
    def.name = r.text(o, QStringLiteral("name"), where);
    def.query = r.text(o, QStringLiteral("query"), where);
    // The "queries" field is optional. toObject gives an empty object when it is absent or is not
    // an object.
    def.serverQueries = o.value(QStringLiteral("queries")).toObject();
}

void readArguments(const JsonReader& r, const QJsonObject& o, ReportDefinition& def) {
    r.eachObject(o, QStringLiteral("arguments"), QStringLiteral("argument"),
                 [&](const QJsonObject& a, const QString& where) {
                     const QJsonValue type = a.value(QStringLiteral("type"));
                     ArgumentDef ad;
                     ad.name = r.text(a, QStringLiteral("name"), where);
                     ad.type = parseType(r, where + QStringLiteral(" \"type\""),
                                         type.isUndefined() ? QJsonValue(QStringLiteral("text")) : type);
                     def.arguments << ad;
                 });
}

void readColumns(const JsonReader& r, const QJsonObject& o, ReportDefinition& def) {
    const QJsonValue cols = o.value(QStringLiteral("columns"));
    // Columns are required, unlike arguments and elements, so an absent, non-list or empty
    // "columns" is refused before the entries are read.
    if (!cols.isArray() || cols.toArray().isEmpty())
        r.fail(QStringLiteral("\"columns\""), QStringLiteral("must be a non-empty list"));
    r.eachObject(o, QStringLiteral("columns"), QStringLiteral("column"),
                 [&](const QJsonObject& co, const QString& where) {
                     ColumnDef cd;
                     cd.name = r.text(co, QStringLiteral("name"), where);
                     cd.type =
                         parseType(r, where + QStringLiteral(" \"type\""), co.value(QStringLiteral("type")));
                     // The label falls back to the column name when it is missing or not a string.
                     cd.label = co.value(QStringLiteral("label")).toString(cd.name);
                     cd.width = static_cast<int>(r.number(co, QStringLiteral("width"), 0, where));
                     // The check runs before the column is appended, so only earlier entries
                     // count. It ignores case, so "Total" and "total" clash.
                     if (def.columnIndex(cd.name) >= 0)
                         r.fail(where + u':', QStringLiteral("the name \"%1\" is used twice").arg(cd.name));
                     def.columns << cd;
                 });
}

void readUpdate(const JsonReader& r, const QJsonObject& o, ReportDefinition& def) {
    const QJsonValue upd = o.value(QStringLiteral("update"));
    // With no rule, def.update keeps an empty table, so enabled() stays false.
    if (upd.isUndefined() || upd.isNull())
        return;
    const QString where = QStringLiteral("\"update\"");
    const QJsonObject uo = r.object(upd, where);
    def.update.table = r.text(uo, QStringLiteral("table"), where);
    def.update.keyColumns = r.names(uo, QStringLiteral("key"), QStringLiteral("\"update.key\""));
    def.update.updatable = r.names(uo, QStringLiteral("updatable"), QStringLiteral("\"update.updatable\""));
    if (def.update.keyColumns.isEmpty())
        r.fail(QStringLiteral("\"update.key\""), QStringLiteral("must name at least one column"));
    for (const QString& c : def.update.keyColumns + def.update.updatable) {
        // Both key and updatable names must be existing columns, compared without case. This
        // lookup is why readColumns must run first.
        if (def.columnIndex(c) < 0)
            r.fail(where, QStringLiteral("names the column \"%1\", which the definition lacks").arg(c));
    }
    // The table name is checked along with the column names, because all of them go into statement
    // text.
    for (const QString& name : QStringList{def.update.table} + def.update.keyColumns + def.update.updatable)
        checkIdentifier(r, name);
}

void readElements(const JsonReader& r, const QJsonObject& o, ReportDefinition& def) {
    r.eachObject(o, QStringLiteral("elements"), QStringLiteral("element"),
                 [&](const QJsonObject& e, const QString& where) {
                     ElementDef ed;
                     ed.name = r.text(e, QStringLiteral("name"), where);
                     ed.type = r.text(e, QStringLiteral("type"), where);
                     // The whole element object is kept as its properties, including its name and
                     // type.
                     ed.properties = e;
                     def.elements << ed;
                 });
}

void readLayout(const JsonReader& r, const QJsonObject& o, ReportDefinition& def) {
    const QJsonValue lay = o.value(QStringLiteral("layout"));
    // The layout is optional, but when present it must be an object. When it is absent, toObject
    // passes an empty object on to ReportLayout::read.
    if (!lay.isUndefined())
        r.object(lay, QStringLiteral("\"layout\""));
    def.layout = ReportLayout::read(r.within(QStringLiteral("\"layout\"")), lay.toObject(), def);
}
}  // namespace

int ReportDefinition::columnIndex(const QString& n) const {
    for (int i = 0; i < columns.size(); ++i) {
        // This is a linear scan that ignores case and returns the first match.
        if (columns.at(i).name.compare(n, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const ElementDef* ReportDefinition::element(const QString& n) const {
    for (const ElementDef& e : elements) {
        if (e.name.compare(n, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

ReportDefinition ReportDefinition::load(const QString& name, const QString& folder) {
    // Separators and ".." are refused so that the name cannot reach a file outside the folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        throw DefinitionError(QStringLiteral("Report definition name \"%1\" is not valid").arg(name));
    const QString file = QDir(folder).filePath(name + QStringLiteral(".json"));
    QFile f(file);
    // Existence is tested apart from opening, so "not found" and "cannot be read" give different
    // messages.
    if (!f.exists())
        throw DefinitionError(QStringLiteral("Report definition %1 not found: %2").arg(name, file));
    if (!f.open(QIODevice::ReadOnly))
        throw DefinitionError(
            QStringLiteral("Report definition %1 cannot be read: %2").arg(file, f.errorString()));
    ReportDefinition def = parse(f.readAll(), file);
    // The comparison ignores case, so asking for "Sales" accepts a file whose "name" is "sales".
    if (def.name.compare(name, Qt::CaseInsensitive) != 0)
        readerOf(file).fail(QStringLiteral("\"name\""),
                            QStringLiteral("is \"%1\", not \"%2\"").arg(def.name, name));
    return def;
}

ReportDefinition ReportDefinition::parse(const QByteArray& json, const QString& file) {
    const JsonReader r = readerOf(file);
    const QJsonObject o = document(r, json);
    ReportDefinition def;
    def.file = file;
    readQuery(r, o, def);
    readArguments(r, o, def);
    readColumns(r, o, def);
    readUpdate(r, o, def);
    readElements(r, o, def);
    readLayout(r, o, def);
    return def;
}

}  // namespace host
