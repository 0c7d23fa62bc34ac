// The journal voucher print on both engines: what the PDF shows in Arabic and
// English sessions, the journal's identity, the Open right of Rep_403, and
// the roads that end with a message instead of a report.
#include "tests/db/reports/PrintFixture.h"

namespace {

using namespace printtest;

// SetUp builds new books and installs the templates for each test, so a test may drop a table or
// delete a template without disturbing the next.
class JournalVoucherPrint : public PrintTest {};

// Reports every missing text rather than stopping at the first. It is a plain substring search, so
// neither order nor repetition is checked here.
void expectAll(const Shown& shown, const std::vector<std::string>& texts, const char* label) {
  for (const auto& t : texts) EXPECT_NE(shown.text.find(t), std::string::npos) << label << ": " << t << "\n" << shown.text;
}

TEST_P(JournalVoucherPrint, ArabicVoucherShowsTheJournalOnce) {
  const Shown shown = print("btnJournal");
  ASSERT_FALSE(shown.pdf.empty()) << shown.boxText;
  EXPECT_EQ(shown.pages, 1);
  // The debits are 1,000 and 400.20 dollars; at 3.75 they become 3,750.00 and 1,500.75, together
  // 5,250.75, the sum written in words. The firm's name is stored with square brackets and is
  // expected with round ones.
  expectAll(shown,
            {"شركة الأفق (فرع مسقط)", "قيد يومية", "1025", "05/03/2024", "دولار أمريكي", "3.7500", "1,400.20",
             "Advance payment", "الصندوق", "Bank Muscat - Current", "المبيعات", "Transfer ref 5521", "الإدارة",
             "3,750.00", "1,500.75", "فقط خمسة آلاف ومائتان وخمسون ريالاً و", "75 / 100", "لاغير.", "Salma Admin",
             "العام المالي الذي يبدأ من", "01/01/2024", "31/12/2024"},
            "Arabic");
  // The credit line and the two totals; a name join that repeated a line
  // would print it again.
  EXPECT_EQ(occurrences(shown.text, "5,250.75"), 3u) << shown.text;
  // Firm 2 has a journal with the same year, period and number, so only the firm keeps the two
  // apart.
  EXPECT_EQ(shown.text.find("Harbour"), std::string::npos) << "another firm's journal of the same number";
}

TEST_P(JournalVoucherPrint, EnglishVoucherUsesTheEnglishTemplateLeftToRight) {
  const Shown shown = print("btnJournal", inEnglish());
  ASSERT_FALSE(shown.pdf.empty()) << shown.boxText;
  expectAll(shown,
            {"Journal Voucher", "Journal No.: 1025", "Date: 05/03/2024",
             "Fiscal year starts from (01/01/2024) to (31/12/2024)",
             "Amount: Only Five Thousands And Two Hundreds And Fifty and 75 / 100 Only", "Entered by: Salma Admin"},
            "English");
  // Not mirrored: Rep414e is laid out left to right as it stands.
  const auto words = reporttest::pdfWords(shown.pdf, 1);
  // The words stand in different rows, 10201 in a debit line and 5,250.75 in the credit line or
  // the totals, so this compares columns: the account must end before the amount begins.
  EXPECT_LT(reporttest::findWord(words, "10201").xMax, reporttest::findWord(words, "5,250.75").xMin);
}

// The two buttons differ only in the fourth argument of PrintJournalVoucher, 1 or 0. Each print
// runs in a new session, and the extracted text is compared, not the PDF bytes.
TEST_P(JournalVoucherPrint, PrintAndPreviewGiveTheSameVoucher) {
  const Shown printed = print("btnJournal");
  const Shown previewed = print("btnPreview");
  ASSERT_FALSE(printed.pdf.empty());
  EXPECT_EQ(printed.text, previewed.text);
}

TEST_P(JournalVoucherPrint, JournalsWithoutLinesPrintTheirFixedParts) {
  struct Case {
    const char* label;
    std::int32_t journal;
    std::vector<std::string> texts;
  } cases[] = {
      {"header without lines", 1026, {"1026", "قيد فارغ", "قيد يومية", "فقط ريال لاغير."}},
      {"no such journal", 4444, {"4444", "قيد يومية", "فقط ريال لاغير."}},
  };
  for (const auto& c : cases) {
    // The button handlers read args when clicked, so setting it before each print is enough.
    args.journal = c.journal;
    const Shown shown = print("btnJournal");
    ASSERT_FALSE(shown.pdf.empty()) << c.label << ": " << shown.boxText;
    expectAll(shown, c.texts, c.label);
    // 3,750.00 belongs to a line of journal 1025 and would reveal lines taken from the wrong
    // journal.
    EXPECT_EQ(shown.text.find("3,750.00"), std::string::npos) << c.label;
  }
}

// The second case leaves the rights list empty, which allows every screen, so its refusal comes
// from the missing user alone. Both sessions are Arabic, hence the Arabic text.
TEST_P(JournalVoucherPrint, RefusedPrintsShowOneMessageAndNoReport) {
  struct Case {
    const char* label;
    SessionSetup setup;
    std::string box;
  } cases[] = {
      {"no Open right", withRights({openRefused(TRep403::Def.key)}), std::string(OpenRefusal.arabic)},
      {"no user logged in", withoutUser(), std::string(OpenRefusal.arabic)},
  };
  for (const auto& c : cases) {
    const Shown shown = print("btnJournal", c.setup);
    EXPECT_TRUE(shown.pdf.empty()) << c.label;
    EXPECT_NE(shown.boxText.find(c.box), std::string::npos) << c.label << ": " << shown.boxText;
  }
}

TEST_P(JournalVoucherPrint, ATotalWithoutWordsIsRefused) {
  // Journal 1027 totals -10 dollars, which is -37.5 at 3.75; the message gives the amount with
  // four decimals.
  args.journal = 1027;
  const Shown shown = print("btnJournal", inEnglish());
  EXPECT_TRUE(shown.pdf.empty());
  EXPECT_NE(shown.boxText.find("(-37.5000) cannot be written in words"), std::string::npos) << shown.boxText;
}

// A statement that cannot be opened stops the print after its message: no
// voucher without its lines is ever shown.
TEST_P(JournalVoucherPrint, AFailingStatementStopsThePrint) {
  // The table goes before the session starts, so the print itself meets the error. The box is
  // recognised by the SQL text it quotes.
  db().exec("DROP TABLE Table_04");
  const Shown shown = print("btnJournal");
  EXPECT_TRUE(shown.pdf.empty());
  EXPECT_NE(shown.boxText.find("Select J1.Firm_id"), std::string::npos) << shown.boxText;
}

TEST_P(JournalVoucherPrint, AMissingTemplateShowsTheLoaderMessage) {
  // Arabic sessions print from this template. remove returns false when the file was not there,
  // and the assertion then stops a test that would prove nothing.
  ASSERT_TRUE(fs::remove(reportsFolder() / "Rep414.xml"));
  const Shown shown = print("btnJournal");
  EXPECT_TRUE(shown.pdf.empty());
  EXPECT_NE(shown.boxText.find("لم يمكن تحميل ملف التقرير."), std::string::npos) << shown.boxText;
}

TEST_P(JournalVoucherPrint, TheHolderIsFreedAfterAPrint) {
  // One browser serves both clicks because holders belong to a session; print would open a new
  // one, where the label would be empty anyway.
  auto b = browser();
  ASSERT_FALSE(clickAndCollect(*b, "btnJournal").pdf.empty());
  clickAndCollect(*b, "btnHolders");
  EXPECT_EQ(b->find("lblHolders")->text("caption"), "");
}

TEST_P(JournalVoucherPrint, TheRegisteredProcedureShowsTheBareForm) {
  args.procedure = "rep403";
  auto b = browser();
  // The result is ignored because no report view is expected. An error box would be answered
  // inside the call, and the missing form would then fail the check below.
  clickAndCollect(*b, "btnProc");
  const web::ClientForm* form = b->form("TRep403");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->root.children.empty()) << "the holder has no controls";
}

// TEST_P bodies run only once instantiated; the engine chosen here reaches SetUp through GetParam.
TEST_ON_BOTH_ENGINES(JournalVoucherPrint);

}  // namespace
