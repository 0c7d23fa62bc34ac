// The texts of the accounting schema: table and index descriptions, the seed
// rows, and the routine script, turned into each engine's script.
//
// Tables are described once, with logical column kinds; the engine's
// Dialect::columnType gives the declared type, and the kinds this schema adds
// (tiny integers, flags) become SMALLINT with a check. Key columns and the
// columns of the unique line index of Journals_2 are NOT NULL, so every key
// compares like a key on both engines (NULLs are distinct in their indexes).
#include "core/store/Schema.h"

#include "platform/db/Error.h"
#include "platform/db/Money.h"

#include <cassert>
#include <mutex>
#include <span>

namespace {

// --- Table descriptions ------------------------------------------------------------

enum class ColKind {
  Integer,    // 32-bit
  SmallInt,   // 16-bit
  Tiny,       // 0..255
  Flag,       // 0/1, not null, default 0
  AccountNo,  // an account number: BIGINT
  Money,      // an amount or a rate with four decimals
  Varchar,    // with a size
  Text,       // long text
  DateTime,
};

// Chooses the DEFAULT clause of a column: None writes no clause, so an omitted column becomes NULL
// (or the insert fails when the column is NOT NULL), Zero writes DEFAULT 0, and Value writes the
// number in Col::defValue.
enum class Def { None, Zero, Value };

// One column in engine-neutral form, turned into SQL by columnDefinition. size is read for Varchar
// alone and defValue for Def::Value alone. The builders below fill the fields by position, so a
// new field belongs at the end, or the builders must change with it.
struct Col {
  std::string_view name;
  ColKind kind;
  int size = 0;  // Varchar length
  bool notNull = false;
  Def def = Def::None;
  int defValue = 0;
};

// Column builders, named after the rules of the table descriptions.
Col key(std::string_view n, ColKind k) { return {n, k, 0, true, Def::Zero}; }          // not null, default 0
// For key columns the inserting code must supply: leaving one out fails instead of quietly storing
// 0, as a column made by key would.
Col keyNoDefault(std::string_view n, ColKind k) { return {n, k, 0, true, Def::None}; }  // not null
// The column stays nullable. The default applies when an INSERT leaves the column out; an explicit
// NULL is still stored as NULL, so readers of such columns have to cope with both NULL and 0.
Col zero(std::string_view n, ColKind k) { return {n, k, 0, false, Def::Zero}; }         // default 0
Col plain(std::string_view n, ColKind k) { return {n, k, 0, false, Def::None}; }        // no rule
// NOT NULL is part of the rule, not decoration: an SQL check passes when its expression is NULL,
// so IN (0, 1) by itself would let NULL into a flag.
Col flag(std::string_view n) { return {n, ColKind::Flag, 0, true, Def::Zero}; }
Col vc(std::string_view n, int size) { return {n, ColKind::Varchar, size, false, Def::None}; }
Col vcNotNull(std::string_view n, int size) { return {n, ColKind::Varchar, size, true, Def::None}; }
Col text(std::string_view n) { return {n, ColKind::Text, 0, false, Def::None}; }
Col dt(std::string_view n) { return {n, ColKind::DateTime, 0, false, Def::None}; }
// Gives a nullable column a default other than 0, as for secUsers.Features, which starts at 4095
// when an insert leaves it out.
Col withDefault(std::string_view n, ColKind k, int v) { return {n, k, 0, false, Def::Value, v}; }

// A table as createTable needs it. The columns are declared in the order of cols, and primaryKey
// repeats names from cols as plain text, so renaming a column means changing both places and the
// index descriptions too.
struct Table {
  std::string_view name;
  std::vector<Col> cols;
  std::vector<std::string_view> primaryKey;  // empty: no key
};

// An index as createIndex needs it. table must be spelled exactly as in tables(), letter case
// included: creationScript pairs the two with ==, and an index whose table matches nothing would
// still be listed by AccountingIndexNames but would not be created.
struct Index {
  std::string_view name;
  std::string_view table;
  bool unique;
  std::string_view columns;  // the indexed columns or expressions, as written
  // Columns kept in the index only so that a query can be answered from the
  // index alone (PostgreSQL INCLUDE; trailing columns on SQLite).
  std::string_view carried = {};
};

using K = ColKind;

// The single source for the creation script, the list of table names and the flag lookup. It is
// built on the first call, which C++ makes thread-safe, and the views in it point at string
// literals, so they stay valid for the whole process. The tables declare no foreign keys: their
// order is free, and the engine does not check that, say, an Accounts row names an existing firm.
const std::vector<Table>& tables() {
  static const std::vector<Table> t = {
      // Security tables.
      {"secUsers",
       {keyNoDefault("User_id", K::Integer), zero("Parent_id", K::Integer), vcNotNull("User_name", 50),
        vc("User_pass", 255), withDefault("Features", K::Integer, 4095), zero("Expires", K::Tiny),
        zero("Expire_date", K::Integer), zero("Expired", K::Tiny), vc("Phone", 15), vc("Email", 128)},
       {"User_id"}},
      {"secUsersList",
       {keyNoDefault("User_id", K::Integer), keyNoDefault("Sec_ID", K::SmallInt), vcNotNull("Sec_name", 50),
        zero("Features", K::Integer)},
       {"User_id", "Sec_ID"}},
      {"secLog",
       {keyNoDefault("Log_date", K::Integer), keyNoDefault("Log_time", K::Integer),
        keyNoDefault("User_id", K::Integer), plain("Sec_ID", K::SmallInt), vc("OP_Remarks", 100)},
       {"Log_date", "Log_time", "User_id"}},
      {"Settings",
       {keyNoDefault("Setting_id", K::Integer), vc("Setting_name", 50), text("Setting_value"),
        key("Dept_ID", K::Integer), key("User_ID", K::Integer)},
       {"Setting_id", "Dept_ID", "User_ID"}},

      // Accounting tables.
      {"Acc_Periods",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Acc_id", K::AccountNo), key("Period_id", K::Tiny),
        zero("Debits_1", K::Money), zero("Credits_1", K::Money), zero("Debits", K::Money),
        zero("Credits", K::Money), zero("Debits_2", K::Money), zero("Credits_2", K::Money)},
       {"Firm_id", "Year_id", "Acc_id", "Period_id"}},
      {"Accounts",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Acc_id", K::AccountNo), vc("Acc_code", 24),
        zero("Parent_id", K::AccountNo), vc("Name_a", 100), flag("Acc_main"), flag("Acc_cost"),
        zero("Acc_type", K::Tiny), zero("Acc_count", K::SmallInt), zero("Acc_level", K::Tiny),
        zero("Acc_close", K::AccountNo), zero("Debits", K::Money), zero("Credits", K::Money),
        zero("Item_id", K::SmallInt), text("Notes"), plain("Account_type", K::Tiny)},
       {"Firm_id", "Year_id", "Acc_id"}},
      {"Assets_1",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Asset_id", K::Integer), vc("Name_a", 100),
        vc("Name_e", 100), dt("Date_in"), zero("Cost", K::Money), zero("Extra_cost", K::Money),
        zero("Dep", K::Money), dt("Dep_date"), zero("Cur_value", K::Money), zero("Acc_1", K::AccountNo),
        zero("Acc_2", K::AccountNo), zero("Acc_3", K::AccountNo), zero("Cost_id", K::SmallInt), dt("Date_out"),
        zero("Sales", K::Money), zero("Period_id", K::Tiny), zero("Journal_id", K::Integer)},
       {"Firm_id", "Year_id", "Asset_id"}},
      {"Assets_3",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Asset_id", K::Integer), key("Item_id", K::SmallInt),
        vc("Item_data", 100)},
       {"Firm_id", "Year_id", "Asset_id", "Item_id"}},
      {"Finals",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), plain("Debits_1", K::Money), plain("Credits_1", K::Money),
        plain("Debits_2", K::Money), plain("Credits_2", K::Money), flag("Rebuild")},
       {"Firm_id", "Year_id"}},
      {"Firms", {key("Firm_id", K::Tiny), vc("Name_a", 100), vc("Footer_text", 100)}, {"Firm_id"}},
      {"Firms_2", {zero("Firm_id", K::Tiny), vc("Item_name", 50), vc("Item_Data", 50)}, {}},
      {"Fiscal_Periods",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Period_id", K::Tiny), dt("Date_start"),
        dt("Date_end"), flag("Closed")},
       {"Firm_id", "Year_id", "Period_id"}},
      {"Fiscal_Years",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), dt("Date_start"), dt("Date_end"), text("Notes"),
        flag("Closed")},
       {"Firm_id", "Year_id"}},
      {"Journals_1",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Period_id", K::Tiny), key("Journal_id", K::Integer),
        dt("Journal_date"), text("Notes"), zero("Curr_id", K::Tiny), zero("Factor", K::Money),
        zero("FDebits", K::Money), zero("FCredits", K::Money), zero("Debits", K::Money), zero("Credits", K::Money),
        zero("DCount", K::SmallInt), zero("CCount", K::SmallInt), flag("Posted"), zero("User_id", K::SmallInt),
        dt("User_date")},
       {"Firm_id", "Year_id", "Period_id", "Journal_id"}},
      // No key; the unique line index Journals_2Key_0 identifies a line, so
      // its columns are NOT NULL.
      {"Journals_2",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Period_id", K::Tiny), key("Journal_id", K::Integer),
        dt("Journal_date"), plain("Doc_id", K::SmallInt), vc("Doc_serial", 20), vc("Remarks", 100),
        key("Acc_id", K::AccountNo), zero("Curr_id", K::Tiny), zero("FDebits", K::Money), zero("FCredits", K::Money),
        zero("Debits", K::Money), zero("Credits", K::Money), key("Cost_id", K::SmallInt), zero("Acc_2", K::AccountNo)},
       {}},
      {"Journals_3",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Period_id", K::Tiny), key("Journal_id", K::Integer),
        key("Record_id", K::Tiny), zero("Doc_id", K::SmallInt), vc("Doc_serial", 20)},
       {"Firm_id", "Year_id", "Period_id", "Journal_id", "Record_id"}},
      {"LCCard", {key("Item_id", K::SmallInt), vcNotNull("Name_a", 50), vcNotNull("Name_e", 50)}, {"Item_id"}},
      {"List_Names",
       {key("List_id", K::SmallInt), vc("Name_a", 50), vc("Name_e", 50), flag("System"), flag("Can_Add")},
       {"List_id"}},
      {"Lists",
       {keyNoDefault("List_id", K::SmallInt), keyNoDefault("Item_id", K::SmallInt), vc("Name_a", 50),
        vc("Name_e", 50), flag("Can_Edit"), flag("Can_Del")},
       {"List_id", "Item_id"}},
      {"LPayMethod", {key("Item_id", K::SmallInt), vcNotNull("Name_a", 30), vcNotNull("Name_e", 30)}, {"Item_id"}},
      {"LVType", {key("Item_id", K::SmallInt), vcNotNull("Name_a", 30), vcNotNull("Name_e", 30)}, {"Item_id"}},
      {"Table_01", {key("Curr_id", K::Tiny), vc("Name_a", 50), zero("Factor", K::Money)}, {"Curr_id"}},
      {"Table_02",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Cost_id", K::SmallInt), vc("Name_a", 100),
        flag("Visible"), zero("User_id", K::SmallInt), dt("User_date")},
       {"Firm_id", "Year_id", "Cost_id"}},
      {"Table_03",
       {key("Firm_id", K::Tiny), key("Year_id", K::Tiny), key("Acc_type", K::Tiny), key("Item_id", K::SmallInt),
        vc("Name_a", 100), vc("Name_e", 100), zero("Debits", K::Money), zero("Credits", K::Money)},
       {"Firm_id", "Year_id", "Acc_type", "Item_id"}},
      {"Table_04", {key("Doc_id", K::SmallInt), vc("Name_a", 50)}, {"Doc_id"}},
      {"User_Firms", {key("User_id", K::SmallInt), key("Firm_id", K::SmallInt)}, {"User_id", "Firm_id"}},
      {"Version", {key("ID", K::SmallInt), vc("Ver_id", 20), text("Notes")}, {"ID"}},
      {"Vouchers",
       {keyNoDefault("Trans_type", K::SmallInt), keyNoDefault("Trans_id", K::SmallInt), zero("Trans_date", K::Integer),
        plain("Debits", K::Money), plain("Credits", K::Money), zero("Acc_id", K::AccountNo),
        zero("Acc2_id", K::AccountNo), zero("Cost_id", K::SmallInt), zero("Pay_mode", K::SmallInt),
        vc("Check_id", 20), plain("Check_date", K::Integer), vc("Check_bank", 50), plain("Card_type", K::SmallInt),
        vc("Remarks", 100), zero("User_id", K::SmallInt), flag("Deleted"), flag("Posted")},
       {"Trans_type", "Trans_id"}},
  };
  return t;
}

// Kept in one list for all tables; creationScript picks out those of the table it has just
// written. In the unique indexes a NULL differs from another NULL, so AccountsKey_2 lets several
// accounts of one firm and year have no Acc_code, while two equal codes are refused.
const std::vector<Index>& indexes() {
  static const std::vector<Index> i = {
      {"secUsers_K0", "secUsers", true, "User_id"},
      // User names compare without letter case: "Admin" and "admin" are one name.
      {"secUsers_K1", "secUsers", true, "lower(User_name)"},
      {"secUsers_K2", "secUsers", true, "Parent_id, User_id"},
      // Settings are found by name (any case), department and user.
      {"Settings_K1", "Settings", true, "lower(Setting_name), Dept_ID, User_ID"},
      {"AccountsKey_1", "Accounts", false, "Firm_id, Year_id, Parent_id"},
      {"AccountsKey_2", "Accounts", true, "Firm_id, Year_id, Acc_code"},
      {"Firms_2Key_1", "Firms_2", false, "Firm_id"},
      {"Journals_1Key_1", "Journals_1", false, "Curr_id"},
      {"Journals_1Key_2", "Journals_1", false, "Firm_id, Year_id, Journal_date"},
      {"Journals_2Key_0", "Journals_2", true, "Firm_id, Year_id, Period_id, Journal_id, Acc_id, Cost_id"},
      {"Journals_2Doc_id", "Journals_2", false, "Doc_id"},
      // Carries the amounts: an account's lines summed over a date range
      // (the ledgers' brought-forward and range totals) are read from the
      // index without touching the lines.
      {"Journals_2Key_1", "Journals_2", false, "Firm_id, Year_id, Acc_id, Journal_date", "Debits, Credits"},
      // Carries the amounts: the balances summed by account and period are
      // read from the index without touching the lines.
      {"Journals_2Key_3", "Journals_2", false, "Firm_id, Year_id, Period_id, Acc_id", "Debits, Credits"},
      {"Journals_3Key_1", "Journals_3", false, "Doc_id"},
      {"VouchersAcc_id", "Vouchers", false, "Acc_id"},
      {"VouchersAcc2_id", "Vouchers", false, "Acc2_id"},
      {"VouchersVouchers_Key_1", "Vouchers", false, "Trans_date"},
      {"VouchersVouchers_Key_4", "Vouchers", false, "Card_type"},
  };
  return i;
}

// --- Seed rows ---------------------------------------------------------------------

struct SeedAccount {
  // The initializers are positional and follow this field order, which is not the column order of
  // the INSERT; seedScript does the reordering. In the chart below a child's number is its
  // parent's number times 100 plus a running number: 101 * 100 + 1 = 10101.
  std::int64_t accId;
  // 0 for the five top accounts; otherwise the accId of another row of the chart.
  std::int64_t parentId;
  // 1 for a top account and one more than the parent's for the others: 1, then 101 at level 2,
  // then 10101 at level 3.
  int level;
  // Written to Acc_main. It is 1 for the accounts that have children here, and also for account 5,
  // which has none.
  int main;
  // Written to Acc_type. Children carry the type of their top account, which equals the first
  // digit of the number: 20101 has type 2.
  int type;
  int accountType;  // 0: Null
  // The number of direct children, stored in Acc_count rather than computed. Adding or removing a
  // row of the chart means adjusting its parent's count: account 103 has 2 because 10301 and 10302
  // name it as parent.
  int count;
  std::string_view name;
};

// The default chart of firm 1, fiscal year 1.
constexpr SeedAccount kSeedAccounts[] = {
    {1, 0, 1, 1, 1, 0, 3, "الأصول"},
    {2, 0, 1, 1, 2, 0, 3, "الخصوم"},
    {3, 0, 1, 1, 3, 0, 2, "المصروفات"},
    {4, 0, 1, 1, 4, 0, 2, "الإيرادات"},
    {5, 0, 1, 1, 5, 0, 0, "حقوق الملكية"},
    {101, 1, 2, 1, 1, 1, 5, "الأصول الثابتة"},
    {10101, 101, 3, 0, 1, 1, 0, "أراضي"},
    {10102, 101, 3, 0, 1, 1, 0, "مباني"},
    {10103, 101, 3, 0, 1, 1, 0, "آلات ومعدات"},
    {10104, 101, 3, 0, 1, 1, 0, "سيارات"},
    {10105, 101, 3, 0, 1, 1, 0, "مفروشات"},
    {102, 1, 2, 1, 1, 1, 5, "الأصول المتداولة"},
    {10201, 102, 3, 0, 1, 1, 0, "الصندوق"},
    {10202, 102, 3, 0, 1, 1, 0, "البنك"},
    {10203, 102, 3, 0, 1, 1, 0, "أوراق القبض"},
    {10204, 102, 3, 0, 1, 1, 0, "العملاء"},
    {10205, 102, 3, 0, 1, 1, 0, "بضاعة بالمخازن"},
    {103, 1, 2, 1, 1, 1, 2, "أرصدة مدينة أخري"},
    {10301, 103, 3, 0, 1, 1, 0, "مصروفات مدفوعة مقدما"},
    {10302, 103, 3, 0, 1, 1, 0, "ضرائب"},
    {201, 2, 2, 1, 2, 2, 3, "حقوق الملكية"},
    {20101, 201, 3, 0, 2, 2, 0, "رأس المال"},
    {20102, 201, 3, 0, 2, 2, 0, "الأرباح والخسائر المرحلة"},
    {20103, 201, 3, 0, 2, 2, 0, "احتياطيات"},
    {202, 2, 2, 1, 2, 2, 1, "الخصوم المتداولة"},
    {20201, 202, 3, 0, 2, 2, 0, "الدائنون"},
    {203, 2, 2, 1, 2, 2, 1, "أرصدة دائنة اخرى"},
    {20301, 203, 3, 0, 2, 2, 0, "ضرائب المبيعات"},
    {401, 4, 2, 0, 4, 2, 0, "المبيعات"},
    {402, 4, 2, 0, 4, 2, 0, "مرتجع المشتريات"},
    {301, 3, 2, 0, 3, 1, 0, "المشتريات"},
    {302, 3, 2, 0, 3, 1, 0, "مرتجع المبيعات"},
};

// A seed row of the small lookup tables: a number and its name in both languages. namedRows writes
// the fields in this order, so the column list beside it must put Name_a before Name_e.
struct SeedName {
  int id;
  std::string_view arabic;
  std::string_view english;
};

constexpr SeedName kCards[] = {{1, "فيزا", "VISA"}, {2, "ماستر", "MASTER"}};
// The numbers start at 0 here and in the voucher kinds below, so 0 is a real entry in these tables
// and cannot double as "nothing chosen".
constexpr SeedName kPayMethods[] = {{0, "نقداً", "Cash"}, {1, "شيك", "Cheque"}, {2, "بطاقة إئتمان", "Credit card"}};
constexpr SeedName kVoucherKinds[] = {{0, "سند قبض", "Collecting slip"}, {1, "سند صرف", "Outlay slip"}};
// These rows go into Lists rather than a table of their own: seedScript files them under List_id
// 11, the closing-account list.
constexpr SeedName kClosingAccountItems[] = {{1, "التشغيل والمتاجرة", "Operating & Trading"},
                                              {2, "الأرباح والخسائر", "Profit and Loss"}};

// A row of Table_04, which has one name column, hence no English text.
struct SeedDoc {
  int id;
  std::string_view name;
};

// The numbers run from 50 to 67 and from 99 to 126. Doc_id is the key and must not repeat, but
// names may: 51 and 99 have the same one.
constexpr SeedDoc kDocumentTypes[] = {
    {50, "صورة إقامه"},  {51, "فاتورة"},       {52, "شيك"},          {53, "يومية إيراد"},
    {54, "عقد"},         {55, "كشف مصروفات"},  {56, "فيشة بنك"},     {57, "نموذج سلفه"},
    {58, "بيان تمتير"},  {59, "كشف رواتب"},    {60, "سند ادخال"},    {61, "سند ارجاع"},
    {62, "سند اخراج"},   {63, "نموذج خصم مسموح به"}, {64, "محضر جرد"}, {65, "امر تحويل"},
    {66, "صورة تأشيرة"}, {67, "سند تحصيل"},    {99, "فاتورة"},       {100, "سند قبض"},
    {101, "سند صرف"},    {102, "سند صرف شيك"}, {103, "سند تحصيل"},   {104, "يوميات"},
    {105, "كشف مصروفات"}, {106, "صورة اقامة"}, {107, "قيد إفتتاحي"}, {108, "صورة تأشيرة"},
    {109, "نموذج غياب"}, {110, "بيان رواتب"},  {111, "كشف"},         {112, "سند"},
    {113, "تمتير"},      {114, "سند ادخال"},   {115, "سند ارجاع"},   {116, "سند اخراج"},
    {117, "فيشة بنك"},   {118, "صورة شيك"},    {119, "صورة عقد"},    {120, "تصفية حساب"},
    {121, "تحويل بنك"},  {122, "تسويات"},      {123, "امر تحويل"},   {124, "شيك مباع"},
    {125, "ورقة اعتراض من البنك"}, {126, "كمبيالة"},
};

// --- Building the texts ------------------------------------------------------------

// A text literal. The seed texts are fixed; the check keeps them free of what
// a ";"-splitting runner or a comment stripper would cut.
std::string lit(std::string_view s) {
  // The check runs where asserts are compiled in, that is, without NDEBUG. After changing a seed
  // text, build the scripts once in such a build, because elsewhere a ";" in a literal would go
  // through unnoticed and split the statement.
  assert(s.find(';') == std::string_view::npos && s.find("//") == std::string_view::npos &&
         s.find("/*") == std::string_view::npos);
  std::string out = "'";
  // Doubles single quotes as SQL requires: O'Neil becomes 'O''Neil'. Going byte by byte is right
  // for the Arabic texts too, since no byte of a multi-byte UTF-8 character equals an ASCII quote.
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string num(std::int64_t n) { return std::to_string(n); }

// A money literal in the engine's storage form.
std::string moneyLit(db::Engine engine, db::Money m) {
  // SQLite stores money as an integer count of ten-thousandths, so one unit is written as 10000
  // there, while PostgreSQL gets the decimal text for its NUMERIC column. Writing the decimal form
  // on SQLite would store a value 10000 times too small.
  return engine == db::Engine::SQLite ? std::to_string(m.raw()) : m.toString();
}

// Builds one column line in the order type, NOT NULL, DEFAULT, CHECK. A Firm_id made by key with
// kind Tiny comes out as "Firm_id SMALLINT NOT NULL DEFAULT 0 CHECK (Firm_id BETWEEN 0 AND 255)".
std::string columnDefinition(const db::Dialect& d, const Col& c) {
  std::string name(c.name);
  std::string s = name + " ";
  // There is no default branch, so a new ColKind needs a case here. Without one the column would
  // have no type, which SQLite accepts silently and PostgreSQL rejects.
  switch (c.kind) {
    case K::Integer: s += d.columnType(db::ColumnKind::Integer); break;
    case K::SmallInt:
    case K::Tiny:
    case K::Flag: s += d.columnType(db::ColumnKind::SmallInt); break;
    case K::AccountNo: s += d.columnType(db::ColumnKind::BigInt); break;
    case K::Money: s += d.columnType(db::ColumnKind::Money); break;
    // PostgreSQL refuses a text longer than the size, while SQLite takes the size as a mere
    // declaration and stores longer text. Code that writes on both engines has to keep to the
    // limit itself.
    case K::Varchar: s += "VARCHAR(" + std::to_string(c.size) + ")"; break;
    case K::Text: s += d.columnType(db::ColumnKind::Text); break;
    case K::DateTime: s += d.columnType(db::ColumnKind::DateTime); break;
  }
  if (c.notNull) s += " NOT NULL";
  if (c.def == Def::Zero) s += " DEFAULT 0";
  if (c.def == Def::Value) s += " DEFAULT " + std::to_string(c.defValue);
  // A NULL passes this check, so a nullable tiny column accepts NULL as well as 0 to 255. The
  // check is what narrows the range, because the declared SMALLINT would also take negative and
  // larger numbers.
  if (c.kind == K::Tiny) s += " CHECK (" + name + " BETWEEN 0 AND 255)";
  if (c.kind == K::Flag) s += " CHECK (" + name + " IN (0, 1))";
  return s;
}

// Returns the statement without its closing ";", which addStatement appends. Names are written
// unquoted, so PostgreSQL folds them to lower case and SQL may spell them in either case on both
// engines.
std::string createTable(const db::Dialect& d, const Table& t) {
  std::string s = "CREATE TABLE " + std::string(t.name) + " (";
  // The separator goes before an item, not after it: the first column gets a bare line break and
  // the later ones a comma as well, so no trailing comma has to be removed.
  const char* sep = "\n  ";
  for (const Col& c : t.cols) {
    s += sep + columnDefinition(d, c);
    sep = ",\n  ";
  }
  // Firms_2 and Journals_2 have an empty key list and get no clause; an empty PRIMARY KEY () would
  // be a syntax error. For the others sep already holds the comma, since at least one column has
  // been written.
  if (!t.primaryKey.empty()) {
    s += sep;
    s += "PRIMARY KEY (";
    for (std::size_t i = 0; i < t.primaryKey.size(); ++i) s += (i ? ", " : "") + std::string(t.primaryKey[i]);
    s += ")";
  }
  return s + "\n)";
}

// Also serves AccountingIndexStatement, so an upgrade rebuilds an index with the same text a new
// database gets. The column text is pasted in unchanged, which is how an expression such as
// lower(User_name) gets through.
std::string createIndex(db::Engine engine, const Index& i) {
  std::string s = std::string(i.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + std::string(i.name) + " ON " +
                  std::string(i.table) + " (" + std::string(i.columns);
  if (i.carried.empty()) return s + ")";
  // Journals_2Key_3 ends in "Acc_id) INCLUDE (Debits, Credits)" here and in "Acc_id, Debits,
  // Credits)" on SQLite. There the carried columns become part of the key, so a unique index must
  // not carry any: on SQLite it would then accept rows that differ in an amount alone. Both
  // indexes that carry columns are non-unique.
  if (engine == db::Engine::PostgreSQL) return s + ") INCLUDE (" + std::string(i.carried) + ")";
  return s + ", " + std::string(i.carried) + ")";
}

// The statements built in this file get their ";" here, so callers pass them without one. The line
// break after it keeps the script readable and does not matter to the runner.
void addStatement(std::string& script, const std::string& statement) {
  script += statement;
  script += ";\n";
}

// One INSERT of several rows.
std::string insertRows(std::string_view table, std::string_view columns, const std::vector<std::string>& rows) {
  std::string s = "INSERT INTO " + std::string(table) + " (" + std::string(columns) + ") VALUES";
  // The separator also opens the parenthesis of a row, so callers pass bare value lists such as
  // "1, 'a', 'b'". rows must not be empty, or the statement would end at VALUES and fail to parse.
  const char* sep = "\n  (";
  for (const std::string& r : rows) {
    s += sep + r + ")";
    sep = ",\n  (";
  }
  return s;
}

std::vector<std::string> namedRows(std::span<const SeedName> names) {
  std::vector<std::string> rows;
  for (const SeedName& n : names) rows.push_back(num(n.id) + ", " + lit(n.arabic) + ", " + lit(n.english));
  return rows;
}

// Joins the INSERT statements for the default rows. Values are matched to columns by position, so
// a change to a column list needs the same change in the rows beside it. The rows agree on firm 1
// and year 1 by convention alone, as no foreign key ties them together.
std::string seedScript(db::Engine engine, bool withUserFirms) {
  std::string s;

  std::vector<std::string> accounts;
  for (const SeedAccount& a : kSeedAccounts) {
    // Acc_code starts as the account number written as text. Account 10101 gives 1, 1, 10101,
    // '10101', 101, its name, 0, 0, 1, 0, 3, 0, 0, 0, 0, NULL, 1: after the name come main, cost,
    // type, count and level, then four zeros, the empty notes and the account type. An accountType
    // of 0 is written as NULL.
    accounts.push_back("1, 1, " + num(a.accId) + ", " + lit(std::to_string(a.accId)) + ", " + num(a.parentId) + ", " +
                       lit(a.name) + ", " + num(a.main) + ", 0, " + num(a.type) + ", " + num(a.count) + ", " +
                       num(a.level) + ", 0, 0, 0, 0, NULL, " + (a.accountType ? num(a.accountType) : "NULL"));
  }
  addStatement(s, insertRows("Accounts",
                             "Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type, "
                             "Acc_count, Acc_level, Acc_close, Debits, Credits, Item_id, Notes, Account_type",
                             accounts));
  // The four totals start as NULL rather than 0, and Rebuild is given explicitly because its
  // column default is 0.
  addStatement(s, "INSERT INTO Finals (Firm_id, Year_id, Debits_1, Credits_1, Debits_2, Credits_2, Rebuild) "
                  "VALUES (1, 1, NULL, NULL, NULL, NULL, 1)");
  addStatement(s, "INSERT INTO Firms (Firm_id, Name_a, Footer_text) VALUES (1, " + lit("اسم المنشأة") + ", NULL)");
  addStatement(s, insertRows("LCCard", "Item_id, Name_a, Name_e", namedRows(kCards)));
  // List 10 starts without items; those of list 11 follow in Lists. Neither the key nor a
  // constraint links the two tables, so the number 11 must stay the same in both statements.
  addStatement(s, insertRows("List_Names", "List_id, Name_a, Name_e, System, Can_Add",
                             {"10, " + lit("معلومات تفصيلية") + ", " + lit("Detailed information") + ", 0, 0",
                              "11, " + lit("حساب الإقفال") + ", " + lit("Closing account") + ", 1, 0"}));
  std::vector<std::string> listItems;
  for (const SeedName& n : kClosingAccountItems)
    listItems.push_back("11, " + num(n.id) + ", " + lit(n.arabic) + ", " + lit(n.english) + ", 0, 0");
  addStatement(s, insertRows("Lists", "List_id, Item_id, Name_a, Name_e, Can_Edit, Can_Del", listItems));
  addStatement(s, insertRows("LPayMethod", "Item_id, Name_a, Name_e", namedRows(kPayMethods)));
  addStatement(s, insertRows("LVType", "Item_id, Name_a, Name_e", namedRows(kVoucherKinds)));
  // The one seed value whose text depends on the engine: a factor of one unit is 10000 on SQLite
  // and a decimal number on PostgreSQL. The zero amounts in the Accounts rows are the same in both
  // forms and need no conversion.
  addStatement(s, "INSERT INTO Table_01 (Curr_id, Factor, Name_a) VALUES (1, " +
                      moneyLit(engine, db::Money::fromUnits(1)) + ", " + lit("ريال سعودي") + ")");
  std::vector<std::string> docs;
  for (const SeedDoc& d : kDocumentTypes) docs.push_back(num(d.id) + ", " + lit(d.name));
  addStatement(s, insertRows("Table_04", "Doc_id, Name_a", docs));
  // When the table's rows are kept, inserting this one again could collide with a stored row (1,
  // 1) on the primary key and fail the whole script, hence the switch.
  if (withUserFirms) addStatement(s, "INSERT INTO User_Firms (User_id, Firm_id) VALUES (1, 1)");
  return s;
}

// Writes each table, directly followed by its own indexes, and the seed rows last, when every
// table exists. The unique indexes are in place by then, so a duplicate among the seed rows makes
// the creation fail instead of being stored.
std::string creationScript(db::Engine engine) {
  auto dialect = db::makeDialect(engine);
  std::string s;
  for (const Table& t : tables()) {
    addStatement(s, createTable(*dialect, t));
    for (const Index& i : indexes())
      if (i.table == t.name) addStatement(s, createIndex(engine, i));
  }
  s += seedScript(engine, true);
  return s;
}

// The routines on PostgreSQL, as SQL functions: one expression each, so no
// body holds a ";". Arguments are bigint, which takes integer columns,
// literals and bound integers (bound as int8) alike. Weekdays come from a day count: for a Gregorian date
// Sakamoto's rule (0 Sunday), for a Hijri one the tabular calendar's count of
// days, which falls on a Saturday when it is 1 more than a multiple of 7.
// DayName and DateDayNo come before DateDayName, whose body calls them.
const char* const kPostgresRoutines[] = {
    R"(CREATE OR REPLACE FUNCTION sp_IntToTimeStr(pFValue bigint, pShowAM bigint, pRightLeft bigint)
RETURNS varchar LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
SELECT CASE WHEN pFValue IS NULL OR pFValue <= 0 THEN '' ELSE
  CASE WHEN t.hh < 10 THEN '0' ELSE '' END || CAST(t.hh AS text) || ':' ||
  CASE WHEN t.mm < 10 THEN '0' ELSE '' END || CAST(t.mm AS text) ||
  CASE WHEN pShowAM = 1 THEN
    CASE WHEN pRightLeft = 1 THEN CASE WHEN t.h24 > 11 THEN 'م' ELSE 'ص' END
         ELSE CASE WHEN t.h24 > 11 THEN 'p' ELSE 'a' END END
  ELSE '' END
END
FROM (SELECT pFValue / 60 AS h24, pFValue % 60 AS mm,
             CASE WHEN pShowAM = 1 AND pFValue / 60 > 12 THEN pFValue / 60 - 12 ELSE pFValue / 60 END AS hh) t
$$)",
    R"(CREATE OR REPLACE FUNCTION DayName(pDayNo bigint, pRightLeft bigint)
RETURNS varchar LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
SELECT CASE
  WHEN pDayNo BETWEEN 1 AND 7 AND pRightLeft = 0 THEN
    (ARRAY['Saturday', 'Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'])[CAST(pDayNo AS integer)]
  WHEN pDayNo BETWEEN 1 AND 7 AND pRightLeft = 1 THEN
    (ARRAY['السبت', 'الاحد', 'الاثنين', 'الثلاثاء', 'الاربعاء', 'الخميس', 'الجمعة'])[CAST(pDayNo AS integer)]
  ELSE '' END
$$)",
    R"(CREATE OR REPLACE FUNCTION DateDayNo(pDate bigint, pHijri bigint)
RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
SELECT CASE
  WHEN pHijri = 1 THEN
    CASE WHEN p.y BETWEEN 1 AND 3000 AND p.m BETWEEN 1 AND 12 AND p.d BETWEEN 1 AND 30 THEN
      CAST((((p.y - 1) * 10631 + 14) / 30 + ((p.m - 1) * 59 + 1) / 2 + p.d + 227015 + 6) % 7 + 1 AS integer)
    END
  ELSE
    CASE WHEN p.y BETWEEN 1 AND 9999 AND p.m BETWEEN 1 AND 12 AND p.d BETWEEN 1 AND
              CASE WHEN p.m = 2 THEN CASE WHEN (p.y % 4 = 0 AND p.y % 100 <> 0) OR p.y % 400 = 0 THEN 29 ELSE 28 END
                   WHEN p.m IN (4, 6, 9, 11) THEN 30 ELSE 31 END THEN
      CAST(((p.yy + p.yy / 4 - p.yy / 100 + p.yy / 400 + (ARRAY[0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4])[CAST(p.m AS integer)] + p.d) % 7 + 1) % 7 + 1 AS integer)
    END
END
FROM (SELECT pDate / 10000 AS y, pDate / 100 % 100 AS m, pDate % 100 AS d,
             pDate / 10000 - CASE WHEN pDate / 100 % 100 < 3 THEN 1 ELSE 0 END AS yy) p
$$)",
    R"(CREATE OR REPLACE FUNCTION DateDayName(pDate bigint, pHijri bigint, pRightLeft bigint)
RETURNS varchar LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
SELECT DayName(DateDayNo(pDate, pHijri), pRightLeft)
$$)",
};

// The SQLite result is empty because the C++ functions are registered on its connections. A change
// to one of the SQL bodies therefore needs the same change in the C++ function of that name, or
// the engines would answer differently.
std::string routineScript(db::Engine engine) {
  if (engine == db::Engine::SQLite) return {};
  // This text is taken as it is, not through addStatement, so it has to end its own statements
  // before the first routine is appended.
  std::string s = db::postgresBuiltinFunctionsSql();
  // Keeps the array's order, since PostgreSQL by default checks a SQL body when creating it and
  // would reject a call to a missing function. As a check on the weekday rule, DateDayNo(20240101,
  // 0) has yy 2023, because January counts with the year before: 2023 + 505 - 20 + 5 + 0 + 1 =
  // 2514, which leaves 1 modulo 7 (Monday, with Sunday 0), and (1 + 1) % 7 + 1 = 3, Monday counted
  // from Saturday.
  for (const char* r : kPostgresRoutines) addStatement(s, r);
  return s;
}

// Each engine's texts are built on first use and kept for the process.
struct EngineTexts {
  std::string creation, routines;
};

// The public script getters return references into the statics below, which are not changed after
// they are built, so callers may keep the references and read them from several threads.
const EngineTexts& texts(db::Engine engine) {
  // Refused before anything is built; this also lets the last line treat whatever is not SQLite as
  // PostgreSQL.
  if (engine == db::Engine::None) throw db::Error(db::ErrorKind::Usage, "no database engine chosen");
  static std::once_flag once;
  static EngineTexts sqlite, postgres;
  // The first call builds the texts of both engines, whichever one was asked for, and threads
  // arriving meanwhile wait. If building throws, the flag stays unset and the next call tries
  // again.
  std::call_once(once, [] {
    sqlite = {creationScript(db::Engine::SQLite), routineScript(db::Engine::SQLite)};
    postgres = {creationScript(db::Engine::PostgreSQL), routineScript(db::Engine::PostgreSQL)};
  });
  return engine == db::Engine::SQLite ? sqlite : postgres;
}

}  // namespace

const std::string& AccountingCreationScript(db::Engine engine) { return texts(engine).creation; }

const std::string& AccountingRoutineScript(db::Engine engine) { return texts(engine).routines; }

// Built anew on every call and returned by value, unlike the cached scripts. It does not go
// through texts(), so it has to refuse Engine::None itself. With withUserFirms true the result
// equals the end of the creation script.
std::string AccountingSeedScript(db::Engine engine, bool withUserFirms) {
  if (engine == db::Engine::None) throw db::Error(db::ErrorKind::Usage, "no database engine chosen");
  return seedScript(engine, withUserFirms);
}

// Copies the names into owning strings once, in the order in which the creation script makes the
// tables.
const std::vector<std::string>& AccountingTableNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Table& t : tables()) n.emplace_back(t.name);
    return n;
  }();
  return names;
}

// Ignoring case matters because PostgreSQL reports the unquoted names in lower case: "accounts"
// and "acc_main" still find the flag Acc_main. The answer follows the declared kind, not the look
// of the name, so secUsers.Expired, a tiny integer, gives false. An unknown column runs through
// the remaining tables and ends at false.
bool IsAccountingFlagColumn(std::string_view table, std::string_view column) {
  for (const Table& t : tables()) {
    if (!db::equalsIgnoreCase(t.name, table)) continue;
    for (const Col& c : t.cols)
      if (db::equalsIgnoreCase(c.name, column)) return c.kind == K::Flag;
  }
  return false;
}

const std::vector<std::string>& AccountingIndexNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Index& i : indexes()) n.emplace_back(i.name);
    return n;
  }();
  return names;
}

// The name must match in letter case too, unlike in the flag lookup. The statement comes without a
// ";" and has no IF NOT EXISTS, so an index of that name has to be dropped before it is run.
std::string AccountingIndexStatement(db::Engine engine, std::string_view name) {
  if (engine == db::Engine::None) throw db::Error(db::ErrorKind::Usage, "no database engine chosen");
  for (const Index& i : indexes())
    if (i.name == name) return createIndex(engine, i);
  throw db::Error(db::ErrorKind::Usage, "no index named " + std::string(name));
}

std::string_view PostgresNewDatabaseOptions() {
  // The leading space lets the text follow the database name directly. PostgreSQL accepts an
  // encoding or collation other than the template's when copying template0, hence its explicit
  // choice. Under "C", text sorts by byte value and lower() changes ASCII letters alone, as
  // SQLite's built-in lower does, so the case-blind unique indexes treat names alike on both
  // engines.
  return " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'";
}
