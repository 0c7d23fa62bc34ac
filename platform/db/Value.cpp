// Typed values, their exact conversions, and parameter sets.
#include "platform/db/Value.h"

#include "platform/db/Error.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace db {
namespace {

// Holds one typed value out of nine kinds and moves it between kinds only where nothing is
// silently lost, apart from rounding into Money or Float. The as... readers accept the stored kind
// plus a few close ones and otherwise throw Usage, while convertTo does the wider conversions,
// parsing text where needed, and throws Conversion when the value does not fit. sameValue compares
// across number kinds by bringing them to one scale. Params gathers the named and positional
// values of a statement, and its lookup by name goes through the same map that set fills.
[[noreturn]] void wrongKind(const Value& v, const char* wanted) {
  throw Error(ErrorKind::Usage,
              std::string("value of type ") + fieldTypeName(v.type()) + " read as " + wanted);
}

// The Conversion kind separates data that does not fit from a reader called on the wrong kind,
// which is Usage. The SQLite readCell catches this error and throws one that names the column.
[[noreturn]] void noConversion(const Value& v, FieldType to) {
  // The value itself stays out of the message: messages reach logs.
  throw Error(ErrorKind::Conversion,
              std::string("a ") + fieldTypeName(v.type()) + " value cannot be converted to " + fieldTypeName(to));
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The whole text must be a number: "12 " and "12a" leave characters over and give nullopt, as does
// a number beyond 64 bits. The plus sign is dropped first because from_chars does not accept one.
std::optional<std::int64_t> parseInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<double> parseDouble(std::string_view s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::string shortestDouble(double d) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

// Numeric value of integer-like kinds as Money raw units scaled by 10^4, for exact comparison.
std::optional<__int128> scaledNumber(const Value& v) {
  // Integer 2 becomes 20000, which equals the raw count of Money 2.0000. The product needs 128
  // bits, since a large 64-bit integer times ten thousand no longer fits in 64. Float is left out
  // because it has no exact scaled form.
  switch (v.type()) {
    case FieldType::Integer: return static_cast<__int128>(v.asInt()) * Money::kScale;
    case FieldType::IntDate: return static_cast<__int128>(v.asIntDate().number) * Money::kScale;
    case FieldType::Flag: return static_cast<__int128>(v.asFlag() ? 1 : 0) * Money::kScale;
    case FieldType::Money: return static_cast<__int128>(v.asMoney().raw());
    default: return std::nullopt;
  }
}

}  // namespace

const char* fieldTypeName(FieldType t) {
  switch (t) {
    case FieldType::Null: return "Null";
    case FieldType::Integer: return "Integer";
    case FieldType::Money: return "Money";
    case FieldType::Float: return "Float";
    case FieldType::Text: return "Text";
    case FieldType::DateTime: return "DateTime";
    case FieldType::IntDate: return "IntDate";
    case FieldType::Flag: return "Flag";
    case FieldType::Blob: return "Blob";
  }
  return "?";
}

FieldType Value::type() const {
  // Indexed by the variant's alternative number, so this order must follow the order of the
  // alternatives in v_. Reordering one without the other would make each affected value report a
  // wrong type.
  static constexpr FieldType byIndex[] = {FieldType::Null, FieldType::Integer, FieldType::Money,
                                          FieldType::Float, FieldType::Text, FieldType::DateTime,
                                          FieldType::IntDate, FieldType::Flag, FieldType::Blob};
  return byIndex[v_.index()];
}

std::int64_t Value::asInt() const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  if (auto p = std::get_if<bool>(&v_)) return *p ? 1 : 0;
  if (auto p = std::get_if<IntDate>(&v_)) return p->number;
  wrongKind(*this, "Integer");
}

Money Value::asMoney() const {
  if (auto p = std::get_if<Money>(&v_)) return *p;
  wrongKind(*this, "Money");
}

// Integers beyond 2^53 may be rounded here, as a double cannot hold them all.
double Value::asDouble() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
  if (auto p = std::get_if<Money>(&v_)) return p->toDouble();
  wrongKind(*this, "Float");
}

// The reference points into this Value and lasts only until the Value is changed or destroyed.
const std::string& Value::asText() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  wrongKind(*this, "Text");
}

DateTime Value::asDateTime() const {
  if (auto p = std::get_if<DateTime>(&v_)) return *p;
  wrongKind(*this, "DateTime");
}

IntDate Value::asIntDate() const {
  if (auto p = std::get_if<IntDate>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) {
    // The range is checked before the cast to 32 bits, so a large integer throws instead of
    // wrapping into another date number. Negative numbers pass here, though convertTo refuses
    // them.
    if (*p >= INT32_MIN && *p <= INT32_MAX) return IntDate{static_cast<std::int32_t>(*p)};
  }
  wrongKind(*this, "IntDate");
}

bool Value::asFlag() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p != 0;
  wrongKind(*this, "Flag");
}

const Blob& Value::asBlob() const {
  if (auto p = std::get_if<Blob>(&v_)) return *p;
  wrongKind(*this, "Blob");
}

// Null gives the same empty string as an empty Text, so check isNull first where the difference
// matters.
std::string Value::toText() const {
  switch (type()) {
    case FieldType::Null: return {};
    case FieldType::Integer: return std::to_string(std::get<std::int64_t>(v_));
    case FieldType::Money: return std::get<Money>(v_).toString();
    case FieldType::Float: return shortestDouble(std::get<double>(v_));
    case FieldType::Text: return std::get<std::string>(v_);
    case FieldType::DateTime: return std::get<DateTime>(v_).toIso();
    case FieldType::IntDate: return std::to_string(std::get<IntDate>(v_).number);
    case FieldType::Flag: return std::get<bool>(v_) ? "1" : "0";
    case FieldType::Blob: {
      static const char* hex = "0123456789abcdef";
      std::string out;
      for (auto b : std::get<Blob>(v_).bytes) {
        // High half first, so each byte gives two digits: 0x0f becomes "0f".
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      return out;
    }
  }
  return {};
}

Value Value::convertTo(FieldType t) const {
  FieldType from = type();
  // Null stays Null whatever the target, and a Null target means no conversion is asked for.
  if (from == FieldType::Null || t == FieldType::Null || from == t) return *this;
  // A case returns on success. A break means the value does not fit and leads to noConversion
  // below the switch.
  switch (t) {
    case FieldType::Integer:
      if (from == FieldType::Flag || from == FieldType::IntDate) return Value(asInt());
      if (from == FieldType::Money) {
        Money m = asMoney();
        // Only whole amounts convert: raw 30000 gives 3, but raw 25000 leaves a remainder of 5000
        // and is refused rather than rounded.
        if (m.raw() % Money::kScale == 0) return Value(m.raw() / Money::kScale);
      }
      if (from == FieldType::Float) {
        double d = asDouble();
        // The bound lies just under 2^63, where the cast would be undefined. Infinities, NaN and
        // fractions such as 2.5 are refused.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return Value(static_cast<std::int64_t>(d));
      }
      if (from == FieldType::Text) {
        if (auto v = parseInt(asText())) return Value(*v);
      }
      break;
    case FieldType::Money:
      try {
        if (from == FieldType::Integer) return Value(Money::fromUnits(asInt()));
        if (from == FieldType::Float) return Value(Money::roundedFromDouble(asDouble()));
      } catch (const MoneyOverflow&) {
        break;
      }
      if (from == FieldType::Text) {
        if (auto m = Money::parse(asText())) return Value(*m);
      }
      break;
    case FieldType::Float:
      if (from == FieldType::Integer || from == FieldType::Money) return Value(asDouble());
      if (from == FieldType::Text) {
        if (auto d = parseDouble(asText())) return Value(*d);
      }
      break;
    case FieldType::Text:
      // Blob is refused here although toText can print it as hex.
      if (from != FieldType::Blob) return Value(toText());
      break;
    case FieldType::DateTime:
      if (from == FieldType::Text) {
        if (auto d = DateTime::parse(asText())) return Value(*d);
      }
      break;
    case FieldType::IntDate:
      if (from == FieldType::Integer && asInt() >= 0 && asInt() <= INT32_MAX) return Value(asIntDate());
      if (from == FieldType::Text) {
        if (auto v = parseInt(asText()); v && *v >= 0 && *v <= INT32_MAX) return Value(IntDate{static_cast<std::int32_t>(*v)});
      }
      if (from == FieldType::DateTime) return Value(IntDate{asDateTime().dateNumber()});
      break;
    case FieldType::Flag:
      if (from == FieldType::Integer) return Value(asInt() != 0);
      if (from == FieldType::Text) {
        std::string s = toLowerAscii(asText());
        // Text is stricter than Integer: the integer 2 becomes true, but the text "2" is refused.
        // Case does not matter, so "TRUE" is accepted.
        if (s == "1" || s == "true" || s == "-1") return Value(true);
        if (s == "0" || s == "false") return Value(false);
      }
      break;
    case FieldType::Blob:
      if (from == FieldType::Text) {
        const std::string& s = asText();
        // The characters are copied byte for byte. Hex digits are not decoded, so this does not
        // reverse toText of a Blob.
        return Value(Blob{std::vector<std::uint8_t>(s.begin(), s.end())});
      }
      break;
    case FieldType::Null: break;
  }
  noConversion(*this, t);
}

bool sameValue(const Value& a, const Value& b, bool caseInsensitive) {
  // Two Nulls count as the same here, unlike in an SQL comparison, and a Null never equals a
  // value.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  auto x = scaledNumber(a), y = scaledNumber(b);
  // Compared as whole numbers without rounding, so Flag true, Integer 1 and Money 1.0000 are all
  // the same.
  if (x && y) return *x == *y;
  if (a.type() == FieldType::Float || b.type() == FieldType::Float) {
    bool numA = x || a.type() == FieldType::Float, numB = y || b.type() == FieldType::Float;
    return numA && numB && a.asDouble() == b.asDouble();
  }
  if (a.type() == FieldType::Text && b.type() == FieldType::Text)
    return caseInsensitive ? equalsIgnoreCase(a.asText(), b.asText()) : a.asText() == b.asText();
  return a == b;
}

// Only A to Z are folded, which never changes the length, so differing sizes settle it at once.
// Accented UTF-8 letters must match byte for byte.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    // Compared as unsigned so that bytes above 127 sort after ASCII on every platform, whether or
    // not char is signed there.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  // With an equal common part the shorter text comes first: "ab" sorts before "ABC". Texts that
  // differ only in ASCII case are equivalent, since neither is less.
  return a.size() < b.size();
}

Params::Params(std::initializer_list<std::pair<std::string, Value>> named) {
  for (auto& [k, v] : named) set(k, v);
}

Params Params::positional(std::initializer_list<Value> values) { return positional(std::vector<Value>(values)); }

Params Params::positional(std::vector<Value> values) {
  Params p;
  p.positional_ = std::move(values);
  return p;
}

Params& Params::set(std::string name, Value v) {
  // One leading colon is dropped, so ":Id" and "Id" name the same parameter.
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  // Setting a name again replaces its value; the last one wins.
  named_.insert_or_assign(std::move(name), std::move(v));
  return *this;
}

Params& Params::add(Value v) {
  positional_.push_back(std::move(v));
  return *this;
}

// Gives nullptr for an unknown name, which differs from a pointer to a Null value. No colon is
// stripped here, so pass "Id", not ":Id". The pointer refers to the stored value, so a later set
// of that name changes what it shows.
const Value* Params::find(std::string_view name) const {
  auto it = named_.find(name);
  return it == named_.end() ? nullptr : &it->second;
}

}  // namespace db
