#pragma once

#include <QString>

// The report definitions the windows bind by name, and the tables they address in their own SQL.
namespace reports {

inline const QString d_w_po_rpt3 = QStringLiteral("d_w_po_rpt3");
inline const QString d_w_fgstkdetail = QStringLiteral("d_w_fgstkdetail");
inline const QString d_lastpurcont2 = QStringLiteral("d_lastpurcont2");
inline const QString d_w_rmcurrprice = QStringLiteral("d_w_rmcurrprice");
inline const QString d_w_rubberstk = QStringLiteral("d_w_rubberstk");

inline const QString ja_s_yearseries = QStringLiteral("ja_s_yearseries");
inline const QString ja_m_aso = QStringLiteral("ja_m_aso");
inline const QString JA_M_RMMFG = QStringLiteral("JA_M_RMMFG");
inline const QString ja_d_salinvrep = QStringLiteral("ja_d_salinvrep");
inline const QString ja_m_rsmaster = QStringLiteral("ja_m_rsmaster");
inline const QString ja_m_rsmaster_bef_upd = QStringLiteral("ja_m_rsmaster_bef_upd");
inline const QString ja_prc_style_m = QStringLiteral("ja_prc_style_m");

}  // namespace reports
