// The closing tests' books: the ledger fixture's firm 1, year 1 (calendar
// 2024), and a year 2 (calendar 2025) with the same chart and its twelve
// periods; helpers to choose closing accounts and read openings.
#pragma once

#include "ledger/Closing.h"
#include "tests/db/ledger/LedgerFixture.h"

namespace closingtest {

using namespace ledgertest;

// Leaves of the seed chart (and a rights leaf the tests add).
constexpr std::int64_t kLand = 10101, kCash = 10201, kBank = 10202, kCapital = 20101, kRetained = 20102,
                       kReserves = 20103, kCreditors = 20201, kPurchases = 301, kSalesReturns = 302, kSales = 401,
                       kPurchaseReturns = 402, kRights = 501;

class ClosingTest : public LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    addYear(2, 2025);
  }

  // A year of firm 1 with the chart of year 1 (openings zero) and its periods.
  void addYear(int year, int calendarYear, int firm = 1) {
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (:F, :Y, :S, :E)",
              {{"F", firm}, {"Y", year}, {"S", *db::DateTime::fromParts(calendarYear, 1, 1)},
               {"E", *db::DateTime::fromParts(calendarYear, 12, 31)}});
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
              "Acc_close, Debits, Credits) SELECT :F, :Y, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_type, "
              "Acc_close, 0, 0 FROM Accounts WHERE Firm_id = 1 AND Year_id = 1",
              {{"F", firm}, {"Y", year}});
    ASSERT_EQ(GenerateFiscalPeriods(db(), {firm, year}), 12u);
  }

  void closeAllPeriods(int year = 1) {
    db().exec("UPDATE Fiscal_Periods SET Closed = 1 WHERE Firm_id = 1 AND Year_id = :Y", {{"Y", year}});
  }
  void setClosingAccount(std::int64_t acc, std::int64_t into, int year = 1) {
    db().exec("UPDATE Accounts SET Acc_close = :K WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
              {{"K", into}, {"Y", year}, {"A", acc}});
  }
  void setOpening(std::int64_t acc, const DebitCredit& opening, int year = 1) {
    db().exec("UPDATE Accounts SET Debits = :D, Credits = :C WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
              {{"D", opening.debit}, {"C", opening.credit}, {"Y", year}, {"A", acc}});
    db().exec("UPDATE Acc_Periods SET Debits_1 = :D, Credits_1 = :C WHERE Firm_id = 1 AND Year_id = :Y "
              "AND Acc_id = :A AND Period_id = 1",
              {{"D", opening.debit}, {"C", opening.credit}, {"Y", year}, {"A", acc}});
  }
  DebitCredit opening(std::int64_t acc, int year = 2) {
    const db::RecordSet rs =
        db().query("SELECT Debits, Credits FROM Accounts WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
                   {{"Y", year}, {"A", acc}});
    EXPECT_EQ(rs.size(), 1u) << "account " << acc;
    if (rs.empty()) return {};
    return {rs.value(0, 0).asMoney(), rs.value(0, 1).asMoney()};
  }
  bool yearClosed(int year) {
    return count("SELECT COUNT(*) FROM Fiscal_Years WHERE Firm_id = 1 AND Year_id = :Y AND Closed = 1",
                 {{"Y", year}}) == 1;
  }
};

}  // namespace closingtest
