#ifndef VEXOR_TRANSPORT_PROTOCOLO_H
#define VEXOR_TRANSPORT_PROTOCOLO_H

#include <cstddef>
#include <cstdint>

namespace vexor {

// Packet layout of one datagram, all fields little-endian:
//   0  Command    u16  command code in a request, reply code in a reply
//   2  Checksum   u16  in_chksum of the whole datagram with this field 0
//   4  SessionID  u16  session from the reply to CMD_CONECTAR (0 in CMD_CONECTAR); the reply
//                      to command 9 or 55 carries a data value here instead
//   6  ReplyID    u16  request sequence number: 1 for CMD_CONECTAR, then 2, 3, ...
//   8  payload    0 to 1992 bytes
inline constexpr std::size_t kTamanhoCabecalho = 8;
inline constexpr std::size_t kTamanhoPacote = 2000;
inline constexpr std::size_t kTamanhoMaximoPayload = kTamanhoPacote - kTamanhoCabecalho;
inline constexpr std::uint16_t kPortaPadrao = 4370;

struct Cabecalho {
  std::uint16_t Command = 0;
  std::uint16_t Checksum = 0;
  std::uint16_t SessionID = 0;
  std::uint16_t ReplyID = 0;
};

// Session and reply codes.
inline constexpr int CMD_CONECTAR = 1000;
inline constexpr int CMD_DESCONECTAR = 1001;
inline constexpr int CMD_AUTENTICAR = 1102;
inline constexpr int RESP_OK = 2000;
inline constexpr int RESP_ERRO = 2001;
inline constexpr int RESP_NAO_AUTENTICADO = 2005;

// Device command codes.
inline constexpr int CMD_GRAVAR_USUARIO = 8;
inline constexpr int CMD_LER_DIGITAL = 9;
inline constexpr int CMD_GRAVAR_DIGITAL = 10;
inline constexpr int CMD_LER_OPCAO = 11;
inline constexpr int CMD_DEFINIR_OPCAO = 12;
inline constexpr int CMD_EXCLUIR_USUARIO = 18;
inline constexpr int CMD_EXCLUIR_DIGITAIS = 19;
inline constexpr int CMD_REMOVER_ADMINISTRADORES = 20;
inline constexpr int CMD_LER_CAPACIDADES = 50;
inline constexpr int CMD_PROXIMO_PIN = 55;
inline constexpr int CMD_LER_DATA_HORA = 201;
inline constexpr int CMD_DEFINIR_DATA_HORA = 202;
inline constexpr int CMD_PREPARAR_LOTE = 1503;
inline constexpr int CMD_LER_LOTE = 1504;
inline constexpr int CMD_LER_EMPREGADOR = 3005;
inline constexpr int CMD_DEFINIR_EMPREGADOR = 3006;
inline constexpr int CMD_PIN_POR_PIS = 4000;

// Batch reply codes.
inline constexpr int RESP_PREPARAR_DADOS = 1500;
inline constexpr int RESP_DADOS = 1501;

inline std::uint16_t LerU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LerU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void GravarU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void GravarU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace vexor

#endif
