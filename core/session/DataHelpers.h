// The session's data helpers: lookups, aggregates, next keys, scripts and
// record sets on the session connection or a sister-system connection, the
// builders of SQL criteria, and the probe of the configured database engine.
//
// Invariants:
//  1. The helpers that take a HelperSink never raise and never show a box:
//     a failure leaves its text in the sink's LastError (the session module's
//     LastError), a line with the helper's tag in the core log, and a neutral
//     result (0, false, no dataset).
//  2. Table, field and expression arguments are SQL text written in the code
//     (names and numbers); values from outside reach SQL only as bound
//     parameters (ReplaceParams, the statements of the tree fillers).
//  3. Date criteria compare integer yyyymmdd expressions that both engines
//     accept; the piece a statement needs comes from the dialect of the
//     connection that runs it, never from a process-wide flag.
//  4. The process-wide engine flag (IsAccessDatabase) is only what the INI
//     and the configured data source say; it is written at login as one
//     atomic value and read by code that has no connection at hand.
#pragma once

#include "components/X11AdoConnection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Dialect.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a session's helpers keep their failures: the session module's
// LastError and its core log (data folder + "Tallorix.LOG"; empty: none).
struct HelperSink {
  std::string& LastError;
  std::filesystem::path CoreLog;

  // Appends one line to the core log; a failure to write is swallowed.
  void Log(std::string_view line) const;
};

class TUniMainModule;

// The sink of a session: its module's LastError and the core log of its data folder.
HelperSink SessionSink(TUniMainModule& module);

// ---- Aggregate and lookup texts ------------------------------------------------

std::string MaxText(std::string_view field);    // "Max (" f ") As The_Max_Value"
std::string MinText(std::string_view field);    // "Min (" f ") As The_Min_Value"
std::string CountText();                        // "Count (*) As The_Total_Count"
// "Select " expression " From " table [" Where (" criteria ")" when the
// trimmed criteria is not empty].
std::string LookupStatement(std::string_view table, std::string_view expression, std::string_view criteria);

// ---- Session-module helpers (never raise, never show a box) --------------------

// An open read-only or editable dataset over `statement`, owned by the
// caller; none on a closed connection or a failure (LastError := message +
// CR LF + statement, logged as "OpenQuerySet(" name "):" LastError).
std::unique_ptr<db::DataSet> OpenQuerySet(HelperSink& sink, Tx11AdoConnection& conn, std::string_view name,
                                          bool readOnly, std::string_view statement);
// The same, logged as "OpenRecordSet(" name "):" LastError.
std::unique_ptr<db::DataSet> OpenRecordSet(HelperSink& sink, Tx11AdoConnection& conn, std::string_view name,
                                           bool readOnly, std::string_view statement);

// The first column of the first row of LookupStatement; 0 when there is no
// row, the value is Null or the statement fails (LastError := message,
// logged as "DLookup_1:" message ":" statement); empty on a closed connection.
db::Value DLookup_1(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view expression,
                    std::string_view criteria);
db::Value DMax(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
               std::string_view criteria);
db::Value DMin(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
               std::string_view criteria);
// The exact sum through the connection's own sum; 0 on a failure (LastError
// := the connection's error text).
db::Value DSum(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
               std::string_view criteria);

// Runs the statements of `script` (split at ";" outside literals, blank
// pieces skipped) until the first failure, whose message becomes LastError.
// True when every statement ran; false on a closed connection. Statements
// that ran before a failure stay done.
// The highest value that any table of the database holds in a column of
// that name (letter case ignored), 0 when none holds one. A number taken
// above it was never used, also by rows an earlier delete left behind in
// other tables. Throws db::Error when a read fails.
std::int64_t HighestInAnyTable(db::Connection& conn, std::string_view column);

bool ExecScript(HelperSink& sink, Tx11AdoConnection& conn, std::string_view script);

// The next key of table.field among the rows of `criteria` (the
// connection's GetNextID: text keys raised at their last character, numbers
// + 1, 1 or "1" for none). 0 on a failure: LastError := message, logged as
// "GetNextID:" message ":" table; a field of another type gives
// "GetNextID error: Unsupported field data type.".
db::Value GetNextID(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
                    std::string_view criteria);

// ---- Sister-system connections -----------------------------------------------

// The session connection and the sister connections a session has opened.
struct SessionConnections {
  Tx11AdoConnection* Conn = nullptr;
  Tx11AdoConnection* HotelConn = nullptr;
  Tx11AdoConnection* PharmacyConn = nullptr;
  Tx11AdoConnection* StockConn = nullptr;
};

// Stock set: StockConn; else pharmacy: PharmacyConn; else hotel: HotelConn;
// else Conn. nullptr when the chosen one has not been made.
Tx11AdoConnection* ChooseConnection(const SessionConnections& conns, bool hotel, bool pharmacy, bool stock);

// GetNextID on the chosen connection; 0 when it is missing.
db::Value GetNextIDOn(HelperSink& sink, const SessionConnections& conns, std::string_view table,
                      std::string_view field, std::string_view criteria, bool hotel, bool pharmacy, bool stock);
// The row count on the chosen connection; 0 on any failure, silently.
std::int32_t LinkedDCount(const SessionConnections& conns, std::string_view table, std::string_view criteria,
                          bool hotel, bool pharmacy, bool stock);
// The connection's own lookup on the chosen connection; empty when missing.
db::Value DbLookupOn(const SessionConnections& conns, std::string_view table, std::string_view field,
                     std::string_view criteria, bool hotel, bool pharmacy, bool stock);

// The module's Conn and the sister connections it has opened.
SessionConnections ConnectionsOf(TUniMainModule& module);

// ---- Firm, year and period on the session connection ------------------------

// The criteria of the fiscal period of firm and year that holds the date
// number: both engines compare the integer yyyymmdd of Date_Start and
// Date_end, so a period ending on a day holds every time of that day.
std::string PeriodOfDateCriteria(std::int32_t firm, std::int32_t year, std::int32_t dateNumber);
// The period of firm and year whose Date_start to Date_end (whole days)
// holds the date number; 0 when none does. The one implementation: the
// session routines below and the journal writers call it. Throws db::Error.
std::int32_t PeriodOfDateNumber(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t dateNumber);
// The next journal number: the highest Journal_id of Journals_1 in firm and
// year (and period when `perPeriod`) plus 1, 1 when there is none. Wider
// than a journal number, so that the writer can refuse one past the last.
// Call it inside the transaction that writes the number, under the
// firm-year lock. The one implementation. Throws db::Error.
std::int64_t NextJournalNumber(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period,
                               bool perPeriod);
// Period_id of that period; 0 when none holds the date or on a failure.
std::int32_t PeriodOfDate(HelperSink& sink, Tx11AdoConnection& conn, std::int32_t firm, std::int32_t year,
                          std::int32_t dateNumber);
// The next Journal_id of Journals_1 within firm, year and period; 0 on a
// failure or past the last journal number.
std::int32_t NextJournalId(HelperSink& sink, Tx11AdoConnection& conn, std::int32_t firm, std::int32_t year,
                           std::int32_t period);
// The same on the module's Conn for its current firm and year.
std::int32_t PeriodOfDate(TUniMainModule& module, std::int32_t dateNumber);
std::int32_t NextJournalId(TUniMainModule& module, std::int32_t period);

// ---- Plain routines ------------------------------------------------------------

// The lowest and highest value of field among the rows of criteria (Min and
// Max on both engines; callers ask for the lowest or highest key, or whether
// one exists). 0 when there is none or on a failure.
db::Value DbFirst(Tx11AdoConnection& conn, std::string_view table, std::string_view field, std::string_view criteria);
db::Value DbLast(Tx11AdoConnection& conn, std::string_view table, std::string_view field, std::string_view criteria);
// LookupStatement through a plain query: the first column of the first row
// when not Null; empty on a closed connection; 0 on any failure or Null.
db::Value DbSelectValue(Tx11AdoConnection& conn, std::string_view table, std::string_view expression,
                        std::string_view criteria);
// DbSelectValue of the Count text, as an integer.
std::int32_t DbCountOn(Tx11AdoConnection& conn, std::string_view table, std::string_view criteria);

// ---- Routines on the session connection (the module's Conn) --------------------

// The module's LastError.
const std::string& GetLastError(const TUniMainModule& module);
// The connection's own lookup, count, maximum and sum on Conn.
db::Value DbLookup(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria);
db::Value DLookup(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria);
db::Value DMinOnConn(TUniMainModule& module, std::string_view table, std::string_view field,
                     std::string_view criteria);
db::Value DbMax(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria);
db::Value DbSum(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria);
std::int32_t DbCount(TUniMainModule& module, std::string_view table, std::string_view criteria);
std::int32_t DbCountRows(TUniMainModule& module, std::string_view table, std::string_view criteria);
// GetNextIDOn the connection the flags choose among the module's (0 on a
// failure, kept in LastError).
db::Value DbNextIDOn(TUniMainModule& module, std::string_view table, std::string_view field,
                     std::string_view criteria, bool hotel, bool pharmacy, bool stock);
// DbNextIDOn on Conn.
db::Value DbNextID(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria);
// The connection's script execution on Conn; true when every statement ran.
bool DbExec(TUniMainModule& module, std::string_view statements);
bool DbExecute(TUniMainModule& module, std::string_view statements);
// ExecScript on `conn` (Conn when nullptr); on a failure the error box with
// GetLastError. True when every statement ran.
bool RunSQLScript(TUniMainModule& module, std::string_view script, Tx11AdoConnection* conn = nullptr);
// A dataset on the connection; on a failure the error box
// "OpenRecordset: " message CR LF statement, and none.
std::unique_ptr<db::DataSet> OpenRecordsetOn(Tx11AdoConnection& conn, std::string_view statement, bool readOnly);
// Opens a form's dataset on Conn, read-only or editable, parameter markers
// left as written. A failing open shows the error box message CR LF
// statement and appends the same text to the core log; any other failure
// shows "Error: " message and logs message CR LF statement. True when open.
bool OpenFormDataSet(TUniMainModule& module, db::DataSet& dataSet, bool readOnly, std::string_view statement);
// (Re)opens a form's dataset: closes it when it exists, else makes it with
// `make`; nothing when Conn is closed. On a failure the dataset is released.
template <class T, class Make>
bool OpenDataSet(TUniMainModule& module, std::unique_ptr<T>& dataSet, bool readOnly, std::string_view statement,
                 Make make);
// A plain dataset over the statement on Conn; none when Conn is closed or
// the open fails (error box message CR LF statement).
std::unique_ptr<db::DataSet> OpenLookupDataSet(TUniMainModule& module, std::string_view statement, bool readOnly);
bool IsSessionConnected(TUniMainModule& module);

template <class T, class Make>
bool OpenDataSet(TUniMainModule& module, std::unique_ptr<T>& dataSet, bool readOnly, std::string_view statement,
                 Make make) {
  if (!IsSessionConnected(module)) return false;
  if (dataSet) {
    dataSet->close();
  } else {
    dataSet = make();
  }
  if (OpenFormDataSet(module, *dataSet, readOnly, statement)) return true;
  dataSet.reset();
  return false;
}

// Kept for the screens that call it: true, and nothing changes.
bool ApplyDataSetRights(db::DataSet* dataSet, std::string_view screenKey, bool flag);

// ---- SQL builders --------------------------------------------------------------

// A blank condition changes nothing; otherwise " And " (useAnd) or " Or " is
// appended when `where` is not blank, then "(" condition ")".
void AddCondition(std::string_view condition, std::string& where, bool useAnd);

// Pairs each marker (":Firm_id", any letter case) with its value as bound
// parameters of the statement; lists of unequal length pair nothing.
db::Params ReplaceParams(const std::vector<std::string>& markers, const std::vector<db::Value>& values);

// "((Year(f) * 10000 +Month(f)*100+ DAY(f))  Between  from and to)": the
// integer yyyymmdd of the date-time expression f between two date numbers,
// both included; runs on both engines.
std::string AccessDateBetween(std::string_view field, std::int32_t fromDate, std::int32_t toDate);
// "(" yyyymmdd of f "  " op "   " date ")" in the dialect of the connection
// that runs it. `op` is one of =, <>, <, <=, >, >= (std::invalid_argument
// for anything else).
std::string SQLServerDateCompare(const db::Dialect& dialect, std::string_view field, std::string_view op,
                                 std::int32_t dateNumber);

// Every "]" replaced by ")", then every "[" by "(".
std::string BracketsToParens(std::string_view text);
// The letter-pair encoding of each byte (read-only use for stored values).
std::string LetterEncode(std::string_view text);

// ---- Engine probe -------------------------------------------------------------

// Whether a database is configured, and whether it is the file engine: reads
// "DataSource" of [Connection] in "Tallorix.ini", then that data source's
// settings in the data folder's "Database.ini". nullopt when no data source
// is configured or its database name is blank; else true for the file engine.
std::optional<bool> ProbeDBType(const std::filesystem::path& dataFolder);
// At every login: reads "DBType" (default 0) and "IsAccess" (default false)
// of [AppDBType], lets the probe overrule them when it finds a database,
// writes both back ("DBType" 1 for the file engine, 2 for the server engine)
// and sets the process-wide flag. Returns the flag.
bool InitDBType(const std::filesystem::path& dataFolder);
// The process-wide flag: true when the configured database is the file engine.
bool IsAccessDatabase();
