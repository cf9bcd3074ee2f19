#pragma once

#include <QString>

// The one list of the names by which the program's parts find one another: the window classes the
// registry creates and opens, and the report definitions the windows bind. Every opener, window and
// registration uses these, so a misspelt name fails to compile instead of failing at run time.

// Window classes, one window of each open at a time.
namespace windows {
inline const QString w_main = QStringLiteral("w_main");
inline const QString w_porpt = QStringLiteral("w_porpt");
inline const QString w_printf = QStringLiteral("w_printf");
inline const QString w_chkstock = QStringLiteral("w_chkstock");
inline const QString w_lastpurcont = QStringLiteral("w_lastpurcont");
inline const QString w_rmcurrprice = QStringLiteral("w_rmcurrprice");
inline const QString w_siimodify = QStringLiteral("w_siimodify");
inline const QString w_rubberstk = QStringLiteral("w_rubberstk");
inline const QString w_silverstk = QStringLiteral("w_silverstk");
inline const QString w_tree = QStringLiteral("w_tree");
}  // namespace windows

// Report definitions, found by name in the definitions folder.
namespace reports {
inline const QString d_w_po_rpt3 = QStringLiteral("d_w_po_rpt3");
inline const QString d_w_fgstkdetail = QStringLiteral("d_w_fgstkdetail");
inline const QString d_lastpurcont2 = QStringLiteral("d_lastpurcont2");
inline const QString d_w_rmcurrprice = QStringLiteral("d_w_rmcurrprice");
inline const QString d_w_rubberstk = QStringLiteral("d_w_rubberstk");
}  // namespace reports
