#include "host/core/definition.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace host {

namespace {
[[noreturn]] void fail(const QString& file, const QString& what) {
    throw DefinitionError(QStringLiteral("Report definition %1: %2").arg(file, what));
}

ColumnType parseType(const QString& file, const QString& field, const QJsonValue& v) {
    const QString t = v.toString().toLower();
    if (t == QLatin1String("text") || t == QLatin1String("string") || t == QLatin1String("char"))
        return ColumnType::Text;
    if (t == QLatin1String("number") || t == QLatin1String("decimal") || t == QLatin1String("long"))
        return ColumnType::Number;
    if (t == QLatin1String("datetime") || t == QLatin1String("date"))
        return ColumnType::DateTime;
    fail(file,
         QStringLiteral("%1 has unknown type \"%2\" (text, number or datetime)").arg(field, v.toString()));
}

QString requireString(const QString& file, const QJsonObject& o, const QString& key, const QString& where) {
    const QJsonValue v = o.value(key);
    if (!v.isString() || v.toString().trimmed().isEmpty())
        fail(file, QStringLiteral("%1 lacks the text field \"%2\"").arg(where, key));
    return v.toString();
}

// The update rule's table and column names are written into the statement text, so they must be
// plain identifiers (optionally schema-qualified).
void checkIdentifier(const QString& file, const QString& name) {
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    if (!plain.match(name).hasMatch())
        fail(file,
             QStringLiteral("\"update\" names \"%1\", which is not a plain table or column name").arg(name));
}

QStringList stringList(const QString& file, const QJsonValue& v, const QString& where) {
    QStringList out;
    if (v.isUndefined())
        return out;
    if (!v.isArray())
        fail(file, QStringLiteral("%1 must be a list of names").arg(where));
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString())
            fail(file, QStringLiteral("%1 must be a list of names").arg(where));
        out << e.toString();
    }
    return out;
}
}  // namespace

int ReportDefinition::columnIndex(const QString& n) const {
    for (int i = 0; i < columns.size(); ++i) {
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
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        throw DefinitionError(QStringLiteral("Report definition name \"%1\" is not valid").arg(name));
    const QString file = QDir(folder).filePath(name + QStringLiteral(".json"));
    QFile f(file);
    if (!f.exists())
        throw DefinitionError(QStringLiteral("Report definition %1 not found: %2").arg(name, file));
    if (!f.open(QIODevice::ReadOnly))
        throw DefinitionError(
            QStringLiteral("Report definition %1 cannot be read: %2").arg(file, f.errorString()));
    ReportDefinition def = parse(f.readAll(), file);
    if (def.name.compare(name, Qt::CaseInsensitive) != 0)
        fail(file, QStringLiteral("\"name\" is \"%1\", not \"%2\"").arg(def.name, name));
    return def;
}

ReportDefinition ReportDefinition::parse(const QByteArray& json, const QString& file) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        fail(file, QStringLiteral("not valid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()));
    if (!doc.isObject())
        fail(file, QStringLiteral("the file must hold one JSON object"));
    const QJsonObject o = doc.object();

    ReportDefinition def;
    def.file = file;
    def.name = requireString(file, o, QStringLiteral("name"), QStringLiteral("the definition"));
    def.query = requireString(file, o, QStringLiteral("query"), QStringLiteral("the definition"));
    def.serverQueries = o.value(QStringLiteral("queries")).toObject();

    const QJsonValue args = o.value(QStringLiteral("arguments"));
    if (!args.isUndefined() && !args.isArray())
        fail(file, QStringLiteral("\"arguments\" must be a list"));
    int n = 0;
    for (const QJsonValue& a : args.toArray()) {
        ++n;
        const QString where = QStringLiteral("argument %1").arg(n);
        if (!a.isObject())
            fail(file, where + QStringLiteral(" must be an object"));
        ArgumentDef ad;
        ad.name = requireString(file, a.toObject(), QStringLiteral("name"), where);
        ad.type = parseType(file, where + QStringLiteral(" \"type\""),
                            a.toObject().value(QStringLiteral("type")).isUndefined()
                                ? QJsonValue(QStringLiteral("text"))
                                : a.toObject().value(QStringLiteral("type")));
        def.arguments << ad;
    }

    const QJsonValue cols = o.value(QStringLiteral("columns"));
    if (!cols.isArray() || cols.toArray().isEmpty())
        fail(file, QStringLiteral("\"columns\" must be a non-empty list"));
    n = 0;
    for (const QJsonValue& c : cols.toArray()) {
        ++n;
        const QString where = QStringLiteral("column %1").arg(n);
        if (!c.isObject())
            fail(file, where + QStringLiteral(" must be an object"));
        const QJsonObject co = c.toObject();
        ColumnDef cd;
        cd.name = requireString(file, co, QStringLiteral("name"), where);
        cd.type = parseType(file, where + QStringLiteral(" \"type\""), co.value(QStringLiteral("type")));
        cd.label = co.value(QStringLiteral("label")).toString(cd.name);
        const QJsonValue width = co.value(QStringLiteral("width"));
        if (!width.isUndefined()) {
            if (!width.isDouble() || width.toDouble() < 0)
                fail(file, where + QStringLiteral(" \"width\" must be a number not below 0"));
            cd.width = static_cast<int>(width.toDouble());
        }
        if (def.columnIndex(cd.name) >= 0)
            fail(file, QStringLiteral("%1: the name \"%2\" is used twice").arg(where, cd.name));
        def.columns << cd;
    }

    const QJsonValue upd = o.value(QStringLiteral("update"));
    if (!upd.isUndefined() && !upd.isNull()) {
        if (!upd.isObject())
            fail(file, QStringLiteral("\"update\" must be an object"));
        const QJsonObject uo = upd.toObject();
        def.update.table = requireString(file, uo, QStringLiteral("table"), QStringLiteral("\"update\""));
        def.update.keyColumns =
            stringList(file, uo.value(QStringLiteral("key")), QStringLiteral("\"update.key\""));
        def.update.updatable =
            stringList(file, uo.value(QStringLiteral("updatable")), QStringLiteral("\"update.updatable\""));
        if (def.update.keyColumns.isEmpty())
            fail(file, QStringLiteral("\"update.key\" must name at least one column"));
        for (const QString& c : def.update.keyColumns + def.update.updatable) {
            if (def.columnIndex(c) < 0)
                fail(file,
                     QStringLiteral("\"update\" names the column \"%1\", which the definition lacks").arg(c));
        }
        for (const QString& name :
             QStringList{def.update.table} + def.update.keyColumns + def.update.updatable)
            checkIdentifier(file, name);
    }

    const QJsonValue els = o.value(QStringLiteral("elements"));
    if (!els.isUndefined() && !els.isArray())
        fail(file, QStringLiteral("\"elements\" must be a list"));
    n = 0;
    for (const QJsonValue& e : els.toArray()) {
        ++n;
        const QString where = QStringLiteral("element %1").arg(n);
        if (!e.isObject())
            fail(file, where + QStringLiteral(" must be an object"));
        ElementDef ed;
        ed.name = requireString(file, e.toObject(), QStringLiteral("name"), where);
        ed.type = requireString(file, e.toObject(), QStringLiteral("type"), where);
        ed.properties = e.toObject();
        def.elements << ed;
    }

    const QJsonValue lay = o.value(QStringLiteral("layout"));
    if (!lay.isUndefined() && !lay.isObject())
        fail(file, QStringLiteral("\"layout\" must be an object"));
    def.layout = ReportLayout::read(lay.toObject(), def);
    return def;
}

}  // namespace host
