// Account helpers of the ledger (see Accounts.h).
#include "ledger/Accounts.h"

#include "ledger/BalanceChain.h"

#include <set>
#include <vector>

// Passing no period covers the whole year. Periods that already have a row are left as they are,
// so a repeated call adds nothing and returns 0.
std::size_t CreateAccountPeriods(db::Connection& conn, FirmYear book, std::int64_t account) {
  return ledger_chain::AddMissingRows(conn, book, account, std::nullopt);
}

std::size_t CreateAllAccountPeriods(db::Connection& conn, FirmYear book) {
  return ledger_chain::AddMissingRows(conn, book, std::nullopt, std::nullopt);
}

void UpdateAccountChildCount(db::Connection& conn, FirmYear book, std::int64_t account) {
  // The count, the main flag and the period rows belong together. An error before the commit below
  // undoes them all.
  db::Transaction tx(conn);
  const db::Params key{{"Firm", book.firm}, {"Year", book.year}, {"Acc", account}};
  // The children are counted afresh rather than adjusted by one, so the result is right after an
  // add, a delete or a renumbering, and also when the call is repeated.
  const std::int64_t children =
      conn.query("SELECT COUNT(*) FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Parent_id = :Acc", key)
          .scalar()
          .asInt();
  db::Params update = key;
  // Three children store 3 and 1. When the last child goes, 0 and 0 turn the account back into a
  // leaf.
  update.set("Count", children).set("Main", children > 0 ? 1 : 0);
  conn.exec("UPDATE Accounts SET Acc_count = :Count, Acc_main = :Main "
            "WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc",
            update);
  CreateAccountPeriods(conn, book, account);
  tx.commit();
}

bool IsAccountUsedInJournals(db::Connection& conn, FirmYear book, std::int64_t account) {
  // Only existence matters, so the query stops at the first matching line.
  return !conn
              .query("SELECT 1 AS Used FROM Journals_2 WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc" +
                         conn.dialect().limit(1),
                     {{"Firm", book.firm}, {"Year", book.year}, {"Acc", account}})
              .empty();
}

std::string GetAccountPathName(db::Connection& conn, FirmYear book, std::int64_t account) {
  std::vector<std::string> names;  // the account first
  std::set<std::int64_t> named;
  // The insert fails on a number already walked, which ends a loop: for 5, 7, 5 the walk stops
  // with two names.
  for (std::int64_t acc = account; acc != 0 && named.insert(acc).second;) {
    const db::RecordSet rs =
        conn.query("SELECT Name_a, Parent_id FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc",
                   {{"Firm", book.firm}, {"Year", book.year}, {"Acc", acc}});
    // On the first pass this means the account itself is unknown: names stays empty and the result
    // is "".
    if (rs.empty()) break;
    names.push_back(rs.value(0, 0).toText());
    // A null parent counts as 0, the top of the chart.
    acc = rs.value(0, 1).isNull() ? 0 : rs.value(0, 1).asInt();
  }
  std::string path;
  // The names were gathered upwards, so they are read backwards: "Cash", "Assets" becomes "Assets
  // >> Cash".
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (name != names.rbegin()) path += " >> ";
    path += *name;
  }
  return path;
}
