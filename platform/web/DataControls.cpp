// Data-aware controls and field text conversions (see DataControls.h).
#include "platform/web/DataControls.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/db/Error.h"
#include "platform/web/Abandon.h"
#include "platform/web/Form.h"
#include "platform/web/Grid.h"
#include "platform/web/Session.h"

namespace web {

namespace {

// ---- numbers -----------------------------------------------------------------

struct NumberFormat {
  // Set by a comma anywhere before the point; commas after the point are not looked at.
  bool grouping = false;
  // Places printed even when they are zero. Each "0" after the point raises this and maxDecimals
  // together, so maxDecimals is at least as large.
  int minDecimals = 0;
  int maxDecimals = 0;
};

// "#,##0.0#" gives grouping with 1 to 2 decimals, "0.###" gives 0 to 3 without grouping. An empty
// format leaves every default, which prints a plain whole number.
NumberFormat numberFormatOf(std::string_view fmt) {
  NumberFormat f;
  const std::size_t point = fmt.find('.');
  const std::string_view head = fmt.substr(0, point);
  f.grouping = head.find(',') != std::string_view::npos;
  if (point != std::string_view::npos) {
    // Counting ends at the first character that is neither "0" nor "#", so a suffix after the
    // decimals does not add places.
    for (char c : fmt.substr(point + 1)) {
      if (c == '0') ++f.minDecimals, ++f.maxDecimals;
      else if (c == '#') ++f.maxDecimals;
      else break;
    }
  }
  return f;
}

// Expects bare digits, without sign or point; formatScaled adds those afterwards.
std::string groupThousands(std::string_view digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in where the digits still to come are a multiple of three: "1234567" gets one
    // with 6 left and one with 3 left, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A decimal number given as its digits with `scale` of them after the point,
// rounded half away from zero to the format's decimals.
std::string formatScaled(bool negative, std::string digits, int scale, const NumberFormat& f) {
  // Pads so that at least one digit stands before the point: "5" at scale 4 becomes "00005", that
  // is 0.0005. The index and substr arithmetic below relies on there being more digits than scale.
  if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
  if (scale > f.maxDecimals) {
    // The count of digits that stay. "12350" at scale 4 (1.2350) cut to 2 decimals keeps 3; the
    // first dropped digit is "5", so "123" rounds up to "124", shown as 1.24. The digits hold the
    // magnitude without the sign, which is why a half moves away from zero for negative numbers
    // too.
    const std::size_t keep = digits.size() - static_cast<std::size_t>(scale - f.maxDecimals);
    const bool roundUp = digits[keep] >= '5';
    digits.resize(keep);
    scale = f.maxDecimals;
    if (roundUp) {
      // Adds one to the last kept digit and carries leftwards through nines.
      std::size_t i = digits.size();
      while (i > 0) {
        --i;
        if (digits[i] == '9') {
          digits[i] = '0';
        } else {
          ++digits[i];
          break;
        }
        // Reached at index 0 when every digit was a nine: "999" has become "000" and needs a new
        // leading "1". The scale counts from the right, so it still holds.
        if (i == 0) digits.insert(0, 1, '1');
      }
    }
  }
  // The last `scale` digits are the fraction. Trailing zeros are then dropped down to minDecimals
  // or added up to it, so a scale of 0 with "0.00" still prints two zeros.
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(scale));
  std::string frac = digits.substr(digits.size() - static_cast<std::size_t>(scale));
  while (static_cast<int>(frac.size()) > f.minDecimals && !frac.empty() && frac.back() == '0') frac.pop_back();
  while (static_cast<int>(frac.size()) < f.minDecimals) frac += '0';
  // Strips the padding and other leading zeros but leaves one digit, so a value below one shows as
  // "0.5" and not ".5".
  std::size_t lead = 0;
  while (lead + 1 < whole.size() && whole[lead] == '0') ++lead;
  whole.erase(0, lead);
  if (whole.empty()) whole = "0";
  std::string out = f.grouping ? groupThousands(whole) : whole;
  if (!frac.empty()) out += "." + frac;
  // A value that rounds to nothing loses its minus sign: -0.004 with two decimals shows "0.00".
  const bool zero = out.find_first_not_of("0.,") == std::string::npos;
  return negative && !zero ? "-" + out : out;
}

// The sign is cut from the text instead of negating the number, because the lowest 64-bit integer
// has no positive counterpart.
std::string formatInteger(std::int64_t v, const NumberFormat& f) {
  const bool negative = v < 0;
  std::string digits = std::to_string(v);
  if (negative) digits.erase(0, 1);
  return formatScaled(negative, std::move(digits), 0, f);
}

// The raw amount counts ten-thousandths, hence the scale of 4: raw 12345 is 1.2345. As in
// formatInteger, the sign is removed from the text and not by negation.
std::string formatMoney(db::Money m, const NumberFormat& f) {
  const bool negative = m.isNegative();
  std::string digits = std::to_string(m.raw());
  if (negative) digits.erase(0, 1);
  return formatScaled(negative, std::move(digits), 4, f);
}

// Prints the magnitude in fixed notation with one decimal more than the format allows, then hands
// the digits to formatScaled, so floats share the rounding, grouping and zero rules of the other
// numbers.
std::string formatFloat(double d, const NumberFormat& f) {
  // Infinities and NaN have no digits to lay out and show as empty text.
  if (!std::isfinite(d)) return {};
  // Large numbers and long formats need more than any fixed buffer.
  const int length = std::snprintf(nullptr, 0, "%.*f", f.maxDecimals + 1, std::fabs(d));
  // The length excludes the terminator. The second call is given one byte more, and that byte
  // falls on the string's own terminating null.
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", f.maxDecimals + 1, std::fabs(d));
  const std::size_t point = text.find('.');
  // With the separator removed, the digits and a scale of maxDecimals + 1 describe the number as
  // formatScaled expects it.
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  return formatScaled(d < 0, std::move(digits), f.maxDecimals + 1, f);
}

// ---- dates -------------------------------------------------------------------

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The width is a minimum: a number with more digits is written in full, and the buffer holds any
// int at the widths used here.
std::string padded(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

// Works through the format in runs of one letter, ignoring case; the length of a run selects
// padding. "dd/mm/yyyy hh:mm" for 7 March 2025, 9:05 gives "07/03/2025 09:05": the first "mm" is
// the month, the second follows an hour and is the minute.
std::string formatDate(const DateParts& p, std::string_view fmt) {
  std::string out;
  bool afterHour = false;  // "m" right after an hour means minutes
  for (std::size_t i = 0; i < fmt.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    std::size_t run = 1;
    while (i + run < fmt.size() && std::tolower(static_cast<unsigned char>(fmt[i + run])) == c) ++run;
    // Quoted text is copied as it stands, without its quotes, so letters such as "d" can appear
    // literally. The closing mark must be the same kind as the opening one; without it the rest of
    // the format is literal.
    if (c == '\'' || c == '"') {
      const std::size_t end = fmt.find(fmt[i], i + 1);
      out += fmt.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      i = end == std::string_view::npos ? fmt.size() : end + 1;
      continue;
    }
    switch (c) {
      // Three or more letters give the four-digit year; "y" and "yy" give the last two digits,
      // 2025 as "25".
      case 'y': out += run >= 3 ? padded(p.year, 4) : padded(p.year % 100, 2); afterHour = false; break;
      case 'm':
        if (afterHour) out += run >= 2 ? padded(p.minute, 2) : std::to_string(p.minute);
        else out += run >= 2 ? padded(p.month, 2) : std::to_string(p.month);
        // One minute field uses up the hour before it, so a later "m" means the month again.
        afterHour = false;
        break;
      case 'd': out += run >= 2 ? padded(p.day, 2) : std::to_string(p.day); afterHour = false; break;
      case 'h': out += run >= 2 ? padded(p.hour, 2) : std::to_string(p.hour); afterHour = true; break;
      case 'n': out += run >= 2 ? padded(p.minute, 2) : std::to_string(p.minute); afterHour = false; break;
      case 's': out += run >= 2 ? padded(p.second, 2) : std::to_string(p.second); afterHour = false; break;
      case 'z': out += run >= 3 ? padded(p.millisecond, 3) : std::to_string(p.millisecond); afterHour = false; break;
      default: out.append(fmt.substr(i, run)); break;  // separators keep "afterHour"
    }
    i += run;
  }
  return out;
}

// The order in which the day, month and year appear in a date format.
std::string dateOrder(std::string_view fmt) {
  std::string order;
  for (char ch : fmt) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
    // Everything from the hour on is time, where an "m" would be minutes and must not be taken for
    // the month.
    if (c == 'h') break;
  }
  return order.size() == 3 ? order : "dmy";
}

bool validDate(int y, int m, int d) {
  // Years 1300 to 1499 are checked by range alone, with 30 days allowed in each month; other years
  // go to the calendar check in DateTime. An integer date accepts the result directly, while a
  // date-time field must still get through DateTime::fromParts in parseFieldText.
  if (y >= 1300 && y <= 1499) return m >= 1 && m <= 12 && d >= 1 && d <= 30;  // tabular Hijri
  return db::DateTime::fromParts(y, m, d).has_value();
}

// Splits the text into digit groups, gives the first three to day, month and year, and reads hour,
// minute and second from those that follow. "7/3/2025" under "dd/mm/yyyy" is 7 March. Separators
// are interchangeable and may repeat; any other character refuses the whole text.
std::optional<DateParts> parseDate(std::string_view text, std::string_view fmt) {
  std::vector<int> groups;
  // The typed width of each group, kept because the number alone cannot tell "25" from "0025".
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] >= '0' && text[i] <= '9') {
      // A group ends after nine digits, so the value fits an int; a longer run continues as
      // another group.
      std::size_t j = i;
      int v = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 9) v = v * 10 + (text[j++] - '0');
      groups.push_back(v);
      widths.push_back(j - i);
      i = j;
    } else if (text[i] == '/' || text[i] == '-' || text[i] == '.' || text[i] == ' ' || text[i] == ':' ||
               text[i] == 'T') {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  // A date needs three separate groups, so "20250307" typed without separators is refused.
  if (groups.size() < 3 || groups.size() > 7) return std::nullopt;
  DateParts p;
  // A first group of four digits can only be a year, so ISO order overrides the format:
  // "2025-03-07" reads correctly under "dd/mm/yyyy" as well.
  std::string order = widths[0] == 4 ? "ymd" : dateOrder(fmt);
  for (std::size_t k = 0; k < 3; ++k) {
    if (order[k] == 'd') p.day = groups[k];
    if (order[k] == 'm') p.month = groups[k];
    if (order[k] == 'y') p.year = groups[k];
  }
  const std::size_t yearAt = order.find('y');
  // A year typed with one or two digits belongs to the 2000s: "7/3/25" is 2025. The order holds
  // all three letters, so the position of "y" is valid.
  if (widths[yearAt] <= 2) p.year += 2000;
  if (groups.size() > 3) p.hour = groups[3];
  if (groups.size() > 4) p.minute = groups[4];
  if (groups.size() > 5) p.second = groups[5];
  // Only upper limits are tested for the time because "-" is a separator here and no group can be
  // negative.
  if (!validDate(p.year, p.month, p.day) || p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return p;
}

// ---- parsing numbers -----------------------------------------------------------

std::optional<std::int64_t> parseInteger(std::string_view t) {
  std::int64_t v = 0;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // std::from_chars does not accept a leading plus sign, so it is stepped over first.
  if (b != e && *b == '+') ++b;
  auto [end, ec] = std::from_chars(b, e, v);
  // The whole text has to be used up: "12a" and "12.5" are refused, as are an empty text and a
  // number outside 64 bits.
  if (ec != std::errc() || end != e || b == e) return std::nullopt;
  return v;
}

std::optional<double> parseFloat(std::string_view t) {
  // Limits the characters before strtod sees them, since strtod would also accept leading blanks,
  // hexadecimal, "inf" and "nan".
  if (t.empty() || t.find_first_not_of("+-0123456789.eE") != std::string_view::npos) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise.
  std::string s(t);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Text left over, as in "1.2.3", or no number at all, as in "+", is refused. "1e999" overflows
  // to infinity and is refused too.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return std::string(t);
}

}  // namespace

// ---- field text ----------------------------------------------------------------

std::string asciiNumber(std::string_view text) {
  // Works on UTF-8 bytes: each character it converts is two bytes long and starts with D9 or DB.
  // "١٢٫٥" becomes "12.5". Bytes it does not know are copied, so letters survive for the parser to
  // refuse.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // A pair is examined only when a second byte exists; a lone last byte is copied like any
    // other.
    if (i + 1 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if (b0 == 0xD9 && b1 >= 0xA0 && b1 <= 0xA9) {  // U+0660..U+0669
        out += static_cast<char>('0' + (b1 - 0xA0));
        ++i;
        continue;
      }
      if (b0 == 0xDB && b1 >= 0xB0 && b1 <= 0xB9) {  // U+06F0..U+06F9
        out += static_cast<char>('0' + (b1 - 0xB0));
        ++i;
        continue;
      }
      if (b0 == 0xD9 && b1 == 0xAB) {  // U+066B ARABIC DECIMAL SEPARATOR
        out += '.';
        ++i;
        continue;
      }
      if (b0 == 0xD9 && b1 == 0xAC) {  // U+066C ARABIC THOUSANDS SEPARATOR
        ++i;
        continue;
      }
    }
    // Commas go wherever they stand, without a check of the grouping: "1,234" and "12,34" both
    // read as 1234.
    if (b0 == ',') continue;
    out += static_cast<char>(b0);
  }
  return out;
}

bool isNumericType(db::FieldType type) {
  // Integer dates are left out although they are stored as numbers; callers that treat dates like
  // numbers name the date types themselves.
  return type == db::FieldType::Integer || type == db::FieldType::Money || type == db::FieldType::Float;
}

std::string formatFieldValue(const db::Value& value, db::FieldType type, std::string_view displayFormat) {
  if (value.isNull()) return {};
  try {
    // FieldLink reports the Null type when it is not active; the value's own type then decides.
    if (type == db::FieldType::Null) type = value.type();
    // Converts when the stored value differs from the field's type. A failed conversion throws and
    // ends in the catch below, which shows the value's unformatted text.
    const db::Value v = value.type() == type ? value : value.convertTo(type);
    switch (type) {
      case db::FieldType::Integer:
        return displayFormat.empty() ? std::to_string(v.asInt()) : formatInteger(v.asInt(), numberFormatOf(displayFormat));
      case db::FieldType::Money:
        return formatMoney(v.asMoney(), numberFormatOf(displayFormat.empty() ? "#,##0.00" : displayFormat));
      case db::FieldType::Float:
        return displayFormat.empty() ? v.toText() : formatFloat(v.asDouble(), numberFormatOf(displayFormat));
      case db::FieldType::IntDate: {
        // The date is packed as yyyymmdd: 20250307 splits into 2025, 3 and 7. Hijri dates use the
        // same layout, so no calendar is involved in showing them.
        const int n = v.asIntDate().number;
        if (n == 0) return {};
        DateParts p;
        p.year = n / 10000;
        p.month = n / 100 % 100;
        p.day = n % 100;
        return formatDate(p, displayFormat.empty() ? "dd/mm/yyyy" : displayFormat);
      }
      case db::FieldType::DateTime: {
        const db::DateTime::Parts dp = v.asDateTime().parts();
        const DateParts p{dp.year, dp.month, dp.day, dp.hour, dp.minute, dp.second, dp.millisecond};
        return formatDate(p, displayFormat.empty() ? "dd/mm/yyyy hh:nn" : displayFormat);
      }
      case db::FieldType::Flag:
        return v.asFlag() ? "1" : "0";
      default:
        return v.toText();
    }
  } catch (const std::exception&) {
    return value.toText();
  }
}

// Three results must be kept apart: nullopt refuses the text, a null Value clears the field, and
// any other Value is to be stored.
std::optional<db::Value> parseFieldText(std::string_view text, db::FieldType type, std::string_view displayFormat) {
  const std::string t = trimmed(isNumericType(type) || type == db::FieldType::IntDate || type == db::FieldType::DateTime
                                    ? asciiNumber(text)
                                    : std::string(text));
  // An empty text field stores an empty string; for the other types nothing typed means null.
  if (t.empty() && type != db::FieldType::Text) return db::Value();
  switch (type) {
    case db::FieldType::Integer:
      if (auto v = parseInteger(t)) return db::Value(*v);
      return std::nullopt;
    case db::FieldType::Money: {
      std::string_view s = t;
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      // The limit is tested on both sides because the amount may be negative; an amount equal to
      // the limit is accepted.
      if (auto m = db::Money::parse(s); m && *m <= kLargestTypedAmount && *m >= -kLargestTypedAmount)
        return db::Value(*m);
      return std::nullopt;
    }
    case db::FieldType::Float:
      if (auto d = parseFloat(t)) return db::Value(*d);
      return std::nullopt;
    case db::FieldType::IntDate: {
      // Zero is the integer date that formatFieldValue shows as empty, and parseDate would refuse
      // it as a single group.
      if (t == "0") return db::Value(db::IntDate{0});
      auto p = parseDate(t, displayFormat.empty() ? "dd/mm/yyyy" : displayFormat);
      if (!p) return std::nullopt;
      // Packs the parts as formatFieldValue unpacks them: 2025, 3 and 7 give 20250307. A typed
      // time is checked by parseDate but has no place in the number.
      return db::Value(db::IntDate{p->year * 10000 + p->month * 100 + p->day});
    }
    case db::FieldType::DateTime: {
      auto p = parseDate(t, displayFormat.empty() ? "dd/mm/yyyy hh:nn" : displayFormat);
      if (!p) return std::nullopt;
      auto dt = db::DateTime::fromParts(p->year, p->month, p->day, p->hour, p->minute, p->second);
      if (!dt) return std::nullopt;
      return db::Value(*dt);
    }
    case db::FieldType::Flag:
      if (t == "1" || t == "true" || t == "True" || t == "TRUE") return db::Value(true);
      if (t == "0" || t == "false" || t == "False" || t == "FALSE") return db::Value(false);
      return std::nullopt;
    case db::FieldType::Blob:
      return std::nullopt;
    default:
      // Stores the text as typed, not the trimmed copy, so leading and trailing spaces are kept.
      return db::Value(std::string(text));
  }
}

std::string typedTextRefusal(std::string_view text, db::FieldType type, std::string_view lang) {
  const bool arabic = lang == "ar";
  // Each ending begins with the quote that closes the typed text, giving for example: '12a' is not
  // a valid integer value.
  const char* english = "' is not a valid value.";
  const char* arabicText = "' ليست قيمة صحيحة.";
  switch (type) {
    case db::FieldType::Integer:
      english = "' is not a valid integer value.";
      arabicText = "' ليست قيمة عددية صحيحة.";
      break;
    case db::FieldType::Money:
    case db::FieldType::Float:
      english = "' is not a valid floating point value.";
      arabicText = "' ليست قيمة رقمية صحيحة.";
      break;
    case db::FieldType::IntDate:
    case db::FieldType::DateTime:
      english = "' is not a valid date.";
      arabicText = "' ليس تاريخاً صحيحاً.";
      break;
    default:
      break;
  }
  return "'" + std::string(text) + (arabic ? arabicText : english);
}

void refuseTypedText(Control& control, std::string_view text, db::FieldType type,
                     std::function<void(Control&)> then) {
  Session* s = control.session();
  Form* form = control.form();
  // Without a session or a form there is nowhere to show the box, but the event still has to end
  // here.
  if (!s || !form) throw Abandon();
  const bool arabic = s->language() == "ar";
  MessageBox box;
  box.kind = BoxKind::Error;
  box.caption = arabic ? "خطأ" : "Error";
  box.text = typedTextRefusal(text, type, s->language());
  box.buttons = {{BoxResult::Ok, arabic ? "موافق" : "OK"}};
  box.defaultButton = BoxResult::Ok;
  box.rightToLeft = s->isRightToLeft();
  // The control is found again by its ids: the answer is an event of its own.
  s->showBox(std::move(box), [s, formId = form->id(), controlId = control.id(), then = std::move(then)](BoxResult) {
    Form* f = s->findFormById(formId);
    Control* c = f ? f->findById(controlId) : nullptr;
    if (c && then) then(*c);
  });
  // Callers rely on not getting control back: DBEdit::fireChanged uses the parsed value right
  // after its refusal branch.
  throw Abandon();
}

void writeField(db::DataSet& ds, std::string_view field, db::Value value) {
  // Tells whether this call opens the edit, which decides how a failure is undone: an edit opened
  // here is cancelled, while one already under way keeps the user's other changes and gets back
  // just this field.
  const bool began = ds.state() == db::DataSetState::Browse;
  db::Value previous;
  // Read before anything is changed. In the browsing case cancel does the restoring, so no copy is
  // taken.
  if (!began) previous = ds.field(field);
  ds.edit();  // guards and before-events may throw: nothing changed yet
  try {
    ds.setField(field, std::move(value));
  } catch (...) {
    if (began) {
      ds.cancel();
    } else {
      // Put the earlier value back without running the change event again.
      auto& handler = ds.events().onFieldChange;
      // The handler is moved out so that restoring the old value does not run it, and moved back
      // once that is done.
      auto saved = std::move(handler);
      handler = nullptr;
      // A failure while restoring is swallowed, so that the handler is put back and the caller
      // receives the first exception, not this one.
      try {
        ds.setField(field, previous);
      } catch (...) {
      }
      handler = std::move(saved);
    }
    throw;
  }
}

// The walk visits the whole tree in the order of forEachControl, but once something is found the
// later controls return at once, so the first match stands.
Control* firstInputFor(Control& root, const db::DataSet& ds) {
  Control* found = nullptr;
  forEachControl(root, [&](Control& c) {
    if (found || !c.isEffectivelyVisible() || !c.isEffectivelyEnabled()) return;
    // Stays null for controls of other kinds, including a DBLabel, which is bound but takes no
    // input. A grid has no link here: being on the dataset is enough, without the write test
    // applied to the others.
    const FieldLink* link = nullptr;
    bool readOnly = false;
    if (auto* e = dynamic_cast<DBEdit*>(&c)) link = &e->link(), readOnly = e->isReadOnly();
    else if (auto* m = dynamic_cast<DBMemo*>(&c)) link = &m->link(), readOnly = m->isReadOnly();
    else if (auto* b = dynamic_cast<DBCheckBox*>(&c)) link = &b->link(), readOnly = b->isReadOnly();
    else if (auto* k = dynamic_cast<DBComboBox*>(&c)) link = &k->link(), readOnly = k->isReadOnly();
    else if (auto* l = dynamic_cast<DBLookupComboBox*>(&c)) link = &l->link(), readOnly = l->isReadOnly();
    else if (auto* g = dynamic_cast<Grid*>(&c); g && g->dataSet() == &ds) found = &c;
    if (link && link->dataSet() == &ds && link->canWrite() && !readOnly) found = &c;
  });
  return found;
}

// ---- FieldLink -----------------------------------------------------------------

bool FieldLink::isActive() const { return dataSet_ && dataSet_->isActive() && dataSet_->hasField(field_); }

// A failing read counts as null, so a control can be rendered whatever state the dataset is in.
db::Value FieldLink::value() const {
  if (!isActive()) return {};
  try {
    return dataSet_->field(field_);
  } catch (const std::exception&) {
    return {};
  }
}

db::FieldType FieldLink::type() const {
  // Null here means that the type is not known; formatFieldValue and parseFieldText both cope with
  // it.
  return isActive() ? dataSet_->fieldDef(field_).type : db::FieldType::Null;
}

bool FieldLink::canWrite() const {
  // The activity test comes first because it guards the pointer and the field lookup that follow.
  return isActive() && !dataSet_->isReadOnly() && dataSet_->fieldDef(field_).kind == db::FieldKind::Data;
}

void FieldLink::beginEdit() const {
  // Datasets in any state but Browse are left alone, so repeated "edit" events do no harm. What
  // edit() throws passes to the caller.
  if (canWrite() && dataSet_->state() == db::DataSetState::Browse) dataSet_->edit();
}

namespace {

// A bound control tells the server at once that the record is being changed:
// a tick or a choice is sent as it is made ("change"); in a text control the
// first keystroke is announced ("edit") and the text goes, as ever, with the
// next event (sending it when the control is left would raise the busy mask
// under the click that left it).
std::string boundEvents(std::string base, bool typed) {
  const std::string_view e = typed ? "edit" : "change";
  // Commas are put around both the list and the name so that whole names are compared: "change" is
  // found in "click,change" but not in "exchange".
  if (("," + base + ",").find("," + std::string(e) + ",") != std::string::npos) return base;
  if (!base.empty()) base += ',';
  base += e;
  return base;
}

}  // namespace

// ---- NumberEdit ------------------------------------------------------------------

NumberEdit::NumberEdit(std::string name, std::string text) : Edit(std::move(name), std::move(text)) {}

void NumberEdit::setNumeric(bool numeric) {
  setProp(numeric_, numeric, kPropNumeric);
}

void NumberEdit::writeProps(PropWriter& out, Props mask) const {
  Edit::writeProps(out, mask);
  if ((mask >> kPropNumeric) & 1u) out.flag("numeric", numeric_);
}

bool NumberEdit::applyClientValue(std::string_view value) {
  // In a plain text field Arabic digits and commas are content and are kept as typed.
  if (!numeric_) return Edit::applyClientValue(value);
  // Keep the sign and the point; only the digits' script and grouping change,
  // and the browser is sent the server's reading.
  std::string ascii = asciiNumber(value);
  if (ascii != value) resendValue();
  return Edit::applyClientValue(ascii);
}

// ---- DBEdit ----------------------------------------------------------------------

DBEdit::DBEdit(std::string name, db::DataSet* dataSet, std::string field) : NumberEdit(std::move(name)) {
  // NumberEdit starts out numeric, but a bound edit takes this from its field, whose type
  // syncBeforeRender reads before each reply.
  setNumeric(false);
  link_.bind(dataSet, std::move(field));
}

void DBEdit::bind(db::DataSet* dataSet, std::string field) { link_.bind(dataSet, std::move(field)); }

void DBEdit::setDisplayFormat(std::string format) { displayFormat_ = std::move(format); }

void DBEdit::syncBeforeRender() {
  // Read afresh each time, since the dataset may have been opened, closed or bound anew since the
  // last reply.
  const db::FieldType type = link_.type();
  setNumeric(isNumericType(type));
  const db::DataSet* ds = link_.dataSet();
  if (refused_ && ds && ds->state() == refusedState_ && ds->recNo() == refusedRecNo_) {
    // Still refused: the typed text stays, and the browser keeps it pending,
    // so that it goes again with the next event.
    setText(*refused_);
    markDirty(kPropRefused);
    return;
  }
  // The state or the row has changed since the refusal, so the typed text no longer belongs to
  // what is shown and the field's value replaces it.
  refused_.reset();
  setText(formatFieldValue(link_.value(), type, displayFormat_));
}

bool DBEdit::applyClientValue(std::string_view value) {
  // A refused text is checked again even when it comes back unchanged.
  const bool changed = NumberEdit::applyClientValue(value);
  return changed || refused_.has_value();
}

void DBEdit::writeProps(PropWriter& out, Props mask) const {
  NumberEdit::writeProps(out, mask);
  if (hasProp(mask, kPropRefused)) out.flag("refused", refused_.has_value());
  // Text the server reads as a number or a date goes when the keyboard
  // leaves the edit, so that a refusal comes at once.
  if (hasProp(mask, kPropText)) {
    const db::FieldType type = link_.type();
    out.flag("check", isNumericType(type) || type == db::FieldType::IntDate || type == db::FieldType::DateTime);
  }
}

std::string DBEdit::liveEvents() const { return boundEvents(NumberEdit::liveEvents(), true); }

// The "edit" announcement depends on the field being writable; other events follow the base
// class's rules.
bool DBEdit::acceptsEvent(std::string_view type) const {
  return type == "edit" ? link_.canWrite() : NumberEdit::acceptsEvent(type);
}

void DBEdit::handleEvent(const ClientEvent& event) {
  // The announcement carries no text: it just puts the dataset in edit, and the typed value
  // arrives later through applyClientValue and fireChanged.
  if (event.type == "edit") link_.beginEdit();
  else NumberEdit::handleEvent(event);
}

// Requiring canWrite here is what lets fireChanged use the dataset pointer without testing it.
bool DBEdit::acceptsInput() const { return NumberEdit::acceptsInput() && link_.canWrite(); }

void DBEdit::fireChanged() {
  // Reads with the same format the value is shown in, so a date displayed month first is also read
  // month first.
  const auto value = parseFieldText(text(), link_.type(), displayFormat_);
  if (!value) {
    const db::DataSet* ds = link_.dataSet();
    // The text, state and row are recorded before refuseTypedText, which does not return.
    // syncBeforeRender compares them to decide whether the refusal still stands.
    refused_ = text();
    refusedState_ = ds->state();
    refusedRecNo_ = ds->recNo();
    markDirty(kPropRefused);
    refuseTypedText(*this, text(), link_.type(), [](Control& c) { c.setFocus(); });
  }
  refused_.reset();
  markDirty(kPropRefused);
  const db::Value current = link_.value();
  // Typing the same value in another form, such as "1,250" over 1250, writes nothing and fires no
  // event. Null is compared separately, so clearing a field counts as a change.
  if (db::sameValue(current, *value) && current.isNull() == value->isNull()) return;
  writeField(*link_.dataSet(), link_.field(), *value);
  // The control's own change event comes after the write, so it does not run when the dataset
  // rejects the value.
  NumberEdit::fireChanged();
}

// ---- DBMemo ----------------------------------------------------------------------

DBMemo::DBMemo(std::string name, db::DataSet* dataSet, std::string field) : Memo(std::move(name)) {
  link_.bind(dataSet, std::move(field));
}

void DBMemo::bind(db::DataSet* dataSet, std::string field) { link_.bind(dataSet, std::move(field)); }

void DBMemo::syncBeforeRender() {
  setText(link_.value().toText());
}

std::string DBMemo::liveEvents() const { return boundEvents(Memo::liveEvents(), true); }

bool DBMemo::acceptsEvent(std::string_view type) const {
  return type == "edit" ? link_.canWrite() : Memo::acceptsEvent(type);
}

void DBMemo::handleEvent(const ClientEvent& event) {
  if (event.type == "edit") link_.beginEdit();
  else Memo::handleEvent(event);
}

bool DBMemo::acceptsInput() const { return Memo::acceptsInput() && link_.canWrite(); }

void DBMemo::fireChanged() {
  // A null field and an empty memo count as equal; otherwise an untouched null would be turned
  // into an empty string.
  if (link_.value().isNull() ? text().empty() : link_.value().toText() == text()) return;
  writeField(*link_.dataSet(), link_.field(), db::Value(text()));
  Memo::fireChanged();
}

// ---- DBCheckBox ------------------------------------------------------------------

DBCheckBox::DBCheckBox(std::string name, std::string caption, db::DataSet* dataSet, std::string field)
    : CheckBox(std::move(name), std::move(caption)) {
  link_.bind(dataSet, std::move(field));
}

void DBCheckBox::bind(db::DataSet* dataSet, std::string field) { link_.bind(dataSet, std::move(field)); }

void DBCheckBox::syncBeforeRender() {
  const db::Value v = link_.value();
  bool checked = false;
  try {
    // Null shows as unticked, and so does a value that cannot be read as a flag, because asFlag's
    // exception is dropped and the default stays.
    checked = !v.isNull() && v.asFlag();
  } catch (const std::exception&) {
  }
  setChecked(checked);
}

// False selects "change": a tick is complete once it is made, so there is no typing phase to
// announce.
std::string DBCheckBox::liveEvents() const { return boundEvents(CheckBox::liveEvents(), false); }

bool DBCheckBox::acceptsEvent(std::string_view type) const {
  return type == "edit" ? link_.canWrite() : CheckBox::acceptsEvent(type);
}

void DBCheckBox::handleEvent(const ClientEvent& event) {
  if (event.type == "edit") link_.beginEdit();
  else CheckBox::handleEvent(event);
}

bool DBCheckBox::acceptsInput() const { return CheckBox::acceptsInput() && link_.canWrite(); }

void DBCheckBox::fireChanged() {
  // Writes without comparing first, so unticking a box over a null field stores an explicit false.
  writeField(*link_.dataSet(), link_.field(), db::Value(isChecked()));
  CheckBox::fireChanged();
}

// ---- DBComboBox ------------------------------------------------------------------

DBComboBox::DBComboBox(std::string name, db::DataSet* dataSet, std::string field) : ComboBox(std::move(name)) {
  link_.bind(dataSet, std::move(field));
}

void DBComboBox::bind(db::DataSet* dataSet, std::string field) { link_.bind(dataSet, std::move(field)); }

void DBComboBox::syncBeforeRender() {
  setText(link_.value().toText());
}

std::string DBComboBox::liveEvents() const { return boundEvents(ComboBox::liveEvents(), false); }

bool DBComboBox::acceptsEvent(std::string_view type) const {
  return type == "edit" ? link_.canWrite() : ComboBox::acceptsEvent(type);
}

void DBComboBox::handleEvent(const ClientEvent& event) {
  if (event.type == "edit") link_.beginEdit();
  else ComboBox::handleEvent(event);
}

bool DBComboBox::acceptsInput() const { return ComboBox::acceptsInput() && link_.canWrite(); }

void DBComboBox::fireChanged() {
  // The chosen text is converted to the field's type, so an integer field receives an integer and
  // not its text.
  const auto value = parseFieldText(text(), link_.type());
  if (!value) return;
  writeField(*link_.dataSet(), link_.field(), *value);
  ComboBox::fireChanged();
}

// ---- DBLookupComboBox ------------------------------------------------------------

DBLookupComboBox::DBLookupComboBox(std::string name, db::DataSet* dataSet, std::string field)
    : ComboBox(std::move(name)) {
  link_.bind(dataSet, std::move(field));
}

void DBLookupComboBox::bind(db::DataSet* dataSet, std::string field) { link_.bind(dataSet, std::move(field)); }

// Keeps the pointer without owning the dataset, which must outlive its use here. The items are
// filled by the next syncBeforeRender, not by this call.
void DBLookupComboBox::setList(const db::DataSet* listSource, std::string keyField, std::string listField) {
  listSource_ = listSource;
  keyField_ = std::move(keyField);
  listField_ = std::move(listField);
}

// Item index and row number are the same thing, because syncBeforeRender adds one item per row in
// row order.
db::Value DBLookupComboBox::keyValue() const {
  if (itemIndex() < 0 || !listSource_ || !listSource_->isActive()) return {};
  const auto row = static_cast<std::size_t>(itemIndex());
  // The list may have lost rows since the items were built; an index past its end gives null.
  if (row >= listSource_->recordCount()) return {};
  return listSource_->valueAt(row, keyField_);
}

// Rebuilds the items from the list dataset before each reply and looks up the row of the bound key
// in the same pass. A closed or missing list gives no items and no choice.
void DBLookupComboBox::syncBeforeRender() {
  std::vector<std::string> items;
  int chosen = -1;
  try {
    if (listSource_ && listSource_->isActive()) {
      const db::Value key = link_.value();
      items.reserve(listSource_->recordCount());
      for (std::size_t r = 0; r < listSource_->recordCount(); ++r) {
        items.push_back(listSource_->valueAt(r, listField_).toText());
        // The first matching row wins when keys repeat. A null field selects nothing, even if the
        // list has a row with a null key.
        if (chosen < 0 && !key.isNull() && db::sameValue(listSource_->valueAt(r, keyField_), key))
          chosen = static_cast<int>(r);
      }
    }
  } catch (const std::exception&) {
    // A failure halfway would leave a partial list, so it is emptied and nothing is chosen.
    items.clear();
    chosen = -1;
  }
  // The items are replaced just when they differ, and before the index is set, because the index
  // refers to the new list.
  if (items != this->items()) setItems(std::move(items));
  setItemIndex(chosen);
}

std::string DBLookupComboBox::liveEvents() const { return boundEvents(ComboBox::liveEvents(), false); }

bool DBLookupComboBox::acceptsEvent(std::string_view type) const {
  return type == "edit" ? link_.canWrite() : ComboBox::acceptsEvent(type);
}

void DBLookupComboBox::handleEvent(const ClientEvent& event) {
  if (event.type == "edit") link_.beginEdit();
  else ComboBox::handleEvent(event);
}

bool DBLookupComboBox::acceptsInput() const { return ComboBox::acceptsInput() && link_.canWrite(); }

void DBLookupComboBox::fireChanged() {
  // With no row chosen keyValue is null, and that null is written, which clears the field.
  writeField(*link_.dataSet(), link_.field(), keyValue());
  ComboBox::fireChanged();
}

// ---- DBLabel ---------------------------------------------------------------------

DBLabel::DBLabel(std::string name, db::DataSet* dataSet, std::string field) : Label(std::move(name)) {
  link_.bind(dataSet, std::move(field));
}

void DBLabel::bind(db::DataSet* dataSet, std::string field) { link_.bind(dataSet, std::move(field)); }

// Uses the same conversion as DBEdit, so a label and an edit with equal formats show a field
// alike.
void DBLabel::syncBeforeRender() { setCaption(formatFieldValue(link_.value(), link_.type(), displayFormat_)); }

}  // namespace web
