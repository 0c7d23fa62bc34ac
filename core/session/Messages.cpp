// Session-language texts, message boxes, the core log and shared conversions
// (see Messages.h).
#include "core/session/Messages.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <limits>
#include <utility>

#include "components/IntDate.h"
#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "platform/secrets/Random.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"

namespace {

// Each text and box here follows the language of the session that the calling thread serves, and
// English is used when the thread has none. The message routines build a box, hand it to that
// session and, in the abort variants, then throw web::Abandon to end the handler. The value
// helpers work in two steps: fieldOf reads a field, and intOf, moneyOf or valueText converts it,
// with failed reads and conversions turned into neutral results such as 0, false or "0". The date
// helpers work with numbers of the form year * 10000 + month * 100 + day.
bool sessionIsArabic() {
  const TUniMainModule* m = UniMainModule();
  return m && m->IsArabic;
}

// The caption and the button text are picked in the target language here, so boxes built this way
// do not pass through TranslateBoxCaptions.
web::MessageBox okBox(web::BoxKind kind, std::string_view arabicCaption, std::string_view englishCaption,
                      std::string_view text, bool isArabic) {
  web::MessageBox box;
  box.kind = kind;
  box.caption = std::string(isArabic ? arabicCaption : englishCaption);
  box.text = std::string(text);
  box.rightToLeft = isArabic;
  box.buttons = {{web::BoxResult::Ok, isArabic ? "موافق" : "OK"}};
  box.defaultButton = web::BoxResult::Ok;
  return box;
}

// Shows a box in the calling session; a box that cannot be shown is dropped.
void showQuietly(web::MessageBox box) {
  // Swallowing the exception matters to the abort routines: they must still reach their throw of
  // web::Abandon when the box could not be shown.
  try {
    if (web::Session* s = web::Session::current()) s->showBox(std::move(box));
  } catch (const std::exception&) {
  }
}

// Both views point at string literals, which live as long as the program; a view of a temporary
// string would dangle.
struct Twin {
  std::string_view english;
  std::string_view arabic;
};

// Fixed texts (typos included) that have an Arabic twin.
constexpr Twin kLocalizedErrors[] = {
    {"Port already used by another program", "رقم البورت مشغول بواسطة برنامج اخر"},
    {"You have no premission to do this task", "ليس لديك الصلاحية لتنفيذ هذا الامر"},
    {"Select directory", "اختيار مجلد"},
    {"You do not have permission to do this task", "ليس لديك الصلاحية لعمل هذه الوظيفة"},
    {"Data Already used.It will not be deleted", "البيان مستخدم بالفعل . لن يتم حذف البيان"},
};

// The cast comes first because std::tolower is undefined for negative values, and bytes of UTF-8
// Arabic text are negative where char is signed.
char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Strips bytes up to 0x20 from both ends, so tabs, line breaks and other control characters go as
// well as spaces. UTF-8 bytes of Arabic letters are above that range and stay. A text of blanks
// alone gives "".
std::string trimmedText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

db::Value fieldOf(const db::DataSet& ds, std::string_view field, bool useOldValue) {
  try {
    return useOldValue ? ds.oldValue(field) : ds.field(field);
  } catch (const std::exception&) {
    return {};
  }
}

// Gives nullopt for null or unconvertible values, which keeps them apart from a stored 0 until the
// caller picks its default. Text is trimmed before conversion, so surrounding blanks do not decide
// the result.
std::optional<std::int64_t> intOf(const db::Value& v) {
  if (v.isNull()) return std::nullopt;
  try {
    if (v.type() == db::FieldType::Text) return db::Value(trimmedText(v.asText())).convertTo(db::FieldType::Integer).asInt();
    return v.convertTo(db::FieldType::Integer).asInt();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Follows the same pattern as intOf, but text goes through Money::parse rather than through a
// conversion of the value.
std::optional<db::Money> moneyOf(const db::Value& v) {
  if (v.isNull()) return std::nullopt;
  try {
    if (v.type() == db::FieldType::Text) return db::Money::parse(trimmedText(v.asText()));
    return v.convertTo(db::FieldType::Money).asMoney();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Text of a value as the forms show it: flags "TRUE"/"FALSE", money without
// trailing decimal zeros.
std::string valueText(const db::Value& v) {
  switch (v.type()) {
    case db::FieldType::Flag: return v.asFlag() ? "TRUE" : "FALSE";
    // The zeros go first and then a bare point: "12.5000" becomes "12.5", and "100.0000" becomes
    // "100." and then "100". The point is what stops the loop, so this relies on toString writing
    // one; "100" without it would shrink to "1".
    case db::FieldType::Money: {
      std::string s = v.asMoney().toString();
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
      return s;
    }
    default: return v.toText();
  }
}

// Month and day are not padded: 5 March 2024 gives "2024-3-5". DateToYYYYMMDD is the fixed-width
// form.
std::string ymd(const db::DateTime& d) {
  const db::DateTime::Parts p = d.parts();
  return std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day);
}

// The Arabic captions of message boxes and their buttons.
const std::vector<std::pair<std::string_view, std::string_view>>& boxCaptionTable() {
  // The keys keep their "&" marks and are matched exactly, so "&Yes" is found and "Yes" is not. A
  // caption must therefore be looked up before its marks are stripped.
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"Warning", "تحذير"},     {"Error", "خطأ"},
      {"Information", "معلومة"}, {"Confirm", "تأكيد"},
      {"&Yes", "نعم "},         {"&No", "لا"},
      {"OK", "موافق"},          {"Cancel", "الغاء"},
      {"&Abort", "خروج"},       {"&Retry", "اعادة المحاولة"},
      {"&Ignore", "تجاهل"},     {"&All", "الكل"},
      {"N&o to All", "ليس الكل"}, {"Yes to &All", "نعم الكل "},
      {"&Help", "مساعدة"}};
  return table;
}

std::string stripAccelerators(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '&') out += c;
  return out;
}

// The English caption of a box button of this result.
std::string_view englishBoxButton(web::BoxResult result) {
  // The results listed here are the ones that can supply a caption of their own. A button with
  // another result and no caption stays without text.
  switch (result) {
    case web::BoxResult::Ok: return "OK";
    case web::BoxResult::Cancel: return "Cancel";
    case web::BoxResult::Abort: return "&Abort";
    case web::BoxResult::Retry: return "&Retry";
    case web::BoxResult::Ignore: return "&Ignore";
    case web::BoxResult::Yes: return "&Yes";
    case web::BoxResult::No: return "&No";
    default: return {};
  }
}

}  // namespace

// ---- Texts -------------------------------------------------------------------------------

std::string LangText(std::string_view arabicText, std::string_view englishText) {
  return std::string(sessionIsArabic() ? arabicText : englishText);
}
std::string LangText2(std::string_view arabicText, std::string_view englishText) {
  return LangText(arabicText, englishText);
}

// ---- Message routines ----------------------------------------------------------------------

std::string_view ArabicBoxCaption(std::string_view english) {
  // An unknown caption comes back as the same view, still pointing into the caller's string, so
  // the caller must copy it before changing that string.
  for (const auto& [en, ar] : boxCaptionTable())
    if (en == english) return ar;
  return english;
}

// Works on the box in place. Captions already in Arabic are not keys of the table, so a second
// Arabic pass leaves them as they are. In English the box caption is kept and only the button
// captions lose their "&" marks.
void TranslateBoxCaptions(web::MessageBox& box, bool arabic) {
  box.rightToLeft = arabic;
  // The result may be a view of box.caption itself; the temporary string copies it before the
  // assignment overwrites the source.
  if (arabic) box.caption = std::string(ArabicBoxCaption(box.caption));
  for (web::BoxButton& button : box.buttons) {
    // A caption set by the caller wins; the standard text for the result fills in only when it is
    // empty.
    const std::string_view english = button.caption.empty() ? englishBoxButton(button.result)
                                                            : std::string_view(button.caption);
    button.caption = arabic ? std::string(ArabicBoxCaption(english)) : stripAccelerators(english);
  }
}

// The captions are written as the table's English keys, then translated or stripped in one step:
// "&Yes" ends as "نعم " or as "Yes".
web::MessageBox YesNoQuestion(std::string_view text, bool isArabic, bool defaultYes) {
  web::MessageBox box;
  box.kind = web::BoxKind::Question;
  box.caption = "Confirm";
  box.text = std::string(text);
  box.buttons = {{web::BoxResult::Yes, "&Yes"}, {web::BoxResult::No, "&No"}};
  box.defaultButton = defaultYes ? web::BoxResult::Yes : web::BoxResult::No;
  TranslateBoxCaptions(box, isArabic);
  return box;
}

web::MessageBox ErrorMessageBox(std::string_view text, bool isArabic) {
  return okBox(web::BoxKind::Error, "خطأ", "Error", text, isArabic);
}

web::MessageBox InfoMessageBox(std::string_view text, bool isArabic) {
  return okBox(web::BoxKind::Information, ArabicBoxCaption("Information"), "Information", text, isArabic);
}

// The box goes to the session of the calling thread, whichever form is passed.
void ShowMsg(web::Form*, std::string_view text) { showQuietly(ErrorMessageBox(text, sessionIsArabic())); }
void ShowMsg2(web::Form* form, std::string_view text) { ShowMsg(form, text); }

// Never returns normally: code after the call does not run, and the caller's locals are unwound by
// the exception.
void ShowMsgAndAbort(std::string_view text, web::Form* form) {
  ShowMsg(form, text);
  throw web::Abandon();
}

void ShowInfoAndAbort(std::string_view text, web::Form*) {
  showQuietly(InfoMessageBox(text, sessionIsArabic()));
  throw web::Abandon();
}

// The match is on the whole text, so changing even one letter at a call site, such as mending
// "premission", loses the Arabic twin unless the table changes too. Texts without a twin pass
// through unchanged.
std::string LocalizedErrorText(std::string_view text, bool isArabic) {
  if (isArabic)
    for (const Twin& t : kLocalizedErrors)
      if (t.english == text) return std::string(t.arabic);
  return std::string(text);
}

void ShowLocalizedErrorAndAbort(std::string_view text, web::Form* form) {
  ShowMsgAndAbort(LocalizedErrorText(text, sessionIsArabic()), form);
}

// ---- Core log -------------------------------------------------------------------------------

void AppendCoreLog(const std::filesystem::path& file, std::string_view text) {
  try {
    AppendLogLine(file, text);
  } catch (const std::exception&) {
    // The log never reports its own failures.
  }
}

// A thread that serves no session has no data folder to log to, so its line is dropped.
void AppendLog(std::string_view text) {
  if (const TUniMainModule* m = UniMainModule()) AppendCoreLog(m->CoreLogFile(), text);
}

// ---- SQL fragments --------------------------------------------------------------------------

bool IsSafeText(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
  // Removing each fragment in turn (as the fragments overlap, a fragment
  // may only show up once an earlier one is gone) and comparing the length.
  const std::size_t before = lower.size();
  // Each fragment must be lower-case and non-empty. The text has been lowered, so an upper-case
  // fragment would never match, and an empty one would be found at the same place forever.
  for (std::string_view fragment : SQLBlockList) {
    for (std::size_t at = lower.find(fragment); at != std::string::npos; at = lower.find(fragment, at))
      lower.erase(at, fragment.size());
  }
  return lower.size() == before;
}

// ---- Dates ----------------------------------------------------------------------------------

std::string DateToSQLText(bool withHashes, const db::DateTime& date) {
  return withHashes ? "#" + ymd(date) + "#" : ymd(date);
}

std::string DateToYMDText(bool, const db::DateTime& date) { return ymd(date); }

// Fixed width: 5 March 2024 gives "20240305", so for four-digit years the texts sort in date
// order.
std::string DateToYYYYMMDD(const db::DateTime& date) {
  const db::DateTime::Parts p = date.parts();
  return IntToStrPadZ(4, p.year) + IntToStrPadZ(2, p.month) + IntToStrPadZ(2, p.day);
}

// 14:05:09 gives 140509, and 09:05:00 gives 90500, without a leading zero.
std::int32_t TimeToNum(const db::DateTime& time) {
  const db::DateTime::Parts p = time.parts();
  return p.hour * 10000 + p.minute * 100 + p.second;
}

// Reads day, month, year in that order, each GetToken call taking its part off the front of rest,
// so the three calls must not be reordered. "5/3/2024" gives 20240305. Ranges are not checked
// here: "45/13/2024" gives 20241345.
std::int32_t TextToDateNum(std::string_view text) {
  std::string rest(text);
  const std::string_view separators = " -./:\\";
  const std::int64_t day = StrToInt0(GetToken(rest, separators));
  const std::int64_t month = StrToInt0(GetToken(rest, separators));
  const std::int64_t year = StrToInt0(GetToken(rest, separators));
  // Each part may be any 32-bit number: the sum is taken in 64 bits, and one
  // that no date number can hold gives 0, no date.
  const std::int64_t n = year * 10000 + month * 100 + day;
  // For example "1/1/300000" sums to 3000000101, above the 32-bit limit of 2147483647, and gives
  // 0.
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(n);
}
std::int32_t TextToDateNum2(std::string_view text) { return TextToDateNum(text); }

std::optional<db::DateTime> DateNumTextToDate(std::string_view text) {
  const std::optional<std::int32_t> n = TryStrToInt(text);
  // The test for a number comes first because *n may be read only when the text parsed.
  if (!n || text.size() != 8 || !IsValidDateNum(*n)) return std::nullopt;
  int y = 0, m = 0, d = 0;
  // A Hijri number is converted before it is split, so the parts given to fromParts come from the
  // converted number.
  DecodeDateNum(IsHijriDateNum(*n) ? ConvertDateNum(*n) : *n, y, m, d);
  return db::DateTime::fromParts(y, m, d);
}

std::string DateNumToDMYText(std::int32_t dateNumber) { return DateNumToText(dateNumber); }

// Undoes the packing by division: 20240305 / 10000 is 2024, the remainder 305 / 100 is 3, and the
// last two digits are 5. Nothing is validated, so 0 gives three zeros and a negative number gives
// parts that are negative or zero.
void SplitDateNum(std::int32_t dateNumber, int& year, int& month, int& day) {
  year = dateNumber / 10000;
  month = (dateNumber % 10000) / 100;
  day = dateNumber % 100;
}

int DayOfDate(const db::DateTime& date) { return date.parts().day; }

// ---- Numbers and names ------------------------------------------------------------------------

std::string IntToStrZ(int width, std::int32_t value) { return IntToStrPadZ(width, value); }

// Only the random part is upper-cased; the suffix is appended as given.
std::string NewGuidName(std::string_view suffix) {
  std::string hex = secrets::randomHex(16);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return hex + std::string(suffix);
}

// ---- Fields and values --------------------------------------------------------------------------

std::int64_t FieldAsInt(const db::DataSet& dataSet, std::string_view field, bool useOldValue) {
  // Null, failed reads and unreadable text all come out as 0, so a caller cannot tell them from a
  // stored 0.
  return intOf(fieldOf(dataSet, field, useOldValue)).value_or(0);
}

db::Money FieldAsCurr(const db::DataSet& dataSet, std::string_view field, bool useOldValue) {
  return moneyOf(fieldOf(dataSet, field, useOldValue)).value_or(db::Money());
}

bool FieldAsBool(const db::DataSet& dataSet, std::string_view field) {
  const db::Value v = fieldOf(dataSet, field, false);
  if (v.isNull()) return false;
  try {
    // Text counts as true when TextToBool accepts it or when it reads as a non-zero integer, so
    // "2" is true and "0" does not pass the integer test.
    if (v.type() == db::FieldType::Text) return TextToBool(trimmedText(v.asText())) || intOf(v).value_or(0) != 0;
    return v.convertTo(db::FieldType::Flag).asFlag();
  } catch (const std::exception&) {
    return false;
  }
}

std::string FieldToIntText(const db::DataSet& dataSet, std::string_view field) {
  const std::optional<std::int64_t> n = intOf(fieldOf(dataSet, field, false));
  return n ? std::to_string(*n) : "0";
}

// Blank text stays "" here, whereas VarToTrimText turns it into "0".
std::string FieldToTrimText(const db::DataSet& dataSet, std::string_view field) {
  return trimmedText(valueText(fieldOf(dataSet, field, false)));
}

// Only a blank value is replaced by "0"; other text is returned untrimmed, with its outer spaces.
std::string FieldToTextDef(const db::DataSet& dataSet, std::string_view field) {
  const std::string text = valueText(fieldOf(dataSet, field, false));
  return IsBlank(text) ? "0" : text;
}

std::int64_t VarToInt(const db::Value& value) { return intOf(value).value_or(0); }

// The trim comes before the test, so a value of spaces alone gives "0"; VarToTextDef tests the raw
// text and returns the spaces.
std::string VarToTrimText(const db::Value& value) {
  const std::string text = trimmedText(valueText(value));
  return text.empty() ? "0" : text;
}

std::string VarToTextDef(const db::Value& value) {
  const std::string text = valueText(value);
  return text.empty() ? "0" : text;
}

db::Money VarToCurr(const db::Value& value) { return moneyOf(value).value_or(db::Money()); }

// Goes through moneyOf, so text that is not an amount gives "0", and 12.5000 is written as "12.5".
std::string VarToCurrText(const db::Value& value) {
  const std::optional<db::Money> m = moneyOf(value);
  return m ? valueText(db::Value(*m)) : "0";
}

// GetToken shortens the string it is given, so it works on a copy. The caller's text is unchanged,
// and repeated calls with it return the same first token.
std::string NextToken(std::string_view text, std::string_view separators) {
  std::string copy(text);
  return GetToken(copy, separators);
}
