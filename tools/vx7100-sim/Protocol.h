// Wire format of the VX7100 clock protocol as the clock side sees it: codes,
// the 8-byte packet header, the checksum, the authentication key check and
// the clock's packed time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vxsim {

// Session codes.
inline constexpr uint16_t CMD_CONECTAR = 1000;
inline constexpr uint16_t CMD_DESCONECTAR = 1001;
inline constexpr uint16_t CMD_AUTENTICAR = 1102;

// Clock commands.
inline constexpr uint16_t CMD_GRAVAR_USUARIO = 8;
inline constexpr uint16_t CMD_LER_DIGITAL = 9;
inline constexpr uint16_t CMD_GRAVAR_DIGITAL = 10;
inline constexpr uint16_t CMD_LER_OPCAO = 11;
inline constexpr uint16_t CMD_DEFINIR_OPCAO = 12;
inline constexpr uint16_t CMD_EXCLUIR_USUARIO = 18;
inline constexpr uint16_t CMD_EXCLUIR_DIGITAIS = 19;
inline constexpr uint16_t CMD_REMOVER_ADMINISTRADORES = 20;
inline constexpr uint16_t CMD_LER_CAPACIDADES = 50;
inline constexpr uint16_t CMD_PROXIMO_PIN = 55;
inline constexpr uint16_t CMD_LER_DATA_HORA = 201;
inline constexpr uint16_t CMD_DEFINIR_DATA_HORA = 202;
inline constexpr uint16_t CMD_PREPARAR_LOTE = 1503;
inline constexpr uint16_t CMD_LER_LOTE = 1504;
inline constexpr uint16_t CMD_LER_EMPREGADOR = 3005;
inline constexpr uint16_t CMD_DEFINIR_EMPREGADOR = 3006;
inline constexpr uint16_t CMD_PIN_POR_PIS = 4000;

// Reply codes.
inline constexpr uint16_t RESP_PREPARAR_DADOS = 1500;
inline constexpr uint16_t RESP_DADOS = 1501;
inline constexpr uint16_t RESP_OK = 2000;
inline constexpr uint16_t RESP_ERRO = 2001;
inline constexpr uint16_t RESP_NAO_AUTENTICADO = 2005;

// Header: command or reply code (2), checksum (2), session id (2), reply id
// (2); little-endian. The checksum covers the whole datagram with its own
// field set to 0.
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kMaxDatagram = 2000;
inline constexpr size_t kMaxPayload = kMaxDatagram - kHeaderSize;

struct Header {
  uint16_t command = 0;
  uint16_t checksum = 0;
  uint16_t session_id = 0;
  uint16_t reply_id = 0;
};

// The protocol name of a request or reply code, or its number as text.
std::string CodeName(uint16_t code);

uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);

// Internet checksum (RFC 1071) over little-endian 16-bit words; an odd last
// byte counts as a value 0 to 255.
uint16_t Checksum(std::span<const uint8_t> bytes);

// Reads the header of a datagram of at least kHeaderSize bytes.
Header ParseHeader(std::span<const uint8_t> datagram);

// True when the datagram's checksum field matches its contents.
bool ChecksumValid(std::span<const uint8_t> datagram);

// Builds one datagram (header with a computed checksum, then the payload).
// The payload is cut at kMaxPayload bytes.
std::vector<uint8_t> BuildDatagram(uint16_t code, uint16_t session_id, uint16_t reply_id,
                                   std::span<const uint8_t> payload);

// Checks the 4-byte authentication payload against the communication key and
// the session id. Layout of the payload: b2^0x53^t, b3^0x4F^t, t, b1^0x4B^t,
// where b0..b3 are the bytes (least significant first) of
// bit-reversed(key) + session id and t is the sender's tick byte. b0 does not
// travel, so only b1..b3 are checked.
bool AuthPayloadMatches(uint32_t key, uint32_t session_id, std::span<const uint8_t> payload);

// Builds the payload a client sends for the key, the session id and the tick
// byte; the inverse of AuthPayloadMatches, for seeding tests and tools.
std::array<uint8_t, 4> MakeAuthPayload(uint32_t key, uint32_t session_id, uint8_t tick);

// Calendar fields of the clock's packed time.
struct CivilTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since 2000-01-01 00:00:00 on a calendar of 31-day months and
// 12-month years.
uint32_t EncodeTime(const CivilTime& t);
CivilTime DecodeTime(uint32_t packed);

}  // namespace vxsim
