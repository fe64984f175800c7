// A clock that answers the batch request with RESP_PREPARAR_DADOS at once, announcing no size:
// the data packets that follow are read until its closing RESP_OK.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Records.h"
#include "TempDir.h"
#include "commands/Comunica.h"
#include "transport/UdpSocket.h"

namespace vexor {
namespace {

// Serves one session on loopback: connect, the serial-number option, a batch request answered in
// packet mode without a size, and the close.
class UnannouncedBatchClock {
 public:
  explicit UnannouncedBatchClock(std::vector<std::uint8_t> stream) : stream_(std::move(stream)) {
    EXPECT_TRUE(socket_.Open(0));
    EXPECT_TRUE(socket_.Bind(Ipv4Endpoint{0x0100007F, 0}));  // 127.0.0.1 in network order
    thread_ = std::thread([this] { Serve(); });
  }
  ~UnannouncedBatchClock() {
    stop_ = true;
    thread_.join();
  }
  // The port in host byte order.
  std::uint16_t Port() const {
    const std::uint16_t p = socket_.LocalEndpoint().port;
    return static_cast<std::uint16_t>((p >> 8) | (p << 8));
  }

 private:
  // Every reply echoes the sequence number of the request it answers.
  void Reply(const Ipv4Endpoint& to, std::uint16_t code, const void* payload, std::size_t size) {
    std::array<unsigned char, kTamanhoPacote> d{};
    GravarU16(d.data(), code);
    GravarU16(d.data() + 4, 1);  // session id
    GravarU16(d.data() + 6, reply_id_);
    if (size > 0) std::memcpy(d.data() + kTamanhoCabecalho, payload, size);
    socket_.SendTo(d.data(), kTamanhoCabecalho + size, to);
  }
  void Serve() {
    std::array<unsigned char, kTamanhoPacote> d{};
    while (!stop_) {
      if (socket_.WaitReadable(20) != UdpSocket::Wait::kReadable) continue;
      Ipv4Endpoint from;
      if (socket_.ReceiveFrom(d.data(), d.size(), &from) < 8) continue;
      reply_id_ = LerU16(d.data() + 6);
      switch (LerU16(d.data())) {
        case CMD_LER_OPCAO: {
          const std::string option = "~SerialNumber=4242";
          Reply(from, RESP_OK, option.c_str(), option.size() + 1);
          break;
        }
        case CMD_PREPARAR_LOTE:
          Reply(from, RESP_PREPARAR_DADOS, nullptr, 0);
          for (std::size_t at = 0; at < stream_.size(); at += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, stream_.size() - at);
            Reply(from, RESP_DADOS, stream_.data() + at, n);
          }
          Reply(from, RESP_OK, nullptr, 0);
          break;
        default:  // connect, close
          Reply(from, RESP_OK, nullptr, 0);
      }
    }
  }

  std::vector<std::uint8_t> stream_;
  std::uint16_t reply_id_ = 0;
  SocketLibrary sockets_;  // before the socket, which needs it (WinSock)
  UdpSocket socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(UnannouncedBatch, PacketsAreReadUntilTheClosingReply) {
  constexpr std::uint32_t kPunches = 200;  // 4 + 4200 bytes: five data packets
  std::vector<std::uint8_t> stream(4, 0);
  for (std::uint32_t nsr = 1; nsr <= kPunches; ++nsr) {
    const auto punch = vxsim::MakePunch(nsr, 353548799u, "12345678900");
    stream.insert(stream.end(), punch.begin(), punch.end());
  }
  UnannouncedBatchClock clock(stream);
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  test::WriteFile(dir.path() / "Vexor7100.ini", "TIMEOUT=1\n");

  Comunica com(clock.Port());
  EXPECT_EQ(com.ProcessarComando(33, 5, "127.0.0.1", "0", "0", "0", dir.str().c_str()),
            kResultadoOk);
  std::string name;
  for (const auto& f : dir.Files()) {
    if (f.rfind("REG3_4242_", 0) == 0) name = f;
  }
  ASSERT_FALSE(name.empty());
  std::ifstream in(dir.path() / name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kPunches);
  EXPECT_EQ(lines.back(), "000000200|3|31122010|2359|12345678900 ");
}

}  // namespace
}  // namespace vexor
