#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pontalis {

// Which clocks this instance may serve, from the CLOCKS setting: "*" (every
// clock, also when the setting is empty), or a comma-separated list whose
// entries are IPv4 ranges in CIDR form ("10.1.0.0/16"; a bare address is a
// /32) or serial numbers. A clock matches when its address lies in one of
// the ranges or its serial equals one of the serials (compared without the
// leading zeros some databases keep and others drop). An entry that is
// neither is reported in `problems` and matches nothing, so a typing error
// narrows the instance instead of widening it.
class ClockFilter {
 public:
  explicit ClockFilter(const std::string& setting);

  bool Matches(const std::string& endereco_ip, const std::string& numero_serie) const;
  bool Everything() const { return everything_; }
  // One line per malformed entry, in the operator's words.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  struct Range {
    std::uint32_t network = 0;
    std::uint32_t mask = 0;
  };
  bool everything_ = false;
  std::vector<Range> ranges_;
  std::vector<std::string> serials_;
  std::vector<std::string> problems_;
};

// A dotted IPv4 text of four numbers 0 to 255, as a host-order number.
bool ParseIpv4(const std::string& text, std::uint32_t* address);

}  // namespace pontalis
