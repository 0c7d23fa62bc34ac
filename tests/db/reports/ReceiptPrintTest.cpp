// The collecting and outlay receipts on both engines: every template in both
// languages with fixed vouchers, one receipt per voucher with the names of the
// current firm and fiscal year, and the prints that end with a message.
#include "tests/db/reports/PrintFixture.h"

#include "platform/report/Bidi.h"

namespace {

using namespace printtest;

class ReceiptPrint : public PrintTest {};

// pdftotext keeps the words of an Arabic line in order but not always the
// place of a value beside its label, so Arabic labels and values are looked
// for apart. It also gives a tanween apart from its letter ("نقداً" as "نقدا").
void expectTexts(const Shown& shown, const std::vector<std::string>& texts, const std::string& label) {
  for (const auto& t : texts)
    EXPECT_NE(shown.text.find(t), std::string::npos) << label << ": " << t << "\n" << shown.text;
}

TEST_P(ReceiptPrint, EveryTemplateInBothLanguages) {
  struct Case {
    const char* label;
    const char* button;
    std::int32_t voucher;
    bool arabic;
    std::vector<std::string> texts;
  } cases[] = {
      {"cash receipt", "btnCollecting", 1, true,
       {"شركة الأفق (فرع مسقط)", "سند قبض نقدي", "رقم السند", "05/03/2024", "250.00", "من حساب", "10201",
        "الصندوق", "إلى حساب", "المبيعات", "مبلغ وقدره", "فقط مائتان وخمسون ريالاً لاغير.",
        "تحصيل دفعة من العميل", "مركز التكلفة", "الإدارة", "Salma Admin", "هاتف", "24555010"}},
      {"cheque receipt", "btnCollecting", 2, true,
       {"سند قبض بشيك", "1,250.75", "رقم الشيك", "000123", "15/04/2024", "البنك", "Bank Muscat",
        "فقط ألف ومائتان وخمسون ريالاً و", "75 / 100", "لاغير."}},
      {"card receipt", "btnCollecting", 3, true,
       {"سند قبض ببطاقة إئتمان", "99.50", "نوع البطاقة", "فيزا", "4111 1111", "31/12/2026",
        "Bank Muscat - Current", "فقط تسعة وتسعون ريالاً و", "5 / 10"}},
      {"cash receipt, English", "btnCollecting", 1, false,
       {"شركة الأفق", "فرع مسقط", "Cash Receipt", "Voucher No.: 1", "Date: 05/03/2024", "Amount", "250.00",
        "From account: 10201 الصندوق", "The sum of: Only Two Hundreds And Fifty Only", "Phone: 24555010"}},
      {"cheque receipt, English", "btnCollecting", 2, false,
       {"Cheque Receipt", "Cheque No.: 000123", "Due date: 15/04/2024", "Bank: Bank Muscat",
        "Only One Thousand And Two Hundreds And Fifty and 75 / 100 Only"}},
      {"card receipt, English", "btnCollecting", 3, false,
       {"Credit Card Receipt", "Card type: VISA", "Card No.: 4111 1111", "Expiry date: 31/12/2026"}},
      {"cash payment", "btnOutlay", 1, true,
       {"سند صرف", "1,234.50", "طريقة الدفع", "نقدا", "Office rent", "فقط ألف ومائتان وأربعة وثلاثون ريالاً و",
        "5 / 10", "10204", "العملاء"}},
      {"cheque payment", "btnOutlay", 2, true,
       {"سند صرف", "600.00", "طريقة الدفع", "شيك", "البنك", "National Bank", "رقم الشيك", "000777",
        "تاريخ الاستحقاق", "20/03/2024", "فقط ستمائة ريال لاغير."}},
      {"card payment", "btnOutlay", 3, true,
       {"بطاقة إئتمان", "نوع البطاقة", "ماستر", "رقم البطاقة", "5500", "تاريخ الانتهاء", "01/01/2027"}},
      {"cash payment, English", "btnOutlay", 1, false,
       {"Payment Voucher", "Pay method: Cash", "1,234.50",
        "The sum of: Only One Thousand And Two Hundreds And Thirty Four and 5 / 10 Only"}},
      {"cheque payment, English", "btnOutlay", 2, false,
       {"Pay method: Cheque", "Bank: National Bank", "Cheque No.: 000777", "Due date: 20/03/2024"}},
      {"card payment, English", "btnOutlay", 3, false,
       {"Pay method: Credit card", "Card type: MASTER", "Card No.: 5500", "Expiry date: 01/01/2027"}},
  };
  for (const auto& c : cases) {
    args.voucher = c.voucher;
    const Shown shown = print(c.button, c.arabic ? SessionSetup() : inEnglish());
    ASSERT_FALSE(shown.pdf.empty()) << c.label << ": " << shown.boxText;
    EXPECT_EQ(shown.pages, 1) << c.label << ": one receipt per voucher";
    expectTexts(shown, c.texts, c.label);
  }
}

// Right to left in Arabic; the English receipt is mirrored to read left to right.
TEST_P(ReceiptPrint, EnglishReceiptsAreMirrored) {
  struct Case {
    bool arabic;
    const char* number;  // the voucher number's word
    const char* label;   // the amount's label
  } cases[] = {{true, "1", "المبلغ"}, {false, "1", "Amount"}};
  for (const auto& c : cases) {
    args.voucher = 1;
    const Shown shown = print("btnCollecting", c.arabic ? SessionSetup() : inEnglish());
    ASSERT_FALSE(shown.pdf.empty());
    const auto words = reporttest::pdfWords(shown.pdf, 1);
    const reporttest::PdfWord amount = reporttest::findWord(words, "250.00");
    if (c.arabic) {
      // The label's box is at the right of the figure.
      EXPECT_GT(reporttest::findWord(words, "10201").xMin, amount.xMax);
    } else {
      EXPECT_LT(reporttest::findWord(words, "Amount").xMax, amount.xMin);
      EXPECT_LT(reporttest::findWord(words, "10201").xMax, amount.xMax);
    }
  }
}

// Cost centre 1 and the accounts exist in three firm-years; every receipt
// shows the voucher once, with the names of the session's firm and year.
TEST_P(ReceiptPrint, NamesComeFromTheCurrentFirmAndYearOnly) {
  struct Case {
    const char* label;
    SessionSetup setup;
    std::vector<std::string> names;
    std::vector<std::string> absent;
  } cases[] = {
      {"firm 1, 2024", atFirmYear(1, 1), {"الصندوق", "المبيعات", "الإدارة", "شركة الأفق (فرع مسقط)"},
       {"الخزينة", "مركز الفرع", "Harbour"}},
      {"firm 1, 2025", atFirmYear(1, 2), {"الخزينة", "إيرادات أخرى", "مركز الفرع"}, {"الصندوق", "Harbour"}},
      {"firm 2", atFirmYear(2, 1), {"Cash of Harbour", "Sales of Harbour", "Harbour admin", "Harbour Trading"},
       {"الخزينة", "الإدارة"}},
  };
  for (const auto& c : cases) {
    args.voucher = 1;
    const Shown shown = print("btnCollecting", c.setup);
    ASSERT_FALSE(shown.pdf.empty()) << c.label << ": " << shown.boxText;
    EXPECT_EQ(shown.pages, 1) << c.label;
    EXPECT_EQ(occurrences(shown.text, "250.00"), 1u) << c.label << "\n" << shown.text;
    expectTexts(shown, c.names, c.label);
    for (const auto& a : c.absent)
      EXPECT_EQ(shown.text.find(a), std::string::npos) << c.label << ": " << a << "\n" << shown.text;
  }
}

TEST_P(ReceiptPrint, PrintsThatEndWithAMessage) {
  struct Case {
    const char* label;
    const char* button;
    std::int32_t voucher;
    SessionSetup setup;
    std::string box;
  } cases[] = {
      {"no such receipt voucher", "btnCollecting", 99, SessionSetup(), "السند رقم (99) غير موجود."},
      {"no such payment voucher, English", "btnOutlay", 99, inEnglish(), "Voucher number (99) does not exist."},
      // Voucher 1 of the payments exists, not of the receipts: numbers run per type.
      {"a payment number is not a receipt", "btnCollecting", 7, inEnglish(), "Voucher number (7) does not exist."},
      {"an unknown pay mode", "btnCollecting", 4, inEnglish(), "Can't load report file."},
      {"an amount without words", "btnCollecting", 6, inEnglish(), "(-5.0000) cannot be written in words"},
      {"no Open right of the collecting receipt", "btnCollecting", 1,
       withRights({openRefused(TRep415::Def.key)}), std::string(OpenRefusal.arabic)},
  };
  for (const auto& c : cases) {
    args.voucher = c.voucher;
    const Shown shown = print(c.button, c.setup);
    EXPECT_TRUE(shown.pdf.empty()) << c.label;
    EXPECT_NE(report::withoutBidiControls(shown.boxText).find(c.box), std::string::npos) << c.label << ": "
                                                                                      << shown.boxText;
  }
}

// The outlay receipt has no right of its own.
TEST_P(ReceiptPrint, TheOutlayReceiptChecksNoRight) {
  args.voucher = 1;
  const Shown shown = print("btnOutlay", withRights({openRefused(TRep415::Def.key)}));
  EXPECT_FALSE(shown.pdf.empty()) << shown.boxText;
}

TEST_P(ReceiptPrint, TheCollectingHolderIsFreedTheOutlayHolderKept) {
  auto b = browser();
  args.voucher = 1;
  ASSERT_FALSE(clickAndCollect(*b, "btnCollecting").pdf.empty());
  ASSERT_FALSE(clickAndCollect(*b, "btnOutlay").pdf.empty());
  clickAndCollect(*b, "btnHolders");
  EXPECT_EQ(b->find("lblHolders")->text("caption"), "Rep416");
  // The kept holder prints the next voucher.
  args.voucher = 2;
  const Shown again = clickAndCollect(*b, "btnOutlay");
  EXPECT_NE(again.text.find("600.00"), std::string::npos) << again.text;
}

TEST_P(ReceiptPrint, TheRegisteredProcedureShowsTheBareHolder) {
  args.procedure = "Rep415";
  auto b = browser();
  clickAndCollect(*b, "btnProc");
  EXPECT_NE(b->form("TRep415"), nullptr);
}

TEST_ON_BOTH_ENGINES(ReceiptPrint);

}  // namespace
