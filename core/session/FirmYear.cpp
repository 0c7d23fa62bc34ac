// Firm and fiscal-year criteria and texts; see FirmYear.h.
#include "core/session/FirmYear.h"

#include "components/IntDate.h"
#include "components/Utils.h"
#include "platform/report/Bidi.h"

// Both numbers go in as plain decimals, so firm 3 and year 2024 give "(Firm_id=3) And
// (Year_id=2024)". FirmYearPeriodCriteria extends this text, and FirmYearDb.cpp places it straight
// after "Where", so it has no leading keyword.
std::string FirmYearCriteria(int32_t firm, int32_t year) {
  return "(Firm_id=" + std::to_string(firm) + ") And (Year_id=" + std::to_string(year) + ")";
}

std::string FirmYearPeriodCriteria(int32_t firm, int32_t year, int32_t period) {
  return FirmYearCriteria(firm, year) + " And (Period_id=" + std::to_string(period) + ")";
}

// One pass over the text, so inserted values are not scanned again. "(@) to (@)" with the single
// value "A" gives "(A) to (@)"; values beyond the last marker are dropped.
std::string FillMarkers(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const std::string_view* next = values.begin();
  for (char c : text) {
    if (c == '@' && next != values.end()) {
      filled += *next;
      ++next;
    } else {
      filled += c;
    }
  }
  return filled;
}

std::string FiscalYearText(bool isArabic, std::string_view startText, std::string_view endText) {
  if (!isArabic) return FillMarkers(FiscalYearTemplateEnglish, {startText, endText});
  return FillMarkers(FiscalYearTemplateArabic,
                     {report::isolateLeftToRight(startText), report::isolateLeftToRight(endText)});
}

// The values must follow the marker order of both templates: number, start, end.
std::string FiscalPeriodText(bool isArabic, int32_t period, std::string_view startText, std::string_view endText) {
  const std::string number = std::to_string(period);
  if (!isArabic) return FillMarkers(FiscalPeriodTemplateEnglish, {number, startText, endText});
  return FillMarkers(FiscalPeriodTemplateArabic,
                     {report::isolateLeftToRight(number), report::isolateLeftToRight(startText),
                      report::isolateLeftToRight(endText)});
}

// 20240305 decodes to 2024, 3 and 5 and gives "05-03-2024". IntToStrPadZ takes the width first,
// then the number.
std::string DateNumToText(int32_t dateNumber) {
  int year = 0, month = 0, day = 0;
  DecodeDateNum(dateNumber, year, month, day);
  return IntToStrPadZ(2, day) + "-" + IntToStrPadZ(2, month) + "-" + IntToStrPadZ(4, year);
}
