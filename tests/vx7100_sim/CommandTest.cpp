// Employee, template, date-time, employer and capacity commands of the
// simulated clock, and the AFD change records they leave.
#include <gtest/gtest.h>

#include "RawClient.h"
#include "Simulator.h"

namespace vxsim_test {
namespace {

using vxsim::Simulator;

// User record (92 bytes) and extension (32 bytes) as a client writes them.
std::vector<uint8_t> UserPayload(uint16_t number, const std::string& pis, const std::string& name,
                                 uint8_t privilege = 0, uint16_t extension_number = 0) {
  // 124 bytes: the 92-byte user record then its 32-byte extension. Number at 0, privilege at 2,
  // name at 11, number as text at 68; the extension starts with a user number at 92, by default
  // the record's own, and the PIS at 94.
  std::vector<uint8_t> p(124, 0);
  PutLe16(p, 0, number);
  p[2] = privilege;
  std::copy(name.begin(), name.end(), p.begin() + 11);
  const std::string text = std::to_string(number);
  std::copy(text.begin(), text.end(), p.begin() + 68);
  PutLe16(p, 92, extension_number ? extension_number : number);
  std::copy(pis.begin(), pis.end(), p.begin() + 94);
  return p;
}

std::vector<uint8_t> U32(uint32_t v) {
  std::vector<uint8_t> p(4);
  PutLe32(p, 0, v);
  return p;
}

// 0 stands for no reply at all.
uint16_t Code(const std::optional<Packet>& p) { return p ? p->code : 0; }

class SimulatorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    vxsim::Config config;
    // Sessions start at 500, so a session id is easy to tell from the small PINs CMD_PROXIMO_PIN
    // puts in the same field.
    config.first_session_id = 500;
    sim_ = std::make_unique<Simulator>(config);
    client_ = std::make_unique<RawClient>(sim_->Start());
    ASSERT_TRUE(client_->Open());
  }
  std::optional<Packet> Ask(uint16_t code, const std::vector<uint8_t>& payload = {}) {
    return client_->Exchange(code, payload);
  }
  // The records of one AFD table, read through a batch.
  std::vector<std::vector<uint8_t>> AfdRecords(uint16_t table, size_t size) {
    // Records follow the 4-byte count; a trailing partial record is dropped.
    const auto batch = client_->ReadBatch(table, 0);
    std::vector<std::vector<uint8_t>> records;
    for (size_t at = 4; at + size <= batch.stream.size(); at += size) {
      records.emplace_back(batch.stream.begin() + at, batch.stream.begin() + at + size);
    }
    return records;
  }

  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<RawClient> client_;
};

TEST_F(SimulatorCommands, NextPinTravelsInTheSessionIdField) {
  // With no users the next PIN is 1, sent both in the session id field and as the payload's first
  // word.
  auto reply = Ask(vxsim::CMD_PROXIMO_PIN);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, vxsim::RESP_OK);
  EXPECT_EQ(reply->session_id, 1);
  EXPECT_EQ(Le32(reply->payload, 0), 1u);

  sim_->GenerateUsers(2);
  // Two generated users take PINs 1 and 2, so the next is 3.
  reply = Ask(vxsim::CMD_PROXIMO_PIN);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->session_id, 3);
  // The session itself is unchanged.
  reply = Ask(vxsim::CMD_LER_DATA_HORA);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->session_id, 500);
}

TEST_F(SimulatorCommands, UsersAreWrittenFoundByPisAndDeleted) {
  EXPECT_EQ(Code(Ask(vxsim::CMD_GRAVAR_USUARIO, UserPayload(7, "12011122233", "ANA"))),
            vxsim::RESP_OK);
  auto found = Ask(vxsim::CMD_PIN_POR_PIS, Bytes("12011122233"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->code, vxsim::RESP_OK);
  EXPECT_EQ(Le32(found->payload, 0), 7u);

  // Writing the same number again alters the user.
  EXPECT_EQ(Code(Ask(vxsim::CMD_GRAVAR_USUARIO, UserPayload(7, "12011122233", "ANA MARIA"))),
            vxsim::RESP_OK);
  EXPECT_EQ(Code(Ask(vxsim::CMD_EXCLUIR_USUARIO, U32(7))), vxsim::RESP_OK);
  EXPECT_EQ(Code(Ask(vxsim::CMD_PIN_POR_PIS, Bytes("12011122233"))), vxsim::RESP_ERRO);

  struct Case {
    const char* name;
    uint16_t code;
    std::vector<uint8_t> payload;
  };
  // Refused: a PIS that is unknown or not all digits, user number 0, an extension naming user 9
  // inside user 8's record, and deletes of a missing user or of 0x10001, above 16 bits.
  const Case refused[] = {
      {"unknown PIS", vxsim::CMD_PIN_POR_PIS, Bytes("99999999999")},
      {"PIS with a letter", vxsim::CMD_PIN_POR_PIS, Bytes("1201112223X")},
      {"user number 0", vxsim::CMD_GRAVAR_USUARIO, UserPayload(0, "12011122233", "X")},
      {"extension of another user", vxsim::CMD_GRAVAR_USUARIO,
       UserPayload(8, "12011122233", "X", 0, 9)},
      {"delete unknown user", vxsim::CMD_EXCLUIR_USUARIO, U32(7)},
      {"delete user beyond 16 bits", vxsim::CMD_EXCLUIR_USUARIO, U32(0x10001)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Code(Ask(c.code, c.payload)), vxsim::RESP_ERRO);
  }
  // Only the two accepted writes of user 7 count; the streamed text shows if it fails.
  EXPECT_EQ(sim_->Registrations(), 2u) << "each accepted write, none of the refused";

  // Inclusion, alteration and deletion each left an employee change record
  // (NSR, time, operation, PIS, name).
  const auto changes = AfdRecords(32, 75);
  ASSERT_EQ(changes.size(), 3u);
  const std::string ops = {static_cast<char>(changes[0][8]), static_cast<char>(changes[1][8]),
                           static_cast<char>(changes[2][8])};
  EXPECT_EQ(ops, "IAE");
  EXPECT_EQ(Le32(changes[0], 0), 1u);
  EXPECT_EQ(Le32(changes[2], 0), 3u);
  EXPECT_EQ(std::string(changes[1].begin() + 9, changes[1].begin() + 20), "12011122233");
  EXPECT_EQ(std::string(changes[1].begin() + 22, changes[1].begin() + 31), "ANA MARIA");
}

TEST_F(SimulatorCommands, TemplatesAreWrittenReadAndDeleted) {
  ASSERT_EQ(sim_->AddUser({"12011122233", "ANA", "", "", 0, false}), 1);
  // A write is user (16 bits), finger (one byte), declared size (16 bits) and the bytes;
  // size_delta makes the declared size disagree with the bytes sent.
  auto write = [](uint16_t user, uint8_t finger, std::vector<uint8_t> bytes, int size_delta = 0) {
    std::vector<uint8_t> p(5, 0);
    PutLe16(p, 0, user);
    p[2] = finger;
    PutLe16(p, 3, static_cast<uint16_t>(static_cast<int>(bytes.size()) + size_delta));
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
  };
  // A read names only the user and the finger.
  auto read = [](uint16_t user, uint8_t finger) {
    std::vector<uint8_t> p(3, 0);
    PutLe16(p, 0, user);
    p[2] = finger;
    return p;
  };
  const std::vector<uint8_t> bytes(700, 0x5A);
  EXPECT_EQ(Code(Ask(vxsim::CMD_GRAVAR_DIGITAL, write(1, 9, bytes))), vxsim::RESP_OK);
  const auto got = Ask(vxsim::CMD_LER_DIGITAL, read(1, 9));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, vxsim::RESP_OK);
  EXPECT_EQ(got->session_id, 700);  // the template size
  EXPECT_EQ(got->payload, bytes);

  struct Case {
    const char* name;
    uint16_t code;
    std::vector<uint8_t> payload;
  };
  // The declared size must equal the bytes sent, off by one either way is refused; fingers run up
  // to 9; the user must exist; reading an empty finger or deleting a missing user's templates
  // fails.
  const Case refused[] = {
      {"size field too large", vxsim::CMD_GRAVAR_DIGITAL, write(1, 1, {1, 2, 3}, 1)},
      {"size field too small", vxsim::CMD_GRAVAR_DIGITAL, write(1, 1, {1, 2, 3}, -1)},
      {"finger 10", vxsim::CMD_GRAVAR_DIGITAL, write(1, 10, {1, 2, 3})},
      {"unknown user", vxsim::CMD_GRAVAR_DIGITAL, write(2, 1, {1, 2, 3})},
      {"finger without template", vxsim::CMD_LER_DIGITAL, read(1, 8)},
      {"delete templates of unknown user", vxsim::CMD_EXCLUIR_DIGITAIS, U32(2)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Code(Ask(c.code, c.payload)), vxsim::RESP_ERRO);
  }

  // CMD_EXCLUIR_DIGITAIS removes all of user 1's templates, so finger 9 no longer reads.
  EXPECT_EQ(Code(Ask(vxsim::CMD_EXCLUIR_DIGITAIS, U32(1))), vxsim::RESP_OK);
  EXPECT_EQ(Code(Ask(vxsim::CMD_LER_DIGITAL, read(1, 9))), vxsim::RESP_ERRO);
  // Deleting a user also deletes its templates.
  EXPECT_EQ(Code(Ask(vxsim::CMD_GRAVAR_DIGITAL, write(1, 2, {7}))), vxsim::RESP_OK);
  EXPECT_EQ(Code(Ask(vxsim::CMD_EXCLUIR_USUARIO, U32(1))), vxsim::RESP_OK);
  // Inspect hands the simulator's state to the lambda, so the count is checked directly rather
  // than through a command.
  sim_->Inspect([](const vxsim::ClockState& s) { EXPECT_EQ(s.TemplateCount(), 0u); });
}

TEST_F(SimulatorCommands, CapacitiesCountUsersTemplatesAdministratorsAndPasswords) {
  sim_->AddUser({"12011122233", "A", "", "1234", 0, true});
  sim_->AddUser({"12011122234", "B", "", "", 0, true});
  sim_->AddUser({"12011122235", "C", "", "99", 0, false});
  sim_->AddTemplate(1, 0, {1});
  // The reply must be 80 bytes, twenty 32-bit words; resizing to 20 keeps the indexes below in
  // range when a reply is short or missing, so those checks fail instead of reading past the end.
  auto words = [&] {
    const auto reply = Ask(vxsim::CMD_LER_CAPACIDADES);
    EXPECT_TRUE(reply && reply->payload.size() == 80);
    std::vector<uint32_t> w;
    for (size_t i = 0; reply && i + 4 <= reply->payload.size(); i += 4) {
      w.push_back(Le32(reply->payload, i));
    }
    w.resize(20);
    return w;
  };
  auto w = words();
  // Three users, one template, two with the administrator flag and two with a non-empty password,
  // 1234 and 99.
  EXPECT_EQ(w[4], 3u);   // users
  EXPECT_EQ(w[6], 1u);   // templates
  EXPECT_EQ(w[12], 2u);  // administrators
  EXPECT_EQ(w[13], 2u);  // passwords
  EXPECT_EQ(w[14], 20000u);
  EXPECT_EQ(w[15], 15000u);
  EXPECT_EQ(w[16], 3000000u);

  EXPECT_EQ(Code(Ask(vxsim::CMD_REMOVER_ADMINISTRADORES)), vxsim::RESP_OK);
  EXPECT_EQ(words()[12], 0u);
}

TEST_F(SimulatorCommands, DateAndTimeAreSetReadAndRecordedAsClockChange) {
  // 2010-12-31 23:59:59 on the clock's 31-day-month calendar.
  const uint32_t set = 353548799;
  const uint32_t before = sim_->ClockTime();
  EXPECT_EQ(Code(Ask(vxsim::CMD_DEFINIR_DATA_HORA, U32(set))), vxsim::RESP_OK);
  const auto reply = Ask(vxsim::CMD_LER_DATA_HORA);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->payload.size(), 4u);
  // The clock runs on from the value set: 23:59:59 or a second or two into
  // 1 January 2011 (the next day of a 31-day December is 1 January).
  const uint32_t now = Le32(reply->payload, 0);
  // A year on this calendar is 12 × 31 = 372 days, so eleven years are 4092 days or 353548800
  // seconds; set is one second earlier.
  const uint32_t new_year = (11u * 12 * 31) * 86400;
  EXPECT_TRUE(now == set || (now >= new_year && now <= new_year + 2)) << now;

  // Table 35 has 12-byte records: NSR at 0, the clock time when the command arrived at 4, the
  // value set at 8; the time at 4 precedes the change, so it lies within two seconds of `before`,
  // not of `set`.
  const auto changes = AfdRecords(35, 12);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(Le32(changes[0], 0), 1u);
  EXPECT_LE(Le32(changes[0], 4) - before, 2u);
  EXPECT_EQ(Le32(changes[0], 8), set);
}

TEST_F(SimulatorCommands, EmployerIsStoredVerbatimAndRecordedAsEmployerChange) {
  // The payload is 283 bytes: a 16-bit 1 at 0, name at 2, CEI at 153, CPF at 166, document kind at
  // 181, address at 182.
  std::vector<uint8_t> employer(283, 0);
  PutLe16(employer, 0, 1);
  const std::string name = "PADARIA BOM PAO", cei = "123456789012", cpf = "11144477735",
                    address = "RUA A, 1";
  std::copy(name.begin(), name.end(), employer.begin() + 2);
  std::copy(cei.begin(), cei.end(), employer.begin() + 153);
  std::copy(cpf.begin(), cpf.end(), employer.begin() + 166);
  employer[181] = 1;
  std::copy(address.begin(), address.end(), employer.begin() + 182);

  EXPECT_EQ(Code(Ask(vxsim::CMD_DEFINIR_EMPREGADOR, employer)), vxsim::RESP_OK);
  const auto read = Ask(vxsim::CMD_LER_EMPREGADOR);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload, employer);

  auto bad_kind = employer;
  bad_kind[181] = 2;
  // Kind 2 is refused, and so is a payload one byte short; neither leaves a change record, as only
  // one is found below.
  EXPECT_EQ(Code(Ask(vxsim::CMD_DEFINIR_EMPREGADOR, bad_kind)), vxsim::RESP_ERRO);
  EXPECT_EQ(Code(Ask(vxsim::CMD_DEFINIR_EMPREGADOR, std::vector<uint8_t>(282, 0))),
            vxsim::RESP_ERRO);

  // Employer change: NSR, time, document (8), kind (23, 1 = CPF), CEI (24),
  // name (37), address (188).
  const auto changes = AfdRecords(34, 289);
  ASSERT_EQ(changes.size(), 1u);
  const auto& c = changes[0];
  EXPECT_EQ(std::string(c.begin() + 8, c.begin() + 19), cpf);
  EXPECT_EQ(c[19], 0);
  EXPECT_EQ(c[23], 1);
  EXPECT_EQ(std::string(c.begin() + 24, c.begin() + 36), cei);
  EXPECT_EQ(std::string(c.begin() + 37, c.begin() + 52), name);
  EXPECT_EQ(std::string(c.begin() + 188, c.begin() + 196), address);
}

TEST_F(SimulatorCommands, AfdTablesShareOneNsrSequence) {
  // A punch and a clock change draw their NSRs from one counter.
  sim_->AddPunch("12011122233", 100);                                          // NSR 1
  EXPECT_EQ(Code(Ask(vxsim::CMD_DEFINIR_DATA_HORA, U32(5))), vxsim::RESP_OK);  // NSR 2
  sim_->AddPunch("12011122233", 200);                                          // NSR 3
  const auto punches = AfdRecords(53, 21);
  ASSERT_EQ(punches.size(), 2u);
  EXPECT_EQ(Le32(punches[0], 4), 1u);
  EXPECT_EQ(Le32(punches[1], 4), 3u);
  // The clock change in table 35 holds NSR 2, between the two punches.
  EXPECT_EQ(Le32(AfdRecords(35, 12).at(0), 0), 2u);
  // A batch from NSR 2 includes NSR 3 only.
  const auto from2 = client_->ReadBatch(53, 2);
  // 4 count bytes and one 21-byte record.
  EXPECT_EQ(from2.stream.size(), 4u + 21);
}

}  // namespace
}  // namespace vxsim_test
