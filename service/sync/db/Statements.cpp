/*
 * Holds the module's fixed statement table, in which each entry gives a component name, typed
 * parameters, per-column character limits and one text per dialect. Definition picks an entry by
 * StatementId and Text picks the dialect's text, which Query then runs. SessionSetupSql supplies
 * the SQL Server session settings that its date texts rely on. Parameters appear as :NAME markers
 * in every dialect, and one text may use a marker more than once, as the SQLite insert does with
 * :PDATA_MARCACAO. The field sizes let NOME, which SUBSTRING takes up to 52 characters, still be
 * cut to 50 after the run.
 */
#include "sync/db/Statements.h"

#include <initializer_list>

namespace pontalis::db {
namespace {

// Statement texts keep their lines joined by CR LF.
std::string Lines(std::initializer_list<const char*> lines) {
  // There is no separator before the first line or after the last. An empty list gives an empty
  // string, and an empty element gives a blank line, as in the SQL Server text of sqlFuncionario.
  // Example: {"a", "b"} becomes "a\r\nb".
  std::string text;
  bool first = true;
  for (const char* line : lines) {
    if (!first) text += "\r\n";
    text += line;
    first = false;
  }
  return text;
}

using enum DataType;

// SQL Server texts are those the module has always sent; PostgreSQL and
// SQLite say the same in their own words. Dates: SQL Server converts the
// DD/MM/YYYY text with the session's date format (set to dmy on connect),
// PostgreSQL with to_date, SQLite stores it as YYYY-MM-DD text.
const StatementDef kStatements[] = {
    {
        "sqlFuncionario",
        {},
        {{"ENDERECO_IP", 16},
         {"ACAO", 1},
         {"NOME", 50},
         {"PIS", 15},
         {"CPF", 14},
         {"MODELO", 60},
         {"CODIGO_BARRAS", 8},
         {"PORTA", 10}},
        Lines({"SELECT F.COD_FUNC ,", "D.ID_MODELO,", " R.ID,",
               "replace(R.ENDERECO_IP,' ','') ENDERECO_IP,R.ACAO,SUBSTRING(F.NOME,1,52) AS 'NOME'  "
               ",   replace(replace(  F.PIS,'.',''),'-','')  as PIS ,",
               "",
               "replace(replace(F.CPF,'.',''),'-','') CPF , (SELECT M.DESCRICAO FROM REP_MODELO M "
               "WHERE M.ID_MODELO=D.ID_MODELO) AS MODELO, F.CODIGO_BARRAS, D.PORTA ",
               "FROM REP_FUNCIONARIO R, FUNCIONARIO F, REP_REDE D ",
               "WHERE R.COD_FUNC=F.COD_FUNC AND D.ENDERECO_IP=R.ENDERECO_IP ", "ORDER BY R.ID"}),
        Lines(
            {"SELECT F.COD_FUNC, D.ID_MODELO, R.ID,",
             "replace(R.ENDERECO_IP,' ','') AS ENDERECO_IP, R.ACAO, SUBSTRING(F.NOME,1,52) AS NOME,"
             " replace(replace(F.PIS,'.',''),'-','') AS PIS,",
             "replace(replace(F.CPF,'.',''),'-','') AS CPF, (SELECT M.DESCRICAO FROM REP_MODELO M "
             "WHERE M.ID_MODELO=D.ID_MODELO) AS MODELO, F.CODIGO_BARRAS, D.PORTA",
             "FROM REP_FUNCIONARIO R, FUNCIONARIO F, REP_REDE D",
             "WHERE R.COD_FUNC=F.COD_FUNC AND D.ENDERECO_IP=R.ENDERECO_IP", "ORDER BY R.ID"}),
        Lines(
            {"SELECT F.COD_FUNC, D.ID_MODELO, R.ID,",
             "replace(R.ENDERECO_IP,' ','') AS ENDERECO_IP, R.ACAO, substr(F.NOME,1,52) AS NOME,"
             " replace(replace(F.PIS,'.',''),'-','') AS PIS,",
             "replace(replace(F.CPF,'.',''),'-','') AS CPF, (SELECT M.DESCRICAO FROM REP_MODELO M "
             "WHERE M.ID_MODELO=D.ID_MODELO) AS MODELO, F.CODIGO_BARRAS, D.PORTA",
             "FROM REP_FUNCIONARIO R, FUNCIONARIO F, REP_REDE D",
             "WHERE R.COD_FUNC=F.COD_FUNC AND D.ENDERECO_IP=R.ENDERECO_IP", "ORDER BY R.ID"}),
    },
    {
        "sqlDelRepFunc",
        {{"ID", Integer}},
        {},
        Lines({"DELETE REP_FUNCIONARIO ", "WHERE ID=:ID"}),
        Lines({"DELETE FROM REP_FUNCIONARIO", "WHERE ID=:ID"}),
        Lines({"DELETE FROM REP_FUNCIONARIO", "WHERE ID=:ID"}),
    },
    {
        "sqlEquipamentosAtivos",
        {},
        {{"MODELO", 60}, {"NUMERO_SERIE", 50}, {"PORTA", 10}},
        Lines({"SELECT REPLACE(R.ENDERECO_IP,' ','') AS ENDERECO_IP ,M.DESCRICAO as MODELO, "
               "E.NUMERO_SERIE, E.ID_MODELO, R.PORTA",
               "FROM REP_REDE R  INNER JOIN REP_EQUIPAMENTO E ON E.ID_MODELO=R.ID_MODELO AND "
               "R.NUMERO_SERIE=E.NUMERO_SERIE",
               "INNER JOIN REP_MODELO M ON E.ID_MODELO= M.ID_MODELO", "WHERE E.CHK_EM_USO='T'"}),
        Lines({"SELECT REPLACE(R.ENDERECO_IP,' ','') AS ENDERECO_IP, M.DESCRICAO AS MODELO, "
               "E.NUMERO_SERIE, E.ID_MODELO, R.PORTA",
               "FROM REP_REDE R INNER JOIN REP_EQUIPAMENTO E ON E.ID_MODELO=R.ID_MODELO AND "
               "R.NUMERO_SERIE=E.NUMERO_SERIE",
               "INNER JOIN REP_MODELO M ON E.ID_MODELO=M.ID_MODELO", "WHERE E.CHK_EM_USO='T'"}),
        Lines({"SELECT REPLACE(R.ENDERECO_IP,' ','') AS ENDERECO_IP, M.DESCRICAO AS MODELO, "
               "E.NUMERO_SERIE, E.ID_MODELO, R.PORTA",
               "FROM REP_REDE R INNER JOIN REP_EQUIPAMENTO E ON E.ID_MODELO=R.ID_MODELO AND "
               "R.NUMERO_SERIE=E.NUMERO_SERIE",
               "INNER JOIN REP_MODELO M ON E.ID_MODELO=M.ID_MODELO", "WHERE E.CHK_EM_USO='T'"}),
    },
    {
        "sqlMaximoNSR",
        {{"PNumSerie", Text}, {"PId_Modelo", Integer}},
        {},
        Lines({"SELECT ISNULL(MAX(convert(int,NSR)),0) +0 NSR FROM REP_MOVIMENTACAO",
               "WHERE NUMERO_SERIE=:PNumSerie and ID_MODELO=:PId_Modelo"}),
        Lines({"SELECT COALESCE(MAX(CAST(NSR AS INTEGER)),0) + 0 AS NSR FROM REP_MOVIMENTACAO",
               "WHERE NUMERO_SERIE=:PNumSerie AND ID_MODELO=:PId_Modelo"}),
        Lines({"SELECT IFNULL(MAX(CAST(NSR AS INTEGER)),0) + 0 AS NSR FROM REP_MOVIMENTACAO",
               "WHERE NUMERO_SERIE=:PNumSerie AND ID_MODELO=:PId_Modelo"}),
    },
    {
        "qrChecaNsrExiste",
        {{"PNSR", Text}, {"sNUMERO_SERIE", Text}},
        {},
        Lines({" SELECT TOP 1 1 COD FROM REP_MOVIMENTACAO WHERE NSR=:PNSR   AND "
               "NUMERO_SERIE=:sNUMERO_SERIE"}),
        Lines({"SELECT 1 AS COD FROM REP_MOVIMENTACAO WHERE NSR=:PNSR AND "
               "NUMERO_SERIE=:sNUMERO_SERIE LIMIT 1"}),
        Lines({"SELECT 1 AS COD FROM REP_MOVIMENTACAO WHERE NSR=:PNSR AND "
               "NUMERO_SERIE=:sNUMERO_SERIE LIMIT 1"}),
    },
    {
        "SqlInsertRepMovimentacao",
        {{"PNSR", Text},
         {"PDATA_MARCACAO", Text},
         {"PHORA_GRAVCAO", DateTime},
         {"PPIS", Text},
         {"PNUMERO_SERIE", Text},
         {"PID_MODELO", Integer},
         {"PMOVIMENTO", Text}},
        {},
        Lines({"INSERT INTO  "
               "REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,ID_MODELO,"
               "MOVIMENTO)",
               "VALUES (:PNSR,convert(varchar(15),:PDATA_MARCACAO,103),:PHORA_GRAVCAO,:PPIS,:"
               "PNUMERO_SERIE,:PID_MODELO,:PMOVIMENTO)"}),
        Lines({"INSERT INTO "
               "REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,ID_MODELO,"
               "MOVIMENTO)",
               "VALUES (:PNSR,to_date(:PDATA_MARCACAO,'DD/MM/YYYY'),:PHORA_GRAVCAO,:PPIS,"
               ":PNUMERO_SERIE,:PID_MODELO,:PMOVIMENTO)"}),
        Lines({"INSERT INTO "
               "REP_MOVIMENTACAO(NSR,DATA_MARCACAO,HORA_GRAVACAO,PIS,NUMERO_SERIE,ID_MODELO,"
               "MOVIMENTO)",
               "VALUES (:PNSR,substr(:PDATA_MARCACAO,7,4)||'-'||substr(:PDATA_MARCACAO,4,2)||'-'||"
               "substr(:PDATA_MARCACAO,1,2),:PHORA_GRAVCAO,:PPIS,:PNUMERO_SERIE,:PID_MODELO,"
               ":PMOVIMENTO)"}),
    },
    {
        "qrGetDescModelo",
        {{"Id", Integer}},
        {{"DESCRICAO", 60}},
        Lines({"SELECT DESCRICAO FROM REP_MODELO", "WHERE ID_MODELO=:Id"}),
        Lines({"SELECT DESCRICAO FROM REP_MODELO", "WHERE ID_MODELO=:Id"}),
        Lines({"SELECT DESCRICAO FROM REP_MODELO", "WHERE ID_MODELO=:Id"}),
    },
};

}  // namespace

// SqlServer, and any value outside the three named ones, fall through to sql_server. In the SQLite
// insert, characters 7–10 of the DD/MM/YYYY parameter give YYYY, characters 4–5 give MM and
// characters 1–2 give DD, joined with dashes.
const std::string& StatementDef::Text(Dialect dialect) const {
  switch (dialect) {
    case Dialect::PostgreSql:
      return postgresql;
    case Dialect::Sqlite:
      return sqlite;
    case Dialect::SqlServer:
      break;
  }
  return sql_server;
}

// The enum's integer value is the table position, so the StatementId values and the table order
// must line up. The reference points into static storage, which is why Query can keep it as a
// member for its whole life.
const StatementDef& Definition(StatementId id) { return kStatements[static_cast<int>(id)]; }

// Only SQL Server gets settings. DATEFORMAT dmy makes its implicit conversion read date text as
// day/month/year, and XACT_ABORT OFF keeps a failing statement from aborting the whole transaction
// on its own. PostgreSQL and SQLite get an empty list.
std::vector<std::string> SessionSetupSql(Dialect dialect) {
  if (dialect == Dialect::SqlServer) return {"SET DATEFORMAT dmy", "SET XACT_ABORT OFF"};
  return {};
}

}  // namespace pontalis::db
