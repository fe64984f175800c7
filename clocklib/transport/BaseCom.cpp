#include "transport/BaseCom.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "transport/ErroTexto.h"
#include "util/base.h"

namespace vexor {
namespace {

// Decimal value of a digit text, wrapping at 32 bits; stops at the first non-digit.
std::uint32_t ValorDecimal(const char* texto) {
  std::uint32_t v = 0;
  if (texto == nullptr) return 0;
  for (; *texto >= '0' && *texto <= '9'; ++texto)
    v = v * 10 + static_cast<std::uint32_t>(*texto - '0');
  return v;
}

void GravarCabecalho(unsigned char* p, const Cabecalho& h) {
  GravarU16(p, h.Command);
  GravarU16(p + 2, h.Checksum);
  GravarU16(p + 4, h.SessionID);
  GravarU16(p + 6, h.ReplyID);
}

Cabecalho LerCabecalho(const unsigned char* p) {
  return Cabecalho{LerU16(p), LerU16(p + 2), LerU16(p + 4), LerU16(p + 6)};
}

}  // namespace

BaseCom::BaseCom(std::uint16_t porta_padrao) : porta_padrao_(porta_padrao) {
  if (base::GetCurrentPath(caminho_logs_, sizeof caminho_logs_) == nullptr) caminho_logs_[0] = '\0';
}

BaseCom::~BaseCom() = default;

std::uint16_t BaseCom::in_chksum(const unsigned char* bytes, std::size_t tamanho) {
  std::uint32_t soma = 0;
  std::size_t i = 0;
  for (; i + 1 < tamanho; i += 2) {
    soma += LerU16(bytes + i);
    if (soma & 0x80000000u) soma = (soma & 0xFFFF) + (soma >> 16);
  }
  if (i < tamanho) soma += bytes[i];
  while (soma > 0xFFFF) soma = (soma & 0xFFFF) + (soma >> 16);
  return static_cast<std::uint16_t>(~soma);
}

std::array<std::uint8_t, 4> BaseCom::MakeKey(std::uint32_t chave, std::uint32_t sessao,
                                             std::uint8_t t) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r = (r << 1) | ((chave >> i) & 1u);
  std::uint32_t v = r + sessao;
  // b0 = low byte ^ 0x5A would be the third byte, but the tick byte replaces it.
  std::uint8_t b1 = static_cast<std::uint8_t>(v >> 8) ^ 0x4B;
  std::uint8_t b2 = static_cast<std::uint8_t>(v >> 16) ^ 0x53;
  std::uint8_t b3 = static_cast<std::uint8_t>(v >> 24) ^ 0x4F;
  // Halves exchanged (b2, b3, b0, b1); the tick byte masks three bytes and replaces the third.
  return {static_cast<std::uint8_t>(b2 ^ t), static_cast<std::uint8_t>(b3 ^ t), t,
          static_cast<std::uint8_t>(b1 ^ t)};
}

std::array<std::uint8_t, 4> BaseCom::MakeKey(std::uint32_t chave, std::uint32_t sessao) {
  return MakeKey(chave, sessao, static_cast<std::uint8_t>(TickMilliseconds()));
}

bool BaseCom::ModoDebug() {
  debug_ = true;
  return true;
}

bool BaseCom::AlterarTimeOut(int segundos) {
  timeout_ = segundos;
  return true;
}

bool BaseCom::EspecificarCaminhoLogs(const char* diretorio) {
  std::snprintf(caminho_logs_, sizeof caminho_logs_, "%s", diretorio != nullptr ? diretorio : "");
  if (debug_ && log_) {
    log_.reset();
    log_ = std::make_unique<CLog>("LogBaseCom", caminho_logs_, "log", true, kSufixoSegundo);
  }
  return true;
}

void BaseCom::Log(const char* linha) {
  if (debug_ && log_) log_->Gravar_Log_Simples(linha, kNivelNenhum);
}

void BaseCom::LogCabecalho(const char* sentido) {
  if (!debug_) return;
  std::snprintf(mensagem_, sizeof mensagem_,
                "%s: Command: %d, Checksum: %d, ReplyID: %d, SessionID: %d", sentido,
                cabecalho_.Command, cabecalho_.Checksum, cabecalho_.ReplyID, cabecalho_.SessionID);
  Log(mensagem_);
}

bool BaseCom::Inicializar(const char* endereco, int porta) {
  try {
    InicializarSocket(endereco, porta);
  } catch (const ErroTexto& e) {
    throw ErroTexto("Conexão: " + e.Texto());
  } catch (const std::exception&) {
    throw ErroTexto("Ocorreu um erro ao iniciar socket");
  }
  return true;
}

void BaseCom::InicializarSocket(const char* endereco, int porta) {
  if (troca_endereco_) {
    socket_.Close();
  } else {
    if (!biblioteca_) {
      biblioteca_.emplace();
      // A library of another version is used as granted; the host program's console is not
      // the library's to write to.
    }
    socket_.Close();
  }
  std::uint32_t endereco_ip = 0;
  if (!ResolveIpv4(endereco, &endereco_ip)) {
    throw ErroTexto(std::string("Impossível resolver host ") +
                    (endereco != nullptr ? endereco : ""));
  }
  relogio_.address = endereco_ip;
  const std::uint16_t p = porta == 0 ? porta_padrao_ : static_cast<std::uint16_t>(porta);
  relogio_.port = static_cast<std::uint16_t>((p >> 8) | (p << 8));  // network byte order
  if (!socket_.Open(kBufferRecepcao)) throw ErroTexto("Impossível abrir socket");
  if (!socket_.Bind(Ipv4Endpoint{})) throw ErroTexto("'bind' mal-sucedido");
  if (debug_) {
    std::snprintf(mensagem_, sizeof mensagem_, "Socket inicializado - IP: %s, Porta: %d",
                  endereco != nullptr ? endereco : "", porta);
    Log(mensagem_);
  }
}

bool BaseCom::EnviarComando(int codigo, const void* payload, std::size_t tamanho) {
  if (tamanho > kTamanhoMaximoPayload || (tamanho > 0 && payload == nullptr)) {
    throw ErroTexto("Comando enviado incorretamente pelo socket");
  }
  cabecalho_.Command = static_cast<std::uint16_t>(codigo);
  ++contador_;
  cabecalho_.ReplyID = static_cast<std::uint16_t>(contador_);
  cabecalho_.SessionID = static_cast<std::uint16_t>(sessao_);
  cabecalho_.Checksum = 0;
  pedido_ = codigo;

  pacote_.fill(0);
  GravarCabecalho(pacote_.data(), cabecalho_);
  if (tamanho > 0) std::memcpy(pacote_.data() + kTamanhoCabecalho, payload, tamanho);
  cabecalho_.Checksum = in_chksum(pacote_.data(), kTamanhoCabecalho + tamanho);
  GravarCabecalho(pacote_.data(), cabecalho_);

  const auto* bytes = static_cast<const unsigned char*>(payload);
  if (codigo == CMD_DEFINIR_OPCAO && tamanho >= 9 && std::memcmp(bytes, "IPAddress", 9) == 0) {
    troca_endereco_ = true;
    // The new address follows "IPAddress="; the payload carries no terminator.
    std::size_t n = tamanho > 10 ? tamanho - 10 : 0;
    if (n > sizeof novo_endereco_ - 1) n = sizeof novo_endereco_ - 1;
    std::memcpy(novo_endereco_, bytes + (tamanho > 10 ? 10 : tamanho), n);
    novo_endereco_[n] = '\0';
  }
  if (codigo == CMD_CONECTAR) {
    troca_endereco_ = false;
    espera_segundos_ = timeout_;
    espera_microssegundos_ = 0;
  }

  long enviados = socket_.SendTo(pacote_.data(), kTamanhoCabecalho + tamanho, relogio_);
  if (enviados < 0) {
    socket_.Close();
    throw ErroTexto("Impossível enviar dados no socket");
  }
  LogCabecalho("Enviado");
  if (enviados < static_cast<long>(kTamanhoCabecalho)) {
    throw ErroTexto("Comando enviado incorretamente pelo socket");
  }
  return true;
}

bool BaseCom::EhRespostaEsperada(long recebidos) const {
  // Shorter than a header, or longer than any datagram of the protocol: not a reply.
  if (recebidos < static_cast<long>(kTamanhoCabecalho) ||
      recebidos > static_cast<long>(kTamanhoPacote)) {
    return false;
  }
  const Cabecalho h = LerCabecalho(pacote_.data());
  // Every reply echoes the sequence number of the request it answers; a reply to an earlier
  // request, or a stray datagram, carries another one.
  if (h.ReplyID != static_cast<std::uint16_t>(contador_)) return false;
  // After the connect every reply carries the session, except the replies to commands 9 and 55,
  // which use that field for a data value.
  const bool sessao_no_cabecalho =
      pedido_ != CMD_CONECTAR && pedido_ != CMD_PROXIMO_PIN && pedido_ != CMD_LER_DIGITAL;
  return !sessao_no_cabecalho || h.SessionID == static_cast<std::uint16_t>(sessao_);
}

bool BaseCom::ReceberComando(int* codigo, unsigned char* dados) {
  silencio_aceito_ = false;
  // Datagrams that are no reply to the request sent are passed over; the wait for the reply
  // keeps its one deadline however many of them arrive.
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(EsperaMs());
  long recebidos = 0;
  for (;;) {
    pacote_.fill(0);
    // A datagram of a burst is usually waiting already: taken at once, without a wait.
    recebidos = socket_.ReceiveWaiting(pacote_.data(), pacote_.size(), &remetente_);
    if (recebidos == UdpSocket::kNothingWaiting) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
          prazo - std::chrono::steady_clock::now());
      const int espera = resta.count() > 0 ? static_cast<int>(resta.count()) : 0;
      switch (socket_.WaitReadable(espera)) {
        case UdpSocket::Wait::kReadable:
          break;
        case UdpSocket::Wait::kTimeout:
          if (troca_endereco_) {
            // The clock took its new address and answers no more on the old one.
            troca_endereco_ = false;
            silencio_aceito_ = true;
            return true;
          }
          return false;
        case UdpSocket::Wait::kError:
          throw ErroTexto("Falha ao receber resposta do equipamento");
      }
      recebidos = socket_.ReceiveFrom(pacote_.data(), pacote_.size(), &remetente_);
    }
    if (recebidos < 0) throw ErroTexto("Comando recebido incorretamente pelo socket");
    if (EhRespostaEsperada(recebidos)) break;
    ++ignorados_;
  }
  const std::size_t payload = static_cast<std::size_t>(recebidos) - kTamanhoCabecalho;
  const unsigned char* area = pacote_.data() + kTamanhoCabecalho;

  const int anterior = cabecalho_.Command;
  cabecalho_ = LerCabecalho(pacote_.data());
  if (anterior == CMD_CONECTAR) {
    sessao_ = cabecalho_.SessionID;
  } else {
    if (anterior == CMD_PROXIMO_PIN) {
      espera_dados_ = true;
      dados_quatro_bytes_ = true;
    } else if (anterior == CMD_LER_DIGITAL) {
      espera_dados_ = true;
    }
    if (espera_dados_) {
      if (cabecalho_.Command == RESP_OK) {
        valor_dados_ = cabecalho_.SessionID;
        cabecalho_.SessionID = static_cast<std::uint16_t>(sessao_);
      } else {
        std::memset(pacote_.data() + kTamanhoCabecalho, 0, 4);
      }
    }
    if (troca_endereco_) {
      if (cabecalho_.Command == RESP_OK) {
        Inicializar(novo_endereco_, porta_);
        espera_segundos_ = 0;
        espera_microssegundos_ = 0;
      }
    } else {
      espera_segundos_ = timeout_;
      espera_microssegundos_ = 0;
    }
  }

  if (codigo != nullptr) *codigo = cabecalho_.Command;
  LogCabecalho("Recebido");

  if (espera_dados_) {
    // Data value (32 bits) first, then 4 or 1988 payload bytes.
    const std::size_t copiar = dados_quatro_bytes_ ? 4 : kTamanhoMaximoPayload - 4;
    if (dados != nullptr) {
      GravarU32(dados, valor_dados_);
      std::memcpy(dados + 4, area, copiar);
    }
    tamanho_dados_ = 4 + (payload < copiar ? payload : copiar);
  } else {
    if (dados != nullptr) std::memcpy(dados, area, kTamanhoMaximoPayload);
    tamanho_dados_ = payload;
  }
  espera_dados_ = false;
  dados_quatro_bytes_ = false;
  return true;
}

bool BaseCom::Conectar(const char* endereco, const char* chave, const char* porta) {
  try {
    if (debug_ && !log_) {
      log_ = std::make_unique<CLog>("VX7100_BaseCom", caminho_logs_, "log", true, kSufixoDia);
    }
    porta_ = static_cast<int>(ValorDecimal(porta) & 0xFFFF);
    Inicializar(endereco, porta_);
    contador_ = 0;
    sessao_ = 0;
    EnviarComando(CMD_CONECTAR, nullptr, 0);
    int codigo = 0;
    if (!ReceberComando(&codigo, nullptr)) return false;
    if (codigo == RESP_OK) return true;
    if (codigo == RESP_NAO_AUTENTICADO) {
      const auto chave_bytes = MakeKey(ValorDecimal(chave), sessao_);
      EnviarComando(CMD_AUTENTICAR, chave_bytes.data(), chave_bytes.size());
      // Only an accepted key opens the session: a refusal would otherwise pass for a session
      // and every command after it would fail as a refused command instead of "no session".
      int resposta = 0;
      return ReceberComando(&resposta, nullptr) && resposta == RESP_OK;
    }
    return false;
  } catch (const ErroTexto& e) {
    throw ErroTexto("Conexão: " + e.Texto());
  }
}

bool BaseCom::Desconectar() {
  try {
    EnviarComando(CMD_DESCONECTAR, nullptr, 0);
    ReceberComando(nullptr, nullptr);
    return cabecalho_.Command == RESP_OK;
  } catch (const ErroTexto& e) {
    throw ErroTexto("Desconexão: " + e.Texto());
  }
}

}  // namespace vexor
