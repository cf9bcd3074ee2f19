/*
 * Checks the values of a parsed report definition and turns any mismatch into a DefinitionError.
 * Each reader returns the value when it fits the format; otherwise it calls fail, which never
 * returns. list, names and number treat an absent key as empty or as the fallback, while object
 * and text require the value to be there.
 */
#include "host/core/jsonreader.h"

#include "host/core/definition.h"

namespace host {

void JsonReader::fail(const QString& where, const QString& what) const {
    QString message = context_;
    // Empty parts are skipped so that no doubled blank appears: with context "C:", fail("", "x")
    // gives "C: x".
    for (const QString& part : {where, what}) {
        if (!part.isEmpty())
            message += u' ' + part;
    }
    throw DefinitionError(message);
}

QJsonArray JsonReader::list(const QJsonObject& o, const QString& key) const {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        fail(QStringLiteral("\"%1\"").arg(key), QStringLiteral("must be a list"));
    return v.toArray();
}

QJsonObject JsonReader::object(const QJsonValue& v, const QString& where) const {
    if (!v.isObject())
        fail(where, QStringLiteral("must be an object"));
    return v.toObject();
}

QString JsonReader::text(const QJsonObject& o, const QString& key, const QString& where) const {
    const QJsonValue v = o.value(key);
    // A text made only of blanks counts as missing, so " " fails just like an absent key.
    if (!v.isString() || v.toString().trimmed().isEmpty())
        fail(where, QStringLiteral("lacks the text field \"%1\"").arg(key));
    return v.toString();
}

double JsonReader::number(const QJsonObject& o, const QString& key, double fallback,
                          const QString& where) const {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return fallback;
    // A present null or string fails here as well as a negative number; 0 passes.
    if (!v.isDouble() || v.toDouble() < 0)
        fail(where, QStringLiteral("\"%1\" must be a number not below 0").arg(key));
    return v.toDouble();
}

QStringList JsonReader::names(const QJsonObject& o, const QString& key, const QString& where) const {
    const QJsonValue v = o.value(key);
    QStringList out;
    if (v.isUndefined())
        return out;
    if (!v.isArray())
        fail(where, QStringLiteral("must be a list of names"));
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString())
            fail(where, QStringLiteral("must be a list of names"));
        out << e.toString();
    }
    return out;
}

}  // namespace host
