// The ledger's database tests share one set of books per engine: the seed
// chart of firm 1, fiscal year 1, made a calendar year 2024 with its twelve
// monthly periods and every account's period rows (through
// GenerateFiscalPeriods), and helpers that write lines as the screens and the
// posting worker do and read the balances back.
#pragma once

#include "ledger/Balances.h"
#include "ledger/JournalWrite.h"
#include "ledger/Periods.h"
#include "tests/support/BooksDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

// gtest prints a failed pair through this (the type lives in the global
// namespace, so must its printer).
inline std::ostream& operator<<(std::ostream& out, const DebitCredit& p) {
  return out << p.debit.toString() << "/" << p.credit.toString();
}

namespace ledgertest {

using db::Money;

inline Money u(std::int64_t units) { return Money::fromUnits(units); }

// One Acc_Periods row's amounts.
struct PeriodRow {
  DebitCredit start, movement, end;
  friend bool operator==(const PeriodRow&, const PeriodRow&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const PeriodRow& r) {
  return out << "start " << r.start << " movement " << r.movement << " end " << r.end;
}

class LedgerTest : public testsupport::BothEngines {
protected:
  void SetUp() override {
    BothEngines::SetUp();
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 1, :Start, :End)",
              {{"Start", *db::DateTime::fromParts(2024, 1, 1)}, {"End", *db::DateTime::fromParts(2024, 12, 31)}});
    ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 1}), 12u);
  }

  PeriodRow row(std::int64_t acc, int period, int year = 1) {
    const db::RecordSet rs = db().query(
        "SELECT Debits_1, Credits_1, Debits, Credits, Debits_2, Credits_2 FROM Acc_Periods "
        "WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A AND Period_id = :P",
        {{"Y", year}, {"A", acc}, {"P", period}});
    EXPECT_EQ(rs.size(), 1u) << "account " << acc << " period " << period;
    if (rs.empty()) return {};
    auto m = [&](std::size_t c) { return rs.value(0, c).asMoney(); };
    return {{m(0), m(1)}, {m(2), m(3)}, {m(4), m(5)}};
  }

  void setRow(std::int64_t acc, int period, const PeriodRow& r, int year = 1) {
    db().exec(
        "UPDATE Acc_Periods SET Debits_1 = :D1, Credits_1 = :C1, Debits = :D, Credits = :C, Debits_2 = :D2, "
        "Credits_2 = :C2 WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A AND Period_id = :P",
        {{"D1", r.start.debit}, {"C1", r.start.credit}, {"D", r.movement.debit}, {"C", r.movement.credit},
         {"D2", r.end.debit}, {"C2", r.end.credit}, {"Y", year}, {"A", acc}, {"P", period}});
  }

  // A journal header with its totals, as the journal editor leaves it.
  void header(int period, int journal, Money debits, Money credits, bool posted = false, int year = 1) {
    db().exec(
        "INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Curr_id, Factor, FDebits, "
        "FCredits, Debits, Credits, Posted) VALUES (1, :Y, :P, :J, :Date, 1, :Factor, :D, :C, :D, :C, :Posted)",
        {{"Y", year}, {"P", period}, {"J", journal}, {"Date", *db::DateTime::fromParts(2024, std::min(period, 12), 1)},
         {"Factor", u(1)}, {"D", debits}, {"C", credits}, {"Posted", posted ? 1 : 0}});
  }

  // A line written without any recomputation (as the voucher screens and the
  // posting worker write them).
  void insertLine(db::Connection& conn, int period, int journal, std::int64_t acc, Money debit, Money credit,
                  int year = 1) {
    conn.exec(
        "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, "
        "FCredits, Debits, Credits, Cost_id) VALUES (1, :Y, :P, :J, :Date, :A, 1, :D, :C, :D, :C, 0)",
        {{"Y", year}, {"P", period}, {"J", journal}, {"Date", *db::DateTime::fromParts(2024, std::min(period, 12), 1)},
         {"A", acc}, {"D", debit}, {"C", credit}});
  }
  void insertLine(int period, int journal, std::int64_t acc, Money debit, Money credit, int year = 1) {
    insertLine(db(), period, journal, acc, debit, credit, year);
  }

  // A line saved as the journal editor saves one, through its writers: the
  // journal's header first when it is not there (dated the period's first
  // day), then the line with its totals, balances and mark; both in one
  // transaction. Returns the outcome of the step that ended it.
  JournalOutcome trySaveLine(db::Connection& conn, int period, int journal, std::int64_t acc, Money debit, Money credit,
                             int year = 1) {
    std::string lastError;
    HelperSink sink{lastError, {}};
    const JournalRecType key{1, year, period, journal};
    try {
      db::Transaction tx(conn);
      const db::RecordSet there = conn.query(
          "SELECT 1 AS Found FROM Journals_1 WHERE Firm_id = 1 AND Year_id = :Y AND Period_id = :P AND Journal_id = :J",
          {{"Y", year}, {"P", period}, {"J", journal}});
      if (there.empty()) {
        JournalHeader head;
        head.number = journal;
        head.date = conn.query("SELECT Date_start FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = :Y AND Period_id = :P",
                               {{"Y", year}, {"P", period}})
                        .scalar();
        head.currency = 1;
        head.factor = u(1);
        const JournalOutcome saved = SaveJournalHeader(conn, {1, year, period, 0}, head, {1, false, 0}, sink);
        if (!saved.done()) return saved;
      }
      JournalLine line;
      line.account = acc;
      line.fDebits = debit;
      line.fCredits = credit;
      const JournalOutcome out = SaveJournalLine(conn, key, std::nullopt, line, sink);
      if (out.done()) tx.commit();
      return out;
    } catch (const std::exception&) {  // the header's lookup or the commit
      return {};
    }
  }
  void saveLine(db::Connection& conn, int period, int journal, std::int64_t acc, Money debit, Money credit,
                int year = 1) {
    const JournalOutcome out = trySaveLine(conn, period, journal, acc, debit, credit, year);
    EXPECT_TRUE(out.done()) << "line " << acc << " of journal " << period << "/" << journal << ": refusal "
                            << static_cast<int>(out.refusal);
  }
  void saveLine(int period, int journal, std::int64_t acc, Money debit, Money credit, int year = 1) {
    saveLine(db(), period, journal, acc, debit, credit, year);
  }

  // What is wrong with the leaf accounts' rows of a year, one line per fault:
  // a start that is not the previous end, an end that is not netted or not
  // start + movement, a movement that is not the sum of the lines.
  std::string chainFaults(int year = 1) {
    const db::RecordSet rs = db().query(
        "SELECT p.Acc_id, p.Period_id, p.Debits_1, p.Credits_1, p.Debits, p.Credits, p.Debits_2, p.Credits_2, "
        "(SELECT SUM(j.Debits) FROM Journals_2 j WHERE j.Firm_id = p.Firm_id AND j.Year_id = p.Year_id "
        " AND j.Period_id = p.Period_id AND j.Acc_id = p.Acc_id) AS LD, "
        "(SELECT SUM(j.Credits) FROM Journals_2 j WHERE j.Firm_id = p.Firm_id AND j.Year_id = p.Year_id "
        " AND j.Period_id = p.Period_id AND j.Acc_id = p.Acc_id) AS LC "
        "FROM Acc_Periods p INNER JOIN Accounts a ON a.Firm_id = p.Firm_id AND a.Year_id = p.Year_id "
        "AND a.Acc_id = p.Acc_id WHERE p.Firm_id = 1 AND p.Year_id = :Y AND a.Acc_main = 0 "
        "ORDER BY p.Acc_id, p.Period_id",
        {{"Y", year}}, {{"LD", db::FieldType::Money}, {"LC", db::FieldType::Money}});
    std::string faults;
    auto m = [&](std::size_t r, std::size_t c) { return rs.value(r, c).moneyOrZero(); };
    for (std::size_t r = 0; r < rs.size(); ++r) {
      const std::string where =
          "account " + rs.value(r, 0).toText() + " period " + rs.value(r, 1).toText() + ": ";
      const DebitCredit start{m(r, 2), m(r, 3)}, movement{m(r, 4), m(r, 5)}, end{m(r, 6), m(r, 7)};
      const bool first = r == 0 || rs.value(r - 1, 0).asInt() != rs.value(r, 0).asInt();
      if (!first && !(start == DebitCredit{m(r - 1, 6), m(r - 1, 7)})) faults += where + "start is not the previous end\n";
      if (!end.debit.isZero() && !end.credit.isZero()) faults += where + "end on both sides\n";
      if (!(end == NetBalance(start.debit + movement.debit, start.credit + movement.credit)))
        faults += where + "end is not start + movement\n";
      if (!(movement == DebitCredit{m(r, 8), m(r, 9)})) faults += where + "movement is not the sum of its lines\n";
    }
    return faults;
  }
};

}  // namespace ledgertest
