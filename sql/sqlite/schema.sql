-- The six tables the service reads and writes, for SQLite.
-- The application that owns the database normally creates them; this script
-- is for integrators and tests. The service never creates or alters tables.
-- Dates are stored as text: DATA_MARCACAO 'YYYY-MM-DD', HORA_GRAVACAO
-- 'YYYY-MM-DD HH:MM:SS' (the time of day on 1899-12-30).

CREATE TABLE FUNCIONARIO (
  COD_FUNC      INTEGER NOT NULL PRIMARY KEY,
  NOME          TEXT    NULL,
  PIS           TEXT    NULL,
  CPF           TEXT    NULL,
  CODIGO_BARRAS TEXT    NULL
);

CREATE TABLE REP_MODELO (
  ID_MODELO INTEGER NOT NULL PRIMARY KEY,
  DESCRICAO TEXT    NULL
);

CREATE TABLE REP_EQUIPAMENTO (
  ID_MODELO    INTEGER NOT NULL,
  NUMERO_SERIE TEXT    NOT NULL,
  CHK_EM_USO   TEXT    NOT NULL DEFAULT 'T',
  PRIMARY KEY (ID_MODELO, NUMERO_SERIE)
);

CREATE TABLE REP_REDE (
  ENDERECO_IP  TEXT    NOT NULL,
  PORTA        TEXT    NULL,
  ID_MODELO    INTEGER NOT NULL,
  NUMERO_SERIE TEXT    NOT NULL
);

-- Queue of pending employee actions: ACAO 'I' include, 'E' exclude.
-- AUTOINCREMENT: an ID is never handed out twice, so a deleted row's ID
-- cannot come back and jump the queue.
CREATE TABLE REP_FUNCIONARIO (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  COD_FUNC    INTEGER NOT NULL,
  ENDERECO_IP TEXT    NOT NULL,
  ACAO        TEXT    NULL
);

-- Collected punches. NSR is text of 9 digits with leading zeros.
CREATE TABLE REP_MOVIMENTACAO (
  NSR           TEXT    NOT NULL,
  DATA_MARCACAO TEXT    NULL,
  HORA_GRAVACAO TEXT    NULL,
  PIS           TEXT    NULL,
  NUMERO_SERIE  TEXT    NOT NULL,
  ID_MODELO     INTEGER NOT NULL,
  MOVIMENTO     TEXT    NULL
);

-- A clock's record is stored once, whoever writes it: an insert of a stored
-- (NUMERO_SERIE, NSR) fails, and the service counts it as already stored.
-- The same index serves the import's question which NSRs are stored.
-- An existing table gets the key with (after removing any duplicates):
--   CREATE UNIQUE INDEX UX_REP_MOVIMENTACAO_SERIE_NSR ON REP_MOVIMENTACAO (NUMERO_SERIE, NSR);
CREATE UNIQUE INDEX UX_REP_MOVIMENTACAO_SERIE_NSR ON REP_MOVIMENTACAO (NUMERO_SERIE, NSR);
