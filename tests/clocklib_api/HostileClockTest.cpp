// A clock with bad firmware or a damaged network between it and the library:
// replies cut short, batches that lie about their size or repeat, packets
// repeated, lost and swapped, junk in front of every reply. Every call ends
// with its result code within 3 times the reply timeout, and only a call that
// succeeded leaves an export file.
#include "HostileClockFixture.h"

namespace vexor::api_test {
namespace {

constexpr const char* kPis = "12345678900";

std::uint32_t Packed(int y, int mo, int d, int h, int mi) {
  return static_cast<std::uint32_t>(((((y - 2000) * 12 + (mo - 1)) * 31 + (d - 1)) * 24 + h) * 60 +
                                    mi) *
         60;
}

class HostileClock : public ::testing::Test {
 protected:
  HostileClock() : cwd_(dir_.path()) {
    test::WriteFile(dir_.path() / "Vexor7100.ini",
                    "TIMEOUT=" + std::to_string(kHostileTimeout) + "\n");
  }
  test::TempDir dir_;
  test::ScopedCwd cwd_;
};

vxsim::Config PacketMode() {
  vxsim::Config c;
  c.batch_mode = vxsim::BatchMode::kPacket;
  c.traffic_limit = 0;
  return c;
}

vxsim::Config SingleBuffer() {
  vxsim::Config c;
  c.traffic_limit = 0;
  return c;
}

std::function<void(vxsim::Simulator&)> Punches(std::size_t n,
                                               vxsim::Script script = vxsim::Script{}) {
  return [n, script](vxsim::Simulator& sim) {
    sim.GeneratePunches(n);
    sim.SetScript(script);
  };
}

// One kind of reply, cut at every length from 0 to 16 bytes. Below a header's 8 bytes the cut
// reply is no reply at all; from 8 bytes on the header arrives with too little payload; from the
// reply's whole length on nothing is missing.
struct ReplyKind {
  const char* name;
  vxsim::Config config;
  std::size_t punches;
  std::uint16_t request;
  std::size_t reply_index;
  std::function<int(const char*, const char*)> call;
  std::size_t whole;  // bytes of the whole reply
  int silent;         // result when the cut leaves less than a header
  int short_payload;  // result when the header arrived but not all of the payload
};

TEST_F(HostileClock, ReplyCutAtEveryLengthOfEachKindEndsInItsResult) {
  const auto date_time = [](const char* port, const char*) {
    char text[512];
    return VX7100_RecuperarDataHoraEquipamento("127.0.0.1", "0", port, text);
  };
  const auto employees = [](const char* port, const char*) {
    int count = 0;
    return VX7100_RecuperarNumeroEmpregadosCadastrados("127.0.0.1", "0", port, &count);
  };
  const auto employer = [](const char* port, const char*) {
    char text[512];
    return VX7100_RecuperarDadosEmpregador("127.0.0.1", "0", port, text);
  };
  const auto delete_templates = [](const char* port, const char*) {
    return VX7100_ExcluirDigitaisEmpregado("127.0.0.1", "0", port, kPis);
  };
  const ReplyKind kinds[] = {
      {"connect", SingleBuffer(), 30, vxsim::CMD_CONECTAR, 0, ExportPunches(), 8,
       VX7100_ERRO_SESSAO, VX7100_OK},
      {"serial number", SingleBuffer(), 30, vxsim::CMD_LER_OPCAO, 0, ExportPunches(), 31,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_OPERACAO},
      {"batch request", SingleBuffer(), 30, vxsim::CMD_PREPARAR_LOTE, 0, ExportPunches(), 13,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_INESPERADO},
      {"single-buffer batch", SingleBuffer(), 30, vxsim::CMD_LER_LOTE, 0, ExportPunches(), 642,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_INESPERADO},
      // The packet announcement repeats the size the batch request gave; without it the first
      // data packet is taken for the reply and found short.
      {"packet announcement", PacketMode(), 100, vxsim::CMD_LER_LOTE, 0, ExportPunches(), 12,
       VX7100_ERRO_INESPERADO, VX7100_OK},
      {"data packet", PacketMode(), 100, vxsim::CMD_LER_LOTE, 1, ExportPunches(), 1032,
       VX7100_ERRO_INESPERADO, VX7100_ERRO_INESPERADO},
      {"close", SingleBuffer(), 30, vxsim::CMD_DESCONECTAR, 0, ExportPunches(), 8,
       VX7100_ERRO_DESCONEXAO, VX7100_OK},
      {"date and time", SingleBuffer(), 0, vxsim::CMD_LER_DATA_HORA, 0, date_time, 12,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_OPERACAO},
      {"capacities", SingleBuffer(), 0, vxsim::CMD_LER_CAPACIDADES, 0, employees, 88,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_OPERACAO},
      {"employer", SingleBuffer(), 0, vxsim::CMD_LER_EMPREGADOR, 0, employer, 291,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_OPERACAO},
      {"user number by PIS", SingleBuffer(), 0, vxsim::CMD_PIN_POR_PIS, 0, delete_templates, 12,
       VX7100_ERRO_OPERACAO, VX7100_ERRO_OPERACAO},
  };
  std::vector<HostileCase> cases;
  for (const auto& k : kinds) {
    for (std::size_t length = 0; length <= 16; ++length) {
      HostileCase c;
      c.name = std::string(k.name) + " cut to " + std::to_string(length) + " bytes";
      c.config = k.config;
      const auto script = vxsim::hostile::CutReply(k.request, length, k.reply_index);
      const std::size_t punches = k.punches;
      c.setup = [punches, script](vxsim::Simulator& sim) {
        sim.GeneratePunches(punches);
        vxsim::UserSpec user;
        user.pis = kPis;
        user.name = "ANA";
        sim.AddUser(user);
        sim.SetScript(script);
      };
      c.call = k.call;
      c.expected = length < 8 ? k.silent : length < k.whole ? k.short_payload : VX7100_OK;
      c.lines = c.expected == VX7100_OK ? k.punches : 0;
      cases.push_back(std::move(c));
    }
  }
  RunHostileCases(cases);
}

TEST_F(HostileClock, BatchesThatLieRepeatOrArriveOutOfOrderNeverPassForSuccess) {
  namespace h = vxsim::hostile;
  // 300 punches: a stream of 4 + 6300 bytes, six whole data packets and a seventh of 160.
  constexpr std::size_t kPunches = 300;
  const auto with_fault = [](vxsim::FaultAction action, std::uint16_t command) {
    return [=](vxsim::Simulator& sim) {
      sim.GeneratePunches(kPunches);
      sim.AddFault({action, command});
    };
  };
  const auto size_delta = [](std::int32_t delta) {
    return [=](vxsim::Simulator& sim) {
      sim.GeneratePunches(kPunches);
      sim.SetBatchSizeDelta(delta);
    };
  };
  std::vector<HostileCase> cases = {
      {"batch announcing more than it holds", PacketMode(), size_delta(42), ExportPunches(),
       VX7100_ERRO_INESPERADO},
      {"batch announcing a size that ends inside a record", PacketMode(), size_delta(-10),
       ExportPunches(), VX7100_ERRO_INESPERADO},
      {"single buffer announcing more than it holds", SingleBuffer(),
       [](vxsim::Simulator& sim) {
         sim.GeneratePunches(3);
         sim.SetBatchSizeDelta(42);
       },
       ExportPunches(), VX7100_ERRO_INESPERADO},
      {"clock repeating the same batch", SingleBuffer(), Punches(12000, h::IgnoreRequestedNsr()),
       ExportPunches(), VX7100_ERRO_INESPERADO},
      {"packet duplicated", PacketMode(), Punches(kPunches, h::DuplicatePacket(2)), ExportPunches(),
       VX7100_OK, kPunches},
      {"last packet duplicated", PacketMode(), Punches(kPunches, h::DuplicatePacket(6)),
       ExportPunches(), VX7100_OK, kPunches},
      {"packet dropped", PacketMode(), Punches(kPunches, h::DropPacket(2)), ExportPunches(),
       VX7100_ERRO_INESPERADO},
      {"last packet dropped", PacketMode(), Punches(kPunches, h::DropPacket(6)), ExportPunches(),
       VX7100_ERRO_INESPERADO},
      {"packets swapped", PacketMode(), Punches(kPunches, h::SwapPackets(1, 2)), ExportPunches(),
       VX7100_ERRO_INESPERADO},
      {"last two packets swapped", PacketMode(), Punches(kPunches, h::SwapPackets(5, 6)),
       ExportPunches(), VX7100_ERRO_INESPERADO},
      {"batch request refused", PacketMode(),
       with_fault(vxsim::FaultAction::kRefuse, vxsim::CMD_PREPARAR_LOTE), ExportPunches(),
       VX7100_ERRO_OPERACAO},
      {"batch read refused", PacketMode(),
       with_fault(vxsim::FaultAction::kRefuse, vxsim::CMD_LER_LOTE), ExportPunches(),
       VX7100_ERRO_OPERACAO},
      {"200 junk datagrams before each reply", PacketMode(), Punches(kPunches, h::Junk(200, 7100)),
       ExportPunches(), VX7100_OK, kPunches},
      {"200 junk datagrams before each reply, single buffer", SingleBuffer(),
       Punches(30, h::Junk(200, 42)), ExportPunches(), VX7100_OK, 30},
      {"65,507-byte reply to the serial number", PacketMode(),
       Punches(kPunches, h::OversizeReply(vxsim::CMD_LER_OPCAO, 65507)), ExportPunches(),
       VX7100_ERRO_OPERACAO},
      {"65,507-byte reply to the batch read", PacketMode(),
       Punches(kPunches, h::OversizeReply(vxsim::CMD_LER_LOTE, 65507)), ExportPunches(),
       VX7100_ERRO_OPERACAO},
      {"65,507-byte reply to a count", SingleBuffer(),
       Punches(0, h::OversizeReply(vxsim::CMD_LER_CAPACIDADES, 65507)),
       [](const char* port, const char*) {
         int count = 0;
         return VX7100_RecuperarNumeroEmpregadosCadastrados("127.0.0.1", "0", port, &count);
       },
       VX7100_ERRO_OPERACAO},
      {"NSR going back within a batch", PacketMode(),
       [](vxsim::Simulator& sim) {
         std::vector<std::uint8_t> stream = {3, 0, 0, 0};
         for (std::uint32_t nsr : {5u, 6u, 4u}) {
           const auto p = vxsim::MakePunch(nsr, Packed(2020, 5, 6, 7, 8), kPis);
           stream.insert(stream.end(), p.begin(), p.end());
         }
         sim.SetTableOverride(53, stream);
       },
       ExportPunches(), VX7100_ERRO_INESPERADO},
  };
  // Punches stamped with time 0 (a clock with a dead real-time clock) are records wherever they
  // stand: NSR 49 spans the first buffer edge.
  for (const auto& [where, nsr] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"start", 1}, {"middle", 150}, {"end", 300}, {"across the buffer edge", 49}}) {
    const std::uint32_t zero_nsr = nsr;
    cases.push_back({"time-0 punch at the " + where, PacketMode(),
                     [zero_nsr](vxsim::Simulator& sim) {
                       for (std::uint32_t n = 1; n <= kPunches; ++n) {
                         sim.AddPunchWithNsr(n, n == zero_nsr ? 0 : Packed(2021, 3, 3, 8, 5), kPis);
                       }
                     },
                     ExportPunches(), VX7100_OK, kPunches});
  }
  RunHostileCases(cases);
}

}  // namespace
}  // namespace vexor::api_test
