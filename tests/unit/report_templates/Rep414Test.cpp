// The journal voucher templates Rep414 (right to left) and Rep414e (English,
// left to right) rendered from in-memory rows shaped like the journal print's
// dataset: the Journals_1 header repeated on every Journals_2 line, the line
// columns that repeat a header name suffixed "_1", then the currency, cost
// centre, firm, account and document names. The value callback answers the
// names the print answers; any other name stops the render, so a template that
// asks for something the print does not supply fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/session/FirmYear.h"
#include "platform/report/Report.h"
#include "reports/AmountInWords.h"
#include "platform/report/TemplateXml.h"
#include "tests/unit/report/ReportTestSupport.h"

namespace {

using namespace report;
using namespace reporttest;

// Renders each voucher template to a PDF and checks the text and word positions read back from it.
// A Header and a list of Line values go through journalRows into one flat dataset.
// Rep414Render::print binds that dataset, installs the value callback, renders and returns the PDF
// path, and the tests then search it with plainText, occurrences or pdfWords. The callback also
// records each name it is asked for in asked_, which the last test clears before each template and
// then inspects.
const std::filesystem::path kTemplates = std::filesystem::path(TALLORIX_SOURCE_DIR) / "reports" / "templates";

// Rows are filled by position, so journalRows must pass its 38 values in exactly this order. A
// column added here needs a value at the same place there, or the later values land under the
// wrong names.
const std::vector<std::string> kJournalColumns = {
    // Journals_1
    "Firm_id", "Year_id", "Period_id", "Journal_id", "Journal_date", "Notes", "Curr_id", "Factor", "FDebits",
    "FCredits", "Debits", "Credits", "DCount", "CCount", "Posted", "User_id", "User_date",
    // Table_01
    "Name_a",
    // Journals_2
    "Firm_id_1", "Year_id_1", "Period_id_1", "Journal_id_1", "Journal_date_1", "Doc_id", "Doc_serial", "Remarks",
    "Acc_id", "Curr_id_1", "FDebits_1", "FCredits_1", "Debits_1", "Credits_1", "Cost_id", "Acc_2",
    // Table_02, Firms, Accounts, Table_04
    "CostName", "FirmName", "AccName", "DocName"};

// The defaults agree with dollarLines: 1400.2 in foreign currency at 3.75 is 5250.75 in local
// currency. There is one foreign and one local total because a balanced journal has equal debits
// and credits, and journalRows writes each to both sides.
struct Header {
  int period = 3;
  long long journal = 1025;
  // Dates are whole numbers in year, month, day order, so 20240305 prints as 05/03/2024.
  std::int32_t date = 20240305;
  const char* notes = "سداد دفعة مقدمة - Advance payment";
  int currId = 2;
  const char* currName = "دولار أمريكي";
  const char* factor = "3.75";
  const char* fDebits = "1400.2";
  const char* debits = "5250.75";
};

// One journal line. A null pointer stands for an empty database value, which orNull turns into an
// empty Value; the amounts are decimal text, with the foreign pair before the local pair.
struct Line {
  long long accId;
  const char* accName;
  const char* remarks;
  const char* costName;
  const char* fDebit;
  const char* fCredit;
  const char* debit;
  const char* credit;
};

// The maker, text or money here, runs only for a non-null string, so neither of them has to cope
// with null.
Value orNull(const char* s, Value (*make)(const char*)) { return s ? make(s) : Value(); }

// One dataset row per line; a journal without lines gives one row with the
// line columns empty, as the left join does.
TableDataSet journalRows(const Header& h, const std::vector<Line>& lines) {
  TableDataSet db(kJournalColumns);
  // Works on a copy because an empty journal gets a placeholder row, and the caller's list must
  // not change.
  std::vector<Line> rows = lines;
  // Must be read before the placeholder is added; afterwards rows is never empty and the journal
  // would look as if it had a line.
  const bool noLines = rows.empty();
  if (noLines) rows.push_back(Line{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
  for (const Line& l : rows) {
    // Blanks the line columns that have a fixed or numeric value. Without it the placeholder's
    // account 0 would appear as a real number. Columns filled through orNull need no such wrapper,
    // since the placeholder's pointers are null.
    auto lineValue = [&](Value v) { return noLines ? Value() : v; };
    // The header part is written even for a journal without lines. The entry time is in
    // milliseconds: (9 * 3600 + 41 * 60) * 1000 is 34,860,000, printed as 09:41. The firm name in
    // the row has square brackets while the callback answers with round ones, so the printed text
    // shows which source the template used.
    db.addRow({integer(1), integer(1), integer(h.period), integer(h.journal),
               Value::dateTime({h.date, 0}), text(h.notes), integer(h.currId), money(h.factor), money(h.fDebits),
               money(h.fDebits), money(h.debits), money(h.debits), integer(2), integer(1), Value::boolean(false),
               integer(7), Value::dateTime({20240306, (9 * 3600 + 41 * 60) * 1000}),
               text(h.currName),
               lineValue(integer(1)), lineValue(integer(1)), lineValue(integer(h.period)),
               lineValue(integer(h.journal)), lineValue(Value::dateTime({h.date, 0})), lineValue(integer(1)),
               lineValue(text("INV-77")), orNull(l.remarks, text), lineValue(integer(l.accId)),
               lineValue(integer(h.currId)), orNull(l.fDebit, money), orNull(l.fCredit, money),
               orNull(l.debit, money), orNull(l.credit, money), lineValue(integer(1)), lineValue(integer(0)),
               orNull(l.costName, text), lineValue(text("شركة الأفق [فرع مسقط]")), orNull(l.accName, text),
               lineValue(text("فاتورة"))});
  }
  return db;
}

// Three lines in US dollars at 3.75: Arabic and English account names.
std::vector<Line> dollarLines() {
  // The journal balances: debits of 1000 and 400.2 make 1400.2, and 3750 and 1500.75 make 5250.75,
  // the amounts of the credit line. The last line has no cost centre, to cover an empty name among
  // filled ones.
  return {{1101, "الصندوق الرئيسي", "دفعة نقدية", "الإدارة", "1000", "0", "3750", "0"},
          {1201, "Bank Muscat - Current", "Transfer ref 5521", "Sales", "400.2", "0", "1500.75", "0"},
          {4101, "إيرادات المبيعات", "Sales income", nullptr, "0", "1400.2", "0", "5250.75"}};
}

// The printed amount texts of 5,250.75 and the fiscal-year captions, as the
// print makes them.
const std::string kWordsArabic = *PrintedAmountText(db::Money::parseOrThrow("5250.75"), true, CurrencyNouns());
// Evaluated before the tests start, like the other constants here. The second argument chooses
// Arabic or English wording.
const std::string kWordsEnglish = *PrintedAmountText(db::Money::parseOrThrow("5250.75"), false, CurrencyNouns());
const std::string kYearArabic = FiscalYearText(true, "01/01/2024", "31/12/2024");
const std::string kYearEnglish = FiscalYearText(false, "01/01/2024", "31/12/2024");

// Fixture for both templates. GoogleTest builds a new object for each test, so asked_ starts empty
// in each one and then grows with every print call.
class Rep414Render : public ReportRender {
protected:
  // Renders `templateName` over `db` with the print's value callback; the
  // names asked of it are kept in asked_.
  std::filesystem::path print(const std::string& templateName, const TableDataSet& db, const Header& h,
                              const std::string& words, int expectedPages = -1) {
    // Only the exact name "Rep414" gets the Arabic caption; another name gets the English one.
    const std::string& year = templateName == "Rep414" ? kYearArabic : kYearEnglish;
    Report r(loadTemplateFile(kTemplates / (templateName + ".xml")));
    r.setReportsFolder(kTemplates);
    // A second dataset with one column and no rows, bound under its own name next to the journal
    // rows.
    TableDataSet dbu({"Dummy"});
    r.bindDataSet("DB", db);
    r.bindDataSet("dbu", dbu);
    // The callback holds references to the report, the header, the words and the year caption.
    // They stay valid because rendering finishes before print returns.
    r.setValueCallback([&](std::string_view name) -> std::optional<Value> {
      std::string n(name);
      // Names are compared in lower case, so the template may spell them in mixed case. The lambda
      // takes unsigned char because std::tolower is undefined for negative char values.
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
      // Recorded before the name is matched, so a name without an answer is kept too.
      asked_.insert(n);
      auto col = [&](std::string_view field) { return r.currentValue("DB", field); };
      // The number comes from the header argument, not from the current row.
      if (n == "journal_id") return integer(h.journal);
      // These are read from the current row under the spelling the template used, not the
      // lower-case copy.
      if (n == "journal_date" || n == "period_id" || n == "factor") return r.currentValue("DB", name);
      if (n == "currname") return col("Name_a");
      // The totals asked for as fdebits and fcredits are the local ones: with the default header
      // both answer 5250.75, not 1400.2.
      if (n == "fdebits") return col("Debits");
      if (n == "fcredits") return col("Credits");
      // The words are whatever the caller passed and are not worked out from the rows, so a test
      // may print words that differ from its totals.
      if (n == "totalname") return Value::text(words);
      if (n == "notes") return col("Notes");
      if (n == "userdate") return col("User_date");
      if (n == "username") return text("Salma Admin");
      if (n == "firmname") return text("شركة الأفق (فرع مسقط)");
      if (n == "fiscalyear") return Value::text(year);
      return std::nullopt;
    });
    // The output name joins template and journal number, such as Rep414e-1026, which keeps the
    // results of different journals apart.
    return render(r, templateName + "-" + std::to_string(h.journal), expectedPages);
  }

  // Names are stored in lower case, so lookups must use lower case as well.
  std::set<std::string> asked_;
};

std::string plainText(const std::filesystem::path& pdf, int page = 0) { return pdfPlainText(pdf, page); }

// Counts matches that do not overlap: "aa" is found once in "aaa". The needle must not be empty,
// because the search moves on by its length. A match inside a longer number counts too.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

// Captions and values are looked up separately here, and the order of the lines and the side of
// the columns are checked afterwards.
TEST_F(Rep414Render, ArabicVoucherPrintsHeaderLinesTotalsAndWords) {
  Header h;
  auto pdf = print("Rep414", journalRows(h, dollarLines()), h, kWordsArabic, 1);
  std::string page = plainText(pdf);
  struct Case {
    const char* label;
    const char* text;
  } cases[] = {
      {"firm name from the callback", "شركة الأفق (فرع مسقط)"},
      {"title", "قيد يومية"},
      {"journal number", "1025"},
      {"journal date", "05/03/2024"},
      {"currency name", "دولار أمريكي"},
      {"rate with four decimals", "3.7500"},
      {"foreign total of the header", "1,400.20"},
      {"notes", "Advance payment"},
      {"Arabic account name", "الصندوق الرئيسي"},
      {"English account name", "Bank Muscat - Current"},
      {"line remarks", "Transfer ref 5521"},
      {"cost centre", "الإدارة"},
      {"local debit of a line", "3,750.00"},
      {"local debit with a fraction", "1,500.75"},
      {"amount in words", "فقط خمسة آلاف ومائتان وخمسون ريالاً و"},
      {"its fraction, in order", "75 / 100"},
      {"amount in words, its end", "لاغير."},
      {"fiscal year caption", "العام المالي الذي يبدأ من"},
      {"its start date", "01/01/2024"},
      {"its end date", "31/12/2024"},
      {"user who entered it", "Salma Admin"},
      {"entry date", "06/03/2024"},
      {"entry time", "09:41"},
      {"page number", "صفحة"},
  };
  // EXPECT rather than ASSERT lets one run report every missing text, each with its label and the
  // whole page.
  for (const auto& c : cases) EXPECT_NE(page.find(c.text), std::string::npos) << c.label << " in\n" << page;

  // 5,250.75: the credit line, the debit total and the credit total.
  EXPECT_EQ(occurrences(page, "5,250.75"), 3u) << page;
  // Foreign line amounts are not columns of the voucher.
  EXPECT_EQ(page.find("1,000.00"), std::string::npos) << page;
  // Header, then lines in dataset order, then the words.
  EXPECT_LT(at(page, "1025"), at(page, "الصندوق الرئيسي"));
  // Each comparison starts from the text the previous one ended with, so together they fix one
  // order: accounts 1101, 1201 and 4101, then the words.
  EXPECT_LT(at(page, "الصندوق الرئيسي"), at(page, "Bank Muscat - Current"));
  EXPECT_LT(at(page, "Bank Muscat - Current"), at(page, "إيرادات المبيعات"));
  EXPECT_LT(at(page, "إيرادات المبيعات"), at(page, "فقط خمسة آلاف"));

  // Right to left: the account number column is at the right, the credit column at the left.
  auto words = pdfWords(pdf, 1);
  // Account 4101 is the credit line, the only line whose own amount is 5,250.75.
  PdfWord accNo = findWord(words, "4101");
  PdfWord credit = findWord(words, "5,250.75");
  // Comparing the left edge of one word with the right edge of the other demands a clear gap, not
  // just a shifted start.
  EXPECT_GT(accNo.xMin, credit.xMax);
}

// Captions are searched together with their values, as in "Rate: 3.7500", so a value printed
// beside the wrong caption fails.
TEST_F(Rep414Render, EnglishVoucherReadsLeftToRight) {
  Header h;
  auto pdf = print("Rep414e", journalRows(h, dollarLines()), h, kWordsEnglish, 1);
  std::string page = plainText(pdf);
  struct Case {
    const char* label;
    const char* text;
  } cases[] = {
      {"title", "Journal Voucher"},
      {"journal number", "Journal No.: 1025"},
      {"journal date", "Date: 05/03/2024"},
      {"period", "Period: 3"},
      {"fiscal year", "Fiscal year starts from (01/01/2024) to (31/12/2024)"},
      {"currency", "Currency: "},
      {"currency name", "دولار أمريكي"},
      {"notes", "Description: "},
      {"Arabic notes", "سداد دفعة مقدمة"},
      {"rate", "Rate: 3.7500"},
      {"foreign total", "Currency amount: 1,400.20"},
      {"Arabic account name", "الصندوق الرئيسي"},
      {"English account name", "Bank Muscat - Current"},
      // pdftotext shows runs of blanks as one.
      {"amount in words", "Amount: Only Five Thousands And Two Hundreds And Fifty and 75 / 100 Only"},
      {"user", "Entered by: Salma Admin"},
      {"page number", "Page 1 of 1"},
  };
  for (const auto& c : cases) EXPECT_NE(page.find(c.text), std::string::npos) << c.label << " in\n" << page;
  EXPECT_EQ(occurrences(page, "5,250.75"), 3u) << page;

  // Both the headings and the cells are compared, so a heading row laid out in the opposite
  // direction to its lines would be noticed.
  auto words = pdfWords(pdf, 1);
  PdfWord accHead = findWord(words, "Account");
  PdfWord creditHead = findWord(words, "Credit");
  PdfWord accNo = findWord(words, "4101");
  PdfWord credit = findWord(words, "5,250.75");
  EXPECT_LT(accHead.xMax, creditHead.xMin);
  EXPECT_LT(accNo.xMax, credit.xMin);
}

// An empty journal still gives one dataset row, and the voucher must fit on one page with its zero
// totals printed as 0.00.
TEST_F(Rep414Render, JournalWithoutLinesPrintsItsHeader) {
  Header h;
  h.journal = 1026;
  h.notes = "قيد فارغ";
  h.fDebits = "0";
  h.debits = "0";
  struct Case {
    const char* label;
    const char* templ;
    std::vector<const char*> expected;
  } cases[] = {
      {"Arabic", "Rep414", {"1026", "قيد فارغ", "05/03/2024", "0.00", "صفحة"}},
      {"English", "Rep414e", {"Journal No.: 1026", "قيد فارغ", "Date: 05/03/2024", "Total", "0.00", "Page 1 of 1"}},
  };
  for (const auto& c : cases) {
    // Both templates get the English words for 5,250.75. That does no harm, because the words are
    // not among the texts expected here.
    auto pdf = print(c.templ, journalRows(h, {}), h, kWordsEnglish, 1);
    std::string page = plainText(pdf);
    for (const char* e : c.expected) EXPECT_NE(page.find(e), std::string::npos) << c.label << ": " << e << "\n" << page;
  }
}

// The journal has 46 lines and must fill exactly two pages, so a change of row height or margins
// in a template can break this test.
TEST_F(Rep414Render, LongJournalRepeatsHeaderOnEveryPageAndTotalsOnce) {
  Header h;
  h.journal = 2048;
  std::vector<Line> lines;
  // 45 debit lines with accounts 5000 to 5044 and alternating Arabic and English names. They sum
  // to 45 * 10 = 450 foreign and 45 * 37.5 = 1687.5 local, which the credit line and the header
  // totals below must match.
  for (int i = 0; i < 45; ++i)
    lines.push_back({5000 + i, i % 2 ? "مصروفات إدارية" : "Office supplies", "بند", "الإدارة", "10", "0", "37.5", "0"});
  lines.push_back({1101, "الصندوق الرئيسي", "سداد", nullptr, "0", "450", "0", "1687.5"});
  h.fDebits = "450";
  h.debits = "1687.5";
  struct Case {
    const char* label;
    const char* templ;
    // A reference to one of the constants above, which outlive the table. The words do not fit
    // this journal's total; only where they print is tested.
    const std::string& words;
    const char* wordsStart;
    const char* journalNo;
    const char* lastPage;
  } cases[] = {
      {"Arabic", "Rep414", kWordsArabic, "فقط خمسة آلاف", "2048", "صفحة"},
      {"English", "Rep414e", kWordsEnglish, "Only Five Thousands", "Journal No.: 2048", "Page 2 of 2"},
  };
  for (const auto& c : cases) {
    auto pdf = print(c.templ, journalRows(h, lines), h, c.words, 2);
    // The pages are read separately because the checks depend on which page a text is on.
    std::string first = plainText(pdf, 1), second = plainText(pdf, 2);
    EXPECT_NE(first.find(c.journalNo), std::string::npos) << c.label << "\n" << first;
    EXPECT_NE(second.find(c.journalNo), std::string::npos) << c.label << "\n" << second;
    EXPECT_NE(second.find(c.wordsStart), std::string::npos) << c.label << "\n" << second;
    EXPECT_NE(second.find(c.lastPage), std::string::npos) << c.label << "\n" << second;
    EXPECT_EQ(first.find(c.wordsStart), std::string::npos)
        << c.label << ": words print once, after the lines\n" << first;
    // The three are the credit line, the debit total and the credit total. Joining the pages makes
    // a total repeated on the first page raise the count.
    EXPECT_EQ(occurrences(first + second, "1,687.50"), 3u) << c.label;
    // One match for each debit line. The totals do not add to it, as 1,687.50 does not contain
    // 37.50.
    EXPECT_EQ(occurrences(first + second, "37.50"), 45u) << c.label;
  }
}

// The print answers these names and no others; each template must ask for the
// ones that carry the journal's identity and totals.
TEST_F(Rep414Render, TemplatesAskTheCallbackForTheVoucherNames) {
  Header h;
  for (const char* templ : {"Rep414", "Rep414e"}) {
    // Without this, names asked by Rep414 would hide their absence from Rep414e.
    asked_.clear();
    print(templ, journalRows(h, dollarLines()), h, kWordsEnglish);
    for (const char* name : {"journal_id", "journal_date", "period_id", "factor", "currname", "fdebits", "fcredits",
                             "totalname", "notes", "userdate", "username", "firmname", "fiscalyear"})
      EXPECT_TRUE(asked_.count(name)) << templ << " does not print " << name;
  }
}

}  // namespace
