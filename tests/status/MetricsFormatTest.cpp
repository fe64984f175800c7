// /metrics against the rules of the Prometheus text exposition format
// (what "promtool check metrics" enforces on syntax): every sample belongs
// to a family declared once with HELP and TYPE before its samples, families
// are not interleaved, names and labels are well formed, label values are
// escaped, no series repeats, counters end in _total, and histograms have
// cumulative buckets up to +Inf that equal their _count.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "status/StatusMetrics.h"
#include "status/StatusModel.h"

namespace pontalis::status {
namespace {

// The checker's record for each declared family name.
struct Family {
  std::string type;
  bool help = false;
  bool closed = false;  // another family's samples came after its own
};

// Checks `text`; returns every problem found.
std::vector<std::string> CheckExposition(const std::string& text) {
  std::vector<std::string> problems;
  // A metric name: a letter, underscore or colon first, then also digits.
  static const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
  // Groups: 1 is the name, 3 is the text inside the braces, and 4 is the value. Since the whole
  // line must match, a trailing timestamp is not allowed.
  static const std::regex kSample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? ([^ ]+))");
  // Label values may escape only a quote, a backslash or "n"; a bare quote or backslash ends the
  // match early.
  static const std::regex kLabel(R"re(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\["\\n])*)")re");
  std::map<std::string, Family> families;
  // Keyed by the name plus the label text exactly as written.
  std::set<std::string> series;
  // The family of the previous sample, used to spot interleaving.
  std::string current;
  // Histogram state: family → (last le, last count), and its +Inf bucket.
  std::map<std::string, std::pair<double, double>> buckets;
  std::map<std::string, double> inf, count;
  // Checked on the raw text, because getline would accept a last line without its line feed.
  if (text.empty() || text.back() != '\n') problems.push_back("no final line feed");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Every "# " line is read as a kind and a name; kinds other than HELP and TYPE still create a
    // family entry.
    if (line.rfind("# ", 0) == 0) {
      std::istringstream words(line.substr(2));
      std::string kind, name, rest;
      words >> kind >> name;
      // `rest` keeps the space that follows the name, so "# TYPE x_total counter" gives "
      // counter", and substr(1) below gives "counter".
      std::getline(words, rest);
      if (!std::regex_match(name, kName)) problems.push_back("bad name: " + line);
      Family& f = families[name];
      if (kind == "HELP") {
        if (f.help) problems.push_back("second HELP: " + line);
        f.help = true;
      } else if (kind == "TYPE") {
        if (!f.type.empty()) problems.push_back("second TYPE: " + line);
        f.type = rest.empty() ? "" : rest.substr(1);
        static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary",
                                                     "untyped"};
        if (!kTypes.contains(f.type)) problems.push_back("bad type: " + line);
        // Names of six characters or fewer skip this check.
        if (f.type == "counter" && name.size() > 6 &&
            name.compare(name.size() - 6, 6, "_total") != 0) {
          problems.push_back("counter without _total: " + name);
        }
      }
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, kSample)) {
      problems.push_back("not a sample: " + line);
      continue;
    }
    const std::string name = m[1];
    std::string family = name;
    // A suffix is stripped only when the base name is already a declared histogram: "h_bucket"
    // counts for "h", but "x_count" of a counter stays its own name.
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      const std::string s = suffix;
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0 &&
          families.contains(name.substr(0, name.size() - s.size())) &&
          families[name.substr(0, name.size() - s.size())].type == "histogram") {
        family = name.substr(0, name.size() - s.size());
      }
    }
    if (!families.contains(family) || families[family].type.empty()) {
      problems.push_back("sample before its TYPE: " + line);
      continue;
    }
    if (!families[family].help) problems.push_back("no HELP for " + family);
    // Leaving a family closes it, and coming back to a closed one is reported; the last broken
    // text below does this with x_total, then y, then x_total.
    if (family != current) {
      if (!current.empty()) families[current].closed = true;
      if (families[family].closed) problems.push_back("family interleaved: " + family);
      current = family;
    }
    // Labels: well formed, separated by commas, no name twice.
    std::string labels = m[3];
    std::set<std::string> names;
    std::string le;
    while (!labels.empty()) {
      std::smatch l;
      // A match must start at position 0, or regex_search would step over junk in front of a
      // label.
      if (!std::regex_search(labels, l, kLabel) || l.position(0) != 0) {
        problems.push_back("bad labels: " + line);
        break;
      }
      if (!names.insert(l[1]).second) problems.push_back("label twice: " + line);
      // `le` is kept in its escaped written form.
      if (l[1] == "le") le = l[2];
      labels = labels.substr(static_cast<size_t>(l.length(0)));
      if (!labels.empty()) {
        if (labels[0] != ',') {
          problems.push_back("labels not comma-separated: " + line);
          break;
        }
        labels = labels.substr(1);
      }
    }
    if (!series.insert(name + "{" + std::string(m[3]) + "}").second) {
      problems.push_back("series twice: " + line);
    }
    char* end = nullptr;
    const std::string value = m[4];
    // The whole value must parse; strtod also accepts forms such as "+Inf" and "NaN".
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0') problems.push_back("bad value: " + line);
    if (families[family].type == "counter" && v < 0) problems.push_back("negative counter");
    if (families[family].type == "histogram") {
      if (name == family + "_bucket") {
        if (le.empty()) problems.push_back("bucket without le: " + line);
        const double bound = le == "+Inf" ? INFINITY : std::strtod(le.c_str(), nullptr);
        // Each histogram starts from (-inf, 0), so its first bucket always passes both checks.
        auto [it, fresh] = buckets.try_emplace(family, -INFINITY, 0);
        // Bounds must rise strictly and counts must never fall.
        if (bound <= it->second.first) problems.push_back("le not increasing: " + line);
        if (v < it->second.second) problems.push_back("buckets not cumulative: " + line);
        it->second = {bound, v};
        if (le == "+Inf") inf[family] = v;
      } else if (name == family + "_count") {
        count[family] = v;
      }
    }
  }
  // Missing entries in `inf` or `count` read as 0 through operator[], so a histogram with no +Inf
  // bucket is also compared against its count.
  for (const auto& [family, f] : families) {
    if (f.type == "histogram") {
      if (!inf.contains(family)) problems.push_back("no +Inf bucket: " + family);
      if (inf[family] != count[family]) problems.push_back("+Inf != _count: " + family);
    }
  }
  return problems;
}

// Five cycles last 0.3, 4.3, 8.3, 12.3 and 16.3 s, so le 0.5 holds 1 and le 5 holds 2. The serials
// carry a quote, a backslash and a line feed to exercise escaping, and the one starting with B is
// never collected.
StatusSnapshot Busy() {
  StatusModel model(2, TimePoint(std::chrono::seconds(1'800'000'000)));
  for (int i = 0; i < 5; ++i) {
    CycleOutcome cycle;
    cycle.connected = true;
    cycle.started = TimePoint(std::chrono::seconds(1'800'000'000 + 100 * i));
    cycle.ended = cycle.started + std::chrono::milliseconds(300 + 4000 * i);
    for (const char* serial : {"A\"1", "B\\2", "C\n3"}) {
      ClockOutcome o;
      o.modelo = "VX7100";
      o.numero_serie = serial;
      o.collected = serial[0] != 'B';
      o.failure = o.collected ? ClockFailure::kNone : ClockFailure::kNoAnswer;
      o.imported = 2;
      o.drift_seconds = -3;
      cycle.collection.clocks.push_back(o);
    }
    cycle.push.queue_rows = 4;
    cycle.push.stuck_count = 1;
    model.Apply(cycle);
  }
  StatusSnapshot s = model.Snapshot();
  // Alert counters and the history entry are set straight on the snapshot after Apply.
  s.counters.alerts_sent = 3;
  s.counters.alerts_failed = 1;
  ClockHistoryView h;
  h.serial = "A\"1";
  h.total = 1234;
  s.history.push_back(h);
  return s;
}

TEST(MetricsFormat, TheExpositionIsWellFormed) {
  const std::string text = RenderMetrics(Busy());
  EXPECT_EQ(CheckExposition(text), std::vector<std::string>{}) << text;
  // The last success is the last cycle's end, 1800000400 + 16.3 s, shown as 1800000416.
  for (const char* line : {
           "pontalis_cycle_seconds_bucket{instance=\"\",le=\"0.5\"} 1\n",
           "pontalis_cycle_seconds_bucket{instance=\"\",le=\"5\"} 2\n",
           "pontalis_cycle_seconds_bucket{instance=\"\",le=\"+Inf\"} 5\n",
           "pontalis_cycle_seconds_count{instance=\"\"} 5\n",
           "pontalis_clock_last_success_timestamp_seconds{instance=\"\",serial=\"A\\\"1\"} 1800000416\n",
           "pontalis_clock_punches_stored_total{instance=\"\",serial=\"A\\\"1\"} 1234\n",
           "pontalis_queue_rows{instance=\"\"} 4\n",
           "pontalis_queue_stuck_rows{instance=\"\"} 1\n",
           "pontalis_alerts_sent_total{instance=\"\"} 3\n",
           "pontalis_alerts_failed_total{instance=\"\"} 1\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("last_success_timestamp_seconds{instance=\"\",serial=\"B"), std::string::npos)
      << "a clock never collected has no last success";
}

// The checker itself finds the faults it is there for.
TEST(MetricsFormat, TheCheckerCatchesBrokenExpositions) {
  // A valid counter family; each broken text below adds one fault to it.
  const std::string head = "# HELP x_total X.\n# TYPE x_total counter\n";
  for (const std::string& bad : {
           // The raw line feed splits the sample into two lines, and neither matches kSample.
           head + "x_total{serial=\"a\nb\"} 1\n",  // raw line feed in a label
           head + "x_total 1\nx_total 2\n",        // series twice
           std::string("x_total 1\n"),             // no TYPE
           head + "x_total{a=\"1\"} one\n",        // bad value
           std::string("# HELP h H.\n# TYPE h histogram\nh_bucket{le=\"1\"} 3\n"
                       "h_bucket{le=\"+Inf\"} 2\nh_count 2\nh_sum 1\n"),  // not cumulative
           head + "x_total 1\n# HELP y Y.\n# TYPE y gauge\ny 1\nx_total{a=\"2\"} 1\n",
       }) {
    // Each text must yield at least one problem.
    EXPECT_FALSE(CheckExposition(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace pontalis::status
