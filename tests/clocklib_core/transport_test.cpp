// Transport pieces that need no clock: checksum, key, and failures before any reply.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "transport/BaseCom.h"
#include "transport/ErroTexto.h"

namespace vexor {
namespace {

std::vector<unsigned char> Header(std::uint16_t command, std::uint16_t session,
                                  std::uint16_t reply) {
  std::vector<unsigned char> h(8, 0);
  GravarU16(h.data(), command);
  GravarU16(h.data() + 4, session);
  GravarU16(h.data() + 6, reply);
  return h;
}

TEST(InChksum, IsTheOnesComplementOfTheLittleEndianWordSum) {
  // CMD_CONECTAR with session 0 and ReplyID 1: ~(1000 + 1).
  EXPECT_EQ(BaseCom::in_chksum(Header(CMD_CONECTAR, 0, 1).data(), 8), 64534);

  // An odd payload: the last byte counts as 0..255, not shifted into the high half.
  auto odd = Header(11, 7, 2);
  odd.push_back(0x41);
  const std::uint32_t sum = 11 + 7 + 2 + 0x41;
  EXPECT_EQ(BaseCom::in_chksum(odd.data(), odd.size()), static_cast<std::uint16_t>(~sum));

  // Carries fold back in: 0xFFFF + 0x0002 = 0x10001 -> 0x0002.
  const unsigned char carry[] = {0xFF, 0xFF, 0x02, 0x00};
  EXPECT_EQ(BaseCom::in_chksum(carry, sizeof carry), static_cast<std::uint16_t>(~0x0002u));

  // A datagram carrying its own checksum sums to 0xFFFF, i.e. checks to 0.
  auto full = Header(12, 0x1234, 9);
  for (int i = 0; i < 1992; ++i) full.push_back(static_cast<unsigned char>(i * 7));
  GravarU16(full.data() + 2, BaseCom::in_chksum(full.data(), full.size()));
  EXPECT_EQ(BaseCom::in_chksum(full.data(), full.size()), 0);
}

TEST(MakeKey, ReversesAddsSessionMasksAndCarriesTheTickByte) {
  // Key 0, session 0: v = 0, bytes 5A 4B 53 4F -> order 53 4F 5A 4B, tick 0 replaces the third.
  EXPECT_EQ(BaseCom::MakeKey(0, 0, 0), (std::array<std::uint8_t, 4>{0x53, 0x4F, 0x00, 0x4B}));
  // Key 1 reversed is 0x80000000; with session 1, v = 0x80000001.
  // b0 = 01^5A, b1 = 00^4B = 4B, b2 = 00^53 = 53, b3 = 80^4F = CF; tick 0x10.
  EXPECT_EQ(BaseCom::MakeKey(1, 1, 0x10),
            (std::array<std::uint8_t, 4>{0x53 ^ 0x10, 0xCF ^ 0x10, 0x10, 0x4B ^ 0x10}));
  // Key 123456 = 0x0001E240 reversed = 0x02478000; + session 0x10000 wraps nothing here.
  const std::uint32_t v = 0x02478000u + 0x00010000u;
  const std::uint8_t t = 0xA5;
  EXPECT_EQ(BaseCom::MakeKey(123456, 0x10000, t),
            (std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(((v >> 16) & 0xFF) ^ 0x53 ^ t),
                                         static_cast<std::uint8_t>((v >> 24) ^ 0x4F ^ t), t,
                                         static_cast<std::uint8_t>(((v >> 8) & 0xFF) ^ 0x4B ^ t)}));
  // The session addition wraps at 32 bits.
  EXPECT_EQ(BaseCom::MakeKey(1, 0x80000000u, 0), BaseCom::MakeKey(0, 0, 0));
}

std::string RaisedText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErroTexto& e) {
    return e.Texto();
  }
  return "(nothing raised)";
}

TEST(BaseComFailures, RaiseTheirTexts) {
  BaseCom com;
  EXPECT_EQ(RaisedText([&] { com.Conectar("no-such-host.invalid", "0", "0"); }),
            "Conexão: Conexão: Impossível resolver host no-such-host.invalid");
  EXPECT_EQ(RaisedText([&] { com.Inicializar("no-such-host.invalid", 0); }),
            "Conexão: Impossível resolver host no-such-host.invalid");

  BaseCom unopened;
  EXPECT_EQ(RaisedText([&] { unopened.EnviarComando(11, "MAC", 3); }),
            "Impossível enviar dados no socket");
  EXPECT_EQ(RaisedText([&] { unopened.ReceberComando(nullptr, nullptr); }),
            "Falha ao receber resposta do equipamento");
  EXPECT_EQ(RaisedText([&] { unopened.Desconectar(); }),
            "Desconexão: Impossível enviar dados no socket");
  std::vector<unsigned char> too_long(kTamanhoMaximoPayload + 1);
  EXPECT_EQ(RaisedText([&] { unopened.EnviarComando(12, too_long.data(), too_long.size()); }),
            "Comando enviado incorretamente pelo socket");
}

// Each piece is decimal, leading zeros included; the resolver's other notations (octal, hex,
// fewer pieces) are not addresses of a clock. A host name is resolved; one that resolves to
// nothing gives no address.
TEST(ResolveIpv4, ReadsFourDecimalPiecesOrResolvesAName) {
  const struct {
    const char* text;
    bool ok;
    std::uint8_t bytes[4];
  } cases[] = {
      {"010.000.000.001", true, {10, 0, 0, 1}},
      {"192.168.000.010", true, {192, 168, 0, 10}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"256.0.0.1", false, {}},
      {"0010.0.0.1", false, {}},
      {"10.0.1", false, {}},
      {"10.0.0.1.", false, {}},
      {"0x7f.0.0.1", false, {}},
      {"10..0.1", false, {}},
      {"0x7f.1", false, {}},
      {"localhost", true, {127, 0, 0, 1}},
      {"no-such-host.invalid", false, {}},
      {"local host", false, {}},
      {"", false, {}},
      {" 10.0.0.1", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t address = 0xDEADBEEF;
    ASSERT_EQ(ResolveIpv4(c.text, &address), c.ok);
    if (!c.ok) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);  // network order
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              std::vector<std::uint8_t>(c.bytes, c.bytes + 4));
  }
}

}  // namespace
}  // namespace vexor
