// The session database connection Tx11AdoConnection: one database reached
// through the data layer, with the helpers that answer one-value questions
// about a table (lookup, count, maximum, minimum, sum, next key), run a
// script, open a record set, test tables and columns, and read and write
// the settings rows.
//
// A connection works in one of two modes, chosen before it opens:
//  - own: it opens one db::Connection from its parameters and keeps it
//    while open (workers, the connection manager's probes);
//  - pooled: it leases a connection from a db::Pool on first use and keeps
//    the lease until ReleaseConnection() or ReleaseAfterEvent() (the session
//    connection: the session gives the lease back at the end of each event,
//    never while a handler waits for the answer to a question). Connected()
//    stays true without a lease; the next statement leases again.
//
// Invariants:
//  1. The helpers never raise on a database error: they keep the error
//     text in ErrorMessage() and return a neutral value (empty, 0, false,
//     none). Each helper call clears ErrorMessage() first, so the text
//     always belongs to the latest call: the session data helpers tell a
//     failed call from a good one by a non-empty text. ReadSetting and
//     SaveSetting are the exception the settings rows need: a settings table
//     that cannot be read or a row that cannot be written reaches the caller.
//  2. Inside a caller's transaction every helper statement runs under a
//     savepoint of its own, so a failing helper never poisons the caller's
//     transaction.
//  3. Names of tables and fields and the criteria are written into the
//     statement text as given: callers build them from names and numbers
//     in the code; values from outside reach SQL only as bound parameters.
//  4. Computed money columns are declared (the layer then reads them
//     exactly on both engines): the aggregates and lookups declare their
//     result from the column's type, or from the money columns an
//     expression names.
//  5. Settings rows are found by (name without letter case, Dept_ID,
//     User_ID); the fixed ids 1 Version, 3 DoBackup, 4 BackupPath,
//     5 BackupLastDate and 6 BackupCount are those rows under these names.
//     Rows this connection inserts carry the name upper-cased and the next
//     Setting_id, allocated under the table's keys with a retry.
//  6. One thread uses a connection at a time; it takes no lock. Datasets it
//     hands out reach the database through it and must not be used after
//     it is gone (they then fail with db::Error Usage).
//  7. Pooled: a db::Connection& that Database() returns is good until the
//     lease goes back at the end of the event, questions asked on the way
//     included; take it again in a later event. Datasets and the helpers ask
//     for it on every use.
#pragma once

#include "components/Utils.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Pool.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class Tx11AdoConnection {
public:
  // A closed connection with TotalUsers() 0. `name` is the component name
  // that the settings log lines carry ("Conn" for the session connection).
  explicit Tx11AdoConnection(std::string name = "Conn");
  ~Tx11AdoConnection();
  Tx11AdoConnection(const Tx11AdoConnection&) = delete;
  Tx11AdoConnection& operator=(const Tx11AdoConnection&) = delete;

  const std::string& Name() const;
  void SetName(std::string name);

  // ---- Data source (set while closed; db::Error Usage otherwise) ----------

  // Own mode: the parameters of the connection that Open() opens.
  void SetConnectParams(db::ConnectParams params);
  // Pooled mode: leases from `pool`.
  void SetPool(std::shared_ptr<db::Pool> pool);
  // The parameters a connection of its own to the same data source opens
  // with (a worker's connection): the pool's, or the own mode's with the
  // credentials of the open; nullopt when no data source is set.
  std::optional<db::ConnectParams> DataSourceParams() const;

  // ---- Opening and closing --------------------------------------------------

  // Opens the connection; when it is already open, only counts one more use.
  // Throws db::Error (Connect, or Usage when no data source is set).
  void Open();
  // Opens with these credentials (the PostgreSQL user and password; the
  // file engine has none). Own mode only (db::Error Usage when pooled).
  void Open(std::string_view UserID, std::string_view Password);
  void Close();
  bool Connected() const;
  // Writing counts one more use when the connection is already open, then
  // opens or closes as asked.
  void SetConnected(bool value);
  // Uses: + 1 when the connection really opens and for every open request
  // or write of Connected while it is open; - 1 when it closes, never below 0.
  std::int32_t TotalUsers() const;

  // The live database connection (leased on demand when pooled).
  // Throws db::Error: Usage when closed, PoolExhausted or Connect from the pool.
  db::Connection& Database();
  // A connection source for datasets bound to this connection.
  db::DataSet::ConnectionSource Source();
  // Pooled: gives the leased connection back when no transaction is open on
  // it; true when nothing is leased afterwards. Own mode: nothing, false.
  bool ReleaseConnection();
  // Pooled, at the end of an event (no transaction may span a browser round
  // trip): a transaction still open on the leased connection is rolled back,
  // then the lease goes back. A connection that Transaction or Savepoint
  // objects still refer to is not given back but set aside, unused, until
  // this object is destroyed (so those objects never reach a connection of
  // another session); later statements lease another. True when a
  // transaction had to be rolled back. Own mode: nothing, false.
  bool ReleaseAfterEvent();
  // Pooled: whether a connection is leased now (set-aside ones not counted).
  bool HoldsLease() const;

  // The text of the latest failure of a helper; empty after a call that
  // did not fail.
  const std::string& ErrorMessage() const;

  // ---- Lookups and aggregates ------------------------------------------------

  // "Select " + FieldName + " From " + TableName [+ " Where (" + Criteria + ")"
  // when Criteria is not blank]. The first column of the first row in its
  // own type; 0 when there is no row or the value is Null or the statement
  // fails; empty (null) when the connection is closed.
  db::Value DLookup(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  // As above with the result's type declared (an expression without alias
  // whose type the engine cannot tell, such as a product kept in C++ later).
  db::Value DLookup(std::string_view TableName, std::string_view FieldName, std::string_view Criteria,
                    db::FieldType resultType);
  // Copies the first row of pSqlSelect into pData (every element cleared
  // first). False when the statement gives no row or fails (ErrorMessage as
  // OpenRecordSet's), and when its column count differs from pData's size
  // (the error "DLookup: number of fields not the same as output array." is
  // shown in the session's browser).
  bool DLookup(std::string_view pSqlSelect, std::span<db::Value> pData, const db::FieldTypes& types = {});
  // Count (*): 0 on a closed connection or a failure.
  std::int32_t DCount(std::string_view TableName, std::string_view Criteria);
  db::Value DMax(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  db::Value DMin(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  // As DLookup of the sum; the text "0" on a closed connection.
  db::Value DSum(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);

  // The next key of FieldName among the rows that match Criteria: a
  // proposal, to be written inside a transaction under a unique key with a
  // retry (InsertWithNextID below).
  //  - text columns: the greatest key (all-digit keys by numeric value,
  //    others by length, then text) raised at its last character: a
  //    non-digit gets "1" appended, a "9" becomes "10", another digit the
  //    next one ("19" -> "110", "110" -> "111", "A9" -> "A10"); "1" for none;
  //  - integer columns of every width: the greatest + 1 as an integer;
  //    floating point: + 1.0; money: + 1.0000; 1 for none;
  //  - other types: the error "GetNextID error: Unsupported field data
  //    type." is shown and kept; the result is empty.
  // Empty (null) when the connection is closed or the statement fails.
  db::Value GetNextID(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);

  // The name of the row that Criteria selects: ArabicField when readingOrder
  // is right to left, else EnglishField; "" for no row, a Null, "0", or a
  // closed connection. A column that the table does not have shows the
  // library's bilingual error and abandons the event (web::Abandon).
  std::string NameLookup(std::string_view TableName, std::string_view Criteria, BiDiMode readingOrder,
                         std::string_view ArabicField = "Name_a", std::string_view EnglishField = "Name_e");

  // Runs the statements of SQL, split at ";" outside literals and comments;
  // blank pieces are skipped. Stops at the first failure (its text, without
  // the statement, in ErrorMessage) with false; earlier statements stay
  // done (no transaction of its own). True when every piece ran, also for
  // an empty script; false on a closed connection.
  bool Exec(std::string_view SQL);

  // An open dataset over SQL, read-only or editable; the caller owns it.
  // None on a closed connection or a failure (ErrorMessage: error text +
  // CR LF + SQL). `types` declares computed columns (money sums).
  std::unique_ptr<db::DataSet> OpenRecordSet(std::string_view SQL, bool Readonly, const db::FieldTypes& types = {});

  // Names compared without letter case; false on a closed connection, for
  // a name that is no plain identifier, or on a failure.
  bool TableExists(std::string_view TableName);
  bool FieldExists(std::string_view TableName, std::string_view FieldName);

  // ---- Settings rows ---------------------------------------------------------

  // Opens the dataset over "Select * From Settings" when it is absent or
  // closed. A failure appends "ERROR: " + Name() + ".OpenSettingsTable" +
  // CR LF + the error text to the program-folder log; nothing is raised.
  void OpenSettingsTable();
  // The settings dataset; nullptr until OpenSettingsTable created it.
  db::DataSet* _Settings();

  // The setting of a fixed id (user 0, department 0): ReadSetting by its
  // name. An unknown id gives PDefault (and keeps an error text).
  db::Value ReadSetting(std::int32_t Setting_id, const db::Value& PDefault);
  // Writes the setting of a fixed id under its name; an unknown id is
  // written under SettingName (db::Error Usage when that is blank too).
  void SaveSetting(std::int32_t Setting_id, std::string_view SettingName, const db::Value& Value);

  // The value of the row (SettingName any case, deptId, userId), converted to
  // PDefault's type. PDefault when the connection is closed, when the value
  // is Null or empty, and when it does not convert (that is logged to the
  // program-folder log with the tag "ERROR: " + Name() + ".ReadSetting").
  // A missing row is inserted with PDefault's text. A settings table that
  // cannot be read is logged as OpenSettingsTable's failure and its
  // db::Error reaches the caller.
  db::Value ReadSetting(std::string_view SettingName, const db::Value& PDefault, std::int32_t userId = 0,
                        std::int32_t deptId = 0);
  // Writes the value's text (Booleans "True"/"False", numbers in decimal,
  // texts unchanged) into the row, inserting it when missing. Errors
  // (db::Error, also on a closed connection) reach the caller.
  void SaveSetting(std::string_view SettingName, const db::Value& Value, std::int32_t userId = 0,
                   std::int32_t deptId = 0);

  // The name the fixed setting ids stand for; empty for any other id.
  static std::string_view FixedSettingName(std::int32_t Setting_id);
  // The stored text of a setting value.
  static std::string SettingText(const db::Value& value);

  // ---- Datasets of the connection ---------------------------------------------

  // Re-reads every dataset of this connection that is open and browsing:
  // the settings dataset, those OpenRecordSet handed out that still exist,
  // and those added with AddDataSet. A failure of one is ignored.
  void Refresh();
  // Datasets bound to this connection elsewhere (form datasets); the caller
  // removes its dataset before destroying it.
  void AddDataSet(db::DataSet* dataSet);
  void RemoveDataSet(db::DataSet* dataSet);

private:
  struct State;

  db::Value lookup(std::string_view table, std::string_view expression, std::string_view criteria,
                   const db::FieldTypes& types);
  db::Value aggregate(std::string_view function, std::string_view alias, std::string_view table,
                      std::string_view field, std::string_view criteria);
  db::FieldType expressionType(std::string_view table, std::string_view expression);
  db::Value nextText(std::string_view table, std::string_view field, std::string_view criteria);
  db::Value nextNumber(std::string_view table, std::string_view field, std::string_view criteria,
                       db::FieldType type);
  void logSettingsFailure(std::string_view routine, std::string_view text);
  void fail(std::string_view text);

  std::shared_ptr<State> s_;
};

// Writes a new row whose key is the next number of table.field under
// criteria, as one transaction (a savepoint inside the caller's): the key is
// taken with GetNextID inside it and handed to `write`, which inserts the
// row (and whatever belongs with it) on the given connection. When the
// write hits a unique key because another connection took that number at
// the same moment, the transaction is rolled back and the step runs again
// with a fresh number, up to `attempts` times. Returns the key written.
// Errors: the write's db::Error when it is no unique-key conflict or the
// attempts are used up; db::Error (General) with ErrorMessage() when no
// number could be proposed.
db::Value InsertWithNextID(Tx11AdoConnection& conn, std::string_view table, std::string_view field,
                           std::string_view criteria,
                           const std::function<void(db::Connection&, const db::Value& id)>& write,
                           int attempts = 10);

// True for a db::Error that reports a duplicate in a unique key or index.
bool IsUniqueViolation(const db::Error& e);
