#pragma once

#include "sync/db/Connection.h"

namespace pontalis {

// Keeps the connection open for a whole import when no open dataset holds it
// already: closing it after every statement costs a checkpoint and a disk
// sync per statement on SQLite.
class HeldConnection {
 public:
  explicit HeldConnection(db::Connection& connection)
      : connection_(connection), opened_here_(!connection.Connected()) {
    if (opened_here_) connection_.Open();
  }
  ~HeldConnection() {
    if (opened_here_) connection_.Close();
  }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  db::Connection& connection_;
  bool opened_here_;
};

}  // namespace pontalis
