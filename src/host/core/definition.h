#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "host/core/errors.h"
#include "host/core/layout.h"

namespace host {

enum class ColumnType { Text, Number, DateTime };

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    QString label;
    // Width in the report view, in layout units; 0 leaves the view's own width. The printed width
    // is the layout's.
    int width = 0;
};

struct ArgumentDef {
    QString name;
    ColumnType type = ColumnType::Text;
};

// Which table a report writes back to, by which key, and which columns it may change.
// The table and the column names are written into statement text: the loader lets only plain
// identifiers through.
struct UpdateRule {
    QString table;
    QStringList keyColumns;
    QStringList updatable;
    bool enabled() const { return !table.isEmpty(); }
};

// A named element of the report that windows reach by name at run time (object("aa")).
struct ElementDef {
    QString name;
    QString type;  // "picture"
    QJsonObject properties;
};

// A report definition, loaded from <definitions folder>/<name>.json. See docs/report-definitions.md.
class ReportDefinition {
public:
    QString name;
    QString file;
    QList<ArgumentDef> arguments;
    QString query;              // stored spelling; arguments referenced as :name
    QJsonObject serverQueries;  // optional per-server text: {"postgresql": "...", "sqlite": "..."}
    QList<ColumnDef> columns;
    UpdateRule update;
    QList<ElementDef> elements;
    ReportLayout layout;  // the printed form, read and checked with the rest of the file

    // 0-based index of a column by name (case-insensitive), -1 when there is none.
    int columnIndex(const QString& name) const;
    const ElementDef* element(const QString& name) const;

    // Loads the named definition from `folder`; throws DefinitionError naming file and field.
    static ReportDefinition load(const QString& name, const QString& folder);
    static ReportDefinition parse(const QByteArray& json, const QString& file);
};

class DefinitionError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

}  // namespace host
