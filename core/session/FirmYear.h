// Firm and fiscal-year helpers that need no connection: the standard SQL
// criteria for a firm, a fiscal year and a period, the bilingual texts that
// describe a fiscal year or period once its dates are known, and the
// "dd-mm-yyyy" text of a date number.
//
// Invariants:
//  1. Criteria are built from integers only, written in decimal without
//     padding or blanks, so no outside text can reach the SQL through them.
//  2. Every routine is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// "(Firm_id=" firm ") And (Year_id=" year ")"
std::string FirmYearCriteria(int32_t firm, int32_t year);
// FirmYearCriteria + " And (Period_id=" period ")"
std::string FirmYearPeriodCriteria(int32_t firm, int32_t year, int32_t period);

// Shown (error box, the event goes on) when the firm has no such fiscal year.
inline constexpr std::string_view IllegalFiscalYearEnglish = "Illegal fiscal year value for the specified firm.";
inline constexpr std::string_view IllegalFiscalYearArabic = "بيانات العام المالي غير صحيحة للمنشأة المحددة.";

inline constexpr std::string_view FiscalYearTemplateEnglish = "Fiscal year starts from (@) to (@)";
inline constexpr std::string_view FiscalYearTemplateArabic = "العام المالي الذي يبدأ من (@) إلى (@)";
inline constexpr std::string_view FiscalPeriodTemplateEnglish = "Fiscal period (@) starts from (@) to (@)";
inline constexpr std::string_view FiscalPeriodTemplateArabic = "الفترة المالية رقم (@) وتبدأ من (@) إلى (@)";

// The "@" markers of `text` replaced in order by `values`; a marker without a
// value stays, and a value's own "@" is not taken as a marker.
std::string FillMarkers(std::string_view text, std::initializer_list<std::string_view> values);

// The fiscal-year text of the session language with the start and end date
// texts (empty when the year has no row, so the brackets stay empty). In the
// Arabic text every value is isolated (LRI ... PDI), so a date keeps its
// order wherever the caption is shown, on screen or in a report.
std::string FiscalYearText(bool isArabic, std::string_view startText, std::string_view endText);
// The fiscal-period text with the period number and its date texts.
std::string FiscalPeriodText(bool isArabic, int32_t period, std::string_view startText, std::string_view endText);

// "dd-mm-yyyy" of a date number (year * 10000 + month * 100 + day): day and
// month with two digits, the year with four; a Hijri number is written the
// same way, and 0 gives "00-00-0000".
std::string DateNumToText(int32_t dateNumber);
