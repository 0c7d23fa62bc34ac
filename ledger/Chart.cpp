// The chart of accounts of one firm-year (see Chart.h).
#include "ledger/Chart.h"

#include "core/session/FirmYear.h"
#include "ledger/Accounts.h"
#include "ledger/Balances.h"

#include <charconv>

namespace {

// The firm-year and one account as bound parameters.
db::Params chartKey(std::int32_t firm, std::int32_t year, std::int64_t account) {
  // Statements that take this key must name their parameters :Firm, :Year and :Acc. Callers add
  // further names with set, as isNumberTaken does with Code.
  return {{"Firm", firm}, {"Year", year}, {"Acc", account}};
}

// What the rules below need to know of an account. A parent of 0 means it has none.
struct AccountFacts {
  std::int64_t parent = 0;
  std::int32_t type = 0;
  std::int32_t level = 0;
  bool isMain = false;
  std::string name;
};

std::optional<AccountFacts> readAccount(db::Connection& conn, std::int32_t firm, std::int32_t year,
                                        std::int64_t account) {
  const db::RecordSet rs = conn.query(
      "SELECT Parent_id, Acc_type, Acc_level, Acc_main, Acc_count, Name_a FROM Accounts "
      "WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc",
      chartKey(firm, year, account));
  // No value means there is no such account, which differs from an account whose columns are all
  // 0.
  if (rs.empty()) return std::nullopt;
  const db::Row& r = rs.row(0);
  // Null columns count as 0, so a row with gaps reads as an account without parent, type or
  // children.
  auto integer = [](const db::Value& v) { return v.isNull() ? 0 : v.asInt(); };
  AccountFacts facts;
  facts.parent = integer(r[0]);
  facts.type = static_cast<std::int32_t>(integer(r[1]));
  facts.level = static_cast<std::int32_t>(integer(r[2]));
  // Either sign is enough: an account with Acc_main 0 but Acc_count 3 is still a main account.
  facts.isMain = integer(r[3]) != 0 || integer(r[4]) > 0;
  facts.name = r[5].toText();
  return facts;
}

// Either place is enough to count as an opening. Debits and credits are tested separately, so 100
// against 100 is an opening although the balance is 0.
bool hasOpeningBalance(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int64_t account) {
  // The opening as the opening-balances screen and year close store it: on
  // the account and as the start of its first period.
  const db::Params key = chartKey(firm, year, account);
  if (!conn.query("SELECT 1 AS Found FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc "
                  "AND (Debits <> 0 OR Credits <> 0)",
                  key)
           .empty())
    return true;
  return !conn
              .query("SELECT 1 AS Found FROM Acc_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc "
                     "AND Period_id = (SELECT MIN(Period_id) FROM Acc_Periods WHERE Firm_id = :Firm "
                     "AND Year_id = :Year AND Acc_id = :Acc) AND (Debits_1 <> 0 OR Credits_1 <> 0)",
                     key)
              .empty();
}

// Compares the number with Acc_id and, as text, with Acc_code, because either one may already hold
// it.
bool isNumberTaken(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int64_t number) {
  db::Params p = chartKey(firm, year, number);
  p.set("Code", std::to_string(number));
  if (!conn.query("SELECT 1 AS Found FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year "
                  "AND (Acc_id = :Acc OR Acc_code = :Code)",
                  p)
           .empty())
    return true;
  // Lines left under a number that has no account would join the account.
  return IsAccountUsedInJournals(conn, {firm, year}, number);
}

}  // namespace

// Turns typed text into an account number, or gives no value. " 1101 " becomes 1101 and "007"
// becomes 7; "", "0", "-5" and "11 01" are refused.
std::optional<std::int64_t> ParseAccountNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // Also keeps out the minus sign, which from_chars would accept.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too many for 64 bits end here, since from_chars reports them as an error.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMaxAccountNumber) return std::nullopt;
  return value;
}

// The number must be longer than its parent's as well as begin with it: under 11, 1101 passes
// while 11 and 1201 fail. Accounts without a parent are free.
bool NumberBeginsWithParent(std::int64_t account, std::int64_t parent) {
  if (parent == 0) return true;
  const std::string own = std::to_string(account);
  const std::string prefix = std::to_string(parent);
  return own.size() > prefix.size() && own.compare(0, prefix.size(), prefix) == 0;
}

// Creates accounts 1 to 5, each with its own number as its type, and returns false without writing
// if the firm-year has any account.
bool CreateRootAccounts(db::Connection& conn, FirmYear book, const std::array<std::string, 5>& names) {
  db::Transaction tx(conn);
  // Locked before counting, so two sessions doing this at once cannot both find the chart empty.
  LockFirmYear(conn, book);
  const db::Params fy{{"Firm", book.firm}, {"Year", book.year}};
  if (conn.query("SELECT COUNT(*) FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year", fy).scalar().asInt() > 0) {
    tx.commit();
    return false;
  }
  for (std::int64_t i = 1; i <= 5; ++i) {
    db::Params p = chartKey(book.firm, book.year, i);
    p.set("Code", std::to_string(i)).set("Name", names[static_cast<std::size_t>(i - 1)]).set("Type", i);
    // The roots start as main accounts of level 1 although their child count is 0, so
    // DeleteAccount refuses them from the start.
    conn.exec(
        "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Name_a, Acc_main, Acc_cost, Acc_type, Acc_count, "
        "Acc_level, Debits, Credits, Parent_id) VALUES (:Firm, :Year, :Acc, :Code, :Name, 1, 0, :Type, 0, 1, 0, 0, 0)",
        p);
  }
  // Comes after the inserts, since the periods are made for accounts that exist.
  CreateAllAccountPeriods(conn, book);
  tx.commit();
  return true;
}

// Asks for the next code among the parent's children. 0 means no proposal: no next value came
// back, or it is not a valid account number.
std::int64_t ProposeAccountNumber(Tx11AdoConnection& conn, FirmYear book, std::int64_t parent) {
  const db::Value next =
      conn.GetNextID("Accounts", "Acc_code", FirmYearCriteria(book.firm, book.year) + " And (Parent_id=" + std::to_string(parent) + ")");
  if (next.isNull()) return 0;
  std::string text = next.toText();
  // A "1" is taken as the first child and put behind the parent's number: under 11 it becomes 111.
  // For parent 0 the text is "01", which parses to 1 again.
  if (text == "1") text = std::to_string(parent) + "1";
  return ParseAccountNumber(text).value_or(0);
}

// A leaf may become a parent only while it has neither journal lines nor an opening balance,
// because those amounts would then sit on a main account. A main account passes without these
// checks, and an unknown one is refused.
bool CanHaveSubAccounts(db::Connection& conn, FirmYear book, std::int64_t account) {
  const std::optional<AccountFacts> facts = readAccount(conn, book.firm, book.year, account);
  if (!facts) return false;
  if (facts->isMain) return true;
  return !IsAccountUsedInJournals(conn, book, account) && !hasOpeningBalance(conn, book.firm, book.year, account);
}

// Brings the dependent rows in step with an account row that has already been stored: references,
// the parent's child count, periods, sums and the item in Table_03. One transaction holds it all,
// so a failure part way leaves none of these changes.
void AccountSaved(db::Connection& conn, const SavedAccount& saved) {
  const std::int32_t firm = saved.firm, year = saved.year;
  db::Transaction tx(conn);
  LockFirmYear(conn, {firm, year});
  // A previous number of 0, or one equal to the present number, means there is nothing to move.
  if (saved.previousNumber != 0 && saved.previousNumber != saved.account)
    MoveAccountReferences(conn, {firm, year}, saved.previousNumber, saved.account);
  if (saved.parent != 0) {
    UpdateAccountChildCount(conn, {firm, year}, saved.parent);
    // A main account keeps no item of its own. The condition on Item_id spares parents already at
    // 0.
    conn.exec("UPDATE Accounts SET Item_id = 0 WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc "
              "AND Acc_main = 1 AND Item_id <> 0",
              chartKey(firm, year, saved.parent));
  }
  // Must follow the move above, which deletes period rows found under the new number.
  CreateAccountPeriods(conn, {firm, year}, saved.account);
  // Types 1 and 2 take part in the roll-up and in Table_03; accounts of other types only mark the
  // finals for rebuilding.
  const bool balanceSheet = saved.type == 1 || saved.type == 2;
  if (balanceSheet) RollUpMainAccounts(conn, {firm, year});
  SetFinalsRebuild(conn, {firm, year}, true);
  if (balanceSheet && !saved.isMain && saved.item > 0) {
    const db::Params item{{"Firm", firm}, {"Year", year}, {"Type", saved.type}, {"Item", saved.item}};
    // Items are keyed by firm, year, type and number. One that exists keeps its name and amounts,
    // and several accounts can share it.
    const bool exists = !conn.query("SELECT 1 AS Found FROM Table_03 WHERE Firm_id = :Firm AND Year_id = :Year "
                                    "AND Acc_type = :Type AND Item_id = :Item",
                                    item)
                             .empty();
    if (!exists) {
      const std::optional<AccountFacts> parent = readAccount(conn, firm, year, saved.parent);
      db::Params p = item;
      // A new item takes the parent account's name in both languages, or a blank one if the parent
      // is not found.
      p.set("Name", parent ? parent->name : std::string());
      conn.exec("INSERT INTO Table_03 (Firm_id, Year_id, Acc_type, Item_id, Name_a, Name_e, Debits, Credits) "
                "VALUES (:Firm, :Year, :Type, :Item, :Name, :Name, 0, 0)",
                p);
    }
  }
  tx.commit();
}

// Deletes a leaf together with its periods. The refusals return without a commit, which loses
// nothing because no row has been written by then.
DeleteAccountResult DeleteAccount(db::Connection& conn, FirmYear book, std::int64_t account) {
  db::Transaction tx(conn);
  LockFirmYear(conn, book);
  const std::optional<AccountFacts> facts = readAccount(conn, book.firm, book.year, account);
  if (!facts) return DeleteAccountResult::NotFound;
  // Any one of the three signs protects the account, so a root stays even if its main flag has
  // been cleared.
  if (facts->isMain || facts->level <= 1 || facts->parent == 0) return DeleteAccountResult::MainAccount;
  if (IsAccountUsedInJournals(conn, book, account)) return DeleteAccountResult::UsedInJournals;
  const db::Params key = chartKey(book.firm, book.year, account);
  conn.exec("DELETE FROM Acc_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc", key);
  conn.exec("DELETE FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :Acc", key);
  // Its opening leaves the sums above it; a parent left without children
  // is then a leaf with an opening of 0.
  RollUpMainAccounts(conn, book);
  // The parent's number comes from the facts read earlier; the deleted row can no longer supply
  // it.
  UpdateAccountChildCount(conn, book, facts->parent);
  tx.commit();
  return DeleteAccountResult::Deleted;
}

// Empty here means not yet put to use: at most 5 accounts, as many as CreateRootAccounts makes,
// and no journal lines. A chart of 6 accounts is not empty.
bool IsChartEmpty(db::Connection& conn, FirmYear book) {
  const db::Params fy{{"Firm", book.firm}, {"Year", book.year}};
  if (conn.query("SELECT COUNT(*) FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year", fy).scalar().asInt() > 5)
    return false;
  return conn
      .query("SELECT 1 AS Found FROM Journals_2 WHERE Firm_id = :Firm AND Year_id = :Year" + conn.dialect().limit(1),
             fy)
      .empty();
}

// Replaces an unused chart with a copy of another firm-year's accounts. The row count goes to
// imported, which may be null, only after the commit, so a refusal leaves the caller's variable
// untouched.
ImportChartResult ImportChart(db::Connection& conn, FirmYear book, std::int32_t sourceFirm,
                              std::int32_t sourceYear, std::int64_t* imported) {
  db::Transaction tx(conn);
  LockFirmYear(conn, book);
  // Tested under the lock, so an earlier answer from IsChartEmpty need not still hold.
  if (!IsChartEmpty(conn, book)) return ImportChartResult::NotEmpty;
  const db::Params fy{{"Firm", book.firm}, {"Year", book.year}};
  // Up to five accounts can be present even now; their numbers would clash with the same ones in
  // the copy.
  conn.exec("DELETE FROM Accounts WHERE Firm_id = :Firm AND Year_id = :Year", fy);
  conn.exec("DELETE FROM Acc_Periods WHERE Firm_id = :Firm AND Year_id = :Year", fy);
  db::Params p = fy;
  p.set("SourceFirm", sourceFirm).set("SourceYear", sourceYear);
  // Debits and Credits are not in the column list, so the source's amounts are not copied.
  const std::int64_t rows = conn.exec(
      "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type, "
      "Acc_count, Acc_level) SELECT :Firm, :Year, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type, "
      "Acc_count, Acc_level FROM Accounts WHERE Firm_id = :SourceFirm AND Year_id = :SourceYear",
      p);
  CreateAllAccountPeriods(conn, book);
  tx.commit();
  if (imported) *imported = rows;
  return ImportChartResult::Imported;
}

// Moves periods, Acc_2 in the journals and Acc_close; the account row and the journals' Acc_id are
// left to the caller. The two numbers must differ, or the first statement deletes the account's
// own periods. It opens no transaction of its own and relies on the caller's.
void MoveAccountReferences(db::Connection& conn, FirmYear book, std::int64_t from,
                           std::int64_t to) {
  db::Params p{{"Firm", book.firm}, {"Year", book.year}, {"From", from}, {"To", to}};
  // Rows under a number without an account are left over from an earlier
  // chart; they would collide with the rows that move there.
  conn.exec("DELETE FROM Acc_Periods WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :To", p);
  conn.exec("UPDATE Acc_Periods SET Acc_id = :To WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :From", p);
  // No index leads by Acc_2; the unary plus keeps SQLite from walking the
  // firm-year's whole line index row by row (six times slower than a scan).
  conn.exec("UPDATE Journals_2 SET Acc_2 = :To WHERE +Firm_id = :Firm AND +Year_id = :Year AND Acc_2 = :From", p);
  conn.exec("UPDATE Accounts SET Acc_close = :To WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_close = :From", p);
}

// Only reads; Changed means that the change may go ahead. For 1101 under parent 11, 1105 passes
// and a free 1205 is OutsideParent. 1101 itself is Taken, because its own row holds it, and that
// keeps equal numbers away from MoveAccountReferences.
AccountNumberChange CheckAccountNumberChange(db::Connection& conn, FirmYear book, std::int64_t from, std::int64_t to) {
  const std::optional<AccountFacts> facts = readAccount(conn, book.firm, book.year, from);
  if (!facts || facts->isMain) return AccountNumberChange::NotALeaf;
  if (isNumberTaken(conn, book.firm, book.year, to)) return AccountNumberChange::Taken;
  if (!NumberBeginsWithParent(to, facts->parent)) return AccountNumberChange::OutsideParent;
  return AccountNumberChange::Changed;
}

AccountNumberChange ChangeAccountNumber(db::Connection& conn, FirmYear book, std::int64_t from,
                                        std::int64_t to) {
  db::Transaction tx(conn);
  LockFirmYear(conn, book);
  // Checked again inside the lock, since the chart may have changed after the caller's own check.
  if (const AccountNumberChange check = CheckAccountNumberChange(conn, book, from, to);
      check != AccountNumberChange::Changed)
    return check;
  db::Params p{{"Firm", book.firm}, {"Year", book.year}, {"From", from}, {"To", to}};
  p.set("Code", std::to_string(to));
  // Number and code change together, so that Acc_code stays the text of Acc_id.
  conn.exec("UPDATE Accounts SET Acc_id = :To, Acc_code = :Code WHERE Firm_id = :Firm AND Year_id = :Year "
            "AND Acc_id = :From",
            p);
  // Journal lines name the account in Acc_id and in Acc_2. This moves the first; the call below
  // moves the second.
  conn.exec("UPDATE Journals_2 SET Acc_id = :To WHERE Firm_id = :Firm AND Year_id = :Year AND Acc_id = :From", p);
  MoveAccountReferences(conn, book, from, to);
  SetFinalsRebuild(conn, book, true);
  tx.commit();
  return AccountNumberChange::Changed;
}
