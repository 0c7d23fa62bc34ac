// The session's data helpers (see DataHelpers.h). Each never-raising helper
// has one shape: run through the connection component (which keeps its own
// error text and runs inside a caller's transaction under a savepoint), and
// on a failure copy the text into the sink, write the tagged log line and
// give the neutral value. Any exception that still escapes the component (a
// pool that has no connection to lend) is caught here as well.
#include "core/session/DataHelpers.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/db/Sql.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <exception>
#include <limits>
#include <stdexcept>

namespace {

// Runs a session's small database tasks, such as single-value lookups, next ids, counts, scripts
// and data set opens, and builds pieces of SQL text. Many functions that take a TUniMainModule
// just make a sink or pick a connection and pass the work to a version that takes these directly.
// Calls that may go to a linked database pass through ChooseConnection, whose result can be null
// and is tested before use. The flag here is shared by the whole process: InitDBType sets it,
// IsAccessDatabase reads it, and it is false until then.
std::atomic<bool> accessFlag{false};

// Whether the last call of `conn` failed; its text then goes to the sink.
bool failed(const Tx11AdoConnection& conn) { return !conn.ErrorMessage().empty(); }

// The neutral value is the number 0 and not a null, so a caller cannot tell a failed lookup from a
// stored 0 by the value alone.
db::Value zero() { return db::Value(0); }

// "1" and "-1" are accepted before TextToBool is asked, so they count as true whatever it makes of
// them.
bool isTrueIniValue(std::string_view text) {
  return text == "1" || text == "-1" || TextToBool(text);
}

}  // namespace

void HelperSink::Log(std::string_view line) const {
  // An empty path switches logging off for this sink; LastError is still written by the helpers.
  if (CoreLog.empty()) return;
  try {
    AppendLogLine(CoreLog, line);
  } catch (const std::exception&) {
    // The core log never reports its own failures.
  }
}

HelperSink SessionSink(TUniMainModule& module) {
  return HelperSink{module.LastError, module.CoreLogFile()};
}

// The pointers are borrowed from the module, so the result must not outlive it or be kept while a
// linked connection is replaced. A linked connection that is not set up comes out as null.
SessionConnections ConnectionsOf(TUniMainModule& module) {
  return {&module.Conn, module.HotelConn.get(), module.PharmacyConn.get(), module.StockConn.get()};
}

// ---- Texts ------------------------------------------------------------------------

std::string MaxText(std::string_view field) { return "Max (" + std::string(field) + ") As The_Max_Value"; }
// DMin puts this text into the statement it logs; the query itself is left to the component.
std::string MinText(std::string_view field) { return "Min (" + std::string(field) + ") As The_Min_Value"; }
std::string CountText() { return "Count (*) As The_Total_Count"; }

// The pieces go in as they stand, so they must already be valid SQL. For example, "Items", "Price"
// and "Item_id=5" give "Select Price From Items Where (Item_id=5)"; blank criteria leave out the
// Where part.
std::string LookupStatement(std::string_view table, std::string_view expression, std::string_view criteria) {
  std::string sql = "Select " + std::string(expression) + " From " + std::string(table);
  if (!IsBlank(criteria)) sql += " Where (" + std::string(criteria) + ")";
  return sql;
}

// ---- Session-module helpers ----------------------------------------------------------

namespace {

// The tag ends in an open parenthesis that the log line closes after the name, as in
// "OpenQuerySet(Items):" and the error. A null result without an error text from the component is
// passed on silently, so callers must test the pointer and not rely on LastError.
std::unique_ptr<db::DataSet> openTagged(std::string_view tag, HelperSink& sink, Tx11AdoConnection& conn,
                                        std::string_view name, bool readOnly, std::string_view statement) {
  std::unique_ptr<db::DataSet> ds;
  std::string error;
  try {
    ds = conn.OpenRecordSet(statement, readOnly);
    if (!ds && failed(conn)) error = conn.ErrorMessage();  // message + CR LF + statement
  } catch (const std::exception& e) {
    ds.reset();
    // The component's own error text already holds the statement; an exception's text does not, so
    // it is added here to give both the same form.
    error = std::string(e.what()) + "\r\n" + std::string(statement);
  }
  if (!error.empty()) {
    sink.LastError = error;
    sink.Log(std::string(tag) + std::string(name) + "):" + error);
  }
  return ds;
}

// Runs one lookup-like call of the component and reports its failure with
// the "DLookup_1:" tag.
template <class F>
db::Value lookupTagged(HelperSink& sink, Tx11AdoConnection& conn, const std::string& statement, F&& call) {
  // A failure can arrive as an exception or as an error text left behind after a normal return;
  // both are gathered here and end in the neutral value. The statement serves the log only, while
  // the query is run by the callable. On success LastError keeps what it held before.
  std::string error;
  db::Value v;
  try {
    v = call();
    if (failed(conn)) error = conn.ErrorMessage();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    sink.LastError = error;
    sink.Log("DLookup_1:" + error + ":" + statement);
    return zero();
  }
  return v;
}

}  // namespace

// This differs from OpenRecordSet in the log tag alone.
std::unique_ptr<db::DataSet> OpenQuerySet(HelperSink& sink, Tx11AdoConnection& conn, std::string_view name,
                                          bool readOnly, std::string_view statement) {
  return openTagged("OpenQuerySet(", sink, conn, name, readOnly, statement);
}

std::unique_ptr<db::DataSet> OpenRecordSet(HelperSink& sink, Tx11AdoConnection& conn, std::string_view name,
                                           bool readOnly, std::string_view statement) {
  return openTagged("OpenRecordSet(", sink, conn, name, readOnly, statement);
}

db::Value DLookup_1(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view expression,
                    std::string_view criteria) {
  return lookupTagged(sink, conn, LookupStatement(table, expression, criteria),
                      [&] { return conn.DLookup(table, expression, criteria); });
}

// The log gets the equivalent lookup, for example "Select Max (Price) As The_Max_Value From
// Items", under the same tag as DLookup_1.
db::Value DMax(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
               std::string_view criteria) {
  return lookupTagged(sink, conn, LookupStatement(table, MaxText(field), criteria),
                      [&] { return conn.DMax(table, field, criteria); });
}

db::Value DMin(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
               std::string_view criteria) {
  return lookupTagged(sink, conn, LookupStatement(table, MinText(field), criteria),
                      [&] { return conn.DMin(table, field, criteria); });
}

// Unlike DMax and DMin, a failure here reaches LastError but writes no log line. Both ways of
// failing fall through to the final return.
db::Value DSum(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
               std::string_view criteria) {
  try {
    db::Value v = conn.DSum(table, field, criteria);
    if (!failed(conn)) return v;
    sink.LastError = conn.ErrorMessage();
  } catch (const std::exception& e) {
    sink.LastError = e.what();
  }
  return zero();
}

// A closed connection gives false and leaves LastError as it was; a script that fails or throws
// puts its text there.
bool ExecScript(HelperSink& sink, Tx11AdoConnection& conn, std::string_view script) {
  try {
    if (!conn.Connected()) return false;
    if (conn.Exec(script)) return true;
    sink.LastError = conn.ErrorMessage();
  } catch (const std::exception& e) {
    sink.LastError = e.what();
  }
  return false;
}

// Works in two stages: find out the field's type and refuse an unsupported one, then let the
// component work out the id. A closed connection returns 0 before either stage and is not logged;
// other failures gather in one error text and are logged at the end.
db::Value GetNextID(HelperSink& sink, Tx11AdoConnection& conn, std::string_view table, std::string_view field,
                    std::string_view criteria) {
  std::string error;
  try {
    if (!conn.Connected()) return zero();
    // Learn the field's type first, so that an unsupported type is refused
    // here without the component's box: these helpers show nothing.
    std::optional<db::FieldType> type;
    db::Connection& c = conn.Database();
    // The names are joined into SQL text, so the probe runs for plain identifiers only. Other
    // names skip it, leave the type empty and go straight to the component.
    if (db::isPlainIdentifier(table) && db::isPlainIdentifier(field)) {
      // The condition is never true, so the query checks that the table and field exist without
      // returning a row.
      auto probe = c.tryQuery("SELECT " + std::string(field) + " FROM " + std::string(table) + " WHERE 1 = 0");
      if (!probe) {
        error = c.lastError();
      } else {
        type = c.columnType(table, field);
        if (!type) error = "GetNextID: " + std::string(table) + " has no field " + std::string(field);
      }
    }
    if (error.empty() && type && *type != db::FieldType::Text && *type != db::FieldType::Integer &&
        *type != db::FieldType::Float && *type != db::FieldType::Money)
      error = "GetNextID error: Unsupported field data type.";
    if (error.empty()) {
      db::Value v = conn.GetNextID(table, field, criteria);
      // A null counts as a failure too, since a caller needs a usable id; it gets its own text
      // when the component gave none.
      if (!failed(conn) && !v.isNull()) return v;
      error = failed(conn) ? conn.ErrorMessage() : "GetNextID: no value";
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  sink.LastError = error;
  sink.Log("GetNextID:" + error + ":" + std::string(table));
  return zero();
}

// ---- Sister-system connections ---------------------------------------------------------

Tx11AdoConnection* ChooseConnection(const SessionConnections& conns, bool hotel, bool pharmacy, bool stock) {
  // The order of the tests decides when several flags are set: with hotel and stock both true,
  // stock wins. A linked database that is not connected gives null and does not fall back to the
  // main connection, which would read or number rows in the wrong database.
  if (stock) return conns.StockConn;
  if (pharmacy) return conns.PharmacyConn;
  if (hotel) return conns.HotelConn;
  return conns.Conn;
}

db::Value GetNextIDOn(HelperSink& sink, const SessionConnections& conns, std::string_view table,
                      std::string_view field, std::string_view criteria, bool hotel, bool pharmacy, bool stock) {
  Tx11AdoConnection* c = ChooseConnection(conns, hotel, pharmacy, stock);
  // GetNextID takes a reference, so the null has to be caught here, and it is reported through the
  // sink like its other failures.
  if (c == nullptr) {
    sink.LastError = "GetNextID: the linked database is not connected";
    sink.Log("GetNextID:" + sink.LastError + ":" + std::string(table));
    return zero();
  }
  return GetNextID(sink, *c, table, field, criteria);
}

// A missing link, a failed count and an empty table all give 0. The main connection counts through
// DbCountOn, a lookup of Count (*), while linked ones use the component's DCount.
std::int32_t LinkedDCount(const SessionConnections& conns, std::string_view table, std::string_view criteria,
                          bool hotel, bool pharmacy, bool stock) {
  Tx11AdoConnection* c = ChooseConnection(conns, hotel, pharmacy, stock);
  if (c == nullptr) return 0;
  if (c == conns.Conn) return DbCountOn(*c, table, criteria);
  try {
    return c->DCount(table, criteria);
  } catch (const std::exception&) {
    return 0;
  }
}

db::Value DbLookupOn(const SessionConnections& conns, std::string_view table, std::string_view field,
                     std::string_view criteria, bool hotel, bool pharmacy, bool stock) {
  Tx11AdoConnection* c = ChooseConnection(conns, hotel, pharmacy, stock);
  // A missing link gives an empty value and an exception gives 0, so the two cases stay apart for
  // the caller.
  if (c == nullptr) return {};
  try {
    return c->DLookup(table, field, criteria);
  } catch (const std::exception&) {
    return zero();
  }
}

// ---- Firm, year and period -------------------------------------------------------------

std::string PeriodOfDateCriteria(std::int32_t firm, std::int32_t year, std::int32_t dateNumber) {
  // Dates are compared as year * 10000 + month * 100 + day, so 15 March 2024 is 2024 * 10000 + 3 *
  // 100 + 15 = 20240315, and dateNumber must have that form. The first and last day both belong to
  // the period.
  const std::string n = std::to_string(dateNumber);
  return "(Firm_id=" + std::to_string(firm) + ") And (Year_id=" + std::to_string(year) +
         ") And ((Year(Date_Start) * 10000 +Month(Date_Start)*100+ DAY(Date_Start)) <= " + n +
         ") And ((Year(Date_end) * 10000 +Month(Date_end)*100+ DAY(Date_end)) >= " + n + ")";
}

// Reads the year's periods and compares the dates here, not in SQL, which keeps engine-specific
// date functions out of the query. Returns 0 when no period holds the date; database errors go to
// the caller as exceptions.
std::int32_t PeriodOfDateNumber(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t dateNumber) {
  const db::RecordSet rs = conn.query(
      "SELECT Period_id, Date_start, Date_end FROM Fiscal_Periods WHERE Firm_id = :Firm AND Year_id = :Year "
      "ORDER BY Period_id",
      {{"Firm", firm}, {"Year", year}});
  for (const db::Row& r : rs.rows()) {
    // A period missing either date cannot hold a day and is passed over. The rows come in order of
    // Period_id, so if two periods overlap, the lower id wins.
    if (r[1].isNull() || r[2].isNull()) continue;
    if (r[1].asDateTime().dateNumber() <= dateNumber && dateNumber <= r[2].asDateTime().dateNumber())
      return static_cast<std::int32_t>(r[0].asInt());
  }
  return 0;
}

// Gives the highest stored number plus one, counted within one period or over the whole year;
// without perPeriod the period argument is not used. It only reads and reserves nothing.
std::int64_t NextJournalNumber(db::Connection& conn, std::int32_t firm, std::int32_t year, std::int32_t period,
                               bool perPeriod) {
  // For the whole year, the recursive part walks from one used period id to the next higher one.
  // With journals in periods 1, 2 and 4 it yields 1, 2, 4 and then a null, at which the recursion
  // stops. If their highest numbers are 10, 25 and 7, the outer MAX skips the null and gives 25,
  // so the result is 26.
  db::Value top;
  if (perPeriod) {
    top = conn.query("SELECT MAX(Journal_id) FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year AND "
                     "Period_id = :Period",
                     {{"Firm", firm}, {"Year", year}, {"Period", period}})
              .scalar();
  } else {
    // The key runs (firm, year, period, number): the year's highest number is
    // the highest of each period's, found period by period through the key
    // (a plain MAX over the year reads every journal of the year).
    top = conn.query("WITH RECURSIVE p(id) AS (SELECT MIN(Period_id) FROM Journals_1 WHERE Firm_id = :Firm AND "
                     "Year_id = :Year UNION ALL SELECT (SELECT MIN(Period_id) FROM Journals_1 WHERE Firm_id = :Firm "
                     "AND Year_id = :Year AND Period_id > p.id) FROM p WHERE p.id IS NOT NULL) "
                     "SELECT MAX((SELECT MAX(Journal_id) FROM Journals_1 WHERE Firm_id = :Firm AND Year_id = :Year "
                     "AND Period_id = p.id)) FROM p",
                     {{"Firm", firm}, {"Year", year}})
              .scalar();
  }
  // MAX over no rows is null, so numbering starts at 1.
  return top.isNull() ? 1 : top.asInt() + 1;
}

// 0 stands for a closed connection, a date outside the periods and a failure alike; of these, the
// failure alone sets LastError and writes a log line.
std::int32_t PeriodOfDate(HelperSink& sink, Tx11AdoConnection& conn, std::int32_t firm, std::int32_t year,
                          std::int32_t dateNumber) {
  try {
    if (!conn.Connected()) return 0;
    return PeriodOfDateNumber(conn.Database(), firm, year, dateNumber);
  } catch (const std::exception& e) {
    sink.LastError = e.what();
    sink.Log(std::string("PeriodOfDate: ") + e.what());
  }
  return 0;
}

std::int32_t NextJournalId(HelperSink& sink, Tx11AdoConnection& conn, std::int32_t firm, std::int32_t year,
                           std::int32_t period) {
  try {
    if (!conn.Connected()) return 0;
    const std::int64_t next = NextJournalNumber(conn.Database(), firm, year, period, true);
    // The number is computed in 64 bits and checked before it is narrowed: a highest id of
    // 2147483647 would give 2147483648, which does not fit, so the caller gets 0 and not a wrapped
    // negative id.
    return next > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(next);
  } catch (const std::exception& e) {
    sink.LastError = e.what();
    sink.Log(std::string("NextJournalId: ") + e.what());
  }
  return 0;
}

// Firm and year come from the session's current Setup, so the answer changes when the session
// moves to another year.
std::int32_t PeriodOfDate(TUniMainModule& module, std::int32_t dateNumber) {
  HelperSink sink = SessionSink(module);
  return PeriodOfDate(sink, module.Conn, module.Setup.Firm_id, module.Setup.Year_id, dateNumber);
}

std::int32_t NextJournalId(TUniMainModule& module, std::int32_t period) {
  HelperSink sink = SessionSink(module);
  return NextJournalId(sink, module.Conn, module.Setup.Firm_id, module.Setup.Year_id, period);
}

// ---- Plain routines ----------------------------------------------------------------------

db::Value DbFirst(Tx11AdoConnection& conn, std::string_view table, std::string_view field, std::string_view criteria) {
  // First means the smallest value of the field, not the row stored first.
  try {
    return conn.DMin(table, field, criteria);
  } catch (const std::exception&) {
    return zero();
  }
}

// The counterpart of DbFirst: the largest value, whatever order the rows were stored in.
db::Value DbLast(Tx11AdoConnection& conn, std::string_view table, std::string_view field, std::string_view criteria) {
  try {
    return conn.DMax(table, field, criteria);
  } catch (const std::exception&) {
    return zero();
  }
}

// There is no sink here, so an exception becomes 0 without a trace in LastError or the core log.
// An error that the component only notes in its text is not looked at.
db::Value DbSelectValue(Tx11AdoConnection& conn, std::string_view table, std::string_view expression,
                        std::string_view criteria) {
  // The component's lookup declares computed money columns from the
  // table's columns, so a Max of an amount reads exactly on both engines.
  try {
    return conn.DLookup(table, expression, criteria);
  } catch (const std::exception&) {
    return zero();
  }
}

std::int32_t DbCountOn(Tx11AdoConnection& conn, std::string_view table, std::string_view criteria) {
  db::Value v = DbSelectValue(conn, table, CountText(), criteria);
  // The conversion stands in its own try block because asInt can throw on a value that is not a
  // number, and a count must not raise.
  try {
    return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt());
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- Routines on the session connection ----------------------------------------------------

const std::string& GetLastError(const TUniMainModule& module) { return module.LastError; }

// Unlike DLookup below, this leaves LastError and the core log untouched.
db::Value DbLookup(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria) {
  return DbLookupOn(ConnectionsOf(module), table, field, criteria, false, false, false);
}

// Records a failure in the session's LastError and log, so it suits callers that go on to read
// GetLastError.
db::Value DLookup(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria) {
  HelperSink sink = SessionSink(module);
  return DLookup_1(sink, module.Conn, table, field, criteria);
}

db::Value DMinOnConn(TUniMainModule& module, std::string_view table, std::string_view field,
                     std::string_view criteria) {
  HelperSink sink = SessionSink(module);
  return DMin(sink, module.Conn, table, field, criteria);
}

// Goes through DbSelectValue and so fails silently, whereas DbSum and DMinOnConn report to the
// session's sink.
db::Value DbMax(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria) {
  return DbSelectValue(module.Conn, table, MaxText(field), criteria);
}

db::Value DbSum(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria) {
  HelperSink sink = SessionSink(module);
  return DSum(sink, module.Conn, table, field, criteria);
}

std::int32_t DbCount(TUniMainModule& module, std::string_view table, std::string_view criteria) {
  try {
    return module.Conn.DCount(table, criteria);
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t DbCountRows(TUniMainModule& module, std::string_view table, std::string_view criteria) {
  return DbCount(module, table, criteria);
}

// The three flags choose the database by the precedence in ChooseConnection; with all three false
// it is the session's own connection, as DbNextID uses it.
db::Value DbNextIDOn(TUniMainModule& module, std::string_view table, std::string_view field,
                     std::string_view criteria, bool hotel, bool pharmacy, bool stock) {
  HelperSink sink = SessionSink(module);
  return GetNextIDOn(sink, ConnectionsOf(module), table, field, criteria, hotel, pharmacy, stock);
}

db::Value DbNextID(TUniMainModule& module, std::string_view table, std::string_view field, std::string_view criteria) {
  return DbNextIDOn(module, table, field, criteria, false, false, false);
}

// A failure shows in the return value alone; RunSQLScript is the variant that also tells the user.
bool DbExec(TUniMainModule& module, std::string_view statements) {
  try {
    return module.Conn.Exec(statements);
  } catch (const std::exception&) {
    return false;
  }
}

bool DbExecute(TUniMainModule& module, std::string_view statements) { return DbExec(module, statements); }

// A null conn means the session's own connection. The box takes its text from the module's
// LastError, so the script has to run through a sink built on the same module.
bool RunSQLScript(TUniMainModule& module, std::string_view script, Tx11AdoConnection* conn) {
  HelperSink sink = SessionSink(module);
  if (ExecScript(sink, conn ? *conn : module.Conn, script)) return true;
  ShowMsg(nullptr, GetLastError(module));
  return false;
}

// Shows a box on failure and returns nullptr, and the caller owns the data set on success. No sink
// is involved, so nothing reaches LastError or the core log.
std::unique_ptr<db::DataSet> OpenRecordsetOn(Tx11AdoConnection& conn, std::string_view statement, bool readOnly) {
  std::string error;
  try {
    auto ds = conn.OpenRecordSet(statement, readOnly);
    if (ds) return ds;
    // No data set and no error text from the component is taken to mean a closed connection, so
    // that the box is not left without a reason.
    error = failed(conn) ? conn.ErrorMessage()
                         : "the connection is closed\r\n" + std::string(statement);
  } catch (const std::exception& e) {
    error = std::string(e.what()) + "\r\n" + std::string(statement);
  }
  ShowMsg(nullptr, "OpenRecordset: " + error);
  return nullptr;
}

bool IsSessionConnected(TUniMainModule& module) { return module.Conn.Connected(); }

// The caller keeps ownership of the data set; this only prepares and opens it. Preparing and
// opening are caught apart because their boxes differ: the first shows the message alone, the
// second adds the statement. Both log lines carry the statement, and LastError is not set.
bool OpenFormDataSet(TUniMainModule& module, db::DataSet& dataSet, bool readOnly, std::string_view statement) {
  HelperSink sink = SessionSink(module);
  const std::string withStatement = "\r\n" + std::string(statement);
  try {
    dataSet.setConnectionSource(module.Conn.Source());
    dataSet.setCommandText(std::string(statement));
    dataSet.setReadOnly(readOnly);
  } catch (const std::exception& e) {
    ShowMsg(nullptr, std::string("Error: ") + e.what());
    sink.Log(e.what() + withStatement);
    return false;
  }
  try {
    dataSet.open();
    return true;
  } catch (const std::exception& e) {
    ShowMsg(nullptr, e.what() + withStatement);
    sink.Log(e.what() + withStatement);
    return false;
  }
}

// A closed connection returns nullptr without a box, while a failure to open shows one. The data
// set belongs to the caller.
std::unique_ptr<db::DataSet> OpenLookupDataSet(TUniMainModule& module, std::string_view statement, bool readOnly) {
  if (!IsSessionConnected(module)) return nullptr;
  try {
    auto ds = std::make_unique<db::DataSet>(module.Conn.Source());
    ds->setCommandText(std::string(statement));
    ds->setReadOnly(readOnly);
    ds->open();
    return ds;
  } catch (const std::exception& e) {
    ShowMsg(nullptr, e.what() + ("\r\n" + std::string(statement)));
    return nullptr;
  }
}

bool ApplyDataSetRights(db::DataSet*, std::string_view, bool) { return true; }

// ---- SQL builders --------------------------------------------------------------------------

void AddCondition(std::string_view condition, std::string& where, bool useAnd) {
  // A blank condition leaves the text alone, and the first one gets no joining word: "A=1" then
  // "B=2" gives "(A=1) And (B=2)". Each condition has its own parentheses but the whole does not,
  // so in "(A=1) Or (B=2) And (C=3)" SQL binds the And first.
  if (IsBlank(condition)) return;
  if (!IsBlank(where)) where += useAnd ? " And " : " Or ";
  where += "(" + std::string(condition) + ")";
}

db::Params ReplaceParams(const std::vector<std::string>& markers, const std::vector<db::Value>& values) {
  db::Params p;
  // Markers and values are paired by position, so lists of different lengths give an empty set and
  // not a partly filled one.
  if (markers.size() != values.size()) return p;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    std::string_view name = markers[i];
    // A marker may come with or without its colon: ":Firm" and "Firm" both set the parameter Firm.
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    p.set(std::string(name), values[i]);
  }
  return p;
}

// Both bounds are day numbers such as 20240131 and both are included, as Between does. The outer
// parentheses let the result be joined with other conditions.
std::string AccessDateBetween(std::string_view field, std::int32_t fromDate, std::int32_t toDate) {
  const std::string f(field);
  return "(" + ("(Year(" + f + ") * 10000 +Month(" + f + ")*100+ DAY(" + f + ")) ") + " Between  " +
         std::to_string(fromDate) + " and " + std::to_string(toDate) + ")";
}

std::string SQLServerDateCompare(const db::Dialect& dialect, std::string_view field, std::string_view op,
                                 std::int32_t dateNumber) {
  // The operator becomes part of the SQL text, so it must match one of these exactly; "!=" or an
  // operator with a space around it throws invalid_argument, which the caller has to expect.
  static constexpr std::array<std::string_view, 6> operators{"=", "<>", "<", "<=", ">", ">="};
  bool known = false;
  for (std::string_view o : operators) known = known || o == op;
  if (!known) throw std::invalid_argument("SQLServerDateCompare: unknown operator " + std::string(op));
  return "(" + dialect.dateNumber(field) + "  " + std::string(op) + "   " + std::to_string(dateNumber) + ")";
}

// Changes single characters without checking that they pair up: "[a]" becomes "(a)", and the
// length stays the same.
std::string BracketsToParens(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch == ']') ch = ')';
  }
  for (char& ch : out) {
    if (ch == '[') ch = '(';
  }
  return out;
}

std::string LetterEncode(std::string_view text) { return EncodeLetterPairs(text); }

// ---- Engine probe ---------------------------------------------------------------------------

std::optional<bool> ProbeDBType(const std::filesystem::path& dataFolder) {
  // An empty result means that no data source or no database name is configured, which callers
  // must keep apart from false, a configured engine other than Access.
  std::string source = ReadIni("Connection", "DataSource", "");
  if (IsBlank(source)) return std::nullopt;
  TMMConnectionSettings settings;
  settings.DataFolder = dataFolder;
  settings.ReadDBSettings(source);
  if (IsBlank(settings.DatabaseName)) return std::nullopt;
  return settings.EngineType == etAccess;
}

bool InitDBType(const std::filesystem::path& dataFolder) {
  // Without a configured database the stored flag stands; "DBType" follows it.
  bool isAccess = isTrueIniValue(ReadIni("AppDBType", "IsAccess", "0"));
  // A configured database outranks the stored flag; the stored one decides only when the probe has
  // no answer.
  if (std::optional<bool> probed = ProbeDBType(dataFolder)) isAccess = *probed;
  try {
    // Both keys are written from the same value so that they agree: Access gives "1" and "1",
    // another engine "2" and "0". If writing fails, the error is traced and the process still runs
    // with the right flag, because the store below comes after the catch.
    WriteIni("AppDBType", "DBType", isAccess ? "1" : "2");
    WriteIni("AppDBType", "IsAccess", isAccess ? "1" : "0");
  } catch (const std::exception& e) {
    TraceLog(std::string("InitDBType: ") + e.what());
  }
  accessFlag.store(isAccess);
  return isAccess;
}

bool IsAccessDatabase() { return accessFlag.load(); }

// Looks through every table that has the column, ignoring letter case in its name, and keeps the
// largest value: tables with highs of 12, null and 40 give 40. The search starts at 0, so 0 comes
// back when nothing is found or all values are negative. Exceptions are not caught here.
std::int64_t HighestInAnyTable(db::Connection& conn, std::string_view column) {
  auto lowered = [](std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  const std::string wanted = lowered(column);
  std::int64_t highest = 0;
  for (const std::string& table : conn.tables()) {
    // Table and column names are joined into the query text below, so a name that is not a plain
    // identifier is skipped.
    if (!db::isPlainIdentifier(table)) continue;
    for (const db::Column& c : conn.columns(table)) {
      if (lowered(c.name) != wanted || !db::isPlainIdentifier(c.name)) continue;
      const db::Value v = conn.query("SELECT MAX(" + c.name + ") FROM " + table).scalar();
      if (!v.isNull()) highest = std::max<std::int64_t>(highest, v.asInt());
    }
  }
  return highest;
}
