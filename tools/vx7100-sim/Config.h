// Start-up settings of one simulated clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxsim {

// The value a healthy clock reports for its "STATUS" option.
inline constexpr const char* kStatusHealthy = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*()_+-=[]";

// How the clock delivers a batch after CMD_LER_LOTE.
enum class BatchMode {
  kAuto,    // single-buffer mode (one RESP_DADOS reply) when the data fit 1024 bytes,
            // packet mode otherwise
  kPacket,  // always packet mode: RESP_PREPARAR_DADOS, RESP_DADOS packets, RESP_OK
};

// What the clock does when a CMD_AUTENTICAR payload does not match its key.
enum class AuthFailure {
  kSilent,  // drops the session and does not answer
  kRefuse,  // answers RESP_ERRO and drops the session
};

// What the clock does after accepting "IPAddress=<new>".
enum class AddressChange {
  kMove,    // serves on <new> at the same port when it can bind it; silent otherwise
  kSilent,  // goes silent on its old address without serving elsewhere
};

struct Config {
  std::string bind_address = "127.0.0.1";
  uint16_t port = 0;  // 0: the system picks a free port

  // Options. An empty ip_address reports the bind address.
  std::string serial_number = "00071000000000001";
  std::string device_name = "VX7100";
  std::string firmware_version = "1.4.2";
  std::string mac = "00:1A:7F:00:00:01";
  std::string ip_address;
  std::string gateway = "192.168.0.1";
  std::string netmask = "255.255.255.0";
  std::string manufacturer = "SIMULADOR VX7100";
  std::string status = kStatusHealthy;
  uint32_t communication_key = 0;  // 0: sessions need no authentication

  // Capacities reported in the capacities block; writes beyond them fail.
  uint32_t user_capacity = 15000;
  uint32_t template_capacity = 20000;
  uint32_t punch_capacity = 3000000;

  size_t batch_record_limit = 5000;  // AFD records per batch
  BatchMode batch_mode = BatchMode::kAuto;
  AuthFailure auth_failure = AuthFailure::kSilent;
  AddressChange address_change = AddressChange::kMove;

  uint16_t first_session_id = 0;  // 0: start from a random value
  size_t max_sessions = 64;       // the least recently used session is dropped beyond it
  // Entries kept in the traffic record, oldest dropped first; 0 keeps none.
  // A 100,000-punch export is about 2,100 entries and 2.2 MB.
  size_t traffic_limit = 20000;
};

}  // namespace vxsim
