#pragma once

#include <string>

namespace pontalis {

// Where every part of the service reports progress and failures: one call
// is one line of the service log, a kind ("Info", "Erro", ...) and a message,
// both written unchanged. The service module writes them to Pontalis.log;
// tests record them.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void GeraLog(const std::string& tipo, const std::string& msg) = 0;
};

}  // namespace pontalis
