// See BalanceSheetItems.h.
#include "ledger/BalanceSheetItems.h"

namespace {

db::Params itemParams(const ItemKey& key) { return {{"Firm", key.firm}, {"Year", key.year}, {"Side", key.side}}; }

// Unqualified on purpose, so the same text serves selects and updates of Accounts. Its three names
// are bound by itemParams, and each caller appends its own condition with AND.
constexpr const char* kSideAccounts = "Firm_id = :Firm AND Year_id = :Year AND Acc_type = :Side";

}  // namespace

bool ItemExists(db::Connection& conn, const ItemKey& key, std::int32_t item) {
  db::Params p = itemParams(key);
  p.set("Item", item);
  return !conn.query("SELECT 1 AS Found FROM Table_03 WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_type = :Side "
                     "AND Item_id = :Item",
                     p)
              .empty();
}

bool ItemHasAccounts(db::Connection& conn, const ItemKey& key, std::int32_t item) {
  db::Params p = itemParams(key);
  p.set("Item", item);
  return !conn.query(std::string("SELECT 1 AS Found FROM Accounts WHERE ") + kSideAccounts + " AND Item_id = :Item", p)
              .empty();
}

void MoveItemAccounts(db::Connection& conn, const ItemKey& key, std::int32_t from, std::int32_t to) {
  db::Params p = itemParams(key);
  // Accounts already carrying `to` can't be told from the moved ones afterwards. A caller shifting
  // several items up therefore starts at the highest: 3 to 4 before 2 to 3, or the accounts of 2
  // would travel on to 4.
  p.set("From", from).set("To", to);
  conn.exec(std::string("UPDATE Accounts SET Item_id = :To WHERE ") + kSideAccounts + " AND Item_id = :From", p);
}

std::int64_t AssignToItem(db::Connection& conn, const ItemKey& key, std::int32_t item, std::int64_t account,
                          bool isMain) {
  db::Params p = itemParams(key);
  p.set("Item", item).set("Acc", account);
  // The side condition applies to the children too, so a child with another Acc_type is neither
  // changed nor counted.
  if (isMain)
    return conn.exec(std::string("UPDATE Accounts SET Item_id = :Item WHERE ") + kSideAccounts +
                         " AND Parent_id = :Acc AND Acc_main = 0",
                     p);
  return conn.exec(std::string("UPDATE Accounts SET Item_id = :Item WHERE ") + kSideAccounts + " AND Acc_id = :Acc", p);
}

void RemoveFromItem(db::Connection& conn, const ItemKey& key, std::int64_t account) {
  db::Params p = itemParams(key);
  p.set("Acc", account);
  // An account that has no item is simply set to 0 again.
  conn.exec(std::string("UPDATE Accounts SET Item_id = 0 WHERE ") + kSideAccounts + " AND Acc_id = :Acc", p);
}
