// Text that does not fit its cell on the printed report: wrapped within the cell, then drawn smaller,
// then cut with a mark, and never painted over a neighbouring cell or row, in the PDF as in the
// preview (both are painted by the one paginator).
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "demodb.h"
#include "host/ui/paginator.h"
#include "host/ui/preview.h"
#include "host/ui/reportview.h"
#include "porpt/register.h"
#include "porpt/w_porpt.h"
#include "reports/names.h"
#include "reports/po_struct.h"
#include "windowsession.h"

using testsupport::TestDb;
using testsupport::WindowSession;
namespace demo = kavel::db::demo;

namespace {
const QString kMark = QString(QChar(0x2026));

struct Word {
    QString text;
    QRectF box;  // points on the page
};

// Every word of page 1 with its box, as pdftotext -bbox reads it.
QList<Word> firstPageWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> out;
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const QRegularExpressionMatch hit = m.next();
        out.append(
            {hit.captured(5), QRectF(QPointF(hit.captured(1).toDouble(), hit.captured(2).toDouble()),
                                     QPointF(hit.captured(3).toDouble(), hit.captured(4).toDouble()))});
    }
    return out;
}

// Whether two boxes share more than a sliver (glyph boxes of neighbours on one line may touch).
bool overlap(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    return common.width() > 0.5 && common.height() > 0.5;
}
}  // namespace

class tst_printedcells : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerPorptWindows(); }
    void textKeepsToItsCell_data();
    void textKeepsToItsCell();
};

void tst_printedcells::textKeepsToItsCell_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QStringList many;
    for (int i = 1; i <= 80; ++i)
        many << QStringLiteral("rmk%1").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("remark of many words") << "design_rmk" << many.join(u' ') << true;
    QTest::newRow("description of many words") << "style_desc" << many.mid(0, 40).join(u' ') << true;
    QTest::newRow("one code wider than its column")
        << "style_no" << QStringLiteral("KR1001-") + QStringLiteral("LONG-STYLE-CODE-").repeated(8) << true;
    QTest::newRow("two words that wrap") << "design_rmk" << QStringLiteral("Zzsatin Zzbrushed") << false;
    // A header field, from row 1, in its box above the headings.
    QTest::newRow("header field") << "comp_addr1" << many.mid(0, 60).join(u' ') << true;
}

// The long text of row 1 stays within its row's band (or its header box) and overlaps no other word;
// a text cut to its cell ends in the mark, a text that fits does not.
void tst_printedcells::textKeepsToItsCell() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    WindowSession session(QStringLiteral("sqlite"));
    QVERIFY(session.connected);
    const po_struct key{QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kOrder20Type),
                        QString::fromLatin1(demo::kOrder20No), QString(), QString()};
    auto* w = session.open<w_porpt>(windows::w_porpt, QVariant::fromValue(key));
    QVERIFY(w);
    QVERIFY(w->dw_1->rowCount() >= 2);
    QCOMPARE(w->dw_1->setItem(1, column, text), 1);
    const QString pdf = QDir(session.db->tempPath()).filePath(QStringLiteral("cells.pdf"));
    QCOMPARE(w->dw_1->printToPdf(pdf), 1);
    // The preview paints the same page without complaint.
    w->dw_1->preview()->canvas()->grab();

    const QList<Word> page = firstPageWords(pdf);
    QVERIFY(page.size() > 50);
    const QStringList own = text.split(u' ');
    // A word of the long text, whole or cut (only a cut word holds the mark).
    const auto isOwn = [&](const QString& word) { return own.contains(word) || word.contains(kMark); };
    const host::Paginator& pages = w->dw_1->paginator();
    const host::ReportLayout& layout = pages.layout();
    const double s = pages.scale();
    const double bodyTop = pages.printableRect().top() + layout.header.height + layout.headingHeight;
    const bool header = column.startsWith(QLatin1String("comp_"));
    const double top = (header ? pages.printableRect().top() : bodyTop) / s;
    const double bottom = (header ? bodyTop - layout.headingHeight : bodyTop + layout.detailHeight) / s;
    QList<Word> mine, others;
    for (const Word& word : page)
        (isOwn(word.text) ? mine : others).append(word);
    QVERIFY(!mine.isEmpty());
    bool marked = false;
    for (const Word& word : mine) {
        marked = marked || word.text.contains(kMark);
        QVERIFY2(word.box.top() >= top - 0.5 && word.box.bottom() <= bottom + 0.5,
                 qPrintable(QStringLiteral("\"%1\" at %2..%3, its band %4..%5")
                                .arg(word.text)
                                .arg(word.box.top())
                                .arg(word.box.bottom())
                                .arg(top)
                                .arg(bottom)));
        // Still readable: no smaller than a page scaled down to the paper may have it.
        QVERIFY2(word.box.height() >= 4.6, qPrintable(word.text));
        for (const Word& other : others)
            QVERIFY2(!overlap(word.box, other.box),
                     qPrintable(QStringLiteral("\"%1\" over \"%2\"").arg(word.text, other.text)));
    }
    QCOMPARE(marked, cut);
    if (!cut) {
        for (const QString& o : own)
            QVERIFY2(std::any_of(mine.begin(), mine.end(), [&](const Word& m) { return m.text == o; }),
                     qPrintable(o));
    }
}

QTEST_MAIN(tst_printedcells)
#include "tst_printedcells.moc"
