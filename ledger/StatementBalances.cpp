// The balance reports' figures (see StatementBalances.h).
#include "ledger/StatementBalances.h"

#include <algorithm>
#include <exception>

// Filters the accounts by type and then by level, keeping the order in which ReadPeriodBalances
// delivers them.
std::vector<StatementRow> ReadStatementRows(db::Connection& conn, FirmYearPeriod at, const LevelRule& rule,
                                            const std::vector<std::int32_t>& types) {
  std::vector<StatementRow> rows;
  for (AccountPeriodBalance& f : ReadPeriodBalances(conn, at)) {
    if (!types.empty() && std::find(types.begin(), types.end(), f.type) == types.end()) continue;
    // With level 2, a main account of level 1 is shown but does not count, a leaf of level 1 and
    // any account of level 2 count, and a leaf of level 3 is hidden because its level 2 parent
    // already contains it.
    if (!rule.shows(f)) continue;
    if (f.isMain) {
      // The leaves' sums, netted like every stored start and end.
      f.start = NetBalance(f.start.debit, f.start.credit);
      // A summed end of 500 debit and 300 credit becomes 200 debit. The movement is left alone,
      // since it keeps both sides.
      f.end = NetBalance(f.end.debit, f.end.credit);
    }
    // Worked out before the push, because `f` is moved from there.
    const bool counts = rule.counts(f);
    rows.push_back({std::move(f), counts});
  }
  return rows;
}

std::int32_t DeepestAccountLevel(db::Connection& conn, FirmYear book) {
  // MAX over no accounts still gives one row, holding null, so the null test is what turns a year
  // without accounts into 0.
  const db::RecordSet rs = conn.query("SELECT MAX(Acc_level) AS Deepest FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year",
                                      {{"Firm", book.firm}, {"Year", book.year}});
  return rs.empty() || rs.scalar().isNull() ? 0 : static_cast<std::int32_t>(rs.scalar().asInt());
}

std::vector<FirmYear> RebuildMarkedYears(db::Connection& conn, std::string* error) {
  std::vector<FirmYear> failed;
  for (const FirmYear& fy : MarkedFirmYears(conn)) {
    try {
      DoRebuild(conn, {fy.firm, fy.year});
    } catch (const std::exception& e) {
      // Tested before the push, so `error` keeps the text of the first failure: if the first and
      // third of three years fail, both are returned but only the first one's text. Without a
      // failure `error` is not touched, and it may be null.
      if (failed.empty() && error != nullptr) *error = e.what();
      failed.push_back(fy);
    }
  }
  return failed;
}

void PrepareStatementBalances(db::Connection& conn, FirmYearPeriod at) {
  // The rebuild comes first because the period's result must be taken from the rebuilt balances.
  if (IsFinalsRebuildNeeded(conn, at)) DoRebuild(conn, at);
  UpdateFinals(conn, at);
}

std::int64_t AccountsWithoutItem(db::Connection& conn, FirmYear book) {
  return conn
      .query("SELECT COUNT(*) AS N FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year "
             "AND (Item_id IS NULL OR Item_id = 0) AND Acc_type < 3 AND Acc_main = 0",
             {{"Firm", book.firm}, {"Year", book.year}})
      .scalar()
      .asInt();
}

void WriteBalanceSheetItems(db::Connection& conn, FirmYearPeriod at) {
  const db::Params key{{"Firm", at.firm}, {"Year", at.year}};
  // The next statement adds to these columns, so without the reset a second run would turn 100
  // into 200.
  conn.exec("UPDATE Table_03 SET Debits = 0, Credits = 0 WHERE Firm_id = :Firm AND Year_id = :Year", key);
  // Leaves only: a main account's own Acc_Periods rows do not follow the
  // journals, and its leaves are counted under their own items.
  conn.exec(
      "UPDATE Table_03 SET "
      "Debits = Debits + COALESCE((SELECT SUM(p.Debits_2) FROM Accounts a INNER JOIN Acc_Periods p "
      "ON p.Firm_id = a.Firm_id AND p.Year_id = a.Year_id AND p.Acc_id = a.Acc_id AND p.Period_id = :Period "
      "WHERE a.Firm_id = Table_03.Firm_id AND a.Year_id = Table_03.Year_id AND a.Item_id = Table_03.Item_id "
      "AND a.Acc_type = Table_03.Acc_type AND a.Acc_main = 0), 0), "
      "Credits = Credits + COALESCE((SELECT SUM(p.Credits_2) FROM Accounts a INNER JOIN Acc_Periods p "
      "ON p.Firm_id = a.Firm_id AND p.Year_id = a.Year_id AND p.Acc_id = a.Acc_id AND p.Period_id = :Period "
      "WHERE a.Firm_id = Table_03.Firm_id AND a.Year_id = Table_03.Year_id AND a.Item_id = Table_03.Item_id "
      "AND a.Acc_type = Table_03.Acc_type AND a.Acc_main = 0), 0) "
      "WHERE Firm_id = :Firm AND Year_id = :Year",
      {{"Firm", at.firm}, {"Year", at.year}, {"Period", at.period}});
  // Reads the item totals just written, so it must come after them. Asset items with 900 debit and
  // 100 credit give Debits_2 = 800. It updates an existing Finals row and inserts none, hence the
  // need for PrepareStatementBalances beforehand.
  conn.exec(
      "UPDATE Finals SET "
      "Debits_2 = COALESCE((SELECT SUM(Debits - Credits) FROM Table_03 WHERE Firm_id = :Firm AND Year_id = :Year "
      "AND Acc_type = 1), 0), "
      "Credits_2 = COALESCE((SELECT SUM(Credits - Debits) FROM Table_03 WHERE Firm_id = :Firm AND Year_id = :Year "
      "AND Acc_type = 2), 0) "
      "WHERE Firm_id = :Firm AND Year_id = :Year",
      key);
}

FinalsFigures ReadFinals(db::Connection& conn, FirmYear book) {
  const db::RecordSet rs =
      conn.query("SELECT Debits_1, Credits_1, Debits_2, Credits_2, Rebuild FROM Finals WHERE Firm_id = :Firm "
                 "AND Year_id = :Year",
                 {{"Firm", book.firm}, {"Year", book.year}});
  FinalsFigures f;
  if (rs.empty()) return f;
  // The columns are read by their position in the SELECT, so the two must change together.
  auto m = [&](std::size_t c) { return rs.value(0, c).isNull() ? db::Money() : rs.value(0, c).asMoney(); };
  f.result = {m(0), m(1)};
  f.sides = {m(2), m(3)};
  f.rebuild = !rs.value(0, 4).isNull() && rs.value(0, 4).asInt() != 0;
  return f;
}
