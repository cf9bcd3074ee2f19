#pragma once

#include <QString>

namespace host {

// The database servers a connection can speak to; statements are stored in the Oracle spelling.
enum class ServerKind { Oracle, SQLite, PostgreSQL, ODBC };

struct TranslatedStatement {
    QString sql;     // ready for QSqlQuery::prepare, every input value a positional '?'
    int inputs = 0;  // how many values the statement takes
};

// Turns an embedded statement's stored text into what the server runs. Each ' ' (quote, blank,
// quote) outside a string literal marks one input value and becomes a bound parameter; values are
// never pasted into the text. For servers other than Oracle, Oracle spellings are adapted:
//   delete T where ...          -> delete from T where ...
//   "JA_M_RMMFG"."RMCODE"       -> JA_M_RMMFG.RMCODE   (a quoted all-capitals name is the plain name)
TranslatedStatement translateStatement(const QString& stored, ServerKind kind);

// Maps the DBMS setting to a server kind and the Qt driver that reaches it.
ServerKind serverKindForDbms(const QString& dbms);
QString qtDriverFor(ServerKind kind);

}  // namespace host
