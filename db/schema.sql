-- kavelrpt: the tables the program reads and writes.
--
-- One portable file for SQLite, PostgreSQL and MariaDB (and, with VARCHAR read as VARCHAR2, Oracle;
-- MariaDB's database created with COLLATE utf8mb4_nopad_bin, so keys compare exactly): plain
-- VARCHAR, NUMERIC, DOUBLE PRECISION, INTEGER and TIMESTAMP, names lower-case and unquoted, so the
-- program's statements find them whatever case they spell them in. Every statement ends with a
-- semicolon at the end of a line; lines starting with two dashes are comments.
--
-- Values the program computes in double precision and later compares in an update's WHERE clause
-- (mould costs and closing amounts, raw-material prices) are DOUBLE PRECISION, so what is written is
-- exactly what is read back. Quantities, weights and prices that are only shown are NUMERIC.

-- Year series offered by the main window (cyr_sr, e.g. '07-08').
CREATE TABLE ja_s_yearseries (
    cyr_sr      VARCHAR(10) NOT NULL,
    descr       VARCHAR(40),
    from_dt     TIMESTAMP,
    to_dt       TIMESTAMP,
    PRIMARY KEY (cyr_sr)
);

-- Sales orders; their type column supplies the PO types of the main window. Types are stored as
-- keyed in, blanks included, so the same type can appear with and without surrounding blanks.
CREATE TABLE ja_m_aso (
    yr_sr       VARCHAR(10) NOT NULL,
    type        VARCHAR(10) NOT NULL,
    aso_no      VARCHAR(20) NOT NULL,
    cust_cd     VARCHAR(20),
    aso_dt      TIMESTAMP,
    remarks     VARCHAR(200),
    PRIMARY KEY (yr_sr, type, aso_no)
);

-- The company whose name, address and contacts head a production order form.
CREATE TABLE ja_m_company (
    cca         VARCHAR(10) NOT NULL,
    comp_name   VARCHAR(100),
    addr1       VARCHAR(100),
    addr2       VARCHAR(100),
    email       VARCHAR(100),
    fax         VARCHAR(40),
    tel         VARCHAR(40),
    PRIMARY KEY (cca)
);

-- Production order headers, one per (year series, PO type, PO number).
CREATE TABLE ja_m_pohdr (
    yr_sr       VARCHAR(10) NOT NULL,
    po_type     VARCHAR(10) NOT NULL,
    po_no       VARCHAR(20) NOT NULL,
    cca         VARCHAR(10),
    ord_no1     VARCHAR(20),
    ord_no2     VARCHAR(20),
    from_line   VARCHAR(100),
    cust_cd     VARCHAR(20),
    ord_dt      TIMESTAMP,
    dlv_dt      TIMESTAMP,
    stamp       VARCHAR(60),
    so_no       VARCHAR(30),
    cust_po_ref VARCHAR(40),
    PRIMARY KEY (yr_sr, po_type, po_no)
);

-- Production order items; item_no counts from 1 within an order. picture_path is the full path of
-- the item's design picture.
CREATE TABLE ja_d_poitem (
    yr_sr       VARCHAR(10) NOT NULL,
    po_type     VARCHAR(10) NOT NULL,
    po_no       VARCHAR(20) NOT NULL,
    item_no     INTEGER NOT NULL,
    ref_no1     VARCHAR(20),
    ref_no2     VARCHAR(20),
    new_cont1   VARCHAR(20),
    new_cont2   VARCHAR(20),
    style_no    VARCHAR(20),
    style_opt   VARCHAR(20),
    style_desc  VARCHAR(100),
    qty         NUMERIC(10, 2),
    size_cd     VARCHAR(20),
    metal1      VARCHAR(20),
    metal2      VARCHAR(20),
    metal3      VARCHAR(20),
    metal_wt1   NUMERIC(10, 3),
    metal_wt2   NUMERIC(10, 3),
    metal_wt3   NUMERIC(10, 3),
    stone_wt    VARCHAR(40),
    stone_qlty  VARCHAR(40),
    unit_price  NUMERIC(12, 2),
    design_rmk  VARCHAR(200),
    remarks     VARCHAR(200),
    picture_path VARCHAR(1000),
    PRIMARY KEY (yr_sr, po_type, po_no, item_no),
    FOREIGN KEY (yr_sr, po_type, po_no) REFERENCES ja_m_pohdr (yr_sr, po_type, po_no)
);

-- Finished-goods stock per contract line.
CREATE TABLE ja_d_fgstock (
    cont_type   VARCHAR(10) NOT NULL,
    cont_no     VARCHAR(20) NOT NULL,
    line_no     INTEGER NOT NULL,
    style_no    VARCHAR(20),
    style_desc  VARCHAR(100),
    size_cd     VARCHAR(20),
    metal       VARCHAR(20),
    location_cd VARCHAR(10),
    ord_pcs     NUMERIC(10, 2),
    stk_pcs     NUMERIC(10, 2),
    stk_wt      NUMERIC(10, 3),
    last_move_dt TIMESTAMP,
    PRIMARY KEY (cont_type, cont_no, line_no)
);

-- The lines of the last purchase contract under which each style was bought.
CREATE TABLE ja_d_lastpurcont (
    style_no    VARCHAR(20) NOT NULL,
    line_no     INTEGER NOT NULL,
    cont_type   VARCHAR(10),
    cont_no     VARCHAR(20),
    cont_dt     TIMESTAMP,
    cust_cd     VARCHAR(20),
    metal       VARCHAR(20),
    size_cd     VARCHAR(20),
    qty         NUMERIC(10, 2),
    unit_price  NUMERIC(12, 2),
    curr_cd     VARCHAR(5),
    PRIMARY KEY (style_no, line_no)
);

-- Raw materials per maker: one code is bought from several makers, so rmcode repeats.
CREATE TABLE ja_m_rmmfg (
    rmcode      VARCHAR(20) NOT NULL,
    mfg_cd      VARCHAR(10) NOT NULL,
    rm_desc     VARCHAR(100),
    unit        VARCHAR(10),
    curr_i_price DOUBLE PRECISION,
    curr_l_price DOUBLE PRECISION,
    PRIMARY KEY (rmcode, mfg_cd)
);

-- Sales-invoice report lines; w_siimodify removes all lines of one invoice.
CREATE TABLE ja_d_salinvrep (
    yr_sr       VARCHAR(10) NOT NULL,
    inv_type    VARCHAR(10) NOT NULL,
    inv_no      VARCHAR(20) NOT NULL,
    line_no     INTEGER NOT NULL,
    cust_cd     VARCHAR(20),
    inv_dt      TIMESTAMP,
    style_no    VARCHAR(20),
    qty         NUMERIC(10, 2),
    amount      NUMERIC(14, 2),
    PRIMARY KEY (yr_sr, inv_type, inv_no, line_no)
);

-- Style master: mono is the style number, msty its style type.
CREATE TABLE ja_prc_style_m (
    mono        VARCHAR(20) NOT NULL,
    msty        VARCHAR(20),
    mdesc       VARCHAR(100),
    PRIMARY KEY (mono)
);

-- Closing stock of moulds per company, year series, style, mould type ('R' rubber, 'S' silver) and
-- location, with the four costs and the closing amounts (pieces times the cost of the same ending).
CREATE TABLE ja_m_rsmaster (
    cca         VARCHAR(10) NOT NULL,
    yr_sr       VARCHAR(10) NOT NULL,
    style_no    VARCHAR(20) NOT NULL,
    style_type  VARCHAR(20),
    mould_type  VARCHAR(1) NOT NULL,
    location_cd VARCHAR(10) NOT NULL,
    costica     DOUBLE PRECISION,
    costlca     DOUBLE PRECISION,
    costicr     DOUBLE PRECISION,
    costlcr     DOUBLE PRECISION,
    clos_pieces DOUBLE PRECISION,
    amt_closica DOUBLE PRECISION,
    amt_closlca DOUBLE PRECISION,
    amt_closicr DOUBLE PRECISION,
    amt_closlcr DOUBLE PRECISION,
    PRIMARY KEY (cca, yr_sr, style_no, mould_type, location_cd)
);

-- Copy of a style's mould records taken before their first save. It is filled by
-- "insert ... select * from ja_m_rsmaster", so its columns are those of ja_m_rsmaster in the same
-- order, and it has no unique key: copies of different styles, or of a style saved again after its
-- backup rows were cleared, must never collide.
CREATE TABLE ja_m_rsmaster_bef_upd (
    cca         VARCHAR(10),
    yr_sr       VARCHAR(10),
    style_no    VARCHAR(20),
    style_type  VARCHAR(20),
    mould_type  VARCHAR(1),
    location_cd VARCHAR(10),
    costica     DOUBLE PRECISION,
    costlca     DOUBLE PRECISION,
    costicr     DOUBLE PRECISION,
    costlcr     DOUBLE PRECISION,
    clos_pieces DOUBLE PRECISION,
    amt_closica DOUBLE PRECISION,
    amt_closlca DOUBLE PRECISION,
    amt_closicr DOUBLE PRECISION,
    amt_closlcr DOUBLE PRECISION
);

CREATE INDEX ja_m_rsmaster_bef_upd_style ON ja_m_rsmaster_bef_upd (style_no, mould_type);
