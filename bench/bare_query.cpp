// The floor of an export's fixed cost: a bare Qt program, built with the same flags, that opens an
// SQLite file, runs a report definition's query for an order and reads its rows, as kavelrpt-export
// does before it writes anything; nothing else (no settings, no definitions folder, no workbook).
//
//   bare_query DATABASE DEFINITION.json YRSR POTYPE PONO     prints the number of rows
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "bare_query DATABASE DEFINITION.json YRSR POTYPE PONO\n");
        return 2;
    }
    QFile definition(QString::fromLocal8Bit(argv[2]));
    if (!definition.open(QIODevice::ReadOnly))
        return 2;
    const QString sql =
        QJsonDocument::fromJson(definition.readAll()).object().value(QStringLiteral("query")).toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open())
        return 2;
    long rows = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return 2;
        for (int i = 3; i < 6; ++i)
            q.addBindValue(QString::fromLocal8Bit(argv[i]));
        if (!q.exec())
            return 2;
        while (q.next())
            ++rows;
    }
    std::printf("%ld\n", rows);
    return 0;
}
