/*
 * Implements the clock's wire format: little-endian field access, the one's-complement checksum,
 * building and checking datagrams, the authentication payload and the packed time. BuildDatagram
 * and ChecksumValid both run Checksum with the checksum field set to zero, so a datagram built
 * here passes the check. The authentication check rebuilds the expected payload from the tick byte
 * that the sender put in byte 2, then compares all four bytes. EncodeTime and DecodeTime invert
 * each other for fields within their ranges.
 */
#include "Protocol.h"

#include <algorithm>
#include <cstring>

namespace vxsim {

std::string CodeName(uint16_t code) {
  switch (code) {
    case CMD_CONECTAR:
      return "CMD_CONECTAR";
    case CMD_DESCONECTAR:
      return "CMD_DESCONECTAR";
    case CMD_AUTENTICAR:
      return "CMD_AUTENTICAR";
    case CMD_GRAVAR_USUARIO:
      return "CMD_GRAVAR_USUARIO";
    case CMD_LER_DIGITAL:
      return "CMD_LER_DIGITAL";
    case CMD_GRAVAR_DIGITAL:
      return "CMD_GRAVAR_DIGITAL";
    case CMD_LER_OPCAO:
      return "CMD_LER_OPCAO";
    case CMD_DEFINIR_OPCAO:
      return "CMD_DEFINIR_OPCAO";
    case CMD_EXCLUIR_USUARIO:
      return "CMD_EXCLUIR_USUARIO";
    case CMD_EXCLUIR_DIGITAIS:
      return "CMD_EXCLUIR_DIGITAIS";
    case CMD_REMOVER_ADMINISTRADORES:
      return "CMD_REMOVER_ADMINISTRADORES";
    case CMD_LER_CAPACIDADES:
      return "CMD_LER_CAPACIDADES";
    case CMD_PROXIMO_PIN:
      return "CMD_PROXIMO_PIN";
    case CMD_LER_DATA_HORA:
      return "CMD_LER_DATA_HORA";
    case CMD_DEFINIR_DATA_HORA:
      return "CMD_DEFINIR_DATA_HORA";
    case CMD_PREPARAR_LOTE:
      return "CMD_PREPARAR_LOTE";
    case CMD_LER_LOTE:
      return "CMD_LER_LOTE";
    case CMD_LER_EMPREGADOR:
      return "CMD_LER_EMPREGADOR";
    case CMD_DEFINIR_EMPREGADOR:
      return "CMD_DEFINIR_EMPREGADOR";
    case CMD_PIN_POR_PIS:
      return "CMD_PIN_POR_PIS";
    case RESP_PREPARAR_DADOS:
      return "RESP_PREPARAR_DADOS";
    case RESP_DADOS:
      return "RESP_DADOS";
    case RESP_OK:
      return "RESP_OK";
    case RESP_ERRO:
      return "RESP_ERRO";
    case RESP_NAO_AUTENTICADO:
      return "RESP_NAO_AUTENTICADO";
    // Unknown codes come out as decimal text: 7 gives "7".
    default:
      return std::to_string(code);
  }
}

// Least significant byte first: bytes 0x34 0x12 read as 0x1234.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Checksum(std::span<const uint8_t> bytes) {
  // The one's-complement sum does not depend on when the carries are folded
  // back: a 64-bit accumulator takes every word of the largest datagram
  // without overflowing, and is folded once at the end.
  uint64_t sum = 0;
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  // Each pair of bytes is added as one little-endian word.
  for (; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] | (p[i + 1] << 8));
  // An odd trailing byte is added as the low byte of a final word.
  if (i < n) sum += p[i];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  // Returns the complement of the folded sum: a sum of 0x1FFFE folds to 0xFFFF and returns 0.
  return static_cast<uint16_t>(~sum);
}

Header ParseHeader(std::span<const uint8_t> d) {
  Header h;
  h.command = GetU16(&d[0]);
  h.checksum = GetU16(&d[2]);
  h.session_id = GetU16(&d[4]);
  h.reply_id = GetU16(&d[6]);
  return h;
}

bool ChecksumValid(std::span<const uint8_t> datagram) {
  // The upper bound also keeps the copy below inside the fixed array.
  if (datagram.size() < kHeaderSize || datagram.size() > kMaxDatagram) return false;
  std::array<uint8_t, kMaxDatagram> copy;
  std::copy(datagram.begin(), datagram.end(), copy.begin());
  // Zeroes the checksum field, as it was when BuildDatagram computed the sum.
  copy[2] = 0;
  copy[3] = 0;
  return Checksum({copy.data(), datagram.size()}) == GetU16(&datagram[2]);
}

std::vector<uint8_t> BuildDatagram(uint16_t code, uint16_t session_id, uint16_t reply_id,
                                   std::span<const uint8_t> payload) {
  // A 2500-byte payload keeps its first 1992 bytes, the most that fit in 2000.
  const size_t n = std::min(payload.size(), kMaxPayload);
  std::vector<uint8_t> d(kHeaderSize + n);
  PutU16(&d[0], code);
  PutU16(&d[4], session_id);
  PutU16(&d[6], reply_id);
  if (n > 0) std::memcpy(&d[kHeaderSize], payload.data(), n);
  // Computed last, over all the other fields. Bytes 2 and 3 are still zero from the vector's
  // construction.
  PutU16(&d[2], Checksum(d));
  return d;
}

namespace {

uint32_t AuthValue(uint32_t key, uint32_t session_id) {
  uint32_t r = 0;
  // Reverses the bit order of the key: key 1 becomes 0x80000000.
  for (int i = 0; i < 32; ++i) r = (r << 1) | ((key >> i) & 1u);
  // The sum wraps modulo 2^32.
  return r + session_id;
}

}  // namespace

std::array<uint8_t, 4> MakeAuthPayload(uint32_t key, uint32_t session_id, uint8_t tick) {
  const uint32_t v = AuthValue(key, session_id);
  // The low byte of v is not used in the payload.
  const auto b1 = static_cast<uint8_t>(v >> 8);
  const auto b2 = static_cast<uint8_t>(v >> 16);
  const auto b3 = static_cast<uint8_t>(v >> 24);
  // The tick is XORed into each of the three value bytes and travels as it is in byte 2.
  return {static_cast<uint8_t>(b2 ^ 0x53 ^ tick), static_cast<uint8_t>(b3 ^ 0x4F ^ tick), tick,
          static_cast<uint8_t>(b1 ^ 0x4B ^ tick)};
}

bool AuthPayloadMatches(uint32_t key, uint32_t session_id, std::span<const uint8_t> payload) {
  if (payload.size() != 4) return false;
  // Uses the payload's own tick, so any tick value is accepted as long as the other three bytes
  // agree with it.
  const auto expected = MakeAuthPayload(key, session_id, payload[2]);
  return std::equal(expected.begin(), expected.end(), payload.begin());
}

uint32_t EncodeTime(const CivilTime& t) {
  // Mixed radix with 31-day months: 2000-01-02 00:00:00 gives 86400, and 2000-02-01 gives 31 *
  // 86400 = 2678400.
  const int64_t v =
      (((((static_cast<int64_t>(t.year) - 2000) * 12 + (t.month - 1)) * 31 + (t.day - 1)) * 24 +
        t.hour) *
           60 +
       t.minute) *
          60 +
      t.second;
  return static_cast<uint32_t>(v);
}

CivilTime DecodeTime(uint32_t packed) {
  CivilTime t;
  uint32_t v = packed;
  // Takes the fields off from the least significant end. Day and month get their 1 added back.
  t.second = static_cast<int>(v % 60);
  v /= 60;
  t.minute = static_cast<int>(v % 60);
  v /= 60;
  t.hour = static_cast<int>(v % 24);
  v /= 24;
  t.day = static_cast<int>(v % 31) + 1;
  v /= 31;
  t.month = static_cast<int>(v % 12) + 1;
  v /= 12;
  t.year = static_cast<int>(v) + 2000;
  return t;
}

}  // namespace vxsim
