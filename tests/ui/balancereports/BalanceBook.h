// The books the balance reports' screen tests print: a small fixture chart
// with Arabic and English names whose figures a reader can check by hand,
// random books (balanced openings, balanced journals, several levels, shallow
// leaves) for the oracles, and the rows a report form printed last.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ledger/Balances.h"
#include "ledger/Periods.h"
#include "platform/report/DataSet.h"
#include "components/IntDate.h"
#include "core/session/Registry.h"
#include "shell/AskForRangeF.h"
#include "reports/ReportForm.h"
#include "tests/ui/reportframe/ReportScreenFixture.h"

namespace balancebook {

using db::Money;

inline Money u(std::int64_t units) { return Money::fromUnits(units); }
inline Money cents(std::int64_t c) { return Money::fromRaw(c * 100); }

struct Account {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  int level = 1;
  bool main = false;
  int type = 1;
  std::string name;
  int item = 0;
};

struct Line {
  std::int64_t account = 0;
  Money debit, credit;
  int cost = 0;
};

// Field names without regard to letter case, as the report matches them
// (PostgreSQL gives unquoted names in lower case).
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
};

// One row of a report's dataset, by field name.
using PrintedRow = std::map<std::string, report::Value, NoCaseLess>;

inline Money moneyOf(const report::Value& v) {
  if (v.isNull()) return Money();
  return Money::fromRaw(v.asMoney().units);
}

class BalanceBookTest : public reportscreentest::ReportScreenTest {
protected:
  // A fiscal year 2024 of twelve months with its Finals row and, for the
  // accounts already in the chart, their period rows; the test user may use
  // the firm.
  void makeYear(int f, int y) {
    db().exec("INSERT INTO Firms (Firm_id, Name_a, Footer_text) SELECT :F, :N, :Foot WHERE NOT EXISTS "
              "(SELECT 1 FROM Firms WHERE Firm_id = :F)",
              {{"F", f}, {"N", "Firm " + std::to_string(f)}, {"Foot", "Footer " + std::to_string(f)}});
    db().exec("INSERT INTO User_Firms (User_id, Firm_id) SELECT 1, :F WHERE NOT EXISTS "
              "(SELECT 1 FROM User_Firms WHERE User_id = 1 AND Firm_id = :F)",
              {{"F", f}});
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (:F, :Y, :S, :E)",
              {{"F", f}, {"Y", y}, {"S", *db::DateTime::fromParts(2024, 1, 1)},
               {"E", *db::DateTime::fromParts(2024, 12, 31)}});
    ASSERT_EQ(GenerateFiscalPeriods(db(), {f, y}), 12u);
  }

  // Replaces the firm-year's chart (call before makeYear).
  void chart(int f, int y, const std::vector<Account>& accounts) {
    db().exec("DELETE FROM Accounts WHERE Firm_id = :F AND Year_id = :Y", {{"F", f}, {"Y", y}});
    for (const Account& a : accounts) {
      std::int64_t children = 0;
      for (const Account& c : accounts) children += c.parent == a.id ? 1 : 0;
      db().exec(
          "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type, "
          "Acc_count, Acc_level, Acc_close, Debits, Credits, Item_id) VALUES (:F, :Y, :A, :Code, :P, :N, :M, 1, :T, "
          ":Cnt, :L, 0, 0, 0, :I)",
          {{"F", f}, {"Y", y}, {"A", a.id}, {"Code", std::to_string(a.id)}, {"P", a.parent}, {"N", a.name},
           {"M", a.main ? 1 : 0}, {"T", a.type}, {"Cnt", children}, {"L", a.level}, {"I", a.item}});
    }
  }

  // A leaf's stored opening (period 1's start, and Accounts.Debits, Credits).
  void opening(int f, int y, std::int64_t account, Money debit, Money credit) {
    const db::Params p{{"F", f}, {"Y", y}, {"A", account}, {"D", debit}, {"C", credit}};
    db().exec("UPDATE Acc_Periods SET Debits_1 = :D, Credits_1 = :C WHERE Firm_id = :F AND Year_id = :Y "
              "AND Acc_id = :A AND Period_id = 1", p);
    db().exec("UPDATE Accounts SET Debits = :D, Credits = :C WHERE Firm_id = :F AND Year_id = :Y AND Acc_id = :A", p);
  }

  // A journal with its lines, written without recomputation; the year is
  // marked for a rebuild, as after the voucher screens.
  void journal(int f, int y, int period, int id, const std::vector<Line>& lines, bool posted = true) {
    Money d, c;
    for (const Line& l : lines) {
      d = d + l.debit;
      c = c + l.credit;
    }
    const db::DateTime date = *db::DateTime::fromParts(2024, period, 1 + id % 28);
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, FDebits, "
        "FCredits, Debits, Credits, Posted) VALUES (:F, :Y, :P, :J, :Date, 1, :One, :D, :C, :D, :C, :Posted)",
        {{"F", f}, {"Y", y}, {"P", period}, {"J", id}, {"Date", date}, {"One", u(1)}, {"D", d}, {"C", c},
         {"Posted", posted ? 1 : 0}});
    for (const Line& l : lines)
      db().exec(
          "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, "
          "FCredits, Debits, Credits, Cost_id) VALUES (:F, :Y, :P, :J, :Date, :A, 1, :D, :C, :D, :C, :Cost)",
          {{"F", f}, {"Y", y}, {"P", period}, {"J", id}, {"Date", date}, {"A", l.account}, {"D", l.debit},
           {"C", l.credit}, {"Cost", l.cost}});
    SetFinalsRebuild(db(), {f, y}, true);
  }

  struct Item {
    int side = 1;
    int id = 1;
    std::string arabic, english;
  };
  // The firm-year's balance-sheet items (Table_03), their totals zero.
  void items(int f, int y, const std::vector<Item>& list) {
    for (const Item& i : list)
      db().exec("INSERT INTO Table_03 (Firm_id, Year_id, Acc_type, Item_id, Name_a, Name_e, Debits, Credits) "
                "VALUES (:F, :Y, :T, :I, :A, :E, 0, 0)",
                {{"F", f}, {"Y", y}, {"T", i.side}, {"I", i.id}, {"A", i.arabic}, {"E", i.english}});
  }

  // The fixture book of firm 1, year 1: assets (a cash group of two leaves
  // and a shallow leaf), liabilities, expenses, income and rights; openings
  // 1,000 on the cash box against capital; three journals in periods 1 and 2.
  void fixtureBook() {
    chart(1, 1,
          {{1, 0, 1, true, 1, "الأصول"},
           {11, 1, 2, true, 1, "النقدية"},
           {1101, 11, 3, false, 1, "Cash box", 1},
           {1102, 11, 3, false, 1, "البنك الأهلي", 1},
           {12, 1, 2, false, 1, "Customers", 2},
           {2, 0, 1, true, 2, "الخصوم"},
           {21, 2, 2, false, 2, "Suppliers", 1},
           {3, 0, 1, true, 3, "المصروفات"},
           {31, 3, 2, false, 3, "Salaries"},
           {32, 3, 2, false, 3, "الإيجار"},
           {4, 0, 1, true, 4, "الإيرادات"},
           {41, 4, 2, false, 4, "Sales"},
           {5, 0, 1, true, 5, "حقوق الملكية"},
           {51, 5, 2, false, 5, "رأس المال"}});
    makeYear(1, 1);
    items(1, 1, {{1, 1, "النقدية", "Cash"}, {1, 2, "العملاء", "Customers"}, {2, 1, "الموردون", "Suppliers"}});
    opening(1, 1, 1101, u(1000), Money());
    opening(1, 1, 51, Money(), u(1000));
    journal(1, 1, 1, 1, {{1101, u(500), Money()}, {41, Money(), u(500)}});
    journal(1, 1, 1, 2, {{31, u(200), Money()}, {1102, Money(), u(200)}});
    journal(1, 1, 2, 1, {{12, cents(30050), Money()}, {41, Money(), cents(30050)}});
    journal(1, 1, 2, 2, {{32, u(100), Money()}, {21, Money(), u(100)}});
  }

  // A random book of the firm-year: `roots` top accounts (types 1 to 5 in
  // turn), each with a subtree of random depth (up to four levels, leaves at
  // every level), balanced random openings and `journals` balanced journals
  // of two to four lines over random periods. Returns its chart.
  std::vector<Account> randomBook(int f, int y, unsigned seed, int journals) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Account> accounts;
    std::function<void(std::int64_t, int, int)> grow = [&](std::int64_t id, int level, int type) {
      const bool main = level == 1 || (level < 4 && pick(0, 2) > 0);
      accounts.push_back({id, id / (level == 1 ? id + 1 : 10), level, main, type,
                          (level % 2 ? "حساب " : "Account ") + std::to_string(id),
                          type <= 2 ? 1 + static_cast<int>(id % 3) : 0});
      if (!main) return;
      const int children = pick(1, 3);
      for (int c = 1; c <= children; ++c) grow(id * 10 + c, level + 1, type);
    };
    for (int root = 1; root <= 5; ++root) grow(root, 1, root);
    for (Account& a : accounts)
      if (a.level == 1) a.parent = 0;
    chart(f, y, accounts);
    makeYear(f, y);
    db().exec("DELETE FROM Table_03 WHERE Firm_id = :F AND Year_id = :Y", {{"F", f}, {"Y", y}});
    for (int side = 1; side <= 2; ++side)
      for (int item = 1; item <= 3; ++item)
        items(f, y, {{side, item, "بند " + std::to_string(item), "Item " + std::to_string(item)}});
    std::vector<std::int64_t> leaves;
    for (const Account& a : accounts)
      if (!a.main) leaves.push_back(a.id);
    // Openings: random debits on some leaves, the same total as credits on others.
    Money total;
    for (std::size_t i = 0; i + 1 < leaves.size(); ++i) {
      if (pick(0, 2) != 0) continue;
      const Money m = cents(pick(1, 500000));
      if (pick(0, 1)) {
        opening(f, y, leaves[i], m, Money());
        total = total + m;
      } else {
        opening(f, y, leaves[i], Money(), m);
        total = total - m;
      }
    }
    if (total >= Money()) opening(f, y, leaves.back(), Money(), total);
    else opening(f, y, leaves.back(), Money() - total, Money());
    for (int j = 1; j <= journals; ++j) {
      const int n = pick(2, 4);
      std::vector<std::int64_t> used;
      std::vector<Line> lines;
      Money balance;
      for (int k = 0; k < n; ++k) {
        std::int64_t acc;
        do acc = leaves[static_cast<std::size_t>(pick(0, static_cast<int>(leaves.size()) - 1))];
        while (std::find(used.begin(), used.end(), acc) != used.end());
        used.push_back(acc);
        if (k + 1 < n) {
          const Money m = cents(pick(1, 200000));
          if (pick(0, 1)) { lines.push_back({acc, m, Money()}); balance = balance + m; }
          else { lines.push_back({acc, Money(), m}); balance = balance - m; }
        } else if (balance >= Money()) {
          lines.push_back({acc, Money(), balance});
        } else {
          lines.push_back({acc, Money() - balance, Money()});
        }
      }
      journal(f, y, pick(1, 12), j, lines);
    }
    return accounts;
  }

  // Opens a report form by its procedure name, as openScreen does, and
  // keeps the form: a modal report form stops the fixture's run() from
  // reaching the session, so the test reads the form between events.
  ReportForm* openForm(web::HeadlessBrowser& b, const std::string& procedure, const std::string& formName) {
    ReportForm* form = nullptr;
    EXPECT_TRUE(run(b, [&](TUniMainModule& m) {
                  CallProc(procedure, [](const std::string& text) { ADD_FAILURE() << text; });
                  form = dynamic_cast<ReportForm*>(m.session()->findForm(formName));
                }).ok());
    EXPECT_NE(form, nullptr) << procedure;
    return form;
  }

  // The rows the form bound under that name in its last run.
  static std::vector<PrintedRow> printed(const ReportForm* form, const std::string& table) {
    std::vector<PrintedRow> rows;
    const report::DataSet* t = form == nullptr ? nullptr : form->LastReportData(table);
    EXPECT_NE(t, nullptr) << table;
    if (t == nullptr) return rows;
    for (std::size_t r = 0; r < t->rowCount(); ++r) {
      PrintedRow row;
      for (std::size_t c = 0; c < t->fieldCount(); ++c) row[std::string(t->fieldName(c))] = t->value(r, c);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The shown PDF's text laid out as printed (pdftotext -layout: one line
  // per printed line), the report view then closed; "" when none is shown.
  // The file stays in the test's temporary folder under `keepAs` and the
  // process id (test programs of both engines may run at once).
  std::string shownLayoutText(web::HeadlessBrowser& b, const std::string& keepAs) {
    const web::ClientNode* frame = b.find("TFormUrlView", "URLFrame");
    if (frame == nullptr) return {};
    const web::HttpResponse pdf = b.get(frame->text("url"));
    EXPECT_EQ(pdf.status, 200);
    b.close("TFormUrlView");
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / (keepAs + "-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(file, std::ios::binary) << pdf.body;
    const reporttest::ToolResult r =
        reporttest::runTool({"pdftotext", "-layout", "-enc", "UTF-8", file.string(), "-"});
    EXPECT_EQ(r.exitCode, 0);
    // Without the embedding marks pdftotext wraps right-to-left runs in.
    std::string text;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
      if (i + 2 < r.out.size() && static_cast<unsigned char>(r.out[i]) == 0xE2 &&
          static_cast<unsigned char>(r.out[i + 1]) == 0x80 && static_cast<unsigned char>(r.out[i + 2]) >= 0xAA &&
          static_cast<unsigned char>(r.out[i + 2]) <= 0xAE) {
        i += 2;
        continue;
      }
      text += r.out[i];
    }
    return text;
  }

  // The lines of `text` with their runs of blanks made one blank, trimmed.
  static std::vector<std::string> squeezedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    };
    for (const char ch : text) {
      if (ch == '\n' || ch == '\f') {
        flush();
      } else if (ch == ' ') {
        if (!line.empty() && line.back() != ' ') line += ' ';
      } else {
        line += ch;
      }
    }
    flush();
    return lines;
  }

  // squeezedLines without the line that carries today's date (the print
  // date), so that a golden text holds on any day.
  static std::vector<std::string> goldenLines(const std::string& text) {
    std::vector<std::string> lines = squeezedLines(text);
    const std::string today = SessionDateText(false, IntDate::today().number());
    std::erase_if(lines, [&](const std::string& l) { return l.find(today) != std::string::npos; });
    return lines;
  }

  // Chooses the combo item whose code is `code` (its index sent as the browser sends it).
  ::testing::AssertionResult choose(web::HeadlessBrowser& b, const std::string& form, const std::string& combo,
                                    long long code) {
    const web::ClientNode* node = b.find(form, combo);
    if (node == nullptr) return ::testing::AssertionFailure() << combo << " missing";
    const auto items = node->texts("items");
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].rfind(std::to_string(code) + ":", 0) == 0) {
        if (!b.change(combo, std::to_string(i)).ok()) return ::testing::AssertionFailure() << "change refused";
        return ::testing::AssertionSuccess();
      }
    return ::testing::AssertionFailure() << combo << " has no item " << code;
  }
};

}  // namespace balancebook
