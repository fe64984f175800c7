#include "sync/PunchImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "base/LocalTime.h"
#include "sync/LineReader.h"
#include "sync/db/DatabaseError.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

// A line that is not stored: the import goes on ("Erro ao gravar
// Movimentação" is what the log says when an import stops).
constexpr const char* kRecusada = "Marcação recusada: ";
// Punches checked against the database and inserted together.
constexpr std::size_t kBlockPunches = 10000;

long long NsrValue(const std::string& nine_digits) {
  long long value = 0;
  for (const char c : nine_digits) value = value * 10 + (c - '0');
  return value;
}

// A stored NSR as a number, whether its column holds text (with leading
// zeros, or padded with blanks) or a number; none for anything else.
std::optional<long long> StoredNsr(const db::Value& value) {
  try {
    return value.AsInteger();
  } catch (const db::DatabaseError&) {
    return std::nullopt;
  }
}

// The next line of `file`; a failure to read names the file.
bool NextLine(LineReader& reader, const fs::path& file, std::string& line) {
  try {
    return reader.Next(line);
  } catch (const std::runtime_error& e) {
    throw PunchFileError(std::string(e.what()) + " " + file.string());
  }
}

}  // namespace

std::string NsrJumpText(const ImportReport::NsrJump& jump) {
  return "bloqueado: salto de NSR de " + std::to_string(jump.from) + " para " +
         std::to_string(jump.to);
}

// The punches read but not yet stored, all of the same file: one block at
// most. Earlier blocks are in the database, where the next block's query
// finds them.
struct PunchImporter::Pending {
  std::vector<db::PunchRow> rows;
  std::unordered_set<std::string> nsrs;  // those of `rows`
};

PunchImporter::PunchImporter(db::Connection& connection, LogSink& log, ImportRequest request)
    : connection_(connection), log_(log), request_(std::move(request)) {}

ImportReport PunchImporter::Import(const std::vector<fs::path>& files) {
  report_ = ImportReport{};
  report_.max_nsr = request_.highest_stored_nsr;
  running_nsr_ = request_.highest_stored_nsr;
  // Nothing stored for the clock: its first punch may carry any NSR.
  nsr_anchored_ = request_.highest_stored_nsr > 0;
  handled_punches_ = 0;
  carried_ = NsrCoverage{};
  numbers_every_record_ = false;
  server_now_ = request_.server_now.value_or(ToLocalTime(std::time(nullptr)));
  dialect_ = connection_.CurrentDialect();

  // Begun at the first punches: an import without any takes no write lock.
  transaction_.reset();
  for (const fs::path& file : files) {
    Pending pending;
    ImportFile(file, pending);
    if (report_.serial_mismatch) {
      // Nothing of a clock that is not the row's clock stays.
      transaction_.reset();
      report_.imported = 0;
      report_.max_nsr = request_.highest_stored_nsr;
      return report_;
    }
    Flush(pending);
  }
  if (request_.find_skipped_nsrs) {
    report_.skipped =
        SkippedNsrs(carried_, numbers_every_record_, request_.highest_stored_nsr, report_.max_nsr);
    if (request_.refuse_skipped_nsrs && !report_.skipped.empty()) {
      // Found before the commit: nothing of this import stays.
      transaction_.reset();
      report_.refused_for_skipped = true;
      report_.imported = 0;
      report_.max_nsr = request_.highest_stored_nsr;
      return report_;
    }
  }
  if (transaction_) transaction_->Commit();
  transaction_.reset();
  log_.GeraLog("Info", std::to_string(report_.imported) + " registros importados, série " +
                           request_.numero_serie);
  return report_;
}

void PunchImporter::ImportFile(const fs::path& file, Pending& pending) {
  LineReader reader(file.string());
  if (!reader.IsOpen()) {
    const int code = errno;  // set by the failed open
    throw PunchFileError("não foi possível abrir " + file.string() +
                         (code != 0 ? ": " + std::generic_category().message(code) : ""));
  }
  std::string line;
  while (NextLine(reader, file, line)) {
    ++report_.lines;
    const AfdLine read = ReadAfdLine(line, request_.forms, request_.layout);
    if (request_.find_skipped_nsrs) NoteCarried(line, read);
    switch (read.kind) {
      case AfdLine::Kind::kOther:
        continue;
      case AfdLine::Kind::kHeader:
        if (read.header_serial.find_first_of("123456789") == std::string::npos) continue;
        if (!report_.header_serial) report_.header_serial = read.header_serial;
        if (request_.check_header_serial &&
            !SameSerialNumber(read.header_serial, request_.numero_serie)) {
          report_.header_serial = read.header_serial;
          report_.serial_mismatch = true;
          return;
        }
        continue;
      case AfdLine::Kind::kRejected:
        ++report_.punches;
        Reject(read.punch.nsr, read.reason);
        break;
      case AfdLine::Kind::kPunch: {
        ++report_.punches;
        const long long nsr = NsrValue(read.punch.nsr);
        // A clock that garbles a record must not move the watermark past
        // the records it still holds.
        if (nsr_anchored_ && nsr > running_nsr_ + request_.nsr_max_jump) {
          if (!report_.nsr_jump) report_.nsr_jump = ImportReport::NsrJump{running_nsr_, nsr};
          Reject(read.punch.nsr, "NSR além de " + std::to_string(request_.nsr_max_jump) +
                                     " registros do último (" + std::to_string(running_nsr_) + ")");
          break;
        }
        running_nsr_ = nsr_anchored_ ? std::max(running_nsr_, nsr) : nsr;
        nsr_anchored_ = true;
        if (!pending.nsrs.insert(read.punch.nsr).second) {
          ++report_.already_stored;  // twice in the same file
          break;
        }
        HourMinute time;
        ParseTimeText(read.punch.time_text, &time);
        pending.rows.push_back(db::PunchRow{read.punch.nsr, read.punch.date_text, time.hour,
                                            time.minute, read.punch.pis});
        if (pending.rows.size() >= kBlockPunches) Flush(pending);
        break;
      }
    }
    ++handled_punches_;
    if (handled_punches_ % kProgressEvery == 0) {
      Flush(pending);
      Progress();
    }
  }
}

void PunchImporter::NoteCarried(const std::string& line, const AfdLine& read) {
  // Every AFD record but the header (NSR 0) and the trailer (all nines)
  // carries an NSR of its own, whatever its type.
  constexpr long long kTrailerNsr = 999999999;
  if (read.kind == AfdLine::Kind::kHeader) {
    numbers_every_record_ = true;
    return;
  }
  const std::string nsr = Cut(line, 1, 9);
  if (nsr.size() != 9 || nsr.find_first_not_of("0123456789") != std::string::npos) return;
  const long long value = NsrValue(nsr);
  if (value == 0 || value == kTrailerNsr) return;
  if (read.kind == AfdLine::Kind::kOther) {
    // A record of another type than a punch (2 to 7). A line meant as a
    // punch that was not read as one carries no record that reaches the
    // database.
    if (line.size() < 10 || line[9] == '3' || line[9] < '2' || line[9] > '7') return;
    numbers_every_record_ = true;
  }
  carried_.Add(value);
}

void PunchImporter::Flush(Pending& pending) {
  if (pending.rows.empty()) return;
  if (!transaction_) transaction_.emplace(connection_);
  const auto [lowest, highest] = std::minmax_element(
      pending.rows.begin(), pending.rows.end(),
      [](const db::PunchRow& a, const db::PunchRow& b) { return a.nsr < b.nsr; });
  const std::unique_ptr<db::PreparedStatement> stored_query =
      connection_.Prepare(db::StoredNsrsInRangeSql());
  const db::ResultSet stored = stored_query->Run({{db::DataType::Text, request_.numero_serie},
                                                  {db::DataType::Text, lowest->nsr},
                                                  {db::DataType::Text, highest->nsr}});
  std::unordered_set<long long> found;
  for (const auto& row : stored.rows) {
    if (const std::optional<long long> nsr = StoredNsr(row.at(0))) found.insert(*nsr);
  }

  std::vector<db::PunchRow> fresh;
  fresh.reserve(pending.rows.size());
  for (db::PunchRow& row : pending.rows) {
    const long long nsr = NsrValue(row.nsr);
    report_.max_nsr = std::max(report_.max_nsr, nsr);
    if (found.count(nsr) != 0) {
      ++report_.already_stored;
    } else {
      fresh.push_back(std::move(row));
    }
  }
  pending.rows.clear();
  // A later block of the same file finds these rows stored by its range
  // query: the block's NSRs need not be kept.
  pending.nsrs.clear();
  for (const db::PunchRow& row : fresh) {
    if (IsSuspectDate(row.date_text, row.hour, row.minute, server_now_)) {
      ++report_.suspect_dates;
      char when[16];
      std::snprintf(when, sizeof when, " %02d:%02d", row.hour % 100, row.minute % 100);
      report_.last_suspect_date = row.date_text + when;
    }
  }
  InsertRows(fresh);
}

void PunchImporter::InsertRows(const std::vector<db::PunchRow>& rows) {
  if (rows.empty()) return;
  const std::size_t per_statement = db::RowsPerInsert(dialect_);
  std::map<std::size_t, std::unique_ptr<db::PreparedStatement>> statements;
  const auto statement_for = [&](std::size_t count) -> db::PreparedStatement& {
    auto& slot = statements[count];
    if (!slot) slot = connection_.Prepare(db::InsertPunchesSql(dialect_, count));
    return *slot;
  };
  for (std::size_t first = 0; first < rows.size(); first += per_statement) {
    const std::size_t count = std::min(per_statement, rows.size() - first);
    db::PreparedStatement& insert = statement_for(count);
    try {
      insert.Run(db::InsertPunchesParams(dialect_, rows, first, count, request_.numero_serie,
                                         request_.id_modelo));
      const long long affected = insert.RowsAffected();
      const long long went_in =
          affected < 0 ? static_cast<long long>(count) : std::min<long long>(affected, count);
      report_.imported += went_in;
      report_.already_stored += static_cast<long long>(count) - went_in;
    } catch (const db::DatabaseError& e) {
      if (e.failure() != db::DatabaseFailure::kUniqueViolation) throw;
      // Another writer stored some of these rows since the query above: the
      // statement went back as a whole; row by row, the unique key tells
      // which rows are stored already.
      db::PreparedStatement& single = statement_for(1);
      for (std::size_t i = first; i < first + count; ++i) {
        try {
          single.Run(db::InsertPunchesParams(dialect_, rows, i, 1, request_.numero_serie,
                                             request_.id_modelo));
          ++report_.imported;
        } catch (const db::DatabaseError& row_error) {
          if (row_error.failure() != db::DatabaseFailure::kUniqueViolation) throw;
          ++report_.already_stored;
        }
      }
    }
  }
}

void PunchImporter::Reject(const std::string& nsr, const std::string& reason) {
  ++report_.rejected;
  if (report_.rejections.size() < kMaxRejectionsKept) {
    report_.rejections.push_back({Printable(nsr, 12), reason});
    log_.GeraLog("Erro", kRecusada + reason + " (NSR " + Printable(nsr, 12) + ", série " +
                             request_.numero_serie + ")");
  } else if (report_.rejected == static_cast<long long>(kMaxRejectionsKept) + 1) {
    log_.GeraLog("Erro", kRecusada + std::string("mais linhas recusadas não são listadas") +
                             " (série " + request_.numero_serie + ")");
  }
}

void PunchImporter::Progress() {
  log_.GeraLog("Info", "Importando: " + std::to_string(handled_punches_) +
                           " registros lidos, série " + request_.numero_serie);
}

}  // namespace pontalis
