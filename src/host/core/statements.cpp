/*
 * Rewrites stored statement text for the connected server and picks the Qt driver for a DBMS
 * setting. translateStatement walks the text once, character by character: it copies string
 * literals whole, turns each quote-blank-quote into a positional parameter and, for servers other
 * than Oracle, unquotes all-capitals names. A final regex then adds the missing from to a leading
 * delete.
 */
#include "host/core/statements.h"

#include <QRegularExpression>

namespace host {

namespace {
// True only for a non-empty run of capitals, digits, _, $ or # that starts with a letter, so
// "Rmcode" or "1A" stay quoted.
bool isUpperIdentifier(QStringView s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (!(c.isUpper() || c.isDigit() || c == u'_' || c == u'$' || c == u'#'))
            return false;
    }
    return s.front().isLetter();
}
}  // namespace

TranslatedStatement translateStatement(const QString& stored, ServerKind kind) {
    TranslatedStatement out;
    const bool oracle = kind == ServerKind::Oracle;
    QString& sql = out.sql;
    sql.reserve(stored.size());
    const qsizetype n = stored.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = stored.at(i);
        if (c == u'\'') {
            // Checked before the literal scan, so "A = ' '" yields "A = ?" with inputs 1 rather
            // than a one-blank literal.
            if (i + 2 < n && stored.at(i + 1) == u' ' && stored.at(i + 2) == u'\'') {
                sql += u'?';
                ++out.inputs;
                i += 3;
                continue;
            }
            // An ordinary string literal: copied whole, '' being an escaped quote.
            qsizetype j = i + 1;
            while (j < n) {
                if (stored.at(j) == u'\'') {
                    if (j + 1 < n && stored.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated literal runs to the end of the text: j stops at n, and qMin keeps
            // end within the string.
            const qsizetype end = qMin(j + 1, n);
            sql += QStringView(stored).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == u'"' && !oracle) {
            const qsizetype close = stored.indexOf(u'"', i + 1);
            // indexOf gives -1 when there is no closing quote, which fails close > i, so the quote
            // is copied as an ordinary character.
            if (close > i && isUpperIdentifier(QStringView(stored).mid(i + 1, close - i - 1))) {
                sql += QStringView(stored).mid(i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
        }
        sql += c;
        ++i;
    }
    if (!oracle) {
        // Anchored at the start: "delete T where" becomes "delete from T where", while the
        // lookahead leaves "delete from T" alone.
        static const QRegularExpression deleteWithoutFrom(QStringLiteral("^(\\s*delete)\\s+(?!from\\b)"),
                                                          QRegularExpression::CaseInsensitiveOption);
        sql.replace(deleteWithoutFrom, QStringLiteral("\\1 from "));
    }
    return out;
}

ServerKind serverKindForDbms(const QString& dbms) {
    const QString d = dbms.trimmed().toLower();
    if (d.startsWith(QLatin1String("sqlite")))
        return ServerKind::SQLite;
    if (d.startsWith(QLatin1String("postgres")) || d == QLatin1String("psql"))
        return ServerKind::PostgreSQL;
    if (d.startsWith(QLatin1String("odbc")))
        return ServerKind::ODBC;
    return ServerKind::Oracle;  // "O84 Oracle8/8i (8.x.4+)" and the other Oracle interfaces
}

QString qtDriverFor(ServerKind kind) {
    switch (kind) {
        case ServerKind::SQLite:
            return QStringLiteral("QSQLITE");
        case ServerKind::PostgreSQL:
            return QStringLiteral("QPSQL");
        case ServerKind::ODBC:
            return QStringLiteral("QODBC");
        case ServerKind::Oracle:
            break;
    }
    return QStringLiteral("QOCI");
}

}  // namespace host
