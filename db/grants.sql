-- kavelrpt: the privileges a clerk's database role needs, and no more.
--
-- For PostgreSQL, Oracle and MariaDB alike: one object per GRANT, which every one of them takes.
-- Run as the tables' owner after schema.sql, for example:
--     psql -v ON_ERROR_STOP=1 -d kavel -c 'CREATE ROLE kavelrpt_clerk NOLOGIN' -f grants.sql
--     mariadb kavel -e 'CREATE ROLE kavelrpt_clerk' && mariadb kavel < grants.sql
-- then make each clerk's login a member of the group role:
--     GRANT kavelrpt_clerk TO alice;
-- On MariaDB (and Oracle, for a role not among the login's defaults) a granted role is inactive
-- until it is the login's default, so also:
--     SET DEFAULT ROLE kavelrpt_clerk FOR alice;          (MariaDB)
--     ALTER USER alice DEFAULT ROLE ALL;                  (Oracle)
-- `kavelrpt --check`, run as a clerk, tells whether the role has what the windows need.
-- Every statement ends with a semicolon at the end of a line; lines starting with two dashes are
-- comments.

-- The main window's lists, the PO report and its production order form.
GRANT SELECT ON ja_s_yearseries TO kavelrpt_clerk;
GRANT SELECT ON ja_m_aso TO kavelrpt_clerk;
GRANT SELECT ON ja_m_pohdr TO kavelrpt_clerk;
GRANT SELECT ON ja_d_poitem TO kavelrpt_clerk;
GRANT SELECT ON ja_m_company TO kavelrpt_clerk;

-- Check Stock.
GRANT SELECT ON ja_d_fgstock TO kavelrpt_clerk;

-- Rubber Stk and Silver Stk: the style type, the records and their Update, which changes only the
-- closing pieces and amounts of a record and inserts a whole record a style lacks, and the backup
-- of a style's records (every column) before its first save.
GRANT SELECT ON ja_prc_style_m TO kavelrpt_clerk;
GRANT SELECT, INSERT ON ja_m_rsmaster TO kavelrpt_clerk;
GRANT UPDATE (clos_pieces, amt_closica, amt_closlca, amt_closicr, amt_closlcr) ON ja_m_rsmaster TO kavelrpt_clerk;
GRANT SELECT, INSERT ON ja_m_rsmaster_bef_upd TO kavelrpt_clerk;

-- The tools hidden by default. Enable the lines of those a site shows with [tools] show.
-- LastPurcont:
-- GRANT SELECT ON ja_d_lastpurcont TO kavelrpt_clerk;
-- RM currPrice (writes the current price pair of a raw-material code):
-- GRANT SELECT, UPDATE (curr_i_price, curr_l_price) ON ja_m_rmmfg TO kavelrpt_clerk;
-- SII Modify (removes one sales invoice's report lines):
-- GRANT SELECT, DELETE ON ja_d_salinvrep TO kavelrpt_clerk;
