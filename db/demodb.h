#pragma once

#include <QSqlDatabase>
#include <QString>

#include "host/core/statements.h"  // host::ServerKind

// The portable schema (db/schema.sql) and a deterministic demo data set on top of it. The same
// rows are written on every run, so tests may rely on the facts listed under kavel::db::demo.
namespace kavel::db {

struct DemoOptions {
    QString sketchesDir;      // where pictures and NA.jpg are written (created if missing)
    int extraOrderItems = 0;  // > 0: add one more order of that many items
    bool writePictures = true;
};

struct ExtraOrder {
    QString yrsr, potype, pono;
};

// Creates every table of db/schema.sql on `db`, an open connection to an empty database. On failure
// returns false and puts the failing statement and the server's message into *error.
bool createSchema(QSqlDatabase& db, host::ServerKind kind, QString* error);

// Inserts the demo rows into the tables of createSchema and draws the design pictures into
// options.sketchesDir (which must be given). Runs in one transaction of its own when the connection
// has none open; inside a caller's transaction it leaves committing to the caller.
bool populateDemo(QSqlDatabase& db, host::ServerKind kind, const DemoOptions& options, ExtraOrder* extra,
                  QString* error);

// Creates a new SQLite demo database at `path` (an existing file is replaced) in WAL journal mode,
// with the pictures in options.sketchesDir or, when that is empty, in a "sketches" folder beside it.
bool createDemoDatabase(const QString& path, const DemoOptions& options, ExtraOrder* extra, QString* error);

// Where createSchema reads the schema from ("" when no schema.sql can be found).
QString schemaFile();

// What the demo data holds. Texts are exact, blanks included.
namespace demo {

// ja_s_yearseries: four year series, "05-06" to "08-09". Every order below is in kYrSr unless said.
inline constexpr int kYearSeriesCount = 4;
inline constexpr char kYrSr[] = "07-08";
inline constexpr char kOtherYrSr[] = "06-07";

// ja_m_aso: five rows whose type values are "A", " A ", "A ", "B" and "C": five distinct raw
// types, three distinct trimmed ones.
inline constexpr int kAsoDistinctRawTypes = 5;
inline constexpr int kAsoDistinctTrimmedTypes = 3;
inline constexpr char kPoTypeA[] = "A";
inline constexpr char kPoTypeABlanks[] = " A ";
inline constexpr char kPoTypeB[] = "B";
inline constexpr char kPoTypeC[] = "C";

// Production orders (d_w_po_rpt3), keys (kYrSr, PO type, PO number):
//
// A / 0701, three items. Header: column 1 is " KV07 " and column 2 is "0701 " (blanks to trim),
// stamp (28) and customer PO reference (30) are null. Item 1: quantity 10, metals "18K", null, "Y",
// stone weight null with quality "VS", unit price 200. Item 2: quantity 2.7, unit price 100, its
// picture file is missing (column 23 names a file that is not written). Item 3: quantity 1,
// unit price 150, every text column filled.
inline constexpr char kOrder3Type[] = "A";
inline constexpr char kOrder3No[] = "0701";
inline constexpr int kOrder3Items = 3;
inline constexpr int kOrder3MissingPictureItem = 2;
inline constexpr char kOrder3OrdNo1[] = " KV07 ";
inline constexpr char kOrder3OrdNo2[] = "0701 ";

// B / 0702, one item; every header column filled (stamp kOrder1Stamp, customer PO kOrder1CustPo).
inline constexpr char kOrder1Type[] = "B";
inline constexpr char kOrder1No[] = "0702";
inline constexpr char kOrder1Stamp[] = "KV 18K";
inline constexpr char kOrder1CustPo[] = "CPO-2291";

// A / 0703, two items, both pictures present.
inline constexpr char kOrder2Type[] = "A";
inline constexpr char kOrder2No[] = "0703";

// C / 0704, twenty items, every picture present (several pages in a preview).
inline constexpr char kOrder20Type[] = "C";
inline constexpr char kOrder20No[] = "0704";
inline constexpr int kOrder20Items = 20;

// kOtherYrSr / A / 0701: the PO type and number of the three-item order in another year series,
// with four items.
inline constexpr int kOtherYearOrderItems = 4;

// A key that matches no order.
inline constexpr char kNoOrderNo[] = "0799";

// Header values shared by the demo orders (columns 24 to 27 of order A / 0701).
inline constexpr char kCustomerCode[] = "C0031";
inline constexpr char kOrder3Date[] = "2007-11-05";      // column 26
inline constexpr char kOrder3Delivery[] = "2008-01-18";  // column 27

// The extra order of DemoOptions::extraOrderItems: kYrSr / A / 9001. Its styles repeat over the
// pictures of the demo; every 50th item names a missing picture.
inline constexpr char kExtraOrderType[] = "A";
inline constexpr char kExtraOrderNo[] = "9001";

// Fallback picture written beside the design pictures.
inline constexpr char kFallbackPicture[] = "NA.jpg";

// ja_d_fgstock (d_w_fgstkdetail, arguments contract type, contract number).
inline constexpr char kFgContType[] = "EX";
inline constexpr char kFgContNo3[] = "070123";  // three lines
inline constexpr char kFgContNo2[] = "070124";  // two lines
inline constexpr char kFgLcType[] = "LC";
inline constexpr char kFgLcNo1[] = "070045";  // one line

// ja_d_lastpurcont (d_lastpurcont2, argument style number).
inline constexpr char kLastPurStyle2[] = "KR1001";  // two lines
inline constexpr char kLastPurStyle1[] = "KP2002";  // one line

// ja_m_rmmfg (d_w_rmcurrprice): seven rows over four codes. kRmCode3 has three rows (makers M01,
// M02, M03), kRmCode2 two, kRmCode1 one; the distinct codes in ascending order are "CZ-WHT",
// "GLD18K", "PLT950", "SLV925". Every price is filled.
inline constexpr int kRmRows = 7;
inline constexpr int kRmDistinctCodes = 4;
inline constexpr char kRmCode3[] = "GLD18K";
inline constexpr char kRmCode2[] = "SLV925";
inline constexpr char kRmCode1[] = "PLT950";

// ja_d_salinvrep: five lines. kInvoice2 (kYrSr / EX / 0001234) has two; kInvoice1 (kYrSr / EX /
// 0001235) one; the same number under type LC one; the same type and number in kOtherYrSr one.
inline constexpr int kInvoiceRows = 5;
inline constexpr char kInvType[] = "EX";
inline constexpr char kInvNo2[] = "0001234";
inline constexpr char kInvNo1[] = "0001235";
inline constexpr char kInvOtherType[] = "LC";

// Mould stock (ja_m_rsmaster, company kMouldCca, year series kYrSr) and style master ja_prc_style_m.
// The backup table ja_m_rsmaster_bef_upd starts empty.
inline constexpr char kMouldCca[] = "CNZVCN";
inline constexpr int kMouldRecords = 5;
// One R record (location JHPS1, 12 pieces) and one S record (location JHPS1, 4 pieces); msty "RING".
inline constexpr char kStyleRS[] = "KR1001";
// Two R records (JHPS1, then JHPS2 whose costicr is null), no S record; msty "PENDANT".
inline constexpr char kStyleTwoR[] = "KP2002";
// In the style master (msty "EARRING") without any mould record.
inline constexpr char kStyleNoRecords[] = "KE3003";
// In the style master with a null style type.
inline constexpr char kStyleNoType[] = "KB4004";
// In neither table.
inline constexpr char kStyleUnknown[] = "KX9999";
// A style number holding a quote: one R record (JHPS1, 3 pieces); msty "BANGLE".
inline constexpr char kStyleQuote[] = "KQ'6006";

}  // namespace demo
}  // namespace kavel::db
