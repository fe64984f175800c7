#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pontalis {

// One row of sqlEquipamentosAtivos: a clock in use.
struct ActiveClock {
  std::string endereco_ip;
  std::string modelo;
  std::string numero_serie;
  int id_modelo = 0;
  std::string porta;
};

// What one clock's export left for its import.
struct ClockExport {
  bool exported = false;            // the driver wrote the clock's new punches
  std::filesystem::path directory;  // the clock's own directory
  // The files this export wrote: the directory was empty before it.
  std::vector<std::filesystem::path> files;
  long long highest_stored_nsr = 0;  // where the export started
};

}  // namespace pontalis
