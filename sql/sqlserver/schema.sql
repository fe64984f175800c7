-- The six tables the service reads and writes, for Microsoft SQL Server.
-- The application that owns the database normally creates them; this script
-- is for integrators and tests. The service never creates or alters tables.

CREATE TABLE FUNCIONARIO (
  COD_FUNC      INT          NOT NULL PRIMARY KEY,
  NOME          VARCHAR(100) NULL,
  PIS           VARCHAR(20)  NULL,
  CPF           VARCHAR(20)  NULL,
  CODIGO_BARRAS VARCHAR(20)  NULL
);

CREATE TABLE REP_MODELO (
  ID_MODELO INT         NOT NULL PRIMARY KEY,
  DESCRICAO VARCHAR(60) NULL
);

CREATE TABLE REP_EQUIPAMENTO (
  ID_MODELO    INT         NOT NULL,
  NUMERO_SERIE VARCHAR(50) NOT NULL,
  CHK_EM_USO   CHAR(1)     NOT NULL DEFAULT 'T',
  PRIMARY KEY (ID_MODELO, NUMERO_SERIE)
);

CREATE TABLE REP_REDE (
  ENDERECO_IP  VARCHAR(20) NOT NULL,
  PORTA        VARCHAR(10) NULL,
  ID_MODELO    INT         NOT NULL,
  NUMERO_SERIE VARCHAR(50) NOT NULL
);

-- Queue of pending employee actions: ACAO 'I' include, 'E' exclude.
CREATE TABLE REP_FUNCIONARIO (
  ID          INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  COD_FUNC    INT               NOT NULL,
  ENDERECO_IP VARCHAR(20)       NOT NULL,
  ACAO        CHAR(1)           NULL
);

-- Collected punches. NSR is text of 9 digits with leading zeros.
-- HORA_GRAVACAO holds the time of day on 30 December 1899.
CREATE TABLE REP_MOVIMENTACAO (
  NSR           VARCHAR(20)  NOT NULL,
  DATA_MARCACAO DATETIME     NULL,
  HORA_GRAVACAO DATETIME     NULL,
  PIS           VARCHAR(15)  NULL,
  NUMERO_SERIE  VARCHAR(50)  NOT NULL,
  ID_MODELO     INT          NOT NULL,
  MOVIMENTO     VARCHAR(MAX) NULL
);

-- A clock's record is stored once, whoever writes it: an insert of a stored
-- (NUMERO_SERIE, NSR) fails, and the service counts it as already stored.
-- The same index serves the import's question which NSRs are stored.
-- An existing table gets the key with (after removing any duplicates):
--   CREATE UNIQUE INDEX UX_REP_MOVIMENTACAO_SERIE_NSR ON REP_MOVIMENTACAO (NUMERO_SERIE, NSR);
CREATE UNIQUE INDEX UX_REP_MOVIMENTACAO_SERIE_NSR ON REP_MOVIMENTACAO (NUMERO_SERIE, NSR);
