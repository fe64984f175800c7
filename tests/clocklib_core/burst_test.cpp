// A batch arrives as a burst of datagrams that the socket must hold until they are read.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SimFixture.h"
#include "transport/BaseCom.h"

namespace vexor {
namespace {

class BurstTest : public test::SimTest {
 protected:
  static vxsim::Config PacketMode() {
    vxsim::Config c;
    c.batch_mode = vxsim::BatchMode::kPacket;
    return c;
  }
  BurstTest() : SimTest(PacketMode()) {}
};

TEST_F(BurstTest, WholeBurstOf5000PunchesWaitsInTheSocketUntilRead) {
  sim_.GeneratePunches(5000);
  BaseCom com;
  ASSERT_TRUE(com.Conectar("127.0.0.1", "0", port_text_.c_str()));

  // Batch request: 0, 7, table, six zero bytes, NSR 0.
  unsigned char request[15] = {};
  GravarU16(request + 1, 7);
  GravarU16(request + 3, vxsim::kTablePunches);
  unsigned char data[kTamanhoMaximoPayload];
  int code = 0;
  com.EnviarComando(CMD_PREPARAR_LOTE, request, sizeof request);
  ASSERT_TRUE(com.ReceberComando(&code, data));
  ASSERT_EQ(code, RESP_OK);
  const std::uint32_t total = LerU32(data + 1);
  ASSERT_EQ(total, 4u + 5000u * 21u);

  unsigned char range[8] = {};
  GravarU32(range + 4, total);
  com.EnviarComando(CMD_LER_LOTE, range, sizeof range);
  // Let the clock send the whole burst before anything is read, as happens when the reader is
  // busy writing records to a file.
  for (int i = 0; i < 250 && sim_.Traffic().back().header.command != RESP_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  ASSERT_TRUE(com.ReceberComando(&code, data));
  ASSERT_EQ(code, RESP_PREPARAR_DADOS);
  std::size_t bytes = 0, packets = 0;
  for (;;) {
    ASSERT_TRUE(com.ReceberComando(&code, data)) << "lost after " << packets << " packets";
    if (code != RESP_DADOS) break;
    bytes += com.TamanhoDadosRecebidos();
    ++packets;
  }
  EXPECT_EQ(code, RESP_OK);
  EXPECT_EQ(bytes, total);
  EXPECT_EQ(packets, (total + 1023) / 1024);
  EXPECT_TRUE(com.Desconectar());
}

}  // namespace
}  // namespace vexor
