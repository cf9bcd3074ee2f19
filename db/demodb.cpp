/*
 * Builds the demo database that the reports and benchmarks read. The schema comes from schema.sql,
 * which is split into statements and run one by one, and DemoWriter writes the rows in a fixed
 * table order through one prepared Inserter per table. Design pictures are drawn with QPainter and
 * saved as JPEG files named after the style codes; one style is left without a picture, and a
 * fallback image sits beside the others. createDemoDatabase covers the SQLite case end to end: it
 * replaces the file, switches it to WAL mode, and then runs createSchema before populateDemo, the
 * order those two need.
 */
#include "demodb.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <cmath>
#include <vector>

namespace kavel::db {

namespace {

// Trims the driver's text and, when nothing is left, gives a fixed message, so a failure never
// reports an empty reason.
QString sqlError(const QSqlError& e) {
    const QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("unknown database error") : t;
}

// A null error pointer is allowed; the text is then dropped.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The schema file split into statements: comments ("--" to the end of the line) dropped, statements
// ended by ';'. The schema holds no string literals, so no quoting needs to be honoured.
QStringList schemaStatements(const QString& text) {
    // Anything from "--" to the end of a line is cut before splitting, so a ';' inside a comment
    // never ends a statement. For example, "create table a (x int); -- note" yields the single
    // statement "create table a (x int)". Pieces that are empty after trimming, such as the text
    // after the last ';', are skipped.
    QString clean;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype dash = line.indexOf(QLatin1String("--"));
        clean += (dash >= 0 ? line.left(dash) : line) + u'\n';
    }
    QStringList out;
    for (const QString& s : clean.split(u';')) {
        const QString st = s.trimmed();
        if (!st.isEmpty())
            out << st;
    }
    return out;
}

// ---- pictures ---------------------------------------------------------------------------------

enum class Shape { Ring, ThreeStoneRing, Pendant, DropPendant, Studs, Hoops, Bangle, Necklace };

// One demo style. code names both the style number in the rows and the picture file, shape and
// metal choose the drawing, desc fills the descriptions, and msty is written to the style master.
struct Style {
    const char* code;
    Shape shape;
    QRgb metal;
    const char* desc;
    const char* msty;
};

constexpr QRgb kYellow = qRgb(212, 172, 55);
constexpr QRgb kWhite = qRgb(176, 180, 192);
constexpr QRgb kRose = qRgb(196, 120, 110);

// The styles of the demo orders; each has a picture "<code>.jpg" in the sketches folder.
const Style kStyles[] = {
    {"KR1001", Shape::Ring, kYellow, "Solitaire ring", "RING"},
    {"KR1002", Shape::ThreeStoneRing, kWhite, "Three-stone ring", "RING"},
    {"KP2001", Shape::Pendant, kYellow, "Heart pendant", "PENDANT"},
    {"KP2002", Shape::DropPendant, kRose, "Drop pendant", "PENDANT"},
    {"KE3001", Shape::Studs, kWhite, "Stud earrings", "EARRING"},
    {"KE3003", Shape::Hoops, kYellow, "Hoop earrings", "EARRING"},
    {"KB4001", Shape::Bangle, kYellow, "Plain bangle", "BANGLE"},
    {"KN5001", Shape::Necklace, kWhite, "Station necklace", "NECKLACE"},
};
// Number of entries in kStyles, used to cycle generated items through the styles.
constexpr int kStyleCount = int(sizeof(kStyles) / sizeof(kStyles[0]));

// The style whose picture is never written: items naming it test the fallback picture.
constexpr char kMissingStyle[] = "KP2099";

// An unknown code falls back to the first style rather than failing, so callers that need to know
// compare the returned code with the one they asked for, as item() does.
const Style& styleByCode(const char* code) {
    for (const Style& s : kStyles) {
        if (qstrcmp(s.code, code) == 0)
            return s;
    }
    return kStyles[0];
}

// A diamond with half-diagonal r around c, outlined in blue and filled light blue, with a
// horizontal line across its middle.
void drawStone(QPainter& p, QPointF c, qreal r) {
    QPolygonF gem;
    gem << QPointF(c.x(), c.y() - r) << QPointF(c.x() + r, c.y()) << QPointF(c.x(), c.y() + r)
        << QPointF(c.x() - r, c.y());
    p.setPen(QPen(QColor(70, 110, 160), 2));
    p.setBrush(QColor(190, 225, 250));
    p.drawPolygon(gem);
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
}

// Each picture is 200 by 200 pixels on white with a light frame. Metal outlines are made by
// stroking the same shape twice: first with a wide darker pen, then with a narrower pen in the
// metal colour, which leaves a dark rim on both sides.
QImage drawStyle(const Style& s) {
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor metal = QColor::fromRgb(s.metal);
    const QColor dark = metal.darker(140);
    p.setPen(QPen(QColor(225, 225, 225), 2));
    p.drawRect(QRectF(4, 4, 192, 192));
    p.setBrush(Qt::NoBrush);
    switch (s.shape) {
        case Shape::Ring:
        case Shape::ThreeStoneRing:
            p.setPen(QPen(dark, 16));
            p.drawEllipse(QPointF(100, 118), 56, 52);
            p.setPen(QPen(metal, 11));
            p.drawEllipse(QPointF(100, 118), 56, 52);
            // The plain ring gets one large stone at the top; the three-stone ring gets a larger
            // middle stone flanked by two smaller ones.
            if (s.shape == Shape::Ring) {
                drawStone(p, QPointF(100, 56), 20);
            } else {
                drawStone(p, QPointF(70, 66), 13);
                drawStone(p, QPointF(100, 56), 18);
                drawStone(p, QPointF(130, 66), 13);
            }
            break;
        case Shape::Pendant:
        case Shape::DropPendant: {
            // The chain is a dotted curve hanging from the top corners, with a small loop at (100,
            // 68) that joins it to the body drawn below.
            QPainterPath chain(QPointF(30, 14));
            chain.quadTo(QPointF(100, 110), QPointF(170, 14));
            p.setPen(QPen(dark, 3, Qt::DotLine));
            p.drawPath(chain);
            p.setPen(QPen(metal, 5));
            p.drawEllipse(QPointF(100, 68), 8, 8);
            QPainterPath body;
            // The heart and the drop are each closed with two cubic curves that meet at the start
            // point, so the path fills as one shape.
            if (s.shape == Shape::Pendant) {
                body.moveTo(100, 178);
                body.cubicTo(40, 140, 45, 80, 100, 100);
                body.cubicTo(155, 80, 160, 140, 100, 178);
            } else {
                body.moveTo(100, 78);
                body.cubicTo(145, 130, 140, 185, 100, 185);
                body.cubicTo(60, 185, 55, 130, 100, 78);
            }
            p.setPen(QPen(dark, 3));
            p.setBrush(metal);
            p.drawPath(body);
            drawStone(p, QPointF(100, 140), 14);
            break;
        }
        case Shape::Studs:
            for (qreal x : {62.0, 138.0}) {
                p.setPen(QPen(dark, 3));
                p.setBrush(metal);
                p.drawEllipse(QPointF(x, 100), 26, 26);
                drawStone(p, QPointF(x, 100), 16);
            }
            break;
        case Shape::Hoops:
            for (qreal x : {62.0, 138.0}) {
                p.setPen(QPen(dark, 12));
                p.drawEllipse(QPointF(x, 112), 30, 42);
                p.setPen(QPen(metal, 8));
                p.drawEllipse(QPointF(x, 112), 30, 42);
            }
            break;
        case Shape::Bangle:
            p.setPen(QPen(dark, 24));
            p.drawEllipse(QPointF(100, 100), 70, 62);
            p.setPen(QPen(metal, 18));
            p.drawEllipse(QPointF(100, 100), 70, 62);
            p.setPen(QPen(metal.lighter(130), 4));
            // Qt measures arc angles in sixteenths of a degree, so this is a 120 degree highlight
            // starting at 30 degrees, drawn inside the bangle's outline.
            p.drawArc(QRectF(38, 46, 124, 108), 30 * 16, 120 * 16);
            break;
        case Shape::Necklace: {
            p.setPen(QPen(metal, 4));
            QPainterPath chain(QPointF(24, 20));
            chain.quadTo(QPointF(100, 230), QPointF(176, 20));
            p.drawPath(chain);
            for (int i = 1; i < 8; ++i) {
                // Percentages 1/8 to 7/8 place seven stones spaced along the chain, leaving its
                // two ends bare.
                const QPointF at = chain.pointAtPercent(i / 8.0);
                drawStone(p, at, 7);
            }
            break;
        }
    }
    p.end();
    return img;
}

// The fallback picture: a framed "no" sign, no text.
QImage drawNoPicture() {
    // Grey background, a frame, and a circle with a diagonal bar. It is saved under
    // demo::kFallbackPicture, not under a style code.
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(QColor(240, 240, 240));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 4));
    p.drawRect(QRectF(8, 8, 184, 184));
    p.setPen(QPen(QColor(120, 120, 120), 12));
    p.drawEllipse(QPointF(100, 100), 58, 58);
    p.drawLine(QPointF(59, 141), QPointF(141, 59));
    p.end();
    return img;
}

bool savePicture(const QImage& img, const QString& path, QString* error) {
    // JPEG at quality 90. The message names the path in the platform's native separators; the
    // image writer's own reason is not kept.
    if (!img.save(path, "JPG", 90)) {
        setError(error, QStringLiteral("cannot write the picture %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

// ---- rows ---------------------------------------------------------------------------------------

QVariant nul() {
    return QVariant();
}
QVariant txt(const char* s) {
    return QString::fromUtf8(s);
}
// A date as the server takes it from text: SQLite keeps this text, PostgreSQL reads it as TIMESTAMP.
QVariant day(const char* iso) {
    // "2007-10-02" becomes "2007-10-02 00:00:00". Both servers take this full text, so one bound
    // value serves either.
    return QString::fromLatin1(iso) + QStringLiteral(" 00:00:00");
}

// One prepared INSERT, executed once per row.
class Inserter {
public:
    // Builds "insert into T (a, b, c) values (?, ?, ?)" with one placeholder per column. When
    // prepare fails, ok_ stays false and every later add returns false without executing anything.
    Inserter(QSqlDatabase& db, const QString& table, const QStringList& columns)
        : q_(db), table_(table), count_(int(columns.size())) {
        QStringList marks;
        for (int i = 0; i < count_; ++i)
            marks << QStringLiteral("?");
        ok_ =
            q_.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                           .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        if (!ok_)
            error_ = QStringLiteral("insert into %1: %2").arg(table_, sqlError(q_.lastError()));
    }

    // Failure is sticky. The first failed row sets ok_ to false and records its message, and later
    // calls are no-ops, so callers may ignore each return value and check once at the end.
    bool add(const QVariantList& values) {
        if (!ok_)
            return false;
        // A row with the wrong number of values is refused before binding. For example, 12 values
        // for 13 columns reports "12 values for 13 columns".
        if (values.size() != count_) {
            ok_ = false;
            error_ = QStringLiteral("insert into %1: %2 values for %3 columns")
                         .arg(table_)
                         .arg(values.size())
                         .arg(count_);
            return false;
        }
        for (int i = 0; i < count_; ++i)
            q_.bindValue(i, values.at(i));
        if (!q_.exec()) {
            ok_ = false;
            error_ = QStringLiteral("insert into %1: %2").arg(table_, sqlError(q_.lastError()));
        }
        return ok_;
    }

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }

private:
    QSqlQuery q_;
    QString table_;
    int count_;
    bool ok_ = false;
    QString error_;
};

// One order item row. A nullptr in the fields passed through opt (the three metals, stone weight
// and quality, and both remarks) is written as SQL null; the other text fields always go through
// txt.
struct Item {
    const char* ref1;
    const char* ref2;
    const char* cont1;
    const char* cont2;
    const char* style;
    const char* option;
    double qty;
    const char* size;
    const char* metal1;  // nullptr = null
    const char* metal2;
    const char* metal3;
    double wt1, wt2, wt3;
    const char* stoneWt;
    const char* stoneQuality;
    double price;
    const char* designRemark;
    const char* remark;
};

QVariant opt(const char* s) {
    return s ? txt(s) : nul();
}

class DemoWriter {
public:
    DemoWriter(QSqlDatabase& db, const QDir& sketches) : db_(db), sketches_(sketches) {}

    // An absolute, cleaned path to "<style>.jpg" in the sketches folder. It is stored in
    // picture_path even for the style whose picture is never written.
    QString picturePath(const char* style) const {
        return QDir::cleanPath(
            sketches_.absoluteFilePath(QString::fromLatin1(style) + QStringLiteral(".jpg")));
    }

    // Tables are written in this order, and && stops at the first step that fails, leaving that
    // step's message in error.
    bool run(int extraItems, QString* error) {
        return yearSeries(error) && aso(error) && company(error) && orders(extraItems, error) &&
               fgStock(error) && lastPurCont(error) && rawMaterials(error) && invoices(error) &&
               styleMaster(error) && moulds(error);
    }

private:
    // Copies the Inserter's first recorded error into error when it failed.
    static bool finish(const Inserter& ins, QString* error) {
        if (!ins.ok())
            setError(error, ins.error());
        return ins.ok();
    }

    bool yearSeries(QString* error) {
        Inserter ins(db_, QStringLiteral("ja_s_yearseries"),
                     {QStringLiteral("cyr_sr"), QStringLiteral("descr"), QStringLiteral("from_dt"),
                      QStringLiteral("to_dt")});
        // Writes four series for y = 5 to 8. For example, y = 5 gives code "05-06", description
        // "2005/2006", and the dates 2005-04-01 to 2006-03-31.
        for (int y = 5; y <= 8; ++y) {
            const QString from = QStringLiteral("20%1").arg(y, 2, 10, QLatin1Char('0'));
            const QString to = QStringLiteral("20%1").arg(y + 1, 2, 10, QLatin1Char('0'));
            ins.add(
                {QStringLiteral("%1-%2").arg(y, 2, 10, QLatin1Char('0')).arg(y + 1, 2, 10, QLatin1Char('0')),
                 QStringLiteral("%1/%2").arg(from, to), from + QStringLiteral("-04-01 00:00:00"),
                 to + QStringLiteral("-03-31 00:00:00")});
        }
        return finish(ins, error);
    }

    bool aso(QString* error) {
        Inserter ins(db_, QStringLiteral("ja_m_aso"),
                     {QStringLiteral("yr_sr"), QStringLiteral("type"), QStringLiteral("aso_no"),
                      QStringLiteral("cust_cd"), QStringLiteral("aso_dt"), QStringLiteral("remarks")});
        ins.add(
            {txt(demo::kYrSr), txt("A"), txt("S0701"), txt("C0031"), day("2007-10-02"), txt("Main line")});
        // Type values with leading or trailing spaces are written exactly as given; nothing here
        // trims them.
        ins.add({txt(demo::kYrSr), txt(" A "), txt("S0702"), txt("C0031"), day("2007-10-09"), nul()});
        ins.add({txt(demo::kYrSr), txt("A "), txt("S0703"), txt("C0044"), day("2007-10-16"), nul()});
        ins.add({txt(demo::kYrSr), txt("B"), txt("S0704"), txt("C0052"), day("2007-10-23"), txt("Samples")});
        ins.add({txt(demo::kYrSr), txt("C"), txt("S0705"), txt("C0031"), day("2007-11-01"), nul()});
        return finish(ins, error);
    }

    bool company(QString* error) {
        Inserter ins(
            db_, QStringLiteral("ja_m_company"),
            {QStringLiteral("cca"), QStringLiteral("comp_name"), QStringLiteral("addr1"),
             QStringLiteral("addr2"), QStringLiteral("email"), QStringLiteral("fax"), QStringLiteral("tel")});
        ins.add({txt(demo::kMouldCca), txt("KAVEL JEWELLERY MANUFACTURING LTD."),
                 txt("Unit 5, 12/F, Harbour Industrial Centre"), txt("88 Example Road, Kowloon, Hong Kong"),
                 txt("orders@kavel.example"), txt("+852 2000 0001"), txt("+852 2000 0000")});
        return finish(ins, error);
    }

    // The 13 values follow the hdr column order. cca is always demo::kMouldCca and from_line is a
    // fixed text; the other fields come from the caller.
    bool header(Inserter& ins, const char* yrsr, const char* type, const char* no, const QVariant& ordNo1,
                const QVariant& ordNo2, const char* cust, const char* ordDate, const char* dlvDate,
                const QVariant& stamp, const char* soNo, const QVariant& custPo) {
        return ins.add({txt(yrsr), txt(type), txt(no), txt(demo::kMouldCca), ordNo1, ordNo2,
                        txt("Sales Office, Kowloon"), txt(cust), day(ordDate), day(dlvDate), stamp, txt(soNo),
                        custPo});
    }

    // The 25 values follow the ja_d_poitem column order. A style missing from kStyles gets the
    // description "Twist pendant" instead of the first style's description that styleByCode would
    // return.
    bool item(Inserter& ins, const char* yrsr, const char* type, const char* no, int itemNo, const Item& it) {
        const Style& st = styleByCode(it.style);
        const bool known = qstrcmp(st.code, it.style) == 0;
        return ins.add({txt(yrsr),
                        txt(type),
                        txt(no),
                        itemNo,
                        txt(it.ref1),
                        txt(it.ref2),
                        txt(it.cont1),
                        txt(it.cont2),
                        txt(it.style),
                        txt(it.option),
                        known ? txt(st.desc) : txt("Twist pendant"),
                        it.qty,
                        txt(it.size),
                        opt(it.metal1),
                        opt(it.metal2),
                        opt(it.metal3),
                        it.wt1,
                        it.wt2,
                        it.wt3,
                        opt(it.stoneWt),
                        opt(it.stoneQuality),
                        it.price,
                        opt(it.designRemark),
                        opt(it.remark),
                        picturePath(it.style)});
    }

    // A generated item of the larger orders: styles, metals and prices go round in fixed cycles.
    static Item generated(int n, const QByteArray& ref, const QByteArray& cont, bool missingPicture) {
        // These four-entry tables are indexed by n % 4, so the size, metal, tone and stone quality
        // repeat every four items, and a nullptr entry becomes null.
        static const char* const metals[] = {"18K", "14K", "PT950", "925"};
        static const char* const tones[] = {"Y", "W", nullptr, "R"};
        static const char* const sizes[] = {"6.5", "7", "-", "16in"};
        static const char* const qualities[] = {"VS", "SI", "VVS", nullptr};
        Item it{};
        // ref1 and cont1 point into the caller's byte arrays, so the Item is valid only while
        // those arrays live. generatedOrder keeps them alive across the call to item().
        it.ref1 = ref.constData();
        it.ref2 = "01";
        it.cont1 = cont.constData();
        it.cont2 = "A";
        it.style = missingPicture ? kMissingStyle : kStyles[(n - 1) % kStyleCount].code;
        it.option = "STD";
        // For n = 3 this gives style KP2001 (index (3 - 1) % 8 = 2), qty 2, size "16in", metal
        // "925", tone "R", wt1 2.25, wt2 0, null stone weight and quality, price 85, and no
        // remarks.
        it.qty = 1 + (n % 2);
        it.size = sizes[n % 4];
        it.metal1 = metals[n % 4];
        it.metal2 = tones[n % 4];
        it.metal3 = nullptr;
        it.wt1 = 1.5 + (n % 7) * 0.25;
        it.wt2 = (n % 3) * 0.1;
        it.wt3 = 0;
        it.stoneWt = (n % 4 == 3) ? nullptr : "0.10ct";
        it.stoneQuality = qualities[n % 4];
        it.price = 40 + (n % 12) * 15;
        it.designRemark = (n % 5 == 0) ? "Matt finish" : nullptr;
        it.remark = (n % 6 == 0) ? "Rhodium plated" : nullptr;
        return it;
    }

    bool generatedOrder(Inserter& items, const char* yrsr, const char* type, const char* no, int count,
                        bool withMissing) {
        // With withMissing set, every 50th item uses the style without a picture; 120 items give
        // two such items, numbers 50 and 100.
        for (int n = 1; n <= count; ++n) {
            // The reference and container numbers embed the order number and the item number, so
            // each generated item gets its own values.
            const QByteArray ref = QByteArray("R") + no + "-" + QByteArray::number(n);
            const QByteArray cont = QByteArray("NC") + no + "-" + QByteArray::number(n);
            // Stops at the first item the Inserter rejects; the reason stays in the Inserter for
            // finish.
            if (!item(items, yrsr, type, no, n, generated(n, ref, cont, withMissing && n % 50 == 0)))
                return false;
        }
        return true;
    }

    // Headers and items use separate Inserters. Return values of the single adds are ignored
    // because each Inserter keeps its first failure. finish checks the header errors before the
    // item errors, so a header failure is the one reported.
    bool orders(int extraItems, QString* error) {
        Inserter hdr(db_, QStringLiteral("ja_m_pohdr"),
                     {QStringLiteral("yr_sr"), QStringLiteral("po_type"), QStringLiteral("po_no"),
                      QStringLiteral("cca"), QStringLiteral("ord_no1"), QStringLiteral("ord_no2"),
                      QStringLiteral("from_line"), QStringLiteral("cust_cd"), QStringLiteral("ord_dt"),
                      QStringLiteral("dlv_dt"), QStringLiteral("stamp"), QStringLiteral("so_no"),
                      QStringLiteral("cust_po_ref")});
        Inserter items(
            db_, QStringLiteral("ja_d_poitem"),
            {QStringLiteral("yr_sr"),       QStringLiteral("po_type"),    QStringLiteral("po_no"),
             QStringLiteral("item_no"),     QStringLiteral("ref_no1"),    QStringLiteral("ref_no2"),
             QStringLiteral("new_cont1"),   QStringLiteral("new_cont2"),  QStringLiteral("style_no"),
             QStringLiteral("style_opt"),   QStringLiteral("style_desc"), QStringLiteral("qty"),
             QStringLiteral("size_cd"),     QStringLiteral("metal1"),     QStringLiteral("metal2"),
             QStringLiteral("metal3"),      QStringLiteral("metal_wt1"),  QStringLiteral("metal_wt2"),
             QStringLiteral("metal_wt3"),   QStringLiteral("stone_wt"),   QStringLiteral("stone_qlty"),
             QStringLiteral("unit_price"),  QStringLiteral("design_rmk"), QStringLiteral("remarks"),
             QStringLiteral("picture_path")});
        const char* y = demo::kYrSr;

        // A / 0701: the export's edge cases.
        header(hdr, y, demo::kOrder3Type, demo::kOrder3No, txt(demo::kOrder3OrdNo1), txt(demo::kOrder3OrdNo2),
               demo::kCustomerCode, demo::kOrder3Date, demo::kOrder3Delivery, nul(), "SO-07-0311", nul());
        const Item order3[] = {
            {"R07-1101", "01", "NC07-221", "A", "KR1001", "OPT1", 10, "6.5", "18K", nullptr, "Y", 3.25, 0, 0,
             nullptr, "VS", 200, "Polish high", nullptr},
            {"R07-1102", "02", "NC07-222", "B", kMissingStyle, "OPT2", 2.7, "-", "14K", "W", nullptr, 2.1,
             0.5, 0, "0.12ct", "SI", 100, nullptr, "Chain not included"},
            {"R07-1103", "03", "NC07-223", "C", "KE3001", "STD", 1, "-", "PT950", "18K", "W", 1.8, 0.9, 0.4,
             "0.50ct", "VVS", 150, "Screw backs", "Pair"},
        };
        // Item numbers start at 1, following the order of the array.
        int n = 0;
        for (const Item& it : order3)
            item(items, y, demo::kOrder3Type, demo::kOrder3No, ++n, it);

        // B / 0702: one item, every header field filled.
        header(hdr, y, demo::kOrder1Type, demo::kOrder1No, txt("KV07"), txt("0702"), "C0052", "2007-11-12",
               "2008-02-01", txt(demo::kOrder1Stamp), "SO-07-0318", txt(demo::kOrder1CustPo));
        item(items, y, demo::kOrder1Type, demo::kOrder1No, 1,
             {"R07-1201", "01", "NC07-301", "A", "KR1002", "OPT1", 2, "7", "18K", "W", nullptr, 4.1, 0, 0,
              "0.75ct", "VS", 480, "Matching band", "Rush order"});

        // A / 0703: two items.
        header(hdr, y, demo::kOrder2Type, demo::kOrder2No, txt("KV07"), txt("0703"), "C0044", "2007-12-03",
               "2008-02-15", txt("KV 925"), "SO-07-0342", txt("CPO-3107"));
        item(items, y, demo::kOrder2Type, demo::kOrder2No, 1,
             {"R07-1301", "01", "NC07-341", "A", "KP2001", "STD", 5, "-", "9K", "Y", nullptr, 1.2, 0, 0,
              "0.05ct", "SI", 60, "Hollow back", nullptr});
        item(items, y, demo::kOrder2Type, demo::kOrder2No, 2,
             {"R07-1302", "01", "NC07-342", "B", "KB4001", "STD", 3, "60mm", "925", nullptr, nullptr, 12.5, 0,
              0, nullptr, nullptr, 45, nullptr, nullptr});

        // C / 0704: twenty items.
        header(hdr, y, demo::kOrder20Type, demo::kOrder20No, txt("KV07"), txt("0704"), "C0031", "2008-01-07",
               "2008-03-20", txt("KV PT950"), "SO-07-0401", txt("CPO-3388"));
        generatedOrder(items, y, demo::kOrder20Type, demo::kOrder20No, demo::kOrder20Items, false);

        // The number of the three-item order again, in another year series.
        header(hdr, demo::kOtherYrSr, demo::kOrder3Type, demo::kOrder3No, txt("KV06"), txt("0701"), "C0031",
               "2006-09-04", "2006-11-10", txt("KV 14K"), "SO-06-0210", txt("CPO-1820"));
        generatedOrder(items, demo::kOtherYrSr, demo::kOrder3Type, demo::kOrder3No,
                       demo::kOtherYearOrderItems, false);

        // The extra order exists only when items were asked for, and it is the only generated
        // order that includes items with the missing picture.
        if (extraItems > 0) {
            header(hdr, y, demo::kExtraOrderType, demo::kExtraOrderNo, txt("KV07"), txt(demo::kExtraOrderNo),
                   "C0031", "2008-02-04", "2008-05-30", txt("KV 18K"), "SO-07-0999", txt("CPO-9001"));
            generatedOrder(items, y, demo::kExtraOrderType, demo::kExtraOrderNo, extraItems, true);
        }
        return finish(hdr, error) && finish(items, error);
    }

    bool fgStock(QString* error) {
        Inserter ins(db_, QStringLiteral("ja_d_fgstock"),
                     {QStringLiteral("cont_type"), QStringLiteral("cont_no"), QStringLiteral("line_no"),
                      QStringLiteral("style_no"), QStringLiteral("style_desc"), QStringLiteral("size_cd"),
                      QStringLiteral("metal"), QStringLiteral("location_cd"), QStringLiteral("ord_pcs"),
                      QStringLiteral("stk_pcs"), QStringLiteral("stk_wt"), QStringLiteral("last_move_dt")});
        // The description is taken from the style table, so an unknown style would get the first
        // style's description.
        auto line = [&](const char* type, const char* no, int lineNo, const char* style, const char* size,
                        const char* metal, const char* loc, double ordered, double stock, double weight,
                        const char* moved) {
            ins.add({txt(type), txt(no), lineNo, txt(style), txt(styleByCode(style).desc), txt(size),
                     txt(metal), txt(loc), ordered, stock, weight, day(moved)});
        };
        line(demo::kFgContType, demo::kFgContNo3, 1, "KR1001", "6.5", "18K", "JHPS1", 10, 4, 13.0,
             "2007-12-10");
        line(demo::kFgContType, demo::kFgContNo3, 2, "KR1002", "7", "18K", "JHPS1", 6, 6, 24.6, "2007-12-11");
        line(demo::kFgContType, demo::kFgContNo3, 3, "KP2001", "-", "9K", "JHPS2", 12, 0, 0, "2007-12-14");
        line(demo::kFgContType, demo::kFgContNo2, 1, "KE3001", "-", "PT950", "JHPS1", 8, 2, 3.6,
             "2008-01-03");
        line(demo::kFgContType, demo::kFgContNo2, 2, "KN5001", "16in", "18K", "JHPS1", 4, 4, 38.2,
             "2008-01-04");
        line(demo::kFgLcType, demo::kFgLcNo1, 1, "KB4001", "60mm", "925", "JHPS2", 20, 15, 187.5,
             "2007-11-20");
        return finish(ins, error);
    }

    bool lastPurCont(QString* error) {
        Inserter ins(db_, QStringLiteral("ja_d_lastpurcont"),
                     {QStringLiteral("style_no"), QStringLiteral("line_no"), QStringLiteral("cont_type"),
                      QStringLiteral("cont_no"), QStringLiteral("cont_dt"), QStringLiteral("cust_cd"),
                      QStringLiteral("metal"), QStringLiteral("size_cd"), QStringLiteral("qty"),
                      QStringLiteral("unit_price"), QStringLiteral("curr_cd")});
        ins.add({txt(demo::kLastPurStyle2), 1, txt("EX"), txt("070123"), day("2007-10-15"), txt("C0031"),
                 txt("18K"), txt("6.5"), 10, 200, txt("USD")});
        ins.add({txt(demo::kLastPurStyle2), 2, txt("EX"), txt("070123"), day("2007-10-15"), txt("C0031"),
                 txt("18K"), txt("7"), 4, 205, txt("USD")});
        ins.add({txt(demo::kLastPurStyle1), 1, txt("LC"), txt("070045"), day("2007-09-28"), txt("C0052"),
                 txt("PT950"), txt("-"), 6, 310, txt("USD")});
        return finish(ins, error);
    }

    bool rawMaterials(QString* error) {
        Inserter ins(
            db_, QStringLiteral("ja_m_rmmfg"),
            {QStringLiteral("rmcode"), QStringLiteral("mfg_cd"), QStringLiteral("rm_desc"),
             QStringLiteral("unit"), QStringLiteral("curr_i_price"), QStringLiteral("curr_l_price")});
        // The L price follows the I price by the factor 7.7, as the price window keeps them.
        auto rm = [&](const char* code, const char* maker, const char* desc, const char* unit, double i) {
            ins.add({txt(code), txt(maker), txt(desc), txt(unit), i, i * 7.7});
        };
        rm(demo::kRmCode3, "M01", "18K yellow gold alloy", "G", 20.5);
        rm(demo::kRmCode3, "M02", "18K yellow gold alloy", "G", 20.8);
        rm(demo::kRmCode3, "M03", "18K yellow gold alloy", "G", 21);
        rm(demo::kRmCode2, "M01", "Sterling silver 925", "G", 0.45);
        rm(demo::kRmCode2, "M04", "Sterling silver 925", "G", 0.5);
        rm(demo::kRmCode1, "M02", "Platinum 950", "G", 35);
        rm("CZ-WHT", "M05", "Cubic zirconia, white", "PC", 0.2);
        return finish(ins, error);
    }

    bool invoices(QString* error) {
        Inserter ins(db_, QStringLiteral("ja_d_salinvrep"),
                     {QStringLiteral("yr_sr"), QStringLiteral("inv_type"), QStringLiteral("inv_no"),
                      QStringLiteral("line_no"), QStringLiteral("cust_cd"), QStringLiteral("inv_dt"),
                      QStringLiteral("style_no"), QStringLiteral("qty"), QStringLiteral("amount")});
        ins.add({txt(demo::kYrSr), txt(demo::kInvType), txt(demo::kInvNo2), 1, txt("C0031"),
                 day("2008-01-21"), txt("KR1001"), 4, 800});
        ins.add({txt(demo::kYrSr), txt(demo::kInvType), txt(demo::kInvNo2), 2, txt("C0031"),
                 day("2008-01-21"), txt("KE3001"), 2, 300});
        ins.add({txt(demo::kYrSr), txt(demo::kInvType), txt(demo::kInvNo1), 1, txt("C0052"),
                 day("2008-01-25"), txt("KR1002"), 2, 960});
        ins.add({txt(demo::kYrSr), txt(demo::kInvOtherType), txt(demo::kInvNo2), 1, txt("C0044"),
                 day("2008-01-28"), txt("KB4001"), 15, 675});
        ins.add({txt(demo::kOtherYrSr), txt(demo::kInvType), txt(demo::kInvNo2), 1, txt("C0031"),
                 day("2006-12-04"), txt("KP2001"), 5, 300});
        return finish(ins, error);
    }

    bool styleMaster(QString* error) {
        Inserter ins(db_, QStringLiteral("ja_prc_style_m"),
                     {QStringLiteral("mono"), QStringLiteral("msty"), QStringLiteral("mdesc")});
        // One master row per entry in kStyles, then two more styles: one with a null type and one
        // whose type is set.
        for (const Style& s : kStyles)
            ins.add({txt(s.code), txt(s.msty), txt(s.desc)});
        ins.add({txt(demo::kStyleNoType), nul(), txt("Charm bracelet, type not yet set")});
        ins.add({txt(demo::kStyleQuote), txt("BANGLE"), txt("Twin bangle")});
        return finish(ins, error);
    }

    bool moulds(QString* error) {
        Inserter ins(
            db_, QStringLiteral("ja_m_rsmaster"),
            {QStringLiteral("cca"), QStringLiteral("yr_sr"), QStringLiteral("style_no"),
             QStringLiteral("style_type"), QStringLiteral("mould_type"), QStringLiteral("location_cd"),
             QStringLiteral("costica"), QStringLiteral("costlca"), QStringLiteral("costicr"),
             QStringLiteral("costlcr"), QStringLiteral("clos_pieces"), QStringLiteral("amt_closica"),
             QStringLiteral("amt_closlca"), QStringLiteral("amt_closicr"), QStringLiteral("amt_closlcr")});
        // Each closing amount is the pieces times the cost of the same ending; a null cost, a null amount.
        auto rec = [&](const char* style, const char* type, const char* mould, const char* loc, double ica,
                       double lca, const QVariant& icr, double lcr, double pieces) {
            // For the first record below, 12 pieces give amounts 150, 1155, 120 and 924; the
            // record with a null icr cost gets a null icr amount, while its other amounts are
            // still computed.
            const QVariant amtIcr = icr.isNull() ? nul() : QVariant(icr.toDouble() * pieces);
            ins.add({txt(demo::kMouldCca), txt(demo::kYrSr), txt(style), txt(type), txt(mould), txt(loc), ica,
                     lca, icr, lcr, pieces, ica * pieces, lca * pieces, amtIcr, lcr * pieces});
        };
        rec(demo::kStyleRS, "RING", "R", "JHPS1", 12.5, 96.25, 10.0, 77, 12);
        rec(demo::kStyleRS, "RING", "S", "JHPS1", 30, 231, 28.0, 215.6, 4);
        rec(demo::kStyleTwoR, "PENDANT", "R", "JHPS1", 8, 61.6, 6.5, 50.05, 20);
        rec(demo::kStyleTwoR, "PENDANT", "R", "JHPS2", 8, 61.6, nul(), 50.05, 5);
        rec(demo::kStyleQuote, "BANGLE", "R", "JHPS1", 15, 115.5, 14.0, 107.8, 3);
        return finish(ins, error);
    }

    QSqlDatabase& db_;
    QDir sketches_;
};

// Writes one JPEG per style and stops at the first file that cannot be saved. The fallback picture
// is written last.
bool writePictures(const QDir& dir, QString* error) {
    for (const Style& s : kStyles) {
        if (!savePicture(drawStyle(s),
                         dir.absoluteFilePath(QString::fromLatin1(s.code) + QStringLiteral(".jpg")), error))
            return false;
    }
    // The missing picture must stay missing even when the folder is reused.
    QFile::remove(dir.absoluteFilePath(QString::fromLatin1(kMissingStyle) + QStringLiteral(".jpg")));
    return savePicture(drawNoPicture(), dir.absoluteFilePath(QString::fromLatin1(demo::kFallbackPicture)),
                       error);
}

}  // namespace

// Checks the build-time folder first, then db/schema.sql beside the program, then the installed
// share path. The application folders are tried only when a QCoreApplication exists. The first
// existing file wins, and an empty string means none was found.
QString schemaFile() {
    QStringList candidates;
#ifdef KAVELRPT_DB_DIR
    candidates << QStringLiteral(KAVELRPT_DB_DIR "/schema.sql");
#endif
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        candidates << app + QStringLiteral("/db/schema.sql")
                   << app + QStringLiteral("/../share/kavelrpt/db/schema.sql");
    }
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(c);
    }
    return QString();
}

// Runs each statement in its own query with no transaction of its own, stopping at the first
// failure. The message quotes only the first line of the failing statement, and statements already
// run stay in the database.
bool createSchema(QSqlDatabase& db, host::ServerKind kind, QString* error) {
    Q_UNUSED(kind);  // one file serves every server
    const QString path = schemaFile();
    if (path.isEmpty()) {
        setError(error, QStringLiteral("schema.sql not found"));
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setError(error,
                 QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    const QStringList statements = schemaStatements(QString::fromUtf8(f.readAll()));
    for (const QString& st : statements) {
        QSqlQuery q(db);
        if (!q.exec(st)) {
            setError(error, QStringLiteral("%1: %2").arg(st.section(u'\n', 0, 0), sqlError(q.lastError())));
            return false;
        }
    }
    return true;
}

bool populateDemo(QSqlDatabase& db, host::ServerKind kind, const DemoOptions& options, ExtraOrder* extra,
                  QString* error) {
    Q_UNUSED(kind);  // the rows are written with bound values only, the same on every server
    // An empty folder is refused here. createDemoDatabase fills in a default before calling, but
    // other callers must give one.
    if (options.sketchesDir.isEmpty()) {
        setError(error, QStringLiteral("no sketches folder given for the demo pictures"));
        return false;
    }
    // The folder is made absolute so the picture paths stored in the rows are absolute too.
    const QDir dir(QDir(options.sketchesDir).absolutePath());
    if (!dir.mkpath(QStringLiteral("."))) {
        setError(error,
                 QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(dir.path())));
        return false;
    }
    if (options.writePictures && !writePictures(dir, error))
        return false;

    // If the connection cannot start a transaction, the rows are written without one, and neither
    // rollback nor commit is attempted.
    const bool own = db.transaction();
    DemoWriter writer(db, dir);
    if (!writer.run(options.extraOrderItems, error)) {
        if (own)
            db.rollback();
        return false;
    }
    // A failed commit is reported and followed by a rollback, so none of the demo rows remain.
    if (own && !db.commit()) {
        setError(error, QStringLiteral("commit: %1").arg(sqlError(db.lastError())));
        db.rollback();
        return false;
    }
    // The key is filled in only when an extra order was actually written; otherwise the caller's
    // ExtraOrder is left as it was.
    if (extra && options.extraOrderItems > 0) {
        extra->yrsr = QString::fromLatin1(demo::kYrSr);
        extra->potype = QString::fromLatin1(demo::kExtraOrderType);
        extra->pono = QString::fromLatin1(demo::kExtraOrderNo);
    }
    return true;
}

bool createDemoDatabase(const QString& path, const DemoOptions& options, ExtraOrder* extra, QString* error) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        setError(
            error,
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    const QString file = info.absoluteFilePath();
    // Removes the database file and any -wal, -shm or -journal file beside it, so the new database
    // starts empty with no side file left from an earlier one. Any file that exists but cannot be
    // removed stops the build.
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFileInfo::exists(file + suffix) && !QFile::remove(file + suffix)) {
            setError(error, QStringLiteral("cannot replace %1").arg(QDir::toNativeSeparators(file + suffix)));
            return false;
        }
    }
    DemoOptions opts = options;
    // Without a sketches folder, pictures go into "sketches" next to the database file.
    if (opts.sketchesDir.isEmpty())
        opts.sketchesDir = info.absoluteDir().filePath(QStringLiteral("sketches"));

    // A connection name with a fresh UUID, so it cannot collide with connections the caller
    // already holds.
    const QString connection =
        QStringLiteral("kavel-demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        // The block scope destroys this handle before removeDatabase below, so the connection is
        // no longer in use when it is dropped.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (!db.open()) {
            setError(error, QStringLiteral("cannot open %1: %2")
                                .arg(QDir::toNativeSeparators(file), sqlError(db.lastError())));
        } else {
            QSqlQuery wal(db);
            if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next() ||
                wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
                setError(error, QStringLiteral("cannot switch %1 to WAL journal mode")
                                    .arg(QDir::toNativeSeparators(file)));
            } else {
                wal.finish();
                ok = createSchema(db, host::ServerKind::SQLite, error) &&
                     populateDemo(db, host::ServerKind::SQLite, opts, extra, error);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // False when opening, the WAL switch, the schema or the rows failed; error holds the reason
    // for the first of these.
    return ok;
}

}  // namespace kavel::db
