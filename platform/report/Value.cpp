// Value parsing and display formatting; see Value.h.
#include "platform/report/Value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace report {

namespace {

// Turns values into display text and decimal text into money units. Number formatting parses a
// pattern into sections, rounds the value into a Decimal of digit strings, then has one section
// lay those digits out; keeping digits as text lets integers and money avoid floating point. Date
// formatting splits a yyyymmdd number into parts and walks the pattern, appending a part or a
// literal at a time. The check functions run the same parsers as the format functions, so both
// accept the same patterns. Helpers report bad patterns through an optional `why` string, which
// the format functions turn into a ReportError.
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

// An unsigned decimal as digit strings, used by number formatting so that
// integers and money are rounded exactly.
struct Decimal {
  // Stays set when the digits round to zero, so a caller has to test isZeroDecimal before it
  // writes a minus.
  bool negative = false;
  std::string intDigits;   // no leading zeros; empty for zero
  std::string fracDigits;  // exactly the requested number of decimals
};

// Gives an empty string for zero, not "0"; roundScaled pads afterwards.
std::string unsignedDigits(unsigned __int128 v) {
  if (v == 0) return {};
  std::string s;
  while (v > 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {s.rbegin(), s.rend()};
}

// An exact value scaled by 10^scale (integers scale 0, money scale 4) rounded
// half away from zero to `decimals` places.
Decimal roundScaled(std::int64_t scaled, int scale, int decimals) {
  Decimal d;
  d.negative = scaled < 0;
  // Widening to 128 bits before negating keeps the smallest int64 from overflowing, as its
  // magnitude does not fit in 64 bits.
  unsigned __int128 mag = d.negative ? static_cast<unsigned __int128>(-(static_cast<__int128>(scaled)))
                                     : static_cast<unsigned __int128>(scaled);
  if (decimals < scale) {
    // The index is the number of digits dropped, at most 4 with the scales in use. For 12350 money
    // units at two decimals the divisor is 100, q is 123 and r is 50, so the tie rounds up to 124,
    // which reads 1.24.
    unsigned __int128 div = static_cast<unsigned __int128>(kPow10[scale - decimals]);
    unsigned __int128 q = mag / div, r = mag % div;
    if (r * 2 >= div) ++q;
    mag = q;
    scale = decimals;
  }
  std::string digits = unsignedDigits(mag);
  // Guarantees at least one digit before the split point. With scale 2, "5" becomes "005", which
  // splits into "0" and "05"; without the padding, the substr positions below would wrap.
  if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  d.intDigits = digits.substr(0, digits.size() - scale);
  d.fracDigits = digits.substr(digits.size() - scale);
  // Adds zeros only when more decimals are wanted than the scale holds, such as an integer at two
  // decimals; after rounding, the two are equal.
  d.fracDigits.append(decimals - scale, '0');
  while (!d.intDigits.empty() && d.intDigits.front() == '0') d.intDigits.erase(0, 1);
  return d;
}

// Rounds the stored binary value, not its usual decimal spelling: 1.005 at two decimals gives
// 1.00, because the nearest double lies slightly below 1.005.
Decimal roundFloat(double v, int decimals) {
  Decimal d;
  d.negative = std::signbit(v);
  // The largest double has 309 integer digits; with the point and the 18 decimals parseSection
  // allows, that makes 328 characters.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, decimals);
  std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
  auto dot = s.find('.');
  d.intDigits = s.substr(0, dot);
  d.fracDigits = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  while (!d.intDigits.empty() && d.intDigits.front() == '0') d.intDigits.erase(0, 1);
  return d;
}

// Tests the rounded digits, so -0.004 at two decimals counts as zero and loses its minus.
bool isZeroDecimal(const Decimal& d) {
  return d.intDigits.empty() && d.fracDigits.find_first_not_of('0') == std::string::npos;
}

// One parsed section of a number pattern. "#,##0.0#" gives grouping, minInt 1, minDec 1 and maxDec
// 2: the value is rounded to maxDec, then trailing zeros are dropped down to minDec.
struct NumberSection {
  std::string prefix, suffix;
  bool hasDigits = false;
  bool grouping = false;
  int minInt = 0;
  int minDec = 0;
  int maxDec = 0;
};

// Splits on ';' outside quotes.
std::vector<std::string> splitSections(std::string_view pattern) {
  // Starts with one empty section, so the result is not empty even for an empty pattern;
  // parseNumberPattern relies on this when it reads out[0].
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : pattern) {
    if (quote) {
      if (c == quote) quote = 0;
      // Quotes are kept in the text because parseSection needs them to tell literals from
      // placeholders. An unterminated quote swallows the rest of the pattern and is reported
      // there.
      out.back().push_back(c);
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.back().push_back(c);
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// Moves one way through prefix, digits and suffix. Text before the first placeholder is prefix,
// text after it ends the digit run, and a later placeholder is refused, so "0 0" fails.
bool parseSection(std::string_view s, NumberSection& sec, std::string* why) {
  enum { Prefix, Digits, Suffix } phase = Prefix;
  bool afterPoint = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      auto end = s.find(c, i + 1);
      if (end == std::string_view::npos) {
        if (why) *why = "unterminated quote in number format";
        return false;
      }
      std::string_view lit = s.substr(i + 1, end - i - 1);
      // A quoted literal ends the digit run just as plain text does, even when it is empty.
      if (phase == Digits) phase = Suffix;
      (phase == Prefix ? sec.prefix : sec.suffix).append(lit);
      i = end;
      continue;
    }
    bool placeholder = c == '0' || c == '#' || c == '.' || c == ',';
    if (placeholder && phase == Suffix) {
      if (why) *why = "digit placeholders of a number format must stand together";
      return false;
    }
    if (placeholder) {
      phase = Digits;
      sec.hasDigits = true;
      if (c == '.') {
        if (afterPoint) {
          if (why) *why = "two decimal points in a number format";
          return false;
        }
        afterPoint = true;
      } else if (c == ',') {
        // A comma asks for thousands grouping wherever it stands before the point; its exact
        // position does not matter. After the point it has no effect.
        if (!afterPoint) sec.grouping = true;
      } else if (afterPoint) {
        ++sec.maxDec;
        if (c == '0') ++sec.minDec;
      } else if (c == '0') {
        ++sec.minInt;
      }
      continue;
    }
    if (phase == Digits) phase = Suffix;
    (phase == Prefix ? sec.prefix : sec.suffix).push_back(c);
  }
  // Raising this limit also means checking the buffer size in roundFloat.
  if (sec.maxDec > 18) {
    if (why) *why = "too many decimals in a number format";
    return false;
  }
  return true;
}

// Appends the sections to `out`, which may be partly filled when this returns false. Only the
// first section must have placeholders; the others may be pure text or empty, so "0;;" shows
// negatives and zero as nothing.
bool parseNumberPattern(std::string_view pattern, std::vector<NumberSection>& out, std::string* why) {
  auto parts = splitSections(pattern);
  if (parts.size() > 3) {
    if (why) *why = "a number format has at most three sections";
    return false;
  }
  for (const auto& p : parts) {
    NumberSection sec;
    if (!parseSection(p, sec, why)) return false;
    out.push_back(std::move(sec));
  }
  if (!out[0].hasDigits) {
    if (why) *why = "a number format needs digit placeholders (0 or #)";
    return false;
  }
  return true;
}

Decimal toDecimal(const Value& v, int decimals) {
  switch (v.kind()) {
    // Null counts as zero, so formatNumber gives "0.00" for null with the pattern "0.00".
    case Value::Kind::Null: return roundScaled(0, 0, decimals);
    case Value::Kind::Integer: return roundScaled(v.asInteger(), 0, decimals);
    case Value::Kind::Money: return roundScaled(v.asMoney().units, 4, decimals);
    case Value::Kind::Float: return roundFloat(v.asFloat(), decimals);
    default: throw ReportError("a number format was applied to a value that is not a number");
  }
}

// Looks at the value before rounding: 0.001 is not zero here, even if the pattern would show it as
// 0.00.
bool valueIsZero(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Integer: return v.asInteger() == 0;
    case Value::Kind::Money: return v.asMoney().units == 0;
    case Value::Kind::Float: return v.asFloat() == 0.0;
    default: return false;
  }
}

std::string applySection(const NumberSection& sec, Decimal d, bool withSign) {
  std::string out = sec.prefix;
  // A section without placeholders shows its text alone, without the number.
  if (!sec.hasDigits) return out + sec.suffix;
  // The minus goes after the prefix, so -5 with "$0" gives "$-5".
  if (withSign && d.negative && !isZeroDecimal(d)) out.push_back('-');
  std::string ip = d.intDigits;
  // Padding comes before grouping, so the added zeros are grouped too: 7 with "0,000" gives
  // "0,007".
  if (static_cast<int>(ip.size()) < sec.minInt) ip.insert(0, sec.minInt - ip.size(), '0');
  if (sec.grouping && ip.size() > 3) {
    std::string g;
    int lead = static_cast<int>(ip.size() % 3);
    for (std::size_t i = 0; i < ip.size(); ++i) {
      // The subtraction must be signed. Five digits give a lead of 2, and i = 1 yields -1, which
      // takes no comma; unsigned wraparound would yield a multiple of three and a stray one.
      // "1234567" has lead 1 and becomes "1,234,567".
      if (i > 0 && (static_cast<int>(i) - lead) % 3 == 0) g.push_back(',');
      g.push_back(ip[i]);
    }
    ip = g;
  }
  out += ip;
  // Drops optional trailing zeros: 1.5 with "0.0##" arrives as "500" and leaves as "5". If nothing
  // remains, the point is left out as well.
  std::string fp = d.fracDigits;
  while (static_cast<int>(fp.size()) > sec.minDec && fp.back() == '0') fp.pop_back();
  if (!fp.empty()) out += "." + fp;
  return out + sec.suffix;
}

// The width is a minimum and nothing is cut: 11 at width 1 stays "11".
void pad(std::string& out, long v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(width - s.size(), '0');
  out += s;
}

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
};

bool splitDate(std::int64_t yyyymmdd, DateParts& p) {
  // Zero fails here, so formatDate handles it first as an empty date. The upper bound also keeps
  // the casts to int in range.
  if (yyyymmdd <= 0 || yyyymmdd > 99991231) return false;
  p.year = static_cast<int>(yyyymmdd / 10000);
  p.month = static_cast<int>(yyyymmdd / 100 % 100);
  p.day = static_cast<int>(yyyymmdd % 100);
  return p.year >= 1 && p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= 31;
}

// Walks a date pattern; `emit` receives (letter, run length) for tokens and
// (0, 0) with `literal` for text. Returns false with `why` on a bad token.
template <typename Emit>
bool walkDatePattern(std::string_view pat, Emit emit, std::string* why) {
  // Literals leave this unchanged, so in "hh:mm" the colon does not hide the preceding hour token.
  char lastToken = 0;
  for (std::size_t i = 0; i < pat.size();) {
    char c = pat[i];
    if (c == '\'' || c == '"') {
      auto end = pat.find(c, i + 1);
      if (end == std::string_view::npos) {
        if (why) *why = "unterminated quote in date format";
        return false;
      }
      emit(0, 0, pat.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 'n' || lc == 's' || lc == 'z') {
      std::size_t j = i;
      while (j < pat.size() && (pat[j] | 0x20) == lc) ++j;
      int run = static_cast<int>(j - i);
      // An m run directly after an hour token means minutes; otherwise it means the month. In
      // "hh:mm dd/mm" the first is minutes and the second, following d, is the month.
      if (lc == 'm' && lastToken == 'h') lc = 'n';
      if ((lc == 'm' || lc == 'd' || lc == 'h' || lc == 'n' || lc == 's') && run > 2) {
        if (why) *why = "date format token \"" + std::string(pat.substr(i, run)) + "\" is not known";
        return false;
      }
      if ((lc == 'y' && run != 2 && run != 4) || (lc == 'z' && run != 1 && run != 3)) {
        if (why) *why = "date format token \"" + std::string(pat.substr(i, run)) + "\" is not known";
        return false;
      }
      emit(lc, run, std::string_view());
      lastToken = lc;
      i = j;
      continue;
    }
    // Any other character, including letters that are not tokens, is passed on as literal text.
    emit(0, 0, pat.substr(i, 1));
    ++i;
  }
  return true;
}

}  // namespace

// Reads an optional sign and plain digits into units of 1/10000, or returns nullopt. "12.5"
// collects 125 with one decimal and is scaled by 1000 to 125000. Either side of the point may be
// empty, but not both; spaces and exponents are refused.
std::optional<std::int64_t> parseMoneyUnits(std::string_view t) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  __int128 units = 0;
  int intDigits = 0, fracDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    units = units * 10 + (t[i++] - '0');
    // Leading zeros count toward this limit. With four decimals at most 23 digits accumulate, well
    // within 128 bits.
    if (++intDigits > 19) return std::nullopt;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (fracDigits == 4) {
        // Further decimals are accepted only when zero, so no precision is lost silently:
        // "1.23450" passes and "1.23456" is refused.
        if (t[i] != '0') return std::nullopt;
        ++i;
        continue;
      }
      units = units * 10 + (t[i++] - '0');
      ++fracDigits;
    }
  }
  if (i != t.size() || (intDigits == 0 && fracDigits == 0)) return std::nullopt;
  for (int k = fracDigits; k < 4; ++k) units *= 10;
  if (neg) units = -units;
  // Checked after the sign is applied, so the smallest int64 is accepted although its magnitude
  // exceeds the maximum.
  if (units > std::numeric_limits<std::int64_t>::max() || units < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return static_cast<std::int64_t>(units);
}

std::optional<Value> Value::moneyFromText(std::string_view decimal) {
  auto u = parseMoneyUnits(decimal);
  if (!u) return std::nullopt;
  return Value::moneyUnits(*u);
}

// Shows two to four decimals without rounding: 125000 units give "12.50" and 12345 give "1.2345".
// parseMoneyUnits reads the text back to the same units.
std::string moneyText(Money m) {
  Decimal d = roundScaled(m.units, 4, 4);
  while (d.fracDigits.size() > 2 && d.fracDigits.back() == '0') d.fracDigits.pop_back();
  std::string out = d.negative ? "-" : "";
  out += d.intDigits.empty() ? "0" : d.intDigits;
  return out + "." + d.fracDigits;
}

std::string displayText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return {};
    case Value::Kind::Bool: return v.asBool() ? "True" : "False";
    case Value::Kind::Integer: return std::to_string(v.asInteger());
    case Value::Kind::Money: return moneyText(v.asMoney());
    case Value::Kind::Float: {
      char buf[64];
      // Without a precision, to_chars writes the shortest text that reads back to the same double.
      auto r = std::to_chars(buf, buf + sizeof buf, v.asFloat());
      return std::string(buf, r.ptr);
    }
    case Value::Kind::Text: return v.asText();
    case Value::Kind::DateTime:
      // A time of exactly midnight is taken as a plain date and shown without its time.
      return formatDate(v, v.asDateTime().millis == 0 ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss");
    case Value::Kind::IntDate: return formatDate(v, "dd/mm/yyyy");
  }
  return {};
}

bool checkNumberPattern(std::string_view pattern, std::string* why) {
  std::vector<NumberSection> secs;
  return parseNumberPattern(pattern, secs, why);
}

std::string formatNumber(const Value& v, std::string_view pattern) {
  std::vector<NumberSection> secs;
  std::string why;
  if (!parseNumberPattern(pattern, secs, &why)) throw ReportError(why);
  if (!v.isNumber() && !v.isNull())
    throw ReportError("a number format was applied to a value that is not a number");
  // The zero section applies only to exact zeros and null. A value that merely rounds to zero goes
  // on to the first section.
  if (secs.size() == 3 && valueIsZero(v)) {
    const auto& z = secs[2];
    return applySection(z, toDecimal(Value::integer(0), z.maxDec), false);
  }
  Decimal d = toDecimal(v, secs[0].maxDec);
  // The first section's rounding decides whether the value counts as negative: with "0.00;(0.00)",
  // -0.001 shows as "0.00".
  if (d.negative && !isZeroDecimal(d) && secs.size() >= 2) {
    // Rounds again from the original value, since the second section may have a different number
    // of decimals. No minus is added, because that section's own text marks the sign: -5 gives
    // "(5.00)".
    Decimal dn = toDecimal(v, secs[1].maxDec);
    return applySection(secs[1], dn, false);
  }
  return applySection(secs[0], d, true);
}

bool checkDatePattern(std::string_view pattern, std::string* why) {
  return walkDatePattern(pattern, [](char, int, std::string_view) {}, why);
}

// Null and zero dates return empty text before the pattern is looked at, so a bad pattern goes
// unreported for them. Integers are read as yyyymmdd, and values without a time show zeros for
// time tokens.
std::string formatDate(const Value& v, std::string_view pattern) {
  DateParts p;
  switch (v.kind()) {
    case Value::Kind::Null: return {};
    case Value::Kind::IntDate:
      if (v.asIntDate().value == 0) return {};
      if (!splitDate(v.asIntDate().value, p))
        throw ReportError("invalid integer date " + std::to_string(v.asIntDate().value));
      break;
    case Value::Kind::Integer:
      if (v.asInteger() == 0) return {};
      if (!splitDate(v.asInteger(), p))
        throw ReportError("the number " + std::to_string(v.asInteger()) + " is not a date yyyymmdd");
      break;
    case Value::Kind::DateTime: {
      auto dt = v.asDateTime();
      if (dt.date == 0) return {};
      if (!splitDate(dt.date, p)) throw ReportError("invalid date " + std::to_string(dt.date));
      // millis counts from midnight: 45296789 gives 12 hours, 34 minutes, 56 seconds and 789
      // milliseconds.
      p.hour = dt.millis / 3600000;
      p.minute = dt.millis / 60000 % 60;
      p.second = dt.millis / 1000 % 60;
      p.milli = dt.millis % 1000;
      break;
    }
    default: throw ReportError("a date format was applied to a value that is not a date");
  }
  std::string out, why;
  bool ok = walkDatePattern(
      pattern,
      [&](char tok, int run, std::string_view lit) {
        switch (tok) {
          case 0: out.append(lit); break;
          case 'y':
            if (run == 4) pad(out, p.year, 4);
            else pad(out, p.year % 100, 2);
            break;
          case 'm': pad(out, p.month, run); break;
          case 'd': pad(out, p.day, run); break;
          case 'h': pad(out, p.hour, run); break;
          case 'n': pad(out, p.minute, run); break;
          case 's': pad(out, p.second, run); break;
          case 'z': pad(out, p.milli, run); break;
        }
      },
      &why);
  // The walk may already have appended text before it met the bad token; throwing discards that
  // partial result.
  if (!ok) throw ReportError(why);
  return out;
}

// Ignores case for ASCII letters only, whatever the locale; other bytes, such as those of UTF-8
// letters, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Folds exactly the letters sameName folds, so two names have equal results here just when
// sameName holds for them. Change both together.
std::string lowerName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace report
