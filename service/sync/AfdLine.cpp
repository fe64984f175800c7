#include "sync/AfdLine.h"

namespace pontalis {
namespace {

// 1-based positions shared by every AFD record.
constexpr int kNsrPosition = 1;
constexpr int kNsrLength = 9;
constexpr int kTypePosition = 10;

// Header (type 1). Portaria 1510: the serial number in 188-204, the first
// date DDMMYYYY in 205-212. Portaria 671 (CNO/CAEPF of 14 in place of the
// CEI of 12): the serial number in 190-206, the first date AAAA-MM-dd in
// 207-216.
constexpr int kSerialLength = 17;
constexpr int k1510SerialPosition = 188;
constexpr int k671SerialPosition = 190;
constexpr int k671FirstDatePosition = 207;

// Portaria 1510 punch record: the PIS field of 12 in 23-34.
constexpr int k1510PisPosition = 23;
constexpr int k1510PisLength = 12;
constexpr std::size_t k1510Length = 34;
// Portaria 671 punch record: the CRC-16 in 47-50 ends it.
constexpr std::size_t k671Length = 50;

// Device-library line "%09d|3|%-8s|%-4s|%-12s": "|3|" in 10-12.
constexpr int kDeviceMarkPosition = 10;

char At(const std::string& line, int pos) {
  return static_cast<std::size_t>(pos) <= line.size() ? line[static_cast<std::size_t>(pos - 1)]
                                                      : '\0';
}

bool IsHeader(const std::string& line) {
  return Cut(line, kNsrPosition, kNsrLength) == "000000000" && At(line, kTypePosition) == '1';
}

std::string HeaderSerial(const std::string& line) {
  const bool form671 =
      At(line, k671FirstDatePosition + 4) == '-' && At(line, k671FirstDatePosition + 7) == '-';
  const int position = form671 ? k671SerialPosition : k1510SerialPosition;
  if (line.size() < static_cast<std::size_t>(position + kSerialLength - 1)) return {};
  return Cut(line, position, kSerialLength);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool OnlyDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

AfdLine Checked(PunchRecord punch) {
  AfdLine out;
  out.reason = PunchContentError(punch);
  out.kind = out.reason.empty() ? AfdLine::Kind::kPunch : AfdLine::Kind::kRejected;
  out.punch = std::move(punch);
  return out;
}

AfdLine Rejected(const std::string& line, std::string reason) {
  AfdLine out;
  out.kind = AfdLine::Kind::kRejected;
  out.punch.nsr = Cut(line, kNsrPosition, kNsrLength);
  out.reason = std::move(reason);
  return out;
}

// A punch line shorter than its layout was cut off (an answer that broke
// off, a file cut short): what it lacks would be stored empty, or as part of
// another employee's PIS, and its NSR would pass the watermark.
AfdLine CutShort(const std::string& line, std::size_t needed) {
  return Rejected(line, "registro interrompido: " + std::to_string(line.size()) + " de " +
                            std::to_string(needed) + " caracteres");
}

AfdLine ReadIdClassRecord(const std::string& line) {
  switch (RecognizeIdClassLine(line)) {
    case IdClassLineForm::kOther:
      break;
    case IdClassLineForm::kPortaria1510: {
      if (line.size() < k1510Length) return CutShort(line, k1510Length);
      const std::string pis_field = Trimmed(Cut(line, k1510PisPosition, k1510PisLength));
      AfdLine read = Checked(CutWithLayout(line, LayoutForModel("IDCLASS")));
      if (read.kind == AfdLine::Kind::kPunch && !OnlyDigits(pis_field)) {
        read.kind = AfdLine::Kind::kRejected;
        read.reason = "PIS inválido: '" + Printable(pis_field) + "'";
      }
      return read;
    }
    case IdClassLineForm::kPortaria671:
      if (line.size() < k671Length) return CutShort(line, k671Length);
      return Checked(CutPortaria671(line));
  }
  AfdLine other;
  if (IsHeader(line)) {
    other.kind = AfdLine::Kind::kHeader;
    other.header_serial = HeaderSerial(line);
  }
  return other;
}

// The line with each character outside ASCII as one "?", so that positions
// count characters: a line that is valid UTF-8 loses its multi-byte
// sequences, any other (the ANSI code page) its bytes above 127.
std::string OneByteCharacters(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  bool utf8 = true;
  for (std::size_t i = 0; i < line.size() && utf8;) {
    const auto lead = static_cast<unsigned char>(line[i]);
    std::size_t more = 0;
    if (lead < 0x80) {
      out.push_back(line[i]);
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
    } else {
      utf8 = false;
      break;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      const std::size_t at = i + k;
      if (at >= line.size() || (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) {
        utf8 = false;
      }
    }
    out.push_back('?');
    i += more + 1;
  }
  if (utf8) return out;
  out.clear();
  for (const char c : line) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  return out;
}

// A header whose company name holds characters outside printable ASCII is
// still the header, and its serial number is still read; any other such
// line is no punch.
AfdLine HeaderOutsideAscii(const std::string& line) {
  const std::string text = OneByteCharacters(line);
  AfdLine out;
  if (text.size() > kMaxPunchLineBytes || !IsHeader(text)) return out;
  out.kind = AfdLine::Kind::kHeader;
  out.header_serial = HeaderSerial(text);
  return out;
}

bool IsDeviceLine(const std::string& line) { return Cut(line, kDeviceMarkPosition, 3) == "|3|"; }

}  // namespace

AfdLine ReadAfdLine(const std::string& line, LineForms forms, const TConfigCorte& layout) {
  const std::string text_error = LineTextError(line);
  switch (forms) {
    case LineForms::kLayout:
      if (line.empty() || layout.Nsr_Qtde <= 0) return {};
      if (!text_error.empty()) return Rejected(line, text_error);
      if (line.size() < LayoutLength(layout)) return CutShort(line, LayoutLength(layout));
      return Checked(CutWithLayout(line, layout));
    case LineForms::kIdClass:
      // The type position decides before anything else: a header of 232
      // bytes or a long employer record is no punch to complain about.
      if (At(line, kTypePosition) == '3' && !text_error.empty()) {
        return Rejected(line, text_error);
      }
      if (!text_error.empty()) return HeaderOutsideAscii(line);
      return ReadIdClassRecord(line);
    case LineForms::kAny:
      if (line.empty()) return {};
      if (IsDeviceLine(line)) {
        if (!text_error.empty()) return Rejected(line, text_error);
        const TConfigCorte device = LayoutForModel("VX7100");
        if (line.size() < LayoutLength(device)) return CutShort(line, LayoutLength(device));
        return Checked(CutWithLayout(line, device));
      }
      return ReadAfdLine(line, LineForms::kIdClass, layout);
  }
  return {};
}

bool SameSerialNumber(const std::string& a, const std::string& b) {
  const auto significant = [](const std::string& text) {
    std::string digits;
    for (const char c : text) {
      if (c < '0' || c > '9') continue;
      if (digits.empty() && c == '0') continue;
      digits.push_back(c);
    }
    return digits;
  };
  return significant(a) == significant(b);
}

}  // namespace pontalis
