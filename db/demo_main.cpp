// kavelrpt-demo-db PATH [--order-items N]
//
// Writes the SQLite demo database at PATH with its design pictures in a "sketches" folder beside it.
// With --order-items N one more order of N items is added and its key is printed on one line as
// year series, PO type and PO number, separated by tabs.

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include "demodb.h"

namespace {
int usage(QTextStream& err) {
    err << "usage: kavelrpt-demo-db PATH [--order-items N]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QString path;
    kavel::db::DemoOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--order-items")) {
            if (i + 1 >= args.size())
                return usage(err);
            bool ok = false;
            options.extraOrderItems = args.at(++i).toInt(&ok);
            if (!ok || options.extraOrderItems < 1) {
                err << "kavelrpt-demo-db: --order-items takes a whole number greater than 0\n";
                return 2;
            }
        } else if (a.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            return usage(err);
        } else {
            path = a;
        }
    }
    if (path.isEmpty())
        return usage(err);

    kavel::db::ExtraOrder extra;
    QString error;
    if (!kavel::db::createDemoDatabase(path, options, &extra, &error)) {
        err << "kavelrpt-demo-db: " << error << '\n';
        return 1;
    }
    if (options.extraOrderItems > 0)
        out << extra.yrsr << '\t' << extra.potype << '\t' << extra.pono << '\n';
    return 0;
}
