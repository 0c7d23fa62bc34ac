// Creating the accounting schema, and the creation script's scalar routines
// in C++ with their registration on SQLite connections.
//
// On SQLite the routines live in the program: RegisterAccountingFunctions
// installs them as an automatic extension of the SQLite library, so every
// SQLite connection opened afterwards in the process has them (the library
// calls the entry point from sqlite3_open_v2). It is installed once, at the
// first call, and never removed.
#include "core/store/Schema.h"


#include "components/IntDate.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <mutex>

namespace {

// --- The routines ----------------------------------------------------------------

constexpr const char* kEnglishDays[] = {"Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
// Both day tables start at Saturday, so day number n is at index n - 1; dayNoOf and DayName rely
// on this order.
constexpr const char* kArabicDays[] = {"السبت", "الاحد", "الاثنين", "الثلاثاء", "الاربعاء", "الخميس", "الجمعة"};

// At least two digits; n is not negative.
std::string twoDigits(std::int64_t n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

// 1 Saturday .. 7 Friday of a real Gregorian day.
int dayNoOf(std::chrono::year_month_day ymd) {
  // The date must be valid, which callers check with ok(). Sunday 0 becomes 2, Friday 5 becomes 7,
  // and Saturday 6 wraps to 1.
  unsigned sundayBased = std::chrono::weekday(std::chrono::sys_days(ymd)).c_encoding();  // 0 Sunday
  return static_cast<int>((sundayBased + 1) % 7) + 1;
}

}  // namespace

std::string sp_IntToTimeStr(std::optional<std::int64_t> minutes, std::optional<std::int64_t> showAM,
                            std::optional<std::int64_t> rightLeft) {
  // Null, zero and negative values give an empty text, so midnight as 0 minutes shows nothing.
  if (!minutes || *minutes <= 0) return "";
  const std::int64_t hours = *minutes / 60;
  // A null showAM compares unequal to 1 and gives the 24-hour form.
  const bool twelveHour = showAM == 1;
  // 810 minutes are "13:30", or "01:30" in the 12-hour form before its letter is added. Hours do
  // not wrap at 24: 1500 minutes give "25:00".
  std::string s = twoDigits(twelveHour && hours > 12 ? hours - 12 : hours) + ":" + twoDigits(*minutes % 60);
  if (twelveHour) {
    // Noon counts as afternoon: 720 minutes give "12:00p".
    const bool afternoon = hours > 11;
    // Any rightLeft other than 1, null included, takes the Latin letter; DayName differs and
    // returns an empty text for null.
    if (rightLeft == 1)
      s += afternoon ? "م" : "ص";
    else
      s += afternoon ? "p" : "a";
  }
  return s;
}

std::string DayName(std::optional<std::int64_t> dayNo, std::optional<std::int64_t> rightLeft) {
  // This check guards the array index below; a null or out-of-range day gives an empty text, not
  // an error.
  if (!dayNo || *dayNo < 1 || *dayNo > 7) return "";
  if (rightLeft == 0) return kEnglishDays[*dayNo - 1];
  if (rightLeft == 1) return kArabicDays[*dayNo - 1];
  return "";
}

// Takes a date packed as year, month and day digits and returns 1 for Saturday to 7 for Friday, or
// nullopt for a date it cannot use. Any hijri value other than 1, null included, means Gregorian.
std::optional<int> DateDayNo(std::optional<std::int64_t> date, std::optional<std::int64_t> hijri) {
  if (!date) return std::nullopt;
  // 20240101 splits into 2024, 1 and 1, a Monday, so the result is 3. Zero and negative dates fail
  // the year check that follows.
  const std::int64_t y = *date / 10000, m = *date / 100 % 100, d = *date % 100;
  if (hijri == 1) {
    // The range is checked on the 64-bit values, before they are narrowed to int. Hijri months
    // have at most 30 days.
    if (y < 1 || y > 3000 || m < 1 || m > 12 || d < 1 || d > 30) return std::nullopt;
    int gd = static_cast<int>(d), gm = static_cast<int>(m), gy = static_cast<int>(y);
    // Converts in place: the three variables hold the Gregorian date afterwards.
    HijriToGregorian(gd, gm, gy);
    std::chrono::year_month_day ymd{std::chrono::year(gy), std::chrono::month(static_cast<unsigned>(gm)),
                                    std::chrono::day(static_cast<unsigned>(gd))};
    if (!ymd.ok()) return std::nullopt;
    return dayNoOf(ymd);
  }
  // Keeps the parts within what the chrono types can hold; the day limit of 31 is coarse, and ok()
  // below refuses dates such as 20230229.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(y)), std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;
  return dayNoOf(ymd);
}

std::string DateDayName(std::optional<std::int64_t> date, std::optional<std::int64_t> hijri,
                        std::optional<std::int64_t> rightLeft) {
  // An unusable date becomes an empty text here, where DateDayNo alone gives no value. 20240101
  // with rightLeft 0 gives "Monday".
  std::optional<int> dayNo = DateDayNo(date, hijri);
  return dayNo ? DayName(*dayNo, rightLeft) : "";
}

// --- SQLite registration -----------------------------------------------------------

namespace {

// An integer argument: NULL gives nullopt; a real with an integral value and
// a text that reads as an integer are taken as that integer (as PostgreSQL
// takes an untyped literal); anything else is refused.
bool intArg(sqlite3_context* ctx, sqlite3_value* v, std::optional<std::int64_t>& out) {
  // This call tries a numeric conversion first, so the text '20240101' arrives as an integer,
  // while text that is no number goes to default.
  switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_NULL: out.reset(); return true;
    case SQLITE_INTEGER: out = sqlite3_value_int64(v); return true;
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(v);
      // 3.0 is taken as 3 and 3.5 is refused. The bound lies below 2^63, so the cast cannot
      // overflow.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        out = static_cast<std::int64_t>(d);
        return true;
      }
      break;
    }
    default: break;
  }
  // The error is now the result of the SQL call, so a caller that gets false must return without
  // setting another result.
  sqlite3_result_error(ctx, "an integer argument was expected", -1);
  return false;
}

// N comes from the caller's array and must equal the routine's argCount in kSqliteRoutines, since
// argv holds just that many values.
template <std::size_t N>
bool intArgs(sqlite3_context* ctx, sqlite3_value** argv, std::optional<std::int64_t> (&out)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (!intArg(ctx, argv[i], out[i])) return false;
  return true;
}

void resultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because callers pass temporaries
  // that end with the call.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void sqlIntToTimeStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<std::int64_t> a[3];
  if (intArgs(ctx, argv, a)) resultText(ctx, sp_IntToTimeStr(a[0], a[1], a[2]));
}

void sqlDayName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<std::int64_t> a[2];
  if (intArgs(ctx, argv, a)) resultText(ctx, DayName(a[0], a[1]));
}

void sqlDateDayNo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<std::int64_t> a[2];
  if (!intArgs(ctx, argv, a)) return;
  // No day number becomes SQL NULL, while the text routines return an empty string for unusable
  // input.
  if (auto n = DateDayNo(a[0], a[1]))
    sqlite3_result_int(ctx, *n);
  else
    sqlite3_result_null(ctx);
}

void sqlDateDayName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<std::int64_t> a[3];
  if (intArgs(ctx, argv, a)) resultText(ctx, DateDayName(a[0], a[1], a[2]));
}

struct SqliteRoutine {
  const char* name;
  int argCount;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

// SQLite matches calls on name and argument count, so a call with another number of arguments
// fails before the wrapper runs. A new routine needs a row here to be callable.
constexpr SqliteRoutine kSqliteRoutines[] = {
    {"sp_IntToTimeStr", 3, sqlIntToTimeStr},
    {"DayName", 2, sqlDayName},
    {"DateDayNo", 2, sqlDateDayNo},
    {"DateDayName", 3, sqlDateDayName},
};

// The automatic extension's entry point, called for each new connection.
int registerOnConnection(sqlite3* db, const char** errorMessage, const sqlite3_api_routines*) {
  for (const SqliteRoutine& r : kSqliteRoutines) {
    // The deterministic flag lets SQLite reuse a result for equal arguments; it holds because the
    // routines depend on their arguments alone, so keep clocks and settings out of them.
    int rc = sqlite3_create_function_v2(db, r.name, r.argCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, r.fn,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // The library frees this message with sqlite3_free.
      *errorMessage = sqlite3_mprintf("cannot register %s", r.name);
      // An error from an automatic extension makes the opening of that connection fail.
      return rc;
    }
  }
  return SQLITE_OK;
}

// True when the connection can call the routines.
bool hasSqliteRoutines(db::Connection& conn) {
  try {
    // DayName(1, 0) is "Saturday" when the routine exists; an unknown function raises an error
    // instead.
    return !conn.queryRaw("SELECT DayName(1, 0)").scalar().isNull();
  } catch (const db::Error& e) {
    // A lost connection or failed transaction says nothing about the routines, so these errors
    // pass on instead of being read as "missing".
    if (e.kind() == db::ErrorKind::ConnectionLost || e.kind() == db::ErrorKind::TransactionFailed) throw;
    return false;
  }
}

void requireUtf8CollationC(db::Connection& conn) {
  // Reads the settings of the connected database itself; all three must match exactly, or a usage
  // error is thrown before any table is created.
  db::RecordSet rs = conn.query(
      "SELECT pg_encoding_to_char(encoding) AS enc, datcollate, datctype FROM pg_database "
      "WHERE datname = current_database()");
  if (rs.size() != 1 || rs.value(0, "enc").asText() != "UTF8" || rs.value(0, "datcollate").asText() != "C" ||
      rs.value(0, "datctype").asText() != "C")
    throw db::Error(db::ErrorKind::Usage,
                    "the accounting database must be created with UTF-8 encoding and the \"C\" collation");
}

}  // namespace

void RegisterAccountingFunctions() {
  static std::once_flag once;
  // If the callback throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    // sqlite3_auto_extension declares the entry point without arguments.
    int rc = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&registerOnConnection));
    if (rc != SQLITE_OK) throw db::Error(db::ErrorKind::General, "cannot register the SQL routines with SQLite");
  });
}

std::unique_ptr<db::Connection> OpenAccountingConnection(const db::ConnectParams& params) {
  // Must come before the open: an automatic extension runs while a connection is being opened and
  // does not reach one that is already open.
  if (params.engine == db::Engine::SQLite) RegisterAccountingFunctions();
  return db::Connection::open(params);
}

// Unmet preconditions throw, whereas a failing script is reported in the returned result;
// CreateAccountingSchema turns that result into an exception as well.
db::ScriptResult TryCreateAccountingSchema(db::Connection& conn) {
  const db::Engine engine = conn.engine();
  if (engine == db::Engine::PostgreSQL) requireUtf8CollationC(conn);
  if (engine == db::Engine::SQLite && !hasSqliteRoutines(conn))
    throw db::Error(db::ErrorKind::Usage,
                    "the SQLite connection lacks the accounting routines: open it with OpenAccountingConnection");
  std::string script = AccountingCreationScript(engine);
  // Tables and routines are joined into one script so that a single transaction covers both.
  script += AccountingRoutineScript(engine);
  return conn.runScriptInTransaction(script);
}

void CreateAccountingSchema(db::Connection& conn) {
  db::ScriptResult r = TryCreateAccountingSchema(conn);
  if (!r.ok) throw db::Error(db::ErrorKind::General, "cannot create the accounting tables: " + r.error);
}

bool InstallAccountingRoutines(db::Connection& conn) {
  // An engine with no routine script needs no work and counts as success. A failing script gives
  // false, and its error text is not passed on.
  const std::string& script = AccountingRoutineScript(conn.engine());
  if (script.empty()) return true;
  return conn.runScriptInTransaction(script).ok;
}

namespace {

// The number serves twice: as Func_id and in Comp_name, so 101 is stored with "Rep101".
struct ReportDescription {
  int number;
  std::string_view arabic;
  std::string_view english;
};
// The reports whose templates this program ships as Rep<number>.xml (a test
// holds this list to the shipped templates).
constexpr ReportDescription kReportDescriptions[] = {
    {101, "قائمة الشركات", "Firms list"},
    {105, "قائمة مراكز التكلفة", "Cost centres list"},
    {402, "اليومية العامة", "Journals"},
    {404, "القيود الغير متزنة", "Unbalanced Journals"},
    {407, "ميزان المراجعة", "Balance Sheet"},
    {408, "الأستاذ العام", "General Ledger"},
    {410, "قائمة الدخل", "Profit & Loss Statement"},
    {411, "القيود التي مازالت تحت المراجعة", "Journals that still not finalized"},
    {412, "المركز المالي", "Financial Statement"},
    {413, "ميزانية مدمجة", "Merged Balance Sheet"},
    {414, "قيد اليومية", "Journal voucher"},
    {416, "إيصال صرف", "Outlay receipt"},
    {417, "السندات المالية", "Vouchers"},
};

}  // namespace

// Can be repeated: the table and each row are added only where missing, and a row already present
// keeps its descriptions even if the list here has changed.
void CreateFunctionsList(db::Connection& conn) {
  conn.execRaw(
      "CREATE TABLE IF NOT EXISTS sec_Functions (\n"
      "  Func_id SMALLINT NOT NULL PRIMARY KEY,\n"
      "  Type_id SMALLINT NOT NULL DEFAULT 0,\n"
      "  Desc_a VARCHAR(100),\n"
      "  Desc_e VARCHAR(100),\n"
      "  Comp_name VARCHAR(64)\n"
      ")");
  for (const ReportDescription& d : kReportDescriptions)
    conn.exec(
        "INSERT INTO sec_Functions (Func_id, Type_id, Desc_a, Desc_e, Comp_name) "
        "SELECT :Id, :Type, :DescA, :DescE, :Comp WHERE NOT EXISTS (SELECT 1 FROM sec_Functions WHERE Func_id = :Id)",
        {{"Id", d.number},
         {"Type", ReportFunctionType},
         {"DescA", std::string(d.arabic)},
         {"DescE", std::string(d.english)},
         {"Comp", "Rep" + std::to_string(d.number)}});
}

void CreateSisterPostingsTable(db::Connection& conn) {
  const db::Dialect& d = conn.dialect();
  // Column types come from the connection's dialect, so the same statement serves both engines.
  const std::string small = d.columnType(db::ColumnKind::SmallInt), integer = d.columnType(db::ColumnKind::Integer);
  // The five-column key allows one row for each part of a source document, so inserting the same
  // part again is refused. An existing table is left as it is, so a column added here does not
  // reach older databases.
  conn.execRaw(
      "CREATE TABLE IF NOT EXISTS Sister_Postings (\n"
      "  Sys " + small + " NOT NULL,\n"
      "  Source_db VARCHAR(400) NOT NULL,\n"
      "  Doc_kind " + small + " NOT NULL,\n"
      "  Doc_key VARCHAR(100) NOT NULL,\n"
      "  Part " + small + " NOT NULL,\n"
      "  Firm_id " + integer + " NOT NULL,\n"
      "  Year_id " + integer + " NOT NULL,\n"
      "  Period_id " + integer + " NOT NULL,\n"
      "  Journal_id " + integer + " NOT NULL,\n"
      "  Amount " + d.columnType(db::ColumnKind::Money) + " NOT NULL,\n"
      "  User_id " + integer + " NOT NULL,\n"
      "  PRIMARY KEY (Sys, Source_db, Doc_kind, Doc_key, Part)\n"
      ")");
}

void CreateJobClaimsTable(db::Connection& conn) {
  // Other engines get no such table, so code using it must check the engine too.
  if (conn.engine() != db::Engine::SQLite) return;
  // Job_kind is the key, so two owners cannot both hold a row for the same kind of job. Host and
  // process may be null, but a token is required.
  conn.execRaw(
      "CREATE TABLE IF NOT EXISTS Job_Claims (\n"
      "  Job_kind VARCHAR(50) NOT NULL PRIMARY KEY,\n"
      "  Owner_host VARCHAR(255),\n"
      "  Owner_pid INTEGER,\n"
      "  Owner_token VARCHAR(32) NOT NULL,\n"
      "  Started_at BIGINT NOT NULL,\n"
      "  Heartbeat_at BIGINT NOT NULL\n"
      ")");
}
