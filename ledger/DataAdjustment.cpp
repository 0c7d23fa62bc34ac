// The data adjustment (see DataAdjustment.h).
#include "ledger/DataAdjustment.h"

#include "ledger/BalanceChain.h"
#include "ledger/Balances.h"

#include <vector>

// Rebuilds balances one firm-year at a time: a grouped count of Acc_Periods gives the list of
// firm-years and the progress total, then each is locked, chained and committed in turn. Steps 10,
// 11 and 13 are announced before any work; 12 waits for the total.
std::int64_t AdjustAllBalances(db::Connection& conn, const DataAdjustmentProgress& progress) {
  auto step = [&](int number, std::int64_t count) {
    if (progress.step) progress.step(number, count);
  };
  step(10, 0);
  step(11, 0);
  step(13, 0);
  struct YearRows {
    FirmYear year;
    std::int64_t rows = 0;
  };
  std::vector<YearRows> years;
  std::int64_t total = 0;
  const db::RecordSet rs =
      conn.query("SELECT Firm_id, Year_id, COUNT(*) AS N FROM Acc_Periods GROUP BY Firm_id, Year_id "
                 "ORDER BY Firm_id, Year_id");
  for (const db::Row& r : rs.rows()) {
    years.push_back({{static_cast<std::int32_t>(r[0].asInt()), static_cast<std::int32_t>(r[1].asInt())}, r[2].asInt()});
    total += r[2].asInt();
  }
  step(12, total);
  if (progress.rows) progress.rows(0, total);

  std::int64_t done = 0, written = 0;
  for (const YearRows& y : years) {
    if (progress.cancelled && progress.cancelled()) break;
    db::Transaction tx(conn);
    LockFirmYear(conn, {y.year.firm, y.year.year});
    ledger_chain::ChainScope scope;
    scope.firm = y.year.firm;
    scope.year = y.year.year;
    scope.startFromOpening = true;
    scope.movement = ledger_chain::ChainScope::Movement::FromLines;
    written += static_cast<std::int64_t>(ledger_chain::ChainBalances(conn, scope));
    tx.commit();
    // Counts the rows of the first query, not those ChainBalances reports, so it ends at the
    // total: years of 24 and 12 rows give 24, then 36 of 36.
    done += y.rows;
    if (progress.rows) progress.rows(done, total);
  }
  return written;
}
