// The chart of accounts' writers on both engines, over the seed chart of
// firm 1, year 1 (twelve periods): the roots of an empty year, the number
// proposal, what a saved account brings along, which leaves may take
// children, the delete of a leaf, the import of a chart into an empty year,
// and the account number change with every reference to the account; each
// writer failed at every statement leaves the books as they were.
#include "tests/db/ledger/LedgerFixture.h"

#include "components/X11AdoConnection.h"
#include "ledger/Accounts.h"
#include "ledger/Chart.h"

#include <array>

// Named: the ledger tests share one unity unit.
namespace charttest {

using namespace ledgertest;

constexpr std::int64_t kFixedAssets = 101;  // main, five leaves 10101..10105
constexpr std::int64_t kLand = 10101;
constexpr std::int64_t kCashAccount = 10201;
constexpr std::int64_t kCapital = 20101;
constexpr std::int64_t kPurchases = 301;  // a result leaf under root 3

// The fixture starts from the seeded books and adds three kinds of help: setup that goes around
// the chart's writers (a bare year, a bare account row), short readings of what a writer left, and
// a session connection for the one call here that takes that type.
class ChartTest : public LedgerTest {
protected:
  // A second fiscal year of firm 1 with its twelve periods and no chart.
  void addEmptyYear2() {
    db().exec("INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end) VALUES (1, 2, :S, :E)",
              {{"S", *db::DateTime::fromParts(2025, 1, 1)}, {"E", *db::DateTime::fromParts(2025, 12, 31)}});
    // The year's row must exist before its periods are generated. A failed assertion here ends the
    // helper and not the calling test, so a test without periods then fails at its own checks.
    ASSERT_EQ(GenerateFiscalPeriods(db(), {1, 2}), 12u);
  }
  // An account row as the chart's dataset inserts one.
  void insertAccount(std::int64_t acc, std::int64_t parent, int type, int level, int item = 0, int year = 1,
                     const char* name = "new") {
    // The row is bare on purpose: no period rows, and the parent's child count stays as it was.
    // AccountSaved has to be called afterwards to bring these in line, and the tests check just
    // that step.
    db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, "
              "Acc_type, Acc_count, Acc_level, Debits, Credits, Item_id) "
              "VALUES (1, :Y, :A, :Code, :P, :N, 0, 0, :T, 0, :L, 0, 0, :I)",
              {{"Y", year}, {"A", acc}, {"Code", std::to_string(acc)}, {"P", parent}, {"N", name}, {"T", type},
               {"L", level}, {"I", item}});
  }
  // The columns come out in the order of the SELECT, separated by blanks. "101 1 1 6 1 2 0" thus
  // reads as code 101, parent 1, main account, 6 children, type 1, level 2, item 0. An account
  // that is not there gives "none", so absence can be compared like any other state.
  std::string accountLine(std::int64_t acc, int year = 1) {
    const db::RecordSet rs = db().query(
        "SELECT Acc_code, Parent_id, Acc_main, Acc_count, Acc_type, Acc_level, Item_id FROM Accounts "
        "WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
        {{"Y", year}, {"A", acc}});
    if (rs.empty()) return "none";
    std::string out;
    for (std::size_t c = 0; c < rs.columnCount(); ++c) out += (c ? " " : "") + rs.value(0, c).toText();
    return out;
  }
  // A complete account has one row for each period of its year, so 12 is the expected count in
  // these years and 0 means that the account's rows are gone.
  std::int64_t periodRows(std::int64_t acc, int year = 1) {
    return count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = :Y AND Acc_id = :A",
                 {{"Y", year}, {"A", acc}});
  }
  // This is a second connection to the same database, so it sees what db() has committed.
  // Statements run through db() outside a transaction are visible to it at once.
  std::unique_ptr<Tx11AdoConnection> sessionConn() {
    auto c = std::make_unique<Tx11AdoConnection>("Conn");
    c->SetConnectParams(books().params());
    c->Open();
    return c;
  }
};

TEST_P(ChartTest, AnEmptyYearGetsTheFiveRootsWithTheirPeriodsOnce) {
  addEmptyYear2();
  const std::array<std::string, 5> names{"Assets", "Liabilities", "Expenses", "Income", "Rights"};
  // The position in the array decides number, code and type together: names[0] becomes account 1
  // with code "1" and type 1, names[4] becomes account 5 with type 5.
  ASSERT_TRUE(CreateRootAccounts(db(), {1, 2}, names));
  const db::RecordSet rs = db().query(
      "SELECT Acc_id, Acc_code, Name_a, Acc_main, Acc_type, Acc_level, Parent_id, Acc_count FROM Accounts "
      "WHERE Firm_id = 1 AND Year_id = 2 ORDER BY Acc_id");
  ASSERT_EQ(rs.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rs.value(i, 0).asInt(), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rs.value(i, 1).asText(), std::to_string(i + 1));
    EXPECT_EQ(rs.value(i, 2).asText(), names[i]);
    EXPECT_EQ(rs.value(i, 3).asInt(), 1) << "a root is a main account";
    EXPECT_EQ(rs.value(i, 4).asInt(), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rs.value(i, 5).asInt(), 1);
    EXPECT_EQ(rs.value(i, 6).asInt(), 0);
    EXPECT_EQ(rs.value(i, 7).asInt(), 0);
    EXPECT_EQ(periodRows(static_cast<std::int64_t>(i + 1), 2), 12);
  }
  // The dump is taken after the successful call, so the comparison below shows that the refused
  // second call wrote nothing, not even into another table.
  const std::string after = testsupport::DumpBooks(db());
  EXPECT_FALSE(CreateRootAccounts(db(), {1, 2}, names)) << "a year with accounts gets no roots";
  EXPECT_EQ(testsupport::DumpBooks(db()), after);
}

TEST_P(ChartTest, ANewAccountIsNumberedAfterItsGreatestSibling) {
  // The proposal raises the part after the parent's digits. Under 1 the greatest child 19 has the
  // suffix 9, the next is 10, and 1 followed by 10 gives 110. In the last case 1110 is greater
  // than 119 by value, so 1111 follows; compared as text, 119 would win and lead to 1110, which is
  // taken.
  struct Case {
    const char* label;
    std::int64_t parent;
    std::vector<std::int64_t> children;
    std::int64_t proposed;
  } cases[] = {
      {"the first child of a main account", 12040201, {}, 120402011},
      {"after 11 to 18", 1, {11, 12, 13, 14, 15, 16, 17, 18}, 19},
      {"after 19 comes 110", 1, {11, 12, 13, 14, 15, 16, 17, 18, 19}, 110},
      {"the tenth child of 11 is 1110", 11, {111, 112, 113, 114, 115, 116, 117, 118, 119}, 1110},
      {"numbers count by value, not as text", 11, {111, 119, 1110}, 1111},
  };
  auto conn = sessionConn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Firm 2 keeps the seed chart's accounts out of the sibling search, and the delete removes the
    // children of the case before. No row for the parent is inserted, so the number has to come
    // from the parent's digits and its children alone.
    db().exec("DELETE FROM Accounts WHERE Firm_id = 2");
    for (std::int64_t child : c.children)
      db().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id) VALUES (2, 1, :A, :C, :P)",
                {{"A", child}, {"C", std::to_string(child)}, {"P", c.parent}});
    EXPECT_EQ(ProposeAccountNumber(*conn, {2, 1}, c.parent), c.proposed);
  }
}

TEST_P(ChartTest, ASavedLeafGetsItsRowsItsParentsCountTheMarkAndItsItem) {
  // The mark is cleared first; otherwise a mark left from the setup would satisfy the check below
  // without AccountSaved having set it.
  SetFinalsRebuild(db(), {1, 1}, false);
  insertAccount(10106, kFixedAssets, 1, 3, 7);
  // The 0 after the account number says that the account had no earlier number. A renumbered leaf
  // passes its old number there, as the failure test further down does with 10104.
  AccountSaved(db(), {1, 1, 10106, 0, kFixedAssets, 1, false, 7});
  // The parent had five leaves, 10101 to 10105, and the new one makes the count 6. The parent's
  // other columns must stay as they were.
  EXPECT_EQ(accountLine(kFixedAssets), "101 1 1 6 1 2 0");
  EXPECT_EQ(periodRows(10106), 12);
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  // An item is looked up by account type together with its number, so the same number may stand
  // once on each side.
  const db::RecordSet item = db().query(
      "SELECT Name_a, Name_e FROM Table_03 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_type = 1 AND Item_id = 7");
  ASSERT_EQ(item.size(), 1u) << "the missing item of the leaf's side is made";
  EXPECT_EQ(item.value(0, 0).asText(), "الأصول الثابتة") << "named after the parent";
  EXPECT_EQ(item.value(0, 1).asText(), "الأصول الثابتة");

  // Item 7 now exists on side 1 only: a liability leaf with item 7 gets its own.
  insertAccount(20104, 201, 2, 3, 7);
  AccountSaved(db(), {1, 1, 20104, 0, 201, 2, false, 7});
  // Two rows mean that the lookup for the liability leaf did not stop at the asset item of the
  // same number. With a lookup by number alone the count would still be 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_03 WHERE Firm_id = 1 AND Year_id = 1 AND Item_id = 7"), 2);

  // Item 0 is no item, and result accounts have none.
  insertAccount(10107, kFixedAssets, 1, 3, 0);
  AccountSaved(db(), {1, 1, 10107, 0, kFixedAssets, 1, false, 0});
  insertAccount(30101, 3, 3, 2, 4);
  AccountSaved(db(), {1, 1, 30101, 0, 3, 3, false, 4});
  // The whole table is counted, without a filter, so a row made by mistake for item 0 or for the
  // result account would show under whatever number it got.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_03"), 2);
}

TEST_P(ChartTest, ALeafThatTakesAChildBecomesAMainAccountWithoutAnItem) {
  // The leaf is given an item beforehand, so that the 0 at the end of its line below shows a
  // cleared item and not one that was never set.
  db().exec("UPDATE Accounts SET Item_id = 3 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A", {{"A", kLand}});
  ASSERT_TRUE(CanHaveSubAccounts(db(), {1, 1}, kLand));
  insertAccount(101011, kLand, 1, 4);
  AccountSaved(db(), {1, 1, 101011, 0, kLand, 1, false, 0});
  // Main flag and child count both go from 0 to 1 and the item from 3 to 0, while code, parent,
  // type and level stay.
  EXPECT_EQ(accountLine(kLand), "10101 101 1 1 1 3 0");
  EXPECT_EQ(periodRows(101011), 12);
}

TEST_P(ChartTest, OnlyALeafWithoutLinesOrAnOpeningTakesChildren) {
  struct Case {
    const char* label;
    // Each case prepares its own obstacle after the common reset in the loop. The lambdas capture
    // the test by reference and run while it is still on the stack.
    std::function<void()> arrange;
    std::int64_t account;
    bool allowed;
  } cases[] = {
      {"a main account", [] {}, kFixedAssets, true},
      {"a root", [] {}, 5, true},
      {"a leaf without lines", [] {}, kLand, true},
      {"a leaf with a journal line", [&] { insertLine(3, 1, kLand, u(5), u(0)); }, kLand, false},
      {"a leaf with an opening on the account",
       [&] { db().exec("UPDATE Accounts SET Credits = :C WHERE Acc_id = :A", {{"C", u(40)}, {"A", kLand}}); },
       kLand, false},
      {"a leaf with an opening in its first period", [&] { setRow(kLand, 1, {{u(9), u(0)}, {}, {u(9), u(0)}}); },
       kLand, false},
      {"an account that does not exist", [] {}, 999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database, so the obstacles of the case before are removed first: the
    // line, the opening on the account and the opening in the first period. Without this a later
    // refusal could have the wrong cause.
    db().exec("DELETE FROM Journals_2");
    // Main accounts are left out because their amounts are sums of their leaves; the cases set
    // openings on a leaf.
    db().exec("UPDATE Accounts SET Debits = 0, Credits = 0 WHERE Acc_main = 0");
    setRow(kLand, 1, {});
    c.arrange();
    EXPECT_EQ(CanHaveSubAccounts(db(), {1, 1}, c.account), c.allowed);
  }
}

TEST_P(ChartTest, DeletingALeafTakesItsRowsAndTheLastChildLeavesItsParentALeaf) {
  struct Case {
    const char* label;
    std::int64_t account;
    DeleteAccountResult result;
  } refused[] = {
      {"a root", 5, DeleteAccountResult::MainAccount},
      {"a main account", kFixedAssets, DeleteAccountResult::MainAccount},
      {"no such account", 999, DeleteAccountResult::NotFound},
  };
  // One line is enough to protect the account from deletion. It is inserted before the dump, so it
  // belongs to the state that each refusal must preserve.
  insertLine(2, 1, kCashAccount, u(1), u(0));
  const std::string before = testsupport::DumpBooks(db());
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DeleteAccount(db(), {1, 1}, c.account), c.result);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
  EXPECT_EQ(DeleteAccount(db(), {1, 1}, kCashAccount), DeleteAccountResult::UsedInJournals);
  EXPECT_EQ(testsupport::DumpBooks(db()), before);

  // 10301 and 10302 under 103; the second carries an opening of 25.
  db().exec("UPDATE Accounts SET Debits = :D WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10302", {{"D", u(25)}});
  // The opening of 25 has to reach 103 and root 1 before the deletes. Otherwise both would hold 0
  // from the start, and the checks that it is taken off again would prove nothing.
  RollUpMainAccounts(db(), {1, 1});
  EXPECT_EQ(DeleteAccount(db(), {1, 1}, 10301), DeleteAccountResult::Deleted);
  EXPECT_EQ(accountLine(10301), "none");
  EXPECT_EQ(periodRows(10301), 0);
  // With 10302 still there the parent stays a main account, and its count has gone from 2 to 1.
  EXPECT_EQ(accountLine(103), "103 1 1 1 1 2 0");
  EXPECT_EQ(DeleteAccount(db(), {1, 1}, 10302), DeleteAccountResult::Deleted);
  EXPECT_EQ(accountLine(103), "103 1 0 0 1 2 0") << "its last child gone, the parent is a leaf";
  EXPECT_EQ(db().query("SELECT Debits FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 103")
                .scalar()
                .asMoney(),
            u(0))
      << "and no opening of its deleted children stays on it";
  EXPECT_EQ(db().query("SELECT Debits FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 1")
                .scalar()
                .asMoney(),
            u(0))
      << "the root above no longer counts it";
  // The same call was refused as MainAccount for 101 above. Here it succeeds because the delete of
  // 10302 turned 103 back into a leaf.
  EXPECT_EQ(DeleteAccount(db(), {1, 1}, 103), DeleteAccountResult::Deleted) << "and may go in turn";
}

TEST_P(ChartTest, AChartIsImportedOnlyIntoAnEmptyYear) {
  addEmptyYear2();
  const std::array<std::string, 5> names{"A", "L", "E", "I", "R"};
  // The target holds just its five roots. An import still takes such a year for empty, provided
  // that it has no journal lines.
  CreateRootAccounts(db(), {1, 2}, names);
  // These are the columns that an import must not carry over. They are set on a source account so
  // that the checks at the end have something that could have been copied.
  db().exec("UPDATE Accounts SET Acc_close = 20102, Item_id = 4, Notes = 'n', Account_type = 2, Debits = :D "
            "WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :A",
            {{"D", u(8)}, {"A", kPurchases}});

  // Year 1 has its seed chart: it is not empty.
  const std::string before = testsupport::DumpBooks(db());
  EXPECT_EQ(ImportChart(db(), {1, 1}, 1, 2), ImportChartResult::NotEmpty);
  EXPECT_EQ(testsupport::DumpBooks(db()), before);
  // Five roots, but a line in the year: not empty either.
  insertLine(1, 1, 3, u(1), u(0), 2);
  EXPECT_EQ(ImportChart(db(), {1, 2}, 1, 1), ImportChartResult::NotEmpty);
  db().exec("DELETE FROM Journals_2");

  std::int64_t imported = 0;
  ASSERT_EQ(ImportChart(db(), {1, 2}, 1, 1, &imported), ImportChartResult::Imported);
  EXPECT_EQ(imported, 32);
  // The join keeps an account only if every listed column agrees in both years. A single wrong
  // parent or level drops its row and the count falls below 32.
  const char* sameChart =
      "SELECT COUNT(*) FROM Accounts a INNER JOIN Accounts b ON b.Firm_id = 1 AND b.Year_id = 2 AND b.Acc_id = a.Acc_id "
      "AND b.Acc_code = a.Acc_code AND b.Parent_id = a.Parent_id AND b.Name_a = a.Name_a AND b.Acc_main = a.Acc_main "
      "AND b.Acc_type = a.Acc_type AND b.Acc_count = a.Acc_count AND b.Acc_level = a.Acc_level "
      "WHERE a.Firm_id = 1 AND a.Year_id = 1";
  EXPECT_EQ(count(sameChart), 32) << "tree, types and levels";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Acc_Periods WHERE Firm_id = 1 AND Year_id = 2"), 32 * 12);
  // The source account was given item 4 above, and the copy has 0 in the last place.
  EXPECT_EQ(accountLine(kPurchases, 2), "301 3 0 0 3 2 0") << "no item";
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 2 AND (Acc_close <> 0 OR Debits <> 0 "
                  "OR Notes IS NOT NULL OR Account_type IS NOT NULL)"),
            0)
      << "closing accounts, natures, notes and amounts stay behind";
}

TEST_P(ChartTest, ANumberChangeCarriesTheAccountsRowsLinesAndReferencesInItsYear) {
  // Year 2 holds the same numbers; nothing of it may move.
  addEmptyYear2();
  ASSERT_EQ(ImportChart(db(), {1, 2}, 1, 1), ImportChartResult::Imported);
  saveLine(2, 1, kCashAccount, u(30), u(0));
  saveLine(2, 1, kCapital, u(0), u(30));
  // The counter account is set on the capital line, so one number now stands in two different
  // columns of two different lines. The line of year 2 is saved afterwards and is not touched
  // here.
  db().exec("UPDATE Journals_2 SET Acc_2 = :Cash WHERE Acc_id = :Cap", {{"Cash", kCashAccount}, {"Cap", kCapital}});
  saveLine(3, 1, kCashAccount, u(4), u(0), 2);
  // No year is named, so the closing account is set in both years. Year 2 thereby has a reference
  // that a change without a year filter would wrongly move.
  db().exec("UPDATE Accounts SET Acc_close = :Cash WHERE Acc_id = :P", {{"Cash", kCashAccount}, {"P", kPurchases}});
  SetFinalsRebuild(db(), {1, 1}, false);
  // The row of period 12 is kept because the movement of period 2 has been carried forward into
  // it. If it is equal under the new number, the balances were moved with the account.
  const PeriodRow cashBefore = row(kCashAccount, 12);

  // The new number must begin with the digits of the parent 102, and 10299 does. It is neither an
  // account nor used by a line of the year.
  ASSERT_EQ(ChangeAccountNumber(db(), {1, 1}, kCashAccount, 10299), AccountNumberChange::Changed);
  EXPECT_EQ(accountLine(10299), "10299 102 0 0 1 3 0");
  EXPECT_EQ(accountLine(kCashAccount), "none");
  EXPECT_EQ(row(10299, 12), cashBefore) << "its balances follow";
  EXPECT_EQ(periodRows(kCashAccount), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Year_id = 1 AND Acc_id = 10299"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Year_id = 1 AND Acc_2 = 10299"), 1) << "counter account";
  EXPECT_EQ(count("SELECT Acc_close FROM Accounts WHERE Year_id = 1 AND Acc_id = :P", {{"P", kPurchases}}), 10299)
      << "closing account";
  EXPECT_TRUE(IsFinalsRebuildNeeded(db(), {1, 1}));
  // Year 2 keeps the old number everywhere.
  EXPECT_EQ(accountLine(kCashAccount, 2), "10201 102 0 0 1 3 0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Year_id = 2 AND Acc_id = :A", {{"A", kCashAccount}}), 1);
  EXPECT_EQ(count("SELECT Acc_close FROM Accounts WHERE Year_id = 2 AND Acc_id = :P", {{"P", kPurchases}}),
            kCashAccount);
  EXPECT_EQ(chainFaults(1), "");
}

TEST_P(ChartTest, ANumberChangeIsRefusedWithNothingWritten) {
  // It is inserted before the dump. The case that renames 10301 to 99999 expects Taken although
  // 99999 also lies outside parent 103, so the search for used numbers comes before the check
  // against the parent.
  insertLine(4, 1, 99999, u(1), u(0));  // a line left under a number without an account
  struct Case {
    const char* label;
    std::int64_t from, to;
    AccountNumberChange result;
  } cases[] = {
      {"a main account", kFixedAssets, 109, AccountNumberChange::NotALeaf},
      {"no such account", 10999, 10998, AccountNumberChange::NotALeaf},
      {"another account's number", kLand, 10102, AccountNumberChange::Taken},
      {"its own number", kLand, kLand, AccountNumberChange::Taken},
      {"a number its year's lines use", 10301, 99999, AccountNumberChange::Taken},
      {"outside the parent's number", kLand, 20199, AccountNumberChange::OutsideParent},
      {"fewer digits than the parent's number", kLand, 10, AccountNumberChange::OutsideParent},
  };
  // Nothing is reset between the cases because nothing may change: each refusal is compared with
  // this one dump.
  const std::string before = testsupport::DumpBooks(db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ChangeAccountNumber(db(), {1, 1}, c.from, c.to), c.result);
    EXPECT_EQ(testsupport::DumpBooks(db()), before);
  }
}

TEST_P(ChartTest, EachWriterFailedAtAnyStatementLeavesTheBooksAsTheyWere) {
  addEmptyYear2();
  insertLine(2, 1, kLand, u(3), u(0));
  // The same line names the account as its own and as its counter account, so the number change
  // has to move both columns of one row.
  db().exec("UPDATE Journals_2 SET Acc_2 = :L", {{"L", kLand}});
  db().exec("UPDATE Accounts SET Acc_close = :L WHERE Acc_id = :P", {{"L", kLand}, {"P", kPurchases}});
  insertAccount(10106, kFixedAssets, 1, 3, 9);
  // 10104 renumbered 10108 by the chart's dataset: its rows still under 10104.
  db().exec("UPDATE Accounts SET Acc_id = 10108, Acc_code = '10108' WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 10104");
  const std::array<std::string, 5> names{"A", "L", "E", "I", "R"};
  // The order matters, because the last run of each case really writes. The roots must come before
  // the import: with a chart already in year 2, CreateRootAccounts would return false and write
  // nothing, and the check for a change would fail.
  struct Case {
    const char* label;
    std::function<void()> write;
    int atLeast;
  } cases[] = {
      {"roots", [&] { CreateRootAccounts(db(), {1, 2}, names); }, 4},
      {"a saved account", [&] { AccountSaved(db(), {1, 1, 10106, 0, kFixedAssets, 1, false, 9}); }, 6},
      {"a renumbered leaf", [&] { AccountSaved(db(), {1, 1, 10108, 10104, kFixedAssets, 1, false, 0}); }, 8},
      {"a delete", [&] { DeleteAccount(db(), {1, 1}, 10102); }, 5},
      {"an import", [&] { ImportChart(db(), {1, 2}, 1, 1); }, 5},
      {"a number change", [&] { ChangeAccountNumber(db(), {1, 1}, kLand, 10109); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The dump is taken anew for each case, since the case before has left its result in the
    // books.
    const std::string before = testsupport::DumpBooks(db());
    const int runs = testsupport::FailEachStatement(books().faults(), c.write, [&](int n) {
      EXPECT_EQ(testsupport::DumpBooks(db()), before) << "statement " << n;
    });
    // The lower bound catches a writer that ended early: a refused call would run few statements
    // and pass the comparison without having tested anything.
    EXPECT_GE(runs, c.atLeast);
    EXPECT_NE(testsupport::DumpBooks(db()), before) << "the run without a failure wrote";
  }
  // The twelve rows left under 10104 now stand under 10108, moved and not doubled.
  EXPECT_EQ(periodRows(10108), 12);
  EXPECT_EQ(periodRows(10104), 0);
  EXPECT_EQ(accountLine(10109), "10109 101 0 0 1 3 0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Journals_2 WHERE Acc_id = 10109 AND Acc_2 = 10109"), 1);
}

TEST_ON_BOTH_ENGINES(ChartTest);

}  // namespace charttest
