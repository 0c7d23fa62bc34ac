// The accounting schema on both engines: tables, keys, indexes, column types,
// seed rows, the constraints that guard the books, and all-or-nothing creation.
#include "core/store/Schema.h"
#include "tests/support/BooksDb.h"
#include "platform/db/Connection.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// PostgreSQL folds unquoted names to lower case while SQLite keeps them as written, so names are
// compared in lower case. The lambda takes unsigned char because tolower is undefined for negative
// values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A set forgets order and duplicates, so comparing two of them checks which names exist and not
// how often each is listed.
std::set<std::string> lowerSet(const std::vector<std::string>& v) {
  std::set<std::string> out;
  for (const auto& s : v) out.insert(lower(s));
  return out;
}

// An empty database of one engine, opened as the program opens it.
class SchemaTest : public ::testing::TestWithParam<db::Engine> {
protected:
  // Only the connection is made here. The tests call CreateAccountingSchema themselves, because
  // some must first look at the empty database, put an obstacle in it or open a transaction.
  void SetUp() override {
    params_.engine = GetParam();
    if (isSqlite()) {
      dir_ = std::make_unique<testsupport::TempDir>();
      params_.file = dir_->path() / "books.db";
      params_.create = true;
    } else {
      pg_ = std::make_unique<testsupport::FreshPgDatabase>();
      params_.pg = pg_->params();
    }
    conn_ = OpenAccountingConnection(params_);
  }

  bool isSqlite() const { return GetParam() == db::Engine::SQLite; }
  db::Connection& c() { return *conn_; }
  std::unique_ptr<db::Connection> another() { return OpenAccountingConnection(params_); }

  // For queries that give one integer, mostly COUNT(*), which returns a row even when nothing
  // matches.
  std::int64_t count(const std::string& sql, const db::Params& p = {}) { return c().query(sql, p).scalar().asInt(); }

  // Leaves out the indexes that each engine makes by itself for keys, named sqlite_autoindex... on
  // SQLite and ..._pkey on PostgreSQL, so that both engines can be held to one list of named
  // indexes.
  std::set<std::string> indexNames() {
    std::string sql = isSqlite()
                          ? "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'"
                          : "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND indexname NOT LIKE '%_pkey'";
    std::set<std::string> out;
    for (auto row : c().queryRaw(sql)) out.insert(lower(row[0].asText()));
    return out;
  }

private:
  // The connection is declared last and so destroyed first, before the database or directory it
  // uses is removed.
  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<testsupport::FreshPgDatabase> pg_;
  db::ConnectParams params_;
  std::unique_ptr<db::Connection> conn_;
};

const std::vector<std::string> kTables = {
    "secUsers",    "secUsersList",   "secLog",       "Settings",   "Acc_Periods", "Accounts",   "Assets_1",
    "Assets_3",    "Finals",         "Firms",        "Firms_2",    "Fiscal_Periods", "Fiscal_Years", "Journals_1",
    "Journals_2",  "Journals_3",     "LCCard",       "List_Names", "Lists",       "LPayMethod", "LVType",
    "Table_01",    "Table_02",       "Table_03",     "Table_04",   "User_Firms",  "Version",    "Vouchers"};

TEST_P(SchemaTest, CreatesEveryTableAndNamedIndex) {
  // Proves that the tables found below come from the script and were not there before.
  ASSERT_TRUE(c().tables().empty());
  CreateAccountingSchema(c());

  // A name listed twice would vanish in the set comparison that follows; the count of the plain
  // list shows it.
  EXPECT_EQ(kTables.size(), 28u);
  EXPECT_EQ(lowerSet(c().tables()), lowerSet(kTables));

  // The named indexes of the tables, plus the case-insensitive settings index.
  std::set<std::string> expected = lowerSet(
      {"secUsers_K0", "secUsers_K1", "secUsers_K2", "Settings_K1", "AccountsKey_1", "AccountsKey_2", "Firms_2Key_1",
       "Journals_1Key_1", "Journals_1Key_2", "Journals_2Key_0", "Journals_2Doc_id", "Journals_2Key_1",
       "Journals_2Key_3", "Journals_3Key_1", "VouchersAcc_id", "VouchersAcc2_id", "VouchersVouchers_Key_1",
       "VouchersVouchers_Key_4"});
  // The sets must be equal, so an index too many fails as well as one missing. A new index has to
  // be added to the script, to AccountingIndexNames and to this list.
  EXPECT_EQ(indexNames(), expected);
  EXPECT_EQ(lowerSet(AccountingIndexNames()), expected);
  EXPECT_EQ(lowerSet(AccountingTableNames()), lowerSet(kTables));
}

// Journals_2Key_3 has to hold the four grouping columns and both amounts. If the sum gains a
// column that the index lacks, the engine must go back to the table for every line and this test
// fails.
TEST_P(SchemaTest, BalancesAreSummedFromTheIndexAlone) {
  CreateAccountingSchema(c());
  c().execRaw(
      "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) VALUES "
      "(1, 1, 1, 1, 1101, 0), (1, 1, 1, 1, 1102, 0), (1, 1, 2, 2, 1101, 0)");
  const std::string sum =
      "SELECT Firm_id, Year_id, Period_id, Acc_id, SUM(Debits) AS Debits, SUM(Credits) AS Credits "
      "FROM Journals_2 GROUP BY Firm_id, Year_id, Period_id, Acc_id";
  std::string plan;
  if (isSqlite()) {
    // SQLite writes COVERING INDEX in its plan when the query needs nothing from the table itself.
    for (auto row : c().queryRaw("EXPLAIN QUERY PLAN " + sum)) plan += row["detail"].asText() + "\n";
    EXPECT_NE(plan.find("COVERING INDEX Journals_2Key_3"), std::string::npos) << plan;
  } else {
    // The planner prefers a scan of so small a table; only the index's
    // ability to answer alone is asked here.
    c().execRaw("VACUUM ANALYZE Journals_2");
    // The setting lasts for this session and only makes a sequential scan look very costly. The
    // VACUUM before it marks the pages as visible to all; without those marks the planner has
    // little reason to choose an index-only scan. VACUUM cannot run inside a transaction, so none
    // may be open here.
    c().execRaw("SET enable_seqscan = off");
    for (auto row : c().queryRaw("EXPLAIN " + sum)) plan += row[std::size_t{0}].asText() + "\n";
    EXPECT_NE(plan.find("Index Only Scan using journals_2key_3"), std::string::npos) << plan;
  }
}

TEST_P(SchemaTest, PrimaryKeysAreThoseOfTheTables) {
  CreateAccountingSchema(c());
  // The key is a list and not a set because column order counts: it decides which leading columns
  // the key's index can search by. An empty list means the table has no primary key.
  struct Case {
    const char* table;
    std::vector<std::string> key;
  };
  const Case cases[] = {
      {"secUsers", {"user_id"}},
      {"secUsersList", {"user_id", "sec_id"}},
      {"secLog", {"log_date", "log_time", "user_id"}},
      {"Settings", {"setting_id", "dept_id", "user_id"}},
      {"Acc_Periods", {"firm_id", "year_id", "acc_id", "period_id"}},
      {"Accounts", {"firm_id", "year_id", "acc_id"}},
      {"Assets_1", {"firm_id", "year_id", "asset_id"}},
      {"Assets_3", {"firm_id", "year_id", "asset_id", "item_id"}},
      {"Finals", {"firm_id", "year_id"}},
      {"Firms", {"firm_id"}},
      {"Firms_2", {}},
      {"Fiscal_Periods", {"firm_id", "year_id", "period_id"}},
      {"Fiscal_Years", {"firm_id", "year_id"}},
      {"Journals_1", {"firm_id", "year_id", "period_id", "journal_id"}},
      {"Journals_2", {}},
      {"Journals_3", {"firm_id", "year_id", "period_id", "journal_id", "record_id"}},
      {"LCCard", {"item_id"}},
      {"List_Names", {"list_id"}},
      {"Lists", {"list_id", "item_id"}},
      {"LPayMethod", {"item_id"}},
      {"LVType", {"item_id"}},
      {"Table_01", {"curr_id"}},
      {"Table_02", {"firm_id", "year_id", "cost_id"}},
      {"Table_03", {"firm_id", "year_id", "acc_type", "item_id"}},
      {"Table_04", {"doc_id"}},
      {"User_Firms", {"user_id", "firm_id"}},
      {"Version", {"id"}},
      {"Vouchers", {"trans_type", "trans_id"}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> got;
    for (const auto& col : c().keys(k.table).primaryKey) got.push_back(lower(col));
    EXPECT_EQ(got, k.key) << k.table;
  }
  // Journals_2 has no key; its line index identifies a row for datasets.
  bool found = false;
  for (const auto& [name, cols] : c().keys("Journals_2").uniqueIndexes) {
    if (lower(name) != "journals_2key_0") continue;
    // Without this flag a missing index would go unnoticed, since the loop would simply find
    // nothing to compare.
    found = true;
    std::vector<std::string> got;
    for (const auto& col : cols) got.push_back(lower(col));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(got, (std::vector<std::string>{"firm_id", "year_id", "period_id", "journal_id", "acc_id", "cost_id"}));
  }
  EXPECT_TRUE(found);
}

TEST_P(SchemaTest, ColumnsHaveTheTypesOfTheirContents) {
  CreateAccountingSchema(c());
  struct Case {
    const char* table;
    const char* column;
    db::FieldType type;
  };
  // Factors are expected as Money like the amounts, so they carry the same four decimals. Dates
  // come in two kinds: Journal_date is a real date and time, while Trans_date is a packed integer.
  const Case cases[] = {
      {"Accounts", "Acc_id", db::FieldType::Integer},        // account numbers are integers, not money
      {"Accounts", "Parent_id", db::FieldType::Integer},
      {"Accounts", "Acc_close", db::FieldType::Integer},
      {"Journals_2", "Acc_2", db::FieldType::Integer},
      {"Vouchers", "Acc2_id", db::FieldType::Integer},
      {"Assets_1", "Acc_3", db::FieldType::Integer},
      {"Accounts", "Debits", db::FieldType::Money},
      {"Acc_Periods", "Credits_2", db::FieldType::Money},
      {"Journals_1", "Factor", db::FieldType::Money},
      {"Table_01", "Factor", db::FieldType::Money},
      {"Vouchers", "Debits", db::FieldType::Money},
      {"Finals", "Debits_1", db::FieldType::Money},
      {"Journals_2", "Journal_date", db::FieldType::DateTime},
      {"Fiscal_Years", "Date_start", db::FieldType::DateTime},
      {"Vouchers", "Trans_date", db::FieldType::Integer},     // an integer date
      {"Accounts", "Acc_main", db::FieldType::Integer},       // a 0/1 flag
      {"Settings", "Setting_value", db::FieldType::Text},
      {"secUsers", "User_pass", db::FieldType::Text},
      {"Accounts", "Notes", db::FieldType::Text},
      {"List_Names", "System", db::FieldType::Integer},
  };
  for (const Case& k : cases)
    EXPECT_EQ(c().columnType(k.table, k.column), k.type) << k.table << "." << k.column;

  // Account numbers are 64-bit: a number beyond 32 bits comes back whole.
  const std::int64_t big = 9'000'000'000'123LL;
  // Three different neighbours are stored so that a mix-up of the columns would show. Year 2 keeps
  // the row apart from the seeded chart, which belongs to year 1.
  c().exec("INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Acc_close) VALUES (1, 2, ?, 'x', ?, ?)",
           db::Params::positional({big, big - 1, big + 1}));
  auto rs = c().query("SELECT Acc_id, Parent_id, Acc_close FROM Accounts WHERE Firm_id = 1 AND Year_id = 2");
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs.value(0, "Acc_id").asInt(), big);
  EXPECT_EQ(rs.value(0, "Parent_id").asInt(), big - 1);
  EXPECT_EQ(rs.value(0, "Acc_close").asInt(), big + 1);
}

TEST_P(SchemaTest, AmountsKeepFourDecimalsExactly) {
  CreateAccountingSchema(c());
  // The seeded factor of the local currency reads as exactly 1.
  EXPECT_EQ(c().query("SELECT Factor FROM Table_01 WHERE Curr_id = 1").scalar().asMoney(), db::Money::fromUnits(1));

  // Sixteen significant digits, with the last one in the fourth decimal place, so a column that
  // rounds to fewer decimals or stores single precision would return another amount.
  const auto amount = db::Money::parse("123456789012.3456").value();
  c().exec("INSERT INTO Acc_Periods (Firm_id, Year_id, Acc_id, Period_id, Debits, Credits) VALUES (1, 1, 10201, 1, ?, ?)",
           db::Params::positional({amount, db::Money::parse("0.0001").value()}));
  auto rs = c().query("SELECT Debits, Credits, Debits_2 FROM Acc_Periods");
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs.value(0, "Debits").asMoney(), amount);
  // The raw value counts ten-thousandths, so 0.0001 is stored as 1, the smallest amount above
  // zero.
  EXPECT_EQ(rs.value(0, "Credits").asMoney().raw(), 1);
  EXPECT_TRUE(rs.value(0, "Debits_2").asMoney().isZero());  // default 0, not null
}

TEST_P(SchemaTest, SeedsExactlyTheDefaultRows) {
  CreateAccountingSchema(c());
  struct Case {
    const char* table;
    std::int64_t rows;
  };
  // The zeros matter as much as the other numbers: years, periods, users, settings and entries
  // must start empty, and other tests here read such tables without a WHERE clause because of it.
  const Case cases[] = {
      {"Accounts", 32},   {"Finals", 1},    {"Firms", 1},     {"LCCard", 2},          {"List_Names", 2},
      {"Lists", 2},       {"LPayMethod", 3}, {"LVType", 2},   {"Table_01", 1},        {"Table_04", 46},
      {"User_Firms", 1},  {"Fiscal_Years", 0}, {"Fiscal_Periods", 0}, {"secUsers", 0}, {"Settings", 0},
      {"Journals_1", 0},  {"Journals_2", 0}, {"Acc_Periods", 0}, {"Vouchers", 0},     {"Version", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + k.table), k.rows) << k.table;

  // Document types 50..67, 99 and 100..126.
  std::vector<std::int64_t> docs;
  // Counting alone would miss a wrong number. The ranges give 18 + 1 + 27 = 46, which agrees with
  // the row count expected above.
  for (auto row : c().query("SELECT Doc_id FROM Table_04 ORDER BY Doc_id")) docs.push_back(row[0].asInt());
  std::vector<std::int64_t> expected;
  for (int i = 50; i <= 67; ++i) expected.push_back(i);
  expected.push_back(99);
  for (int i = 100; i <= 126; ++i) expected.push_back(i);
  EXPECT_EQ(docs, expected);

  auto finals = c().query("SELECT Firm_id, Year_id, Rebuild, Debits_1, Credits_1, Debits_2, Credits_2 FROM Finals");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals.value(0, "Firm_id").asInt(), 1);
  EXPECT_EQ(finals.value(0, "Year_id").asInt(), 1);
  EXPECT_EQ(finals.value(0, "Rebuild").asInt(), 1);
  // The seeded totals are null and not 0, so code that reads them must cope with null.
  for (const char* total : {"Debits_1", "Credits_1", "Debits_2", "Credits_2"})
    EXPECT_TRUE(finals.value(0, total).isNull()) << total;

  auto uf = c().query("SELECT User_id, Firm_id FROM User_Firms");
  ASSERT_EQ(uf.size(), 1u);
  EXPECT_EQ(uf.value(0, "User_id").asInt(), 1);
  EXPECT_EQ(uf.value(0, "Firm_id").asInt(), 1);
  // A footer that has not been set is null and not an empty text.
  EXPECT_TRUE(c().query("SELECT Footer_text FROM Firms WHERE Firm_id = 1").scalar().isNull());
}

TEST_P(SchemaTest, SeedTextsAreTheArabicAndEnglishOriginals) {
  CreateAccountingSchema(c());
  struct Case {
    const char* label;
    const char* sql;
    const char* text;
  };
  // Texts are compared exactly, so the spellings here are part of the contract: tidying a letter
  // in the script, even in the entry marked sic, fails the test. The Arabic rows also show that
  // the text survives the trip through each engine.
  const Case cases[] = {
      {"assets", "SELECT Name_a FROM Accounts WHERE Acc_id = 1", "الأصول"},
      {"equity at the top", "SELECT Name_a FROM Accounts WHERE Acc_id = 5", "حقوق الملكية"},
      {"goods in stores", "SELECT Name_a FROM Accounts WHERE Acc_id = 10205", "بضاعة بالمخازن"},
      {"other debit balances (sic)", "SELECT Name_a FROM Accounts WHERE Acc_id = 103", "أرصدة مدينة أخري"},
      {"carried-forward results", "SELECT Name_a FROM Accounts WHERE Acc_id = 20102", "الأرباح والخسائر المرحلة"},
      {"firm name placeholder", "SELECT Name_a FROM Firms WHERE Firm_id = 1", "اسم المنشأة"},
      {"card 2", "SELECT Name_e FROM LCCard WHERE Item_id = 2", "MASTER"},
      {"card 1 arabic", "SELECT Name_a FROM LCCard WHERE Item_id = 1", "فيزا"},
      {"cash", "SELECT Name_a FROM LPayMethod WHERE Item_id = 0", "نقداً"},
      {"credit card", "SELECT Name_a FROM LPayMethod WHERE Item_id = 2", "بطاقة إئتمان"},
      {"cheque", "SELECT Name_e FROM LPayMethod WHERE Item_id = 1", "Cheque"},
      {"outlay slip", "SELECT Name_e FROM LVType WHERE Item_id = 1", "Outlay slip"},
      {"collecting slip arabic", "SELECT Name_a FROM LVType WHERE Item_id = 0", "سند قبض"},
      {"closing-account list", "SELECT Name_a FROM List_Names WHERE List_id = 11", "حساب الإقفال"},
      {"detail list", "SELECT Name_e FROM List_Names WHERE List_id = 10", "Detailed information"},
      {"trading item", "SELECT Name_e FROM Lists WHERE List_id = 11 AND Item_id = 1", "Operating & Trading"},
      {"profit and loss item", "SELECT Name_a FROM Lists WHERE List_id = 11 AND Item_id = 2", "الأرباح والخسائر"},
      {"currency", "SELECT Name_a FROM Table_01 WHERE Curr_id = 1", "ريال سعودي"},
      {"residence copy", "SELECT Name_a FROM Table_04 WHERE Doc_id = 50", "صورة إقامه"},
      {"opening entry", "SELECT Name_a FROM Table_04 WHERE Doc_id = 107", "قيد إفتتاحي"},
      {"bank objection", "SELECT Name_a FROM Table_04 WHERE Doc_id = 125", "ورقة اعتراض من البنك"},
      {"bill of exchange", "SELECT Name_a FROM Table_04 WHERE Doc_id = 126", "كمبيالة"},
  };
  for (const Case& k : cases) EXPECT_EQ(c().query(k.sql).scalar().asText(), k.text) << k.label;

  struct Flags {
    const char* sql;
    std::int64_t value;
  };
  // The last query expects 2, which is as many rows as Lists is seeded with, so neither of the
  // default items may be edited or deleted.
  const Flags flags[] = {
      {"SELECT System FROM List_Names WHERE List_id = 11", 1},
      {"SELECT System FROM List_Names WHERE List_id = 10", 0},
      {"SELECT Can_Add FROM List_Names WHERE List_id = 11", 0},
      {"SELECT COUNT(*) FROM Lists WHERE Can_Edit = 0 AND Can_Del = 0", 2},
  };
  for (const Flags& f : flags) EXPECT_EQ(c().query(f.sql).scalar().asInt(), f.value) << f.sql;
}

TEST_P(SchemaTest, DefaultChartIsAConsistentTree) {
  CreateAccountingSchema(c());
  // Every row: code = number, a parent one level up, the number of children
  // stored, no opening balance, no closing account, not tracked by cost centre.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts WHERE Acc_code <> " + c().dialect().castToText("Acc_id")), 0);
  // Acc_count is stored and not computed, so it has to match the accounts that name this one as
  // parent. The inner query can leave out firm and year because the seeded chart has just one of
  // each, as the check of Firm_id and Year_id below confirms.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts a WHERE a.Acc_count <> "
                  "(SELECT COUNT(*) FROM Accounts s WHERE s.Parent_id = a.Acc_id)"),
            0);
  // Counts accounts whose parent is missing or does not fit. Account 10302, on level 3 with type
  // 1, needs a parent 103 on level 2 that is a main account of type 1. Top accounts have parent 0
  // and are left out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts a WHERE a.Parent_id <> 0 AND NOT EXISTS "
                  "(SELECT 1 FROM Accounts p WHERE p.Acc_id = a.Parent_id AND p.Acc_level = a.Acc_level - 1 "
                  "AND p.Acc_main = 1 AND p.Acc_type = a.Acc_type)"),
            0);
  // Like the checks before it, this counts offenders and would also pass on an empty table. The
  // sample rows below show that there is a chart to check.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts WHERE Acc_close <> 0 OR Acc_cost <> 0 OR Debits <> 0 "
                  "OR Credits <> 0 OR Item_id <> 0 OR Notes IS NOT NULL OR Firm_id <> 1 OR Year_id <> 1"),
            0);

  struct Row {
    std::int64_t acc;
    std::int64_t parent, level, main, type, count;
    std::optional<std::int64_t> accountType;
  };
  // Account_type is null on the two top accounts and filled on the lower ones, where 101 has 1 and
  // 201 has 2. Account 5 shows that a main account may have no children yet.
  const Row rows[] = {
      {1, 0, 1, 1, 1, 3, std::nullopt},  {5, 0, 1, 1, 5, 0, std::nullopt}, {101, 1, 2, 1, 1, 5, 1},
      {10302, 103, 3, 0, 1, 0, 1},       {201, 2, 2, 1, 2, 3, 2},          {20301, 203, 3, 0, 2, 0, 2},
      {401, 4, 2, 0, 4, 0, 2},           {302, 3, 2, 0, 3, 0, 1},
  };
  for (const Row& r : rows) {
    auto rs = c().query("SELECT Parent_id, Acc_level, Acc_main, Acc_type, Acc_count, Account_type FROM Accounts "
                        "WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = :acc",
                        {{"acc", r.acc}});
    ASSERT_EQ(rs.size(), 1u) << r.acc;
    EXPECT_EQ(rs.value(0, "Parent_id").asInt(), r.parent) << r.acc;
    EXPECT_EQ(rs.value(0, "Acc_level").asInt(), r.level) << r.acc;
    EXPECT_EQ(rs.value(0, "Acc_main").asInt(), r.main) << r.acc;
    EXPECT_EQ(rs.value(0, "Acc_type").asInt(), r.type) << r.acc;
    EXPECT_EQ(rs.value(0, "Acc_count").asInt(), r.count) << r.acc;
    // Null has its own branch so that a stored 0 cannot pass for it.
    if (r.accountType)
      EXPECT_EQ(rs.value(0, "Account_type").asInt(), *r.accountType) << r.acc;
    else
      EXPECT_TRUE(rs.value(0, "Account_type").isNull()) << r.acc;
  }
}

// Each case inserts what must be accepted, then what must be refused.
TEST_P(SchemaTest, ConstraintsRefuseWhatTheBooksCannotHold) {
  CreateAccountingSchema(c());
  // All cases share one database, and accepted rows stay in it. The refused statement often
  // collides with a row from its own accepted list or with a seed row, so the order of statements
  // matters.
  struct Case {
    const char* label;
    std::vector<const char*> accepted;
    const char* refused;
  };
  // Each refused row should break just one rule. The third setting has a new Setting_id, so the
  // primary key lets it through and only the name index can refuse it; the second is accepted
  // because it belongs to user 7. A null cost centre is refused because a unique index normally
  // treats nulls as different, which would let the same line in twice.
  const Case cases[] = {
      {"AccountsKey_2: an account code twice in one firm and year",
       {"INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code) VALUES (1, 2, 10201, '10201')"},
       "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code) VALUES (1, 1, 99999, '10201')"},
      {"primary key of Accounts",
       {},
       "INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code) VALUES (1, 1, 10201, 'other')"},
      {"Journals_2Key_0: one account and cost centre twice in a journal",
       {"INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) VALUES (1, 1, 1, 7, 10201, 0)",
        "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) VALUES (1, 1, 1, 7, 10201, 3)",
        "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) VALUES (1, 1, 1, 8, 10201, 0)"},
       "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) VALUES (1, 1, 1, 7, 10201, 0)"},
      {"Journals_2Key_0: a line must name its cost centre (0 for none)",
       {},
       "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id) VALUES (1, 1, 1, 9, 10201, NULL)"},
      {"user names ignore letter case",
       {"INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (1, 0, 'Admin')"},
       "INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (2, 1, 'admin')"},
      {"a user needs a name",
       {},
       "INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (3, 1, NULL)"},
      {"setting names ignore letter case per department and user",
       {"INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (1, 'DateFormat', 'dd/mm/yyyy')",
        "INSERT INTO Settings (Setting_id, Setting_name, User_ID) VALUES (2, 'DATEFORMAT', 7)"},
       "INSERT INTO Settings (Setting_id, Setting_name) VALUES (3, 'DATEFORMAT')"},
      {"firm numbers stop at 255",
       {"INSERT INTO Firms (Firm_id) VALUES (255)"},
       "INSERT INTO Firms (Firm_id) VALUES (256)"},
      {"tiny numbers are not negative",
       {},
       "INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id) VALUES (1, 1, -1)"},
      {"flags are 0 or 1",
       {"INSERT INTO Fiscal_Years (Firm_id, Year_id, Closed) VALUES (1, 1, 1)"},
       "INSERT INTO Fiscal_Years (Firm_id, Year_id, Closed) VALUES (1, 2, 2)"},
      {"flags are not null",
       {},
       "INSERT INTO Vouchers (Trans_type, Trans_id, Posted) VALUES (0, 1, NULL)"},
      {"a voucher needs its kind",
       {},
       "INSERT INTO Vouchers (Trans_type, Trans_id) VALUES (NULL, 1)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    for (const char* sql : k.accepted) EXPECT_NO_THROW(c().exec(sql)) << sql;
    // Catching by hand makes it possible to check the kind of error. A misspelt column would raise
    // db::Error too, but not as a constraint failure. No transaction is open, so a refused
    // statement does not spoil the following ones on PostgreSQL.
    try {
      c().exec(k.refused);
      ADD_FAILURE() << "accepted: " << k.refused;
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
    }
  }
}

TEST_P(SchemaTest, ColumnDefaultsFillOmittedValues) {
  CreateAccountingSchema(c());
  c().exec("INSERT INTO secUsers (User_id, User_name) VALUES (5, 'clerk')");
  // The table has no seed rows, so the new user is the only row and no WHERE clause is needed.
  auto u = c().query("SELECT Parent_id, Features, Expires, Expire_date, Expired, User_pass FROM secUsers");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u.value(0, "Parent_id").asInt(), 0);
  EXPECT_EQ(u.value(0, "Features").asInt(), 4095);  // all administration rights
  EXPECT_EQ(u.value(0, "Expires").asInt(), 0);
  EXPECT_EQ(u.value(0, "Expire_date").asInt(), 0);
  EXPECT_EQ(u.value(0, "Expired").asInt(), 0);
  EXPECT_TRUE(u.value(0, "User_pass").isNull());

  c().exec("INSERT INTO Vouchers (Trans_type, Trans_id) VALUES (1, 1)");
  // Number columns of a voucher differ in their defaults: account numbers and flags start at 0,
  // while the amount, the cheque date and the card type stay null. Readers have to tell "not
  // given" from zero for those three.
  auto v = c().query("SELECT Trans_date, Debits, Acc_id, Acc2_id, Check_date, Card_type, Deleted, Posted FROM Vouchers");
  EXPECT_EQ(v.value(0, "Trans_date").asInt(), 0);
  EXPECT_TRUE(v.value(0, "Debits").isNull());  // amounts of a voucher have no default
  EXPECT_EQ(v.value(0, "Acc_id").asInt(), 0);
  EXPECT_EQ(v.value(0, "Acc2_id").asInt(), 0);
  EXPECT_TRUE(v.value(0, "Check_date").isNull());
  EXPECT_TRUE(v.value(0, "Card_type").isNull());
  EXPECT_EQ(v.value(0, "Deleted").asInt(), 0);
  EXPECT_EQ(v.value(0, "Posted").asInt(), 0);
}

TEST_P(SchemaTest, LongValuesFitTheirColumns) {
  CreateAccountingSchema(c());
  // A salted hash needs more than the 30 characters of old; settings hold long texts.
  const std::string pass(255, 'h');
  // Far longer than any usual length limit, to show that setting values are not cut.
  const std::string value(5000, 'v');
  c().exec("INSERT INTO secUsers (User_id, User_name, User_pass) VALUES (1, 'admin', ?)", db::Params::positional({pass}));
  c().exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (1, 'LINKTOHOTELCONNSTR', ?)",
           db::Params::positional({value}));
  EXPECT_EQ(c().query("SELECT User_pass FROM secUsers").scalar().asText(), pass);
  EXPECT_EQ(c().query("SELECT Setting_value FROM Settings").scalar().asText(), value);
  if (!isSqlite()) {  // SQLite keeps declared lengths as documentation only
    // The value of 255 characters was stored whole above, so this 256th character pins down the
    // limit. PostgreSQL must refuse it rather than cut it, since a shortened hash would no longer
    // match its password.
    EXPECT_THROW(c().exec("UPDATE secUsers SET User_pass = ?", db::Params::positional({pass + "x"})), db::Error);
  }
}

TEST_P(SchemaTest, DateTimeColumnsWorkWithYearMonthDay) {
  CreateAccountingSchema(c());
  // The time lies two seconds before the end of a month. A shift by a time zone or a loss of the
  // time part would change the value, and a shift forward would also turn the day into 1 and the
  // month into 9. The 123 milliseconds show that fractions are kept.
  auto when = db::DateTime::fromParts(2019, 8, 31, 23, 59, 58, 123).value();
  c().exec("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date) VALUES (1, 1, 8, 1, ?)",
           db::Params::positional({when}));
  // YEAR, MONTH and DAY are not built into SQLite or PostgreSQL under these names; they belong to
  // the accounting routines. Their results are computed columns, so the types are given with the
  // query.
  auto rs = c().query(
      "SELECT Journal_date, YEAR(Journal_date) AS y, MONTH(Journal_date) AS m, DAY(Journal_date) AS d FROM Journals_1",
      {}, {{"y", db::FieldType::Integer}, {"m", db::FieldType::Integer}, {"d", db::FieldType::Integer}});
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs.value(0, "Journal_date").asDateTime(), when);
  EXPECT_EQ(rs.value(0, "y").asInt(), 2019);
  EXPECT_EQ(rs.value(0, "m").asInt(), 8);
  EXPECT_EQ(rs.value(0, "d").asInt(), 31);
}

// A failure anywhere in the script leaves nothing of it behind.
TEST_P(SchemaTest, FailureInTheScriptLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* label;
    const char* setup;
    const char* leftover;  // the table the setup made
  };
  // One obstacle stops the script among the tables, the other not before its last index. A table
  // can block an index because both engines keep tables and indexes in one set of names.
  const Case cases[] = {
      {"a table half-way through exists", "CREATE TABLE Journals_1 (x INTEGER)", "journals_1"},
      {"the name of the last index is taken", "CREATE TABLE VouchersVouchers_Key_4 (x INTEGER)",
       "vouchersvouchers_key_4"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c().execRaw(k.setup);
    try {
      CreateAccountingSchema(c());
      ADD_FAILURE() << "the schema was created over an existing object";
    } catch (const db::Error& e) {
      // A name already in use is an error of kind General, unlike the constraint failures of
      // refused rows.
      EXPECT_EQ(e.kind(), db::ErrorKind::General) << e.what();
    }
    // The failed script must also have closed its own transaction; otherwise the DROP below and
    // the next attempt would run inside it.
    EXPECT_FALSE(c().inTransaction());
    // The tables made before the failure are gone, and the obstacle itself, which existed before
    // the script ran, is untouched.
    EXPECT_EQ(lowerSet(c().tables()), std::set<std::string>{k.leftover});
    EXPECT_TRUE(indexNames().empty());
    // Empties the database again, so the next case meets only its own obstacle.
    c().execRaw(std::string("DROP TABLE ") + k.leftover);
  }
  // The connection is clean afterwards: the schema can now be created.
  CreateAccountingSchema(c());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts"), 32);
}

TEST_P(SchemaTest, CreationInsideAnOuterTransactionFollowsIt) {
  {
    // The schema script must join this transaction and not commit on its own; if it did, the
    // rollback could no longer remove the tables. The braces end the transaction object before the
    // result is checked.
    db::Transaction tx(c());
    CreateAccountingSchema(c());
    // Inside the open transaction the same connection already sees the seed rows, which shows that
    // the script ran before the rollback.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Table_04"), 46);
    tx.rollback();
  }
  EXPECT_TRUE(c().tables().empty());
  {
    db::Transaction tx(c());
    CreateAccountingSchema(c());
    tx.commit();
  }
  EXPECT_EQ(c().tables().size(), 28u);
}

TEST_P(SchemaTest, SeedScriptAloneRestoresTheDefaultRows) {
  CreateAccountingSchema(c());
  // The database reset empties these tables and inserts the default rows again,
  // keeping the users' firms.
  for (const char* t : {"Accounts", "Finals", "Firms", "LCCard", "List_Names", "Lists", "LPayMethod", "LVType",
                        "Table_01", "Table_04"})
    c().execRaw(std::string("DELETE FROM ") + t);
  // The script is run through the call that reports failure in its result instead of throwing,
  // hence the check of r.ok with the error text.
  auto r = c().runScriptInTransaction(AccountingSeedScript(GetParam(), false));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts"), 32);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Table_04"), 46);
  // User_Firms was not emptied above. Its row for user 1 and firm 1 must be neither lost nor
  // doubled, and a plain second insert of it would break the primary key.
  EXPECT_EQ(count("SELECT COUNT(*) FROM User_Firms"), 1);
  EXPECT_EQ(c().query("SELECT Factor FROM Table_01").scalar().asMoney(), db::Money::fromUnits(1));
}

TEST_ON_BOTH_ENGINES(SchemaTest);

// --- PostgreSQL only -------------------------------------------------------------

db::ConnectParams pgParams(const testsupport::PgParams& p) {
  db::ConnectParams params;
  params.engine = db::Engine::PostgreSQL;
  params.pg = p;
  return params;
}

// A database of its own making, dropped at the end.
class ScratchPgDatabase {
public:
  // The process number keeps test programs running at the same time apart, and the counter does so
  // within one process. The options are joined directly to the name, so they must begin with a
  // space.
  explicit ScratchPgDatabase(const std::string& options)
      : name_("schema_scratch_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)) {
    // A database is created and dropped from a connection to another one, since PostgreSQL does
    // not let a session drop the database it is using. This connection is kept for the destructor.
    admin_ = db::Connection::open(pgParams(testsupport::pgServerParams()));
    admin_->execRaw("CREATE DATABASE " + name_ + options);
  }
  // FORCE ends sessions still connected, which would otherwise make the drop fail. Errors are
  // swallowed because an exception leaving a destructor would end the test program; the cost is
  // that the database may then stay behind.
  ~ScratchPgDatabase() {
    try {
      admin_->execRaw("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const db::Error&) {
    }
  }
  // Takes the server's own parameters and replaces just the database name, so the login and the
  // server stay the same.
  db::ConnectParams params() const {
    auto p = testsupport::pgServerParams();
    p["dbname"] = name_;
    return pgParams(p);
  }

private:
  static inline int counter_ = 0;
  std::string name_;
  std::unique_ptr<db::Connection> admin_;
};

TEST(SchemaPostgres, RefusesADatabaseOfAnotherEncodingOrCollation) {
  struct Case {
    const char* label;
    std::string options;
    bool accepted;
  };
  // Each refused case has one wrong property: the first has the C collation but another encoding,
  // the second has UTF8 but another collation. template0 is named because PostgreSQL allows a
  // differing encoding or locale only when copying from it.
  const Case cases[] = {
      {"as new databases are made", std::string(PostgresNewDatabaseOptions()), true},
      {"single-byte encoding", " TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'", false},
      {"a language collation", " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // A new database for each case. The connection is declared after it and so closes before the
    // database is dropped at the end of the round.
    ScratchPgDatabase scratch(k.options);
    auto conn = OpenAccountingConnection(scratch.params());
    if (k.accepted) {
      EXPECT_NO_THROW(CreateAccountingSchema(*conn));
      EXPECT_EQ(conn->tables().size(), 28u);
    } else {
      try {
        CreateAccountingSchema(*conn);
        ADD_FAILURE() << "accepted";
      } catch (const db::Error& e) {
        // The refusal has to be reported as wrong use, not as a failed statement, and it must come
        // before anything is created, as the empty table list below shows.
        EXPECT_EQ(e.kind(), db::ErrorKind::Usage);
      }
      EXPECT_TRUE(conn->tables().empty());
    }
  }
}

TEST(SchemaPostgres, AFailingRoutineUndoesTheTablesToo) {
  testsupport::FreshPgDatabase fresh;
  auto conn = OpenAccountingConnection(pgParams(fresh.params()));
  // A routine of the same name and arguments but another result cannot be
  // replaced; the routines come last, after every table and seed row.
  conn->execRaw("CREATE FUNCTION DateDayName(bigint, bigint, bigint) RETURNS integer LANGUAGE sql AS $$ SELECT 0 $$");
  // By the time the routine fails, the tables and seed rows already exist inside the transaction,
  // so this is the latest kind of failure and has the most to undo.
  EXPECT_THROW(CreateAccountingSchema(*conn), db::Error);
  EXPECT_TRUE(conn->tables().empty());
  // Routines created before the failing one must be gone as well. DateDayName is left out of the
  // list because the test made it itself, and it is meant to survive.
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM pg_proc WHERE proname IN ('dayname', 'datedayno', 'sp_inttotimestr')")
                .scalar()
                .asInt(),
            0);
}

}  // namespace
