// The general ledgers (Rep406 detailed and totals, Rep408) printed from the
// small book in both languages, and checked on a random book against the
// period balances and the journal lines themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <sstream>
#include <cstdio>
#include <set>
#include <tuple>
#include <vector>

#include "tests/ui/reportframe/ReportPrinting.h"

namespace {

using namespace reportscreentest;

// An amount as the templates print it: #,##0.00.
std::string amountText(db::Money m) {
  const std::int64_t cents = (m.raw() < 0 ? -m.raw() : m.raw()) / 100;
  std::string whole = std::to_string(cents / 100);
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), ",");
  char tail[8];
  std::snprintf(tail, sizeof tail, ".%02d", static_cast<int>(cents % 100));
  return (m.raw() < 0 ? "-" : "") + whole + tail;
}

class LedgerReportsTest : public LedgerReportTest {
protected:
  void pick(web::HeadlessBrowser& b, const char* button, int date) {
    ASSERT_TRUE(b.click(button).ok());
    ASSERT_NE(b.form("TTUniFormCalendar"), nullptr);
    b.type("edtDay", std::to_string(date % 100));
    b.type("edtMonth", std::to_string(date / 100 % 100));
    b.type("edtYear", std::to_string(date / 10000));
    ASSERT_TRUE(b.click("btnOk").ok());
  }
  // Sets a criteria edit as the user leaves it (its change reaches the server).
  static void set(web::HeadlessBrowser& b, const char* name, const std::string& value) {
    ASSERT_TRUE(b.change(name, value).ok());
  }
};

TEST_P(LedgerReportsTest, EachTemplatePrintsItsTitleCriteriaRowsAndTotals) {
  const struct {
    const char* golden;
    const char* procedure;
    bool arabic;
    const char* type;  // RType of Rep406
  } cases[] = {
      {"Rep406a", "Rep406", true, "0"},  {"Rep406ae", "Rep406", false, "0"},
      {"Rep406b", "Rep406", true, "1"},  {"Rep406be", "Rep406", false, "1"},
      {"Rep408", "Rep408", true, nullptr}, {"Rep408e", "Rep408", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto b = open(c.procedure, c.arabic);
    set(*b, "F5", "1");  // the second period
    if (c.type != nullptr) {
      set(*b, "F3", "110");
      set(*b, "F4", "112");
      set(*b, "RType", c.type);
    } else {
      set(*b, "F3", "1");
    }
    expectGolden(c.golden, ok(*b));
  }
}

// Journal numbers restart in every period: the Bank's lines ordered by
// number would run Feb 5, Mar 3, Feb 20, Mar 15.
TEST_P(LedgerReportsTest, TheRunningBalanceFollowsTheCalendar) {
  auto b = open("Rep406", false);
  set(*b, "F3", "112");
  set(*b, "F4", "112");
  set(*b, "R", "1");
  pick(*b, "F6a", 20240201);
  pick(*b, "F6b", 20240331);
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  // The lines' Latin words: date, journal, notes, counter account, debit or
  // credit, balance.
  std::vector<std::string> lines;
  for (const std::string& row : shownPdfRows(*b)) {
    if (row.size() < 10 || row[2] != '/' || row[5] != '/') continue;
    std::string latin;
    std::istringstream in(row);
    for (std::string w; in >> w;)
      if (std::all_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        latin += (latin.empty() ? "" : " ") + w;
    lines.push_back(latin);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "05/02/2024 1 Deposit Cash box 300.00 300.00",
                       "20/02/2024 2 Advance Advances 50.00 250.00",
                       "03/03/2024 1 Sale Sales 100.00 350.00",
                       "15/03/2024 2 Currency Sales 70.00 420.00",
                   }));
}

TEST_P(LedgerReportsTest, TheChecksNameWhatIsMissing) {
  const struct {
    const char* label;
    const char* procedure;
    const char* from;
    const char* to;
    int date1, date2;  // a date range when given
    const char* box;
  } cases[] = {
      {"no account", "Rep406", "", "112", 0, 0, "incorrect account number."},
      {"text for an account", "Rep406", "111", "11x", 0, 0, "incorrect account number."},
      {"no such account", "Rep406", "111", "999", 0, 0, "incorrect account number."},
      {"dates the wrong way round", "Rep406", "111", "112", 20240301, 20240201, "Incorrect date range."},
      {"no account", "Rep408", "", nullptr, 0, 0, "incorrect account number."},
      {"text for an account", "Rep408", "1;", nullptr, 0, 0, "incorrect account number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.procedure) + ": " + c.label);
    auto b = open(c.procedure, false);
    set(*b, "F3", c.from);
    if (c.to != nullptr) set(*b, "F4", c.to);
    if (c.date1 != 0) {
      set(*b, "R", "1");
      pick(*b, "F6a", c.date1);
      pick(*b, "F6b", c.date2);
    }
    EXPECT_EQ(ok(*b), std::string("box: ") + c.box);
  }
}

TEST_P(LedgerReportsTest, ANewYearClearsTheAccountsAndRefillsThePeriods) {
  db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
            {{"S", *db::DateTime::fromParts(2025, 1, 1)}, {"E", *db::DateTime::fromParts(2025, 6, 30)}});
  GenerateFiscalPeriods(db(), {1, 2});
  auto b = open("Rep406", false);
  set(*b, "F3", "111");
  EXPECT_EQ(b->find("TRep406", "F3Name")->text("value"), "الصندوق Cash box");
  EXPECT_EQ(b->find("TRep406", "F5")->texts("items").size(), 12u);
  set(*b, "Year_id", "1");
  EXPECT_EQ(b->find("TRep406", "F3")->text("value"), "");
  EXPECT_EQ(b->find("TRep406", "F3Name")->text("value"), "");
  EXPECT_EQ(b->find("TRep406", "F5")->texts("items").size(), 6u) << "the new year's periods";
}

TEST_P(LedgerReportsTest, TheLedgerOfAnAccountHoldsItsSubtreeByParent) {
  auto b = open("Rep408", false);
  set(*b, "F3", "11");
  set(*b, "R", "1");
  pick(*b, "F6a", 20240101);
  pick(*b, "F6b", 20241231);
  const std::string text = ok(*b);
  EXPECT_NE(text.find("111 - "), std::string::npos) << text;
  EXPECT_NE(text.find("112 - "), std::string::npos) << text;
  EXPECT_EQ(text.find("110 - "), std::string::npos) << "110 lies under 19\n" << text;
  EXPECT_NE(text.find("General ledger for / "), std::string::npos) << text;
}

TEST_P(LedgerReportsTest, WithoutTheOpenRightNeitherLedgerOpens) {
  rights = {{"Rep_406", false}, {"Rep_408", false}};
  for (const char* procedure : {"Rep406", "Rep408"}) {
    auto b = open(procedure, false);
    EXPECT_EQ(b->form(std::string("T") + procedure), nullptr) << procedure;
    EXPECT_NE(b->box(), nullptr) << procedure;
  }
}

TEST_ON_BOTH_ENGINES(LedgerReportsTest);

// ---- on a random book ------------------------------------------------------------------

// The small book's chart with a year of random balanced journals: two to
// four lines each, numbers restarting in every period, dates anywhere in
// their period.
class RandomLedgerTest : public LedgerReportsTest {
protected:
  void seedBook() override {
    ledgerbook::seedChart(db());
    std::mt19937 random(20241218);
    const std::int64_t leaves[] = {111, 112, 110, 21, 41};
    const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int period = 1; period <= 12; ++period) {
      const int journals = 1 + static_cast<int>(random() % 4);
      for (int j = 1; j <= journals; ++j) {
        const std::int64_t debit = leaves[random() % 5];
        std::int64_t credit = leaves[random() % 5];
        if (credit == debit) credit = debit == 41 ? 21 : 41;
        const std::int64_t amount = 1 + static_cast<std::int64_t>(random() % 900);
        const int day = 1 + static_cast<int>(random() % static_cast<unsigned>(days[period - 1]));
        ledgerbook::addJournal(db(), period, j, period, day, "J" + std::to_string(j),
                               {{debit, credit, amount, 0}, {credit, debit, 0, amount}});
      }
    }
    DoRebuild(db(), {1, 1});
  }
};

// The ledger of period p brings forward the period's start and closes at its
// end, as the period balances hold them, for every leaf and period.
TEST_P(RandomLedgerTest, ThePeriodLedgerBringsForwardTheStartAndClosesAtTheEnd) {
  auto b = open("Rep406", false);
  set(*b, "F3", "21");
  set(*b, "F4", "112");
  set(*b, "RType", "1");
  for (int p = 1; p <= 12; ++p) {
    SCOPED_TRACE("period " + std::to_string(p));
    set(*b, "F5", std::to_string(p - 1));
    ASSERT_TRUE(b->click("btn_Ok").ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    // Each leaf's row: code, name, then brought forward, movement and
    // closing, debit and credit each.
    std::map<std::string, std::vector<std::string>> printed;
    for (const std::string& row : shownPdfRows(*b)) {
      std::vector<std::string> words;
      std::istringstream in(row);
      for (std::string w; in >> w;) words.push_back(w);
      if (words.size() < 8 || words[0].find_first_not_of("0123456789") != std::string::npos) continue;
      printed[words[0]] = {words.end() - 6, words.end()};
    }
    const db::RecordSet periods = db().query(
        "SELECT Acc_id, Debits_1, Credits_1, Debits, Credits, Debits_2, Credits_2 FROM Acc_Periods WHERE Firm_id = 1 "
        "AND Year_id = 1 AND Period_id = :P AND Acc_id IN (111, 112, 110, 21, 41) ORDER BY Acc_id",
        {{"P", p}});
    ASSERT_EQ(periods.size(), 5u);
    std::map<std::string, std::vector<std::string>> expected;
    for (std::size_t r = 0; r < periods.size(); ++r)
      for (std::size_t c = 1; c <= 6; ++c)
        expected[periods.value(r, 0).toText()].push_back(amountText(periods.value(r, c).asMoney()));
    EXPECT_EQ(printed, expected);
  }
}

// The ledger of an account lists exactly the lines of the leaves below it,
// found here by walking Parent_id from each line's account.
TEST_P(RandomLedgerTest, TheLedgerOfAnAccountIsItsLeavesLines) {
  std::map<std::int64_t, std::int64_t> parent;
  const db::RecordSet chart = db().query("SELECT Acc_id, Parent_id FROM Accounts WHERE Firm_id = 1 AND Year_id = 1");
  for (std::size_t r = 0; r < chart.size(); ++r) parent[chart.value(r, 0).asInt()] = chart.value(r, 1).asInt();
  const db::RecordSet lines = db().query(
      "SELECT Acc_id, Period_id, Journal_id, Debits, Credits, Journal_date FROM Journals_2 WHERE Firm_id = 1 "
      "AND Year_id = 1");
  auto b = open("Rep408", false);
  set(*b, "R", "1");
  pick(*b, "F6a", 20240101);
  pick(*b, "F6b", 20241231);
  for (const std::int64_t a : {1, 11, 19, 2, 4}) {
    SCOPED_TRACE("account " + std::to_string(a));
    using Line = std::tuple<std::string, std::string, std::string, std::string>;
    std::multiset<Line> expected, printed;
    for (std::size_t r = 0; r < lines.size(); ++r) {
      bool under = false;
      for (std::int64_t acc = lines.value(r, 0).asInt(); acc != 0 && !under; acc = parent[acc]) under = acc == a;
      if (!under) continue;
      const bool debit = !lines.value(r, 3).asMoney().isZero();
      const db::DateTime day = lines.value(r, 5).asDateTime();
      char date[16];
      std::snprintf(date, sizeof date, "%02d/%02d/%04d", day.day(), day.month(), day.year());
      expected.emplace(lines.value(r, 0).toText(), date, lines.value(r, 2).toText(),
                       amountText(lines.value(r, debit ? 3 : 4).asMoney()) + (debit ? " Dr" : " Cr"));
    }
    set(*b, "F3", std::to_string(a));
    ASSERT_TRUE(b->click("btn_Ok").ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    // Leaf headers "code - name", the two sections' titles, and lines that
    // begin with their date: date, journal, ..., amount, running total.
    std::string leaf, side;
    for (const std::string& row : shownPdfRows(*b)) {
      std::vector<std::string> words;
      std::istringstream in(row);
      for (std::string w; in >> w;) words.push_back(w);
      if (words.size() >= 3 && words[1] == "-" && words[0].find_first_not_of("0123456789") == std::string::npos)
        leaf = words[0];
      else if (row == "Debit lines" || row == "Credit lines")
        side = row == "Debit lines" ? " Dr" : " Cr";
      else if (words.size() >= 4 && words[0].size() == 10 && words[0][2] == '/' && words[0][5] == '/')
        printed.emplace(leaf, words[0], words[1], words[words.size() - 2] + side);
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(printed, expected);
  }
}

TEST_ON_BOTH_ENGINES(RandomLedgerTest);

// ---- a ledger over many pages ------------------------------------------------------------

// The small book's chart with two lines on the Advances, then 130 on the
// Bank: the detailed ledger of 110..112 runs over several pages.
class LongLedgerTest : public LedgerReportsTest {
protected:
  void seedBook() override {
    ledgerbook::seedChart(db());
    ledgerbook::addJournal(db(), 1, 1, 1, 3, "A1", {{110, 21, 10, 0}, {21, 110, 0, 10}});
    ledgerbook::addJournal(db(), 1, 2, 1, 4, "A2", {{110, 21, 20, 0}, {21, 110, 0, 20}});
    for (int n = 0; n < 130; ++n) {
      const int month = 2 + n / 13, journal = 1 + n % 13;
      ledgerbook::addJournal(db(), month, journal, month, 1 + n % 13, "B" + std::to_string(n),
                             {{112, 41, 1 + n, 0}, {41, 112, 0, 1 + n}});
    }
    DoRebuild(db(), {1, 1});
  }
  // The Latin words of the account's names from the root down, walked here
  // through Parent_id, sorted (the PDF's word list gives Arabic words in
  // drawing order, letters reversed, so those are left out).
  std::multiset<std::string> pathWords(std::int64_t account) {
    std::multiset<std::string> words;
    for (std::int64_t acc = account; acc != 0;) {
      const db::RecordSet rs = db().query(
          "SELECT Name_a, Parent_id FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A", {{"A", acc}});
      if (rs.empty()) break;
      const std::multiset<std::string> latin = latinWords(rs.value(0, 0).toText());
      words.insert(latin.begin(), latin.end());
      acc = rs.value(0, 1).asInt();
    }
    return words;
  }
  static std::multiset<std::string> latinWords(const std::string& text) {
    std::multiset<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
      if (std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        words.insert(w);
    return words;
  }
};

// Every page of the detailed ledger names, under its title, the account
// whose lines it carries: the lines' FullAccName, each account's path.
TEST_P(LongLedgerTest, EachPageNamesTheAccountOfItsLines) {
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic ? "Arabic" : "English");
    // The label with its colon, its letters in either order (drawing order
    // for Arabic); the column "counter account" holds the word without one.
    std::string label = arabic ? "الحساب" : "Account";
    std::string reversed;
    for (std::size_t i = 0; i < label.size();) {
      std::size_t n = 1;
      while (i + n < label.size() && (static_cast<unsigned char>(label[i + n]) & 0xC0) == 0x80) ++n;
      reversed.insert(0, label.substr(i, n));
      i += n;
    }
    auto isLabel = [&](std::string w) {
      if (std::erase(w, ':') != 1) return false;
      return w == label || w == reversed;
    };
    auto b = open("Rep406", arabic);
    set(*b, "F3", "110");
    set(*b, "F4", "112");
    set(*b, "R", "1");
    pick(*b, "F6a", 20240101);
    pick(*b, "F6b", 20241231);
    ASSERT_TRUE(b->click("btn_Ok").ok());
    ASSERT_EQ(b->box(), nullptr) << b->box()->text;
    const std::vector<std::vector<std::string>> pages = shownPdfPages(*b);
    ASSERT_GE(pages.size(), 3u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      std::multiset<std::string> named;
      int headers = 0;
      for (const std::string& row : pages[p]) {
        std::istringstream in(row);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (std::none_of(words.begin(), words.end(), isLabel)) continue;
        ++headers;
        named = latinWords(row);
      }
      EXPECT_EQ(headers, 1) << "page " << p + 1;
      // The first page starts with the Advances' lines, the others hold the Bank's.
      EXPECT_EQ(named, pathWords(p == 0 ? 110 : 112)) << "page " << p + 1;
    }
  }
}

TEST_ON_BOTH_ENGINES(LongLedgerTest);

}  // namespace
