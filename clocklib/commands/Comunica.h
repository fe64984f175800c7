#ifndef VEXOR_COMMANDS_COMUNICA_H
#define VEXOR_COMMANDS_COMUNICA_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "transport/BaseCom.h"
#include "util/Base64.h"
#include "util/CArquivo.h"
#include "util/CLog.h"
#include "util/base.h"

namespace vexor {

class CListaDados;

inline constexpr std::size_t kTamanhoTexto = 512;              // text result and directories
inline constexpr std::size_t kTamanhoArgumento = 256;          // one text argument, NUL included
inline constexpr std::size_t kTamanhoArgumentoDigital = 1200;  // fingerprint template argument

// Result codes of ProcessarComando.
inline constexpr int kResultadoOk = 1;
inline constexpr int kResultadoSemSessao = -1;
inline constexpr int kResultadoFalha = -2;
inline constexpr int kResultadoDiretorio = -3;
inline constexpr int kResultadoArquivo = -4;
inline constexpr int kResultadoArgumento = -5;
inline constexpr int kResultadoDesconexao = -6;
inline constexpr int kResultadoInesperado = -10;

// Carries out one numbered command against one clock: settings read, arguments copied and
// checked, session opened, command body run, session closed, result code returned. One object
// serves one call of ProcessarComando.
class Comunica : public base, public Base64, public BaseCom {
 public:
  explicit Comunica(std::uint16_t porta_padrao = kPortaPadrao);
  ~Comunica() override;

  // `quantidade` NUL-terminated text arguments follow: address, access key, port, then the
  // command's own arguments.
  int ProcessarComando(int comando, int quantidade, ...);
  int ProcessarComando(int comando, std::span<const char* const> argumentos);

  // Reads "Vexor7100.ini" from the current working directory: 1 when it could be opened.
  int LerArquivoConfiguracao();

  // Outputs for the exports; cleared whenever a command does not end with 1.
  char* TextoResultado() { return texto_resultado_; }
  const char* TextoResultado() const { return texto_resultado_; }
  int ContagemResultado() const { return contagem_; }
  const char* CaminhoLog() const { return caminho_log_; }
  bool ModoDebugAtivo() const { return modo_debug_; }

  // Position of an AFD export across its batches: the last NSR written and the records so far.
  struct PosicaoAfd {
    bool algum = false;
    std::uint32_t ultimo_nsr = 0;
    std::uint64_t total = 0;
  };
  // Records one export call takes at most; a clock that offers more is not believed.
  static constexpr std::uint64_t kMaxRegistrosAfd = 10'000'000;

  // Single-value operations.
  int ObterOpcao(int tipo, char* saida);
  int DefinirOpcao(int tipo, const char* valor);
  void AlterarOpcao(int tipo);
  int ObterInformacao(int tipo, int* saida);

 protected:
  // Texts a command body logs: at its start (followed by the argument text), on success and on
  // failure.
  struct TextosComando {
    const char* inicio = nullptr;
    const char* sucesso = nullptr;
    const char* falha = nullptr;
  };
  struct Comando;
  using Corpo = void (Comunica::*)(const Comando&);
  // One line of the command table: number, text arguments needed (leading three included),
  // body, the kind handed to the body and the body's texts.
  struct Comando {
    int numero;
    int argumentos;
    Corpo corpo;
    int tipo;
    TextosComando textos;
  };
  static std::span<const Comando> TabelaComandos();

  // Argument `i` (0-based) as copied, or "" when absent.
  const char* Argumento(std::size_t i) const;
  const std::string& TextoArgumentos() const { return texto_argumentos_; }

  void AbrirLog();
  void LogPlano(const std::string& texto);
  void LogInfo(const std::string& texto);
  void LogErro(const std::string& texto);
  // Body pattern: result -2 and the start text with the argument text; then Concluir.
  void IniciarCorpo(const TextosComando& textos);
  void Concluir(const TextosComando& textos, bool sucesso);

  // Sends one request and waits for its reply into the exchange buffer. Returns the reply code,
  // or 0 when no reply was received.
  int Trocar(int codigo, const void* payload, std::size_t tamanho);
  unsigned char* Buffer() { return buffer_.data(); }
  // Bytes of the exchange buffer that came from the last reply.
  std::size_t TamanhoResposta() const { return TamanhoDadosRecebidos(); }
  void LimparSaidas();

  // Command bodies.
  void CorpoAlterarOpcao(const Comando& c);
  void CorpoObterOpcao(const Comando& c);
  void CorpoObterInformacao(const Comando& c);
  void CorpoDataHora(const Comando& c);
  void CorpoLerDataHora(const Comando& c);
  void CorpoEmpregador(const Comando& c);
  void CorpoLerEmpregador(const Comando& c);
  void CorpoRemoverAdministradores(const Comando& c);

  // Batch transfer of one device table (commands/LerLote.cpp). For the AFD kinds `nsr` and
  // `registros` carry the position between batches of one command.
  int lerLote(int tipo, unsigned* nsr, int* registros);
  // AFD exports and list files (records/).
  void LerRegistroAFD(int tipo);
  // Makes `diretorio` the output directory when it names an existing path; otherwise sets -3 and
  // logs `texto_invalido` at error level.
  bool DefinirDiretorioSaida(const char* diretorio, const char* texto_invalido);
  void CorpoExportaAFD(const Comando& c);
  void CorpoListar(const Comando& c);
  // Employees and fingerprint templates (commands/ComunicaEmpregado.cpp, ComunicaDigitais.cpp).
  int ObterPINPeloPIS(const char* pis, int* pin);
  // The user number of the PIS in argument 3. A PIS that is not valid sets -5 and logs "PIS
  // inválido."; one the clock does not know logs `texto_nao_encontrado`. Both at error level.
  bool PinDoArgumentoPis(int* pin, const char* texto_nao_encontrado);
  int EditarEmpregado(bool incluir);
  void CorpoCadastrarEmpregado(const Comando& c);
  void CorpoAlterarEmpregado(const Comando& c);
  void CorpoExcluirEmpregado(const Comando& c);
  void CorpoCadastrarDigital(const Comando& c);
  void CorpoExcluirDigitais(const Comando& c);
  void CorpoListarDigitaisEmpregado(const Comando& c);

  int resultado_ = kResultadoOk;
  std::string mensagem_;
  char diretorio_saida_[kTamanhoTexto] = {};
  // The list writer of a list or AFD export command; released when the command ends.
  std::unique_ptr<CListaDados> lista_;
  // Records of this command that arrived but could not be kept or written.
  std::size_t registros_descartados_ = 0;
  PosicaoAfd posicao_afd_;

 private:
  int Executar(int comando, std::span<const char* const> argumentos);
  enum class Argumentos { kCompletos, kIncompletos, kLongoDemais };
  // Copies the arguments into their buffers; an argument that does not fit is refused whole.
  Argumentos CopiarArgumentos(int comando, std::span<const char* const> argumentos);
  void FecharSessao();
  // Gives the staged export file its name when the command succeeded, else removes it; a file
  // that cannot be completed turns the result into -4.
  void ConcluirArquivo();
  static void LogSemFalhar(const std::function<void()>& gravar) noexcept;

  char texto_resultado_[kTamanhoTexto] = {};
  int contagem_ = 0;
  std::unique_ptr<CArquivo> arquivo_configuracao_;
  std::unique_ptr<CLog> log_;
  char caminho_log_[kTamanhoTexto] = {};
  int codigo_resposta_ = 0;  // code of the last reply a command exchange received; 0 before
  std::string texto_argumentos_;
  bool modo_debug_ = false;
  std::array<unsigned char, kTamanhoPacote> buffer_{};
  std::vector<std::string> argumentos_;
};

}  // namespace vexor

#endif
