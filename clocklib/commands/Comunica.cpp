/*
 * Runs one numbered clock command end to end. ProcessarComando gathers the text arguments, and
 * Executar reads the settings file, copies and checks the arguments, opens the log, checks
 * address, key and port, and connects. It then looks the number up in the command table and calls
 * its body, then closes the session and settles any staged export file. Bodies report through
 * resultado_ and mensagem_, using IniciarCorpo and Concluir around Trocar exchanges that fill the
 * shared buffer. Exceptions end the command in Executar's handlers, which log without letting a
 * second error escape and clear the outputs, so the text result and count survive only when the
 * final code is 1.
 */
#include "commands/Comunica.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include "records/CListaDados.h"
#include "transport/ErroTexto.h"
#include "transport/UdpSocket.h"
#include "util/Configuracao.h"

namespace vexor {

// The command table. A number not listed runs the frame with no body: the session is opened
// and closed and the result stays -10.
std::span<const Comunica::Comando> Comunica::TabelaComandos() {
  using C = Comunica;
  // Searched in order and the first matching number wins; lines need not be sorted, as 17 and 21
  // to 33 come after 40. The second column is the argument count CopiarArgumentos demands, with
  // the leading address, key and port included. The fourth is the kind handed to the body; for
  // example, number 9 reads option kind 6.
  static constexpr Comando kTabela[] = {
      {1, 4, &C::CorpoAlterarOpcao, 1, {}},
      {2, 4, &C::CorpoAlterarOpcao, 2, {}},
      {3, 4, &C::CorpoAlterarOpcao, 3, {}},
      {4,
       4,
       &C::CorpoDataHora,
       0,
       {"Alterando Data/Hora: ", nullptr, "Falha ao definir nova Data/Hora."}},
      {5, 4, &C::CorpoAlterarOpcao, 8, {}},
      {6,
       8,
       &C::CorpoEmpregador,
       0,
       {"Alterando Empregador: ", "Novo empregador definido.",
        "Falha ao definir novo empregador."}},
      {7,
       3,
       &C::CorpoRemoverAdministradores,
       0,
       {"Removendo administradores: ", "Remoção de administradores bem-sucedida.",
        "Falha ao definir remover administradores."}},
      {8,
       3,
       &C::CorpoLerEmpregador,
       0,
       {"Obtendo dados empregador: ", "Dados de empregador obtidos com sucesso.",
        "Falha ao obter dados do empregador."}},
      {9,
       3,
       &C::CorpoObterOpcao,
       6,
       {"Obtendo modelo: ", "Modelo obtido com sucesso.", "Falha ao obter modelo."}},
      {10,
       3,
       &C::CorpoObterOpcao,
       5,
       {"Obtendo Número de série: ", "Número de série obtido com sucesso.",
        "Falha ao obter Número de série."}},
      {11,
       3,
       &C::CorpoObterOpcao,
       4,
       {"Obtendo endereço MAC: ", "Endereço MAC obtido com sucesso.",
        "Falha ao obter endereço MAC."}},
      {12,
       3,
       &C::CorpoObterOpcao,
       7,
       {"Obtendo versão Firmware: ", "Versão Firmware obtida com sucesso.",
        "Falha ao obter versão Firmware."}},
      {13,
       3,
       &C::CorpoObterOpcao,
       1,
       {"Obtendo endereço IP: ", "Endereço IP obtido com sucesso.", "Falha ao obter endereço IP."}},
      {14,
       3,
       &C::CorpoObterOpcao,
       2,
       {"Obtendo Gateway: ", "Gateway obtido com sucesso.", "Falha ao obter Gateway."}},
      {15,
       3,
       &C::CorpoLerDataHora,
       0,
       {"Obtendo Data/Hora: ", "Data/Hora obtida com sucesso.", "Falha ao obter Data/Hora."}},
      {16,
       3,
       &C::CorpoObterOpcao,
       9,
       {"Obtendo Status: ", "Status obtido com sucesso.", "Falha ao obter Status."}},
      {18,
       3,
       &C::CorpoObterInformacao,
       5,
       {"Obtendo quantidade de empregados: ", "Obtenção de quantidade de empregados bem-sucedida.",
        "Falha ao obter quantidade de empregados."}},
      {19,
       3,
       &C::CorpoObterInformacao,
       14,
       {"Obtendo quantidade de administradores: ",
        "Obtenção de quantidade de administradores bem-sucedida.",
        "Falha ao obter quantidade de administradores."}},
      {20,
       3,
       &C::CorpoObterInformacao,
       7,
       {"Obtendo quantidade de digitais: ", "Obtenção de quantidade de digitais bem-sucedida.",
        "Falha ao obter quantidade de digitais."}},
      {30,
       3,
       &C::CorpoObterOpcao,
       10,
       {"Obtendo dados fabricante: ", "Dados de fabricante obtidos com sucesso.",
        "Falha ao obter dados do fabricante."}},
      {38,
       3,
       &C::CorpoObterInformacao,
       15,
       {"Obtendo quantidade de senhas: ", "Obtenção de quantidade de senhas bem-sucedida.",
        "Falha ao obter quantidade de senhas."}},
      {39,
       3,
       &C::CorpoObterInformacao,
       17,
       {"Obtendo capacidade máxima de usuários: ",
        "Obtenção de capacidade máxima de usuários bem-sucedida.",
        "Falha ao obter capacidade máxima de usuários."}},
      {40,
       3,
       &C::CorpoObterInformacao,
       18,
       {"Obtendo capacidade máxima de registros na MRP: ",
        "Obtenção de capacidade máxima de registros na MRP bem-sucedida.",
        "Falha ao obter capacidade máxima de registros na MRP."}},
      {17, 5, &C::CorpoExportaAFD, 6, {}},
      {21, 9, &C::CorpoCadastrarEmpregado, 0, {}},
      {22, 9, &C::CorpoAlterarEmpregado, 0, {}},
      {23, 4, &C::CorpoExcluirEmpregado, 0, {}},
      {24, 4, &C::CorpoListar, 1, {}},
      {25, 6, &C::CorpoCadastrarDigital, 0, {}},
      {26, 4, &C::CorpoExcluirDigitais, 0, {}},
      {27, 5, &C::CorpoListarDigitaisEmpregado, 0, {}},
      {28, 4, &C::CorpoListar, 7, {}},
      {31, 5, &C::CorpoExportaAFD, 4, {}},
      {32, 5, &C::CorpoExportaAFD, 5, {}},
      {33, 5, &C::CorpoExportaAFD, 0, {}},
      {41,
       3,
       &C::CorpoObterInformacao,
       16,
       {"Obtendo capacidade máxima de digitais: ",
        "Obtenção de capacidade máxima de digitais bem-sucedida.",
        "Falha ao obter capacidade máxima de digitais."}},
  };
  return kTabela;
}

Comunica::Comunica(std::uint16_t porta_padrao) : BaseCom(porta_padrao) {
  // When the working directory cannot be read the log path is empty; a log directory in the
  // settings file may replace it later.
  if (GetCurrentPath(caminho_log_, sizeof caminho_log_) == nullptr) caminho_log_[0] = '\0';
  // The output directory starts as a copy of the log path; both arrays are kTamanhoTexto bytes.
  std::memcpy(diretorio_saida_, caminho_log_, sizeof diretorio_saida_);
}

Comunica::~Comunica() = default;

int Comunica::ProcessarComando(int comando, int quantidade, ...) {
  std::vector<const char*> argumentos;
  va_list lista;
  va_start(lista, quantidade);
  // Each variadic argument is read as const char*, so the caller must pass exactly `quantidade` of
  // them.
  for (int i = 0; i < quantidade; ++i) argumentos.push_back(va_arg(lista, const char*));
  va_end(lista);
  return ProcessarComando(comando, std::span<const char* const>(argumentos));
}

int Comunica::ProcessarComando(int comando, std::span<const char* const> argumentos) {
  int resultado = Executar(comando, argumentos);
  // The copies are dropped after each call so no argument text outlives its command.
  argumentos_.clear();
  return resultado;
}

int Comunica::Executar(int comando, std::span<const char* const> argumentos) {
  // -10 is the result for any path that ends before a check or body sets its own.
  resultado_ = kResultadoInesperado;
  try {
    // The settings are read first so the debug flag and log directory are in place before AbrirLog
    // creates the log, which is built only once.
    LerArquivoConfiguracao();
    switch (CopiarArgumentos(comando, argumentos)) {
      case Argumentos::kCompletos:
        break;
      case Argumentos::kLongoDemais:
        // Cut short, the argument would name another path or carry another template.
        AbrirLog();
        LogPlano("[ERRO] - Argumento excede o tamanho máximo.");
        LimparSaidas();
        return kResultadoArgumento;
      case Argumentos::kIncompletos:
        AbrirLog();
        LogPlano("[ERRO] - Parâmetros incorretos");
        LimparSaidas();
        return kResultadoInesperado;
    }
    AbrirLog();
    if (modo_debug_) {
      LogInfo("Comando:  " + texto_argumentos_);
      LogInfo("Modo Debug ativado.");
    }
    // A dotted address as the check has it, or a host name that resolves.
    std::uint32_t resolvido = 0;
    // Argument 0 passes as a dotted address, or as host-name text that resolves to IPv4; the
    // resolved value is not kept here.
    if (!isValidIpAddress(Argumento(0)) &&
        !(IsHostNameText(Argumento(0)) && ResolveIpv4(Argumento(0), &resolvido))) {
      resultado_ = kResultadoArgumento;
      throw ErroTexto("Endreco IP fornecido não é válido.");
    }
    if (!Numerico(Argumento(1))) {
      resultado_ = kResultadoArgumento;
      throw ErroTexto("Chave de acesso não é numérica.");
    }
    if (!Numerico(Argumento(2))) {
      resultado_ = kResultadoArgumento;
      throw ErroTexto("Porta de comunicação não é numérica.");
    }
    // A refused connection returns -1 directly, skipping FecharSessao and ConcluirArquivo.
    if (!Conectar(Argumento(0), Argumento(1), Argumento(2))) {
      LimparSaidas();
      return kResultadoSemSessao;
    }
    for (const Comando& c : TabelaComandos()) {
      if (c.numero == comando) {
        (this->*c.corpo)(c);
        break;
      }
    }
    // Closing comes before the file is settled, so a -6 from an unacknowledged close also removes
    // the staged file.
    FecharSessao();
    ConcluirArquivo();
    if (resultado_ != kResultadoOk) LimparSaidas();
    return resultado_;
  } catch (const ErroTexto& e) {
    // "No session" only when the last reply a command exchange took in was the connect code; a
    // transport failure while the session opens (resolution, socket, send, receive) is
    // unexpected and keeps -10.
    if (codigo_resposta_ == CMD_CONECTAR) resultado_ = kResultadoSemSessao;
    // LogPlano opens the log itself, so this works even when the error came before AbrirLog was
    // reached.
    LogSemFalhar([&] { LogPlano("[ERRO] - " + e.Texto()); });
    LimparSaidas();
    return resultado_;
  } catch (const std::exception& e) {
    LogSemFalhar([&] {
      AbrirLog();
      // A standard exception returns the code set so far: -10 unless a check or body had already
      // changed it.
      log_->Gravar_Log_Exception(e, "Erro de operação.");
    });
    LimparSaidas();
    return resultado_;
  } catch (...) {
    LogSemFalhar([&] { LogPlano("[ERRO] - Erro de operação."); });
    LimparSaidas();
    // An unknown exception returns -10 whatever resultado_ held.
    return kResultadoInesperado;
  }
}

void Comunica::LogSemFalhar(const std::function<void()>& gravar) noexcept {
  // The handlers end the command whatever happens; a log line that cannot be written (memory
  // exhausted) is dropped rather than let out of the call.
  try {
    gravar();
  } catch (...) {
  }
}

void Comunica::FecharSessao() {
  bool fechou = false;
  try {
    // A transport error while closing is logged and then counted as an unacknowledged close.
    fechou = Desconectar();
  } catch (const ErroTexto& e) {
    LogPlano("[ERRO] - " + e.Texto());
  }
  // A close that is not acknowledged turns a success, or a number without a body, into -6; a
  // failure the body reported stays, so that it is never mistaken for a completed command.
  if (!fechou && (resultado_ == kResultadoOk || resultado_ == kResultadoInesperado)) {
    resultado_ = kResultadoDesconexao;
  }
}

void Comunica::ConcluirArquivo() {
  // Commands that created no list writer return here untouched.
  if (!lista_) return;
  if (resultado_ != kResultadoOk) {
    lista_.reset();  // an unconfirmed staged file is removed with its writer
    return;
  }
  // The path is taken before Confirmar so the error message can name the file.
  const std::string caminho = lista_->Caminho();
  if (!lista_->Confirmar()) {
    resultado_ = kResultadoArquivo;
    LogErro(mensagem_ = "Erro ao gravar arquivo " + caminho + ".");
  }
  lista_.reset();
}

Comunica::Argumentos Comunica::CopiarArgumentos(int comando,
                                                std::span<const char* const> argumentos) {
  argumentos_.clear();
  texto_argumentos_ = "Argumentos: [";
  // Three arguments is the floor for every number; a table line may demand more below, and a
  // number not in the table needs only three.
  bool completos = argumentos.size() >= 3;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const char* a = argumentos[i];
    // A null or empty argument anywhere makes the call incomplete, even when enough others are
    // present.
    if (a == nullptr || *a == '\0') return Argumentos::kIncompletos;
    // The fingerprint template of command 25 is the one long argument.
    const std::size_t limite =
        (comando == 25 && i == 5 ? kTamanhoArgumentoDigital : kTamanhoArgumento) - 1;
    // strnlen stops one past the limit, enough to tell a 256-character argument (too long) from a
    // 255-character one without scanning further.
    const std::size_t tamanho = strnlen(a, limite + 1);
    if (tamanho > limite) return Argumentos::kLongoDemais;
    argumentos_.emplace_back(a, tamanho);
    texto_argumentos_ += argumentos_.back();
    texto_argumentos_ += i + 1 < argumentos.size() ? ", " : "]";
  }
  for (const Comando& c : TabelaComandos()) {
    // A shortfall against the table's count makes the copy incomplete; extra arguments are kept.
    if (c.numero == comando && argumentos.size() < static_cast<std::size_t>(c.argumentos)) {
      completos = false;
    }
  }
  return completos ? Argumentos::kCompletos : Argumentos::kIncompletos;
}

const char* Comunica::Argumento(std::size_t i) const {
  // Missing indices give an empty text rather than null, so bodies may read past the count the
  // table checked.
  return i < argumentos_.size() ? argumentos_[i].c_str() : "";
}

int Comunica::LerArquivoConfiguracao() {
  // The file is opened afresh on each call and released before returning, whether or not it
  // opened.
  arquivo_configuracao_ =
      std::make_unique<CArquivo>(kConfiguracaoStem, nullptr, kConfiguracaoExtensao, false, 0);
  if (!arquivo_configuracao_->ArquivoOK()) {
    arquivo_configuracao_.reset();
    return 0;
  }
  arquivo_configuracao_->PosicionaInicio();
  char linha[kTamanhoLinha];
  while (arquivo_configuracao_->Ler_linha(linha)) {
    SettingsLine s = ParseSettingsLine(linha);
    switch (s.kind) {
      case SettingsLine::Kind::kDebug:
        // The debug flag only ever turns on; no settings line turns it off again.
        modo_debug_ = true;
        ModoDebug();
        break;
      case SettingsLine::Kind::kLogDirectory:
        // A directory that fails CaminhoValido leaves the previous log path; an accepted one
        // longer than 511 characters is cut by snprintf.
        if (CaminhoValido(s.log_directory.c_str())) {
          std::snprintf(caminho_log_, sizeof caminho_log_, "%s", s.log_directory.c_str());
        }
        if (modo_debug_) EspecificarCaminhoLogs(caminho_log_);
        break;
      case SettingsLine::Kind::kTimeout:
        AlterarTimeOut(s.timeout_seconds);
        break;
      case SettingsLine::Kind::kIgnored:
        break;
    }
  }
  arquivo_configuracao_.reset();
  return 1;
}

void Comunica::AbrirLog() {
  // Created on first use with the log path current at that moment; settings read afterwards do not
  // move it.
  if (!log_) log_ = std::make_unique<CLog>("LogComunica", caminho_log_, "log", true, kSufixoDia);
}

void Comunica::LogPlano(const std::string& texto) {
  AbrirLog();
  log_->Gravar_Log_Simples(texto.c_str(), kNivelNenhum);
}

void Comunica::LogInfo(const std::string& texto) {
  AbrirLog();
  log_->Gravar_Log_Simples(texto.c_str(), kNivelInfo);
}

void Comunica::LogErro(const std::string& texto) {
  AbrirLog();
  log_->Gravar_Log_Simples(texto.c_str(), kNivelErro);
}

void Comunica::IniciarCorpo(const TextosComando& textos) {
  // Result -2 is the default, so a body that returns without a successful Concluir ends as
  // failure.
  resultado_ = kResultadoFalha;
  mensagem_ = std::string(textos.inicio) + texto_argumentos_;
  LogInfo(mensagem_);
}

// Failure only logs the failure text; resultado_ keeps what the body set, -2 after IniciarCorpo.
void Comunica::Concluir(const TextosComando& textos, bool sucesso) {
  if (sucesso) {
    mensagem_ = textos.sucesso;
    resultado_ = kResultadoOk;
    LogInfo(mensagem_);
  } else {
    mensagem_ = textos.falha;
    LogErro(mensagem_);
  }
}

int Comunica::Trocar(int codigo, const void* payload, std::size_t tamanho) {
  EnviarComando(codigo, payload, tamanho);
  int resposta = 0;
  // A missing reply returns 0 and leaves codigo_resposta_ unchanged.
  if (!ReceberComando(&resposta, buffer_.data())) return 0;
  // Only nonzero replies are recorded, so Executar's handler sees the last real reply code.
  if (resposta != 0) codigo_resposta_ = resposta;
  return resposta;
}

void Comunica::LimparSaidas() {
  // Clears both outputs the exports read, so a failed command leaves no stale text or count.
  std::memset(texto_resultado_, 0, sizeof texto_resultado_);
  contagem_ = 0;
}

}  // namespace vexor
