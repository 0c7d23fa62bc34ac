// The vouchers report on both engines: the vouchers of one type dated within
// a range, both end days included, one row per voucher with the names of the
// current firm and fiscal year, in both languages.
#include "tests/db/reports/PrintFixture.h"

namespace {

using namespace printtest;

class VouchersReport : public PrintTest {};

TEST_P(VouchersReport, ListsOneTypeWithinTheRange) {
  struct Case {
    const char* label;
    bool collection;
    std::int32_t from, to;
    bool arabic;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"collection in 2024", true, 20240101, 20241231, true,
       // Vouchers 2 and 3 lie on the end days; 5 is deleted and still listed.
       {"السندات المالية", "سند قبض", "01/01/2024", "31/12/2024", "250.00", "1,250.75", "99.50", "40.00",
        "تحصيل دفعة من العميل", "ملغي", "مرحل", "1,640.25", "4"},
       {"10.00", "1,234.50", "600.00", "Odd pay mode", "الخزينة", "Harbour"}},
      {"outlay in 2024", false, 20240101, 20241231, true,
       {"سند صرف", "1,234.50", "600.00", "45.25", "Office rent", "1,879.75"},
       {"250.00", "1,250.75"}},
      {"collection, English", true, 20240101, 20241231, false,
       {"Vouchers", "Voucher type: Collection", "Period from 01/01/2024 to 31/12/2024", "Deleted", "Posted",
        "Not posted", "Cheque", "Credit card", "Vouchers: 4", "Page 1 of 1"},
       {"Odd pay mode"}},
      {"one day", true, 20240305, 20240305, true, {"250.00", "تحصيل دفعة من العميل"}, {"1,250.75", "99.50"}},
      {"from after to", true, 20241231, 20240101, false, {"Vouchers: 0"}, {"250.00", "1,250.75"}},
  };
  for (const auto& c : cases) {
    args.collection = c.collection;
    args.dateFrom = c.from;
    args.dateTo = c.to;
    const Shown shown = print("btnVouchers", c.arabic ? SessionSetup() : inEnglish());
    ASSERT_FALSE(shown.pdf.empty()) << c.label << ": " << shown.boxText;
    EXPECT_EQ(shown.pages, 1) << c.label;
    for (const auto& t : c.present)
      EXPECT_NE(shown.text.find(t), std::string::npos) << c.label << ": " << t << "\n" << shown.text;
    for (const auto& t : c.absent)
      EXPECT_EQ(shown.text.find(t), std::string::npos) << c.label << ": " << t << "\n" << shown.text;
  }
}

// Cost centre 1 and the accounts exist in three firm-years: still one row per
// voucher, named from the session's firm and year, in date order.
TEST_P(VouchersReport, OneRowPerVoucherInDateOrder) {
  const Shown shown = print("btnVouchers", atFirmYear(1, 2, false));
  ASSERT_FALSE(shown.pdf.empty()) << shown.boxText;
  EXPECT_EQ(occurrences(shown.text, "250.00"), 1u) << shown.text;
  EXPECT_NE(shown.text.find("Vouchers: 4"), std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find("الخزينة"), std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find("مركز الفرع"), std::string::npos) << shown.text;
  const std::size_t first = shown.text.find("01/01/2024"), second = shown.text.find("05/03/2024"),
                    third = shown.text.find("01/06/2024");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// Amounts line up at their right edge in both languages.
TEST_P(VouchersReport, AmountsAreAlignedRight) {
  for (bool arabic : {true, false}) {
    const Shown shown = print("btnVouchers", arabic ? SessionSetup() : inEnglish());
    ASSERT_FALSE(shown.pdf.empty()) << shown.boxText;
    const auto words = reporttest::pdfWords(shown.pdf, 1);
    const double shortRight = reporttest::findWord(words, "40.00").xMax;
    EXPECT_NEAR(reporttest::findWord(words, "1,250.75").xMax, shortRight, 1.0) << (arabic ? "Arabic" : "English");
    EXPECT_NEAR(reporttest::findWord(words, "1,640.25").xMax, shortRight, 1.0) << (arabic ? "Arabic" : "English");
  }
}

TEST_ON_BOTH_ENGINES(VouchersReport);

}  // namespace
