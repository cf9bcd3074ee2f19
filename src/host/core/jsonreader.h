#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace host {

// Reads the objects of a report definition file for the definition's reader and the layout's: a
// value that is not what the file format asks for throws DefinitionError, which says the reader's
// context ("Report definition <file>:"), where in the file ("column 3", "\"update.key\"") and what
// is wrong ("must be an object").
class JsonReader {
public:
    explicit JsonReader(QString context) : context_(std::move(context)) {}

    // A reader whose complaints add `part` to this one's context (the layout's reader: "\"layout\"").
    JsonReader within(const QString& part) const { return JsonReader(context_ + u' ' + part); }

    [[noreturn]] void fail(const QString& where, const QString& what) const;

    // The list under `key`: empty when there is none.
    QJsonArray list(const QJsonObject& o, const QString& key) const;
    QJsonObject object(const QJsonValue& v, const QString& where) const;
    // Hands each entry of the list under `key`, which must be an object, to `read` with where it
    // stands: `noun` and its place from 1 ("column 2").
    template <typename Read>
    void eachObject(const QJsonObject& o, const QString& key, const QString& noun, Read read) const {
        int n = 0;
        for (const QJsonValue& v : list(o, key)) {
            const QString where = QStringLiteral("%1 %2").arg(noun).arg(++n);
            read(object(v, where), where);
        }
    }
    // A text that must be there and not blank.
    QString text(const QJsonObject& o, const QString& key, const QString& where) const;
    // A number not below 0; `fallback` when there is none.
    double number(const QJsonObject& o, const QString& key, double fallback, const QString& where) const;
    // A list of texts; empty when there is none.
    QStringList names(const QJsonObject& o, const QString& key, const QString& where) const;

private:
    QString context_;
};

}  // namespace host
