#ifndef VEXOR_TRANSPORT_BASECOM_H
#define VEXOR_TRANSPORT_BASECOM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "transport/Protocolo.h"
#include "transport/UdpSocket.h"
#include "util/CLog.h"

namespace vexor {

// Receive buffer asked for the socket: a batch arrives as a burst of datagrams of up to 2000
// bytes, and the platform default (about 208 KB) overflows before the burst is read.
inline constexpr int kBufferRecepcao = 4 * 1024 * 1024;

// The UDP session with one clock: one socket, one request at a time, each followed by one
// reply or a silence bounded by the reply wait. Failures raise ErroTexto.
class BaseCom {
 public:
  // `porta_padrao` is the port that port text "0" selects (tests point it at a simulator).
  explicit BaseCom(std::uint16_t porta_padrao = kPortaPadrao);
  virtual ~BaseCom();
  BaseCom(const BaseCom&) = delete;
  BaseCom& operator=(const BaseCom&) = delete;

  // Opens a session, authenticating with the key when the clock asks for it. False when the
  // clock stays silent or refuses; raises "Conexão: " + the text of an error inside.
  bool Conectar(const char* endereco, const char* chave, const char* porta);
  // Sends CMD_DESCONECTAR; true only when the clock answers RESP_OK. Raises "Desconexão: " + text.
  bool Desconectar();
  // Sends one request with up to 1992 payload bytes; raises on failure.
  bool EnviarComando(int codigo, const void* payload, std::size_t tamanho);
  // Waits for the reply to the last request; false when none arrives in time (true when an
  // address change is pending). Datagrams that do not answer it (shorter than a header, longer
  // than 2000 bytes, another ReplyID, another session) are passed over within the same wait.
  // `codigo` receives the reply's Command; `dados`, when given, must hold 1992 bytes and receives
  // the payload (for commands 9 and 55 the data value first, see .cpp).
  bool ReceberComando(int* codigo, unsigned char* dados);
  // Resolves the address, opens and binds the socket; raises on failure.
  bool Inicializar(const char* endereco, int porta);

  static std::uint16_t in_chksum(const unsigned char* bytes, std::size_t tamanho);
  // The 4 authentication bytes for `chave` and `sessao` with tick byte `tick`.
  static std::array<std::uint8_t, 4> MakeKey(std::uint32_t chave, std::uint32_t sessao,
                                             std::uint8_t tick);
  // As above, with the low 8 bits of the millisecond tick count.
  static std::array<std::uint8_t, 4> MakeKey(std::uint32_t chave, std::uint32_t sessao);

  bool ModoDebug();
  bool AlterarTimeOut(int segundos);
  bool EspecificarCaminhoLogs(const char* diretorio);

  // The header of the last datagram sent or received.
  const Cabecalho& CabecalhoAtual() const { return cabecalho_; }
  // True when the last ReceberComando returned true for the silence of a clock that took its
  // new address.
  bool SilencioAceito() const { return silencio_aceito_; }
  // Datagrams passed over since the object was made because they answered no request sent.
  std::size_t DatagramasIgnorados() const { return ignorados_; }
  // Meaningful bytes in the data output of the last ReceberComando that received a datagram.
  std::size_t TamanhoDadosRecebidos() const { return tamanho_dados_; }
  std::uint32_t Sessao() const { return sessao_; }
  int TimeOut() const { return timeout_; }
  bool Debug() const { return debug_; }
  const char* CaminhoLogs() const { return caminho_logs_; }

 private:
  // Whether the datagram of `recebidos` bytes now in the packet buffer answers the last request.
  bool EhRespostaEsperada(long recebidos) const;
  void Log(const char* linha);
  void LogCabecalho(const char* sentido);
  void InicializarSocket(const char* endereco, int porta);
  int EsperaMs() const { return espera_segundos_ * 1000 + espera_microssegundos_ / 1000; }

  Cabecalho cabecalho_;
  Ipv4Endpoint remetente_;  // sender of the last datagram received; never checked
  Ipv4Endpoint relogio_;
  std::uint32_t sessao_ = 0;
  std::uint32_t contador_ = 0;
  std::uint32_t valor_dados_ = 0;
  std::optional<SocketLibrary> biblioteca_;
  UdpSocket socket_;
  int porta_ = 0;
  std::uint16_t porta_padrao_;
  std::array<unsigned char, kTamanhoPacote> pacote_{};
  std::size_t tamanho_dados_ = 0;
  bool troca_endereco_ = false;
  bool silencio_aceito_ = false;
  int pedido_ = 0;  // code of the last request sent
  std::size_t ignorados_ = 0;
  bool espera_dados_ = false;
  bool dados_quatro_bytes_ = false;
  int espera_segundos_ = 10;
  int espera_microssegundos_ = 0;
  int timeout_ = 10;
  bool debug_ = false;
  char novo_endereco_[20] = {};
  char caminho_logs_[512] = {};
  std::unique_ptr<CLog> log_;
  char mensagem_[512] = {};
};

}  // namespace vexor

#endif
