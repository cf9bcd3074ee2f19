/*
 * Data-driven QtTest checks for the host core's SQL and number helpers: translating stored
 * statements per server kind, mapping DBMS names to server kinds and Qt drivers, converting
 * numbers to and from text, and rounding decimals. Each test slot reads the rows its _data partner
 * adds, fetching columns by name with QFETCH. Server kinds travel through the rows as int and are
 * cast back to ServerKind before the call.
 */
#include <QTest>

#include "host/core/numtext.h"
#include "host/core/statements.h"

using host::ServerKind;

// QtTest runs each slot once per row added by the slot of the same name plus _data.
class tst_statements : public QObject {
    Q_OBJECT
private slots:
    void translate_data();
    void translate();
    void serverKinds_data();
    void serverKinds();
    void numberToText_data();
    void numberToText();
    void textToNumber_data();
    void textToNumber();
    void roundDecimal_data();
    void roundDecimal();
};

void tst_statements::translate_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("inputs");

    // Each =' ' is an input slot. In every row here, translation turns each slot into ? and counts
    // them in inputs.
    const QString del =
        QStringLiteral("delete ja_d_salinvrep where yr_sr =' ' and inv_type =' ' and inv_no =' ' ");
    // Oracle keeps a bare "delete table", while SQLite needs "delete from", so the same stored
    // text gives different SQL per server.
    QTest::newRow("delete, oracle keeps its spelling")
        << del << int(ServerKind::Oracle)
        << QStringLiteral("delete ja_d_salinvrep where yr_sr =? and inv_type =? and inv_no =? ") << 3;
    QTest::newRow("delete, sqlite gains from")
        << del << int(ServerKind::SQLite)
        << QStringLiteral("delete from ja_d_salinvrep where yr_sr =? and inv_type =? and inv_no =? ") << 3;
    QTest::newRow("delete from stays")
        << QStringLiteral("DELETE FROM t where a =' '") << int(ServerKind::PostgreSQL)
        << QStringLiteral("DELETE FROM t where a =?") << 1;
    // Quoted all-capital names lose their quotes for PostgreSQL. Oracle, in the next row, keeps
    // them as written.
    QTest::newRow("quoted capitals, postgres")
        << QStringLiteral(
               "SELECT DISTINCT \"JA_M_RMMFG\".\"RMCODE\" FROM \"JA_M_RMMFG\" ORDER BY "
               "\"JA_M_RMMFG\".\"RMCODE\" ASC ")
        << int(ServerKind::PostgreSQL)
        << QStringLiteral("SELECT DISTINCT JA_M_RMMFG.RMCODE FROM JA_M_RMMFG ORDER BY JA_M_RMMFG.RMCODE ASC ")
        << 0;
    QTest::newRow("quoted capitals, oracle")
        << QStringLiteral("SELECT \"JA_M_RMMFG\".\"RMCODE\" FROM \"JA_M_RMMFG\"") << int(ServerKind::Oracle)
        << QStringLiteral("SELECT \"JA_M_RMMFG\".\"RMCODE\" FROM \"JA_M_RMMFG\"") << 0;
    // A quoted name with mixed case keeps its quotes even for SQLite, since unquoting would change
    // which name is meant.
    QTest::newRow("quoted mixed case stays quoted")
        << QStringLiteral("select \"Mixed\" from t") << int(ServerKind::SQLite)
        << QStringLiteral("select \"Mixed\" from t") << 0;
    // Only the quote-space-quote form is a slot; a literal such as 'R' stays text and adds no
    // input.
    QTest::newRow("literal R is not an input")
        << QStringLiteral(
               "select count(*) from ja_m_rsmaster_bef_upd where style_no =' ' and mould_type ='R' ")
        << int(ServerKind::SQLite)
        << QStringLiteral("select count(*) from ja_m_rsmaster_bef_upd where style_no =? and mould_type ='R' ")
        << 1;
    // The doubled quotes inside the first literal look like a slot but lie inside a string. Only x
    // =' ' becomes ?, so inputs is 1.
    QTest::newRow("placeholder-like text inside a literal")
        << QStringLiteral("select 'a '' '' b' from t where x =' '") << int(ServerKind::SQLite)
        << QStringLiteral("select 'a '' '' b' from t where x =?") << 1;
    QTest::newRow("insert-select") << QStringLiteral(
                                          "insert into ja_m_rsmaster_bef_upd select *from ja_m_rsmaster "
                                          "where style_no =' ' and mould_type ='S' ")
                                   << int(ServerKind::PostgreSQL)
                                   << QStringLiteral(
                                          "insert into ja_m_rsmaster_bef_upd select *from ja_m_rsmaster "
                                          "where style_no =? and mould_type ='S' ")
                                   << 1;
}

void tst_statements::translate() {
    QFETCH(QString, stored);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QFETCH(int, inputs);
    // Inputs counts the ? marks the caller must bind, in order of appearance.
    const host::TranslatedStatement t = host::translateStatement(stored, ServerKind(kind));
    QCOMPARE(t.sql, expected);
    QCOMPARE(t.inputs, inputs);
}

void tst_statements::serverKinds_data() {
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("driver");
    // The full DBMS text, version words included, still maps to Oracle.
    QTest::newRow("oracle 8") << "O84 Oracle8/8i (8.x.4+)" << int(ServerKind::Oracle) << "QOCI";
    QTest::newRow("sqlite") << "SQLite" << int(ServerKind::SQLite) << "QSQLITE";
    QTest::newRow("postgres") << "PostgreSQL" << int(ServerKind::PostgreSQL) << "QPSQL";
    QTest::newRow("odbc") << "ODBC" << int(ServerKind::ODBC) << "QODBC";
}

void tst_statements::serverKinds() {
    QFETCH(QString, dbms);
    QFETCH(int, kind);
    QFETCH(QString, driver);
    QCOMPARE(int(host::serverKindForDbms(dbms)), kind);
    QCOMPARE(host::qtDriverFor(ServerKind(kind)), driver);
}

void tst_statements::numberToText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 77.0 << "77";
    // Arithmetic on 7.7, which has no exact binary form, must still print as the short decimal a
    // user expects.
    QTest::newRow("quotient of 7.7") << 77.0 / 7.7 << "10";
    QTest::newRow("product of 7.7") << 10 * 7.7 << "77";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("zero") << 0.0 << "0";
    // Negative zero prints without a sign.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("negative") << -3.25 << "-3.25";
    // Large whole values print in full digits, not in exponent form.
    QTest::newRow("large") << 1e16 << "10000000000000000";
    QTest::newRow("tenth") << 0.1 << "0.1";
}

void tst_statements::numberToText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(host::numberToText(value), text);
}

void tst_statements::textToNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("number") << "12.5" << 12.5;
    QTest::newRow("blanks around") << " 7 " << 7.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    // The whole trimmed text must be a number; trailing letters, letters alone and empty text all
    // give 0.
    QTest::newRow("trailing letters") << "12x" << 0.0;
}

void tst_statements::textToNumber() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(host::textToNumber(text), value);
}

void tst_statements::roundDecimal_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<double>("rounded");
    // 1.065 is stored just below itself, so the product can land under 106.5. Expecting 107
    // demands rounding on the decimal value, not the binary bits.
    QTest::newRow("100 x 1.065 is 106.5 as a decimal") << 100 * 1.065 << 0 << 107.0;
    QTest::newRow("200 x 1.065") << 200 * 1.065 << 0 << 213.0;
    // Halves round away from zero, so -2.5 gives -3, not -2.
    QTest::newRow("negative half away from zero") << -2.5 << 0 << -3.0;
    // Same decimal rule at two places: 1.005 gives 1.01 although its binary value is below 1.005.
    QTest::newRow("two places") << 1.005 << 2 << 1.01;
    QTest::newRow("below half") << 10.49 << 0 << 10.0;
}

void tst_statements::roundDecimal() {
    QFETCH(double, value);
    QFETCH(int, places);
    QFETCH(double, rounded);
    QCOMPARE(host::roundDecimal(value, places), rounded);
}

// Builds main() without creating a QApplication, which these tests do not need.
QTEST_APPLESS_MAIN(tst_statements)
#include "tst_statements.moc"
