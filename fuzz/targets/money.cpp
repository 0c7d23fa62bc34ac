// Amounts typed, imported or read back as text: Money::parse against a
// reading of the text form made from the digits alone, and the print/parse
// round trip; rates likewise, and the products that use them.
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/db/Money.h"

namespace fuzzmoney {

// The text form's grammar: [sign] digits [. digits], at least one digit.
struct Shape {
  bool ok = false;
  bool negative = false;
  std::string whole;  // without leading zeros ("" for zero)
  std::string frac;   // as written
};

Shape shapeOf(std::string_view t) {
  Shape s;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) s.negative = t[i++] == '-';
  std::size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  s.whole = std::string(t.substr(start, i - start));
  if (i < t.size() && t[i] == '.') {
    std::size_t f = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    s.frac = std::string(t.substr(f, i - f));
  }
  s.ok = i == t.size() && !(s.whole.empty() && s.frac.empty());
  s.whole.erase(0, s.whole.find_first_not_of('0') == std::string::npos ? s.whole.size()
                                                                        : s.whole.find_first_not_of('0'));
  return s;
}

// Digits of |v| * 10^4 as text compared with a limit given the same way.
bool magnitudeAbove(const std::string& whole, const std::string& frac4, const std::string& limit) {
  std::string digits = whole + frac4;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

}  // namespace fuzzmoney

TALLORIX_FUZZ_TARGET(money) {
  using namespace fuzzmoney;
  fuzz::Input in(data, size);
  const std::string_view text = in.part();
  const std::string_view rateText = in.part();

  const std::optional<db::Money> m = db::Money::parse(text);
  const Shape s = shapeOf(text);
  std::string frac = s.frac;
  while (frac.size() > 4 && frac.back() == '0') frac.pop_back();
  const bool wellFormed = s.ok && frac.size() <= 4;
  if (!wellFormed) {
    FUZZ_CHECK(!m, "malformed text or more than four decimals accepted: " + fuzz::shown(text));
  } else {
    while (frac.size() < 4) frac += '0';
    const bool outOfRange =
        magnitudeAbove(s.whole, frac, s.negative ? "9223372036854775808" : "9223372036854775807");
    FUZZ_CHECK(m.has_value() == !outOfRange, "in-range amount refused or out-of-range one taken: " + fuzz::shown(text));
  }

  // parseOrThrow says the same, with the reason.
  try {
    const db::Money t = db::Money::parseOrThrow(text);
    FUZZ_CHECK(m && *m == t, "parseOrThrow accepted what parse refused: " + fuzz::shown(text));
  } catch (const db::MoneyOverflow&) {
    FUZZ_CHECK(!m && wellFormed, "overflow reported for " + fuzz::shown(text));
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(!m && !wellFormed, "malformed reported for " + fuzz::shown(text));
  }

  if (m) {
    const std::string printed = m->toString();
    std::string expected = (m->isNegative() ? "-" : "") + (s.whole.empty() ? "0" : s.whole) + "." + frac;
    FUZZ_CHECK(printed == expected, "printed " + printed + " for " + fuzz::shown(text));
    const std::optional<db::Money> again = db::Money::parse(printed);
    FUZZ_CHECK(again && *again == *m, "print then parse changed " + fuzz::shown(text));
  }

  const std::optional<db::Rate> rate = db::Rate::parse(rateText);
  if (rate) {
    const std::optional<db::Rate> again = db::Rate::parse(rate->toString());
    FUZZ_CHECK(again && *again == *rate, "rate print then parse changed " + fuzz::shown(rateText));
    if (m) {
      try {
        (void)db::roundedHalfEven(*m, *rate);
      } catch (const db::MoneyOverflow&) {
      }
      try {
        (void)db::roundedHalfEvenQuotient(*m, *rate);
      } catch (const db::MoneyOverflow&) {
      } catch (const std::domain_error&) {
        FUZZ_CHECK(rate->isZero(), "division refused for a rate that is not zero");
      }
    }
  }
  return 0;
}
