// The accounting database: its 28 tables, their keys and indexes, the rows a
// new database starts with, and the creation script's scalar routines, on the
// SQLite file engine and the PostgreSQL server engine.
//
// The creation script (tables, indexes, seed rows) and the routine script are
// texts of statements separated by ";", one pair per engine, built once from
// the table descriptions in SchemaSql.cpp with the engine's column types:
//  - account numbers BIGINT; amounts and rates NUMERIC(19,4) on PostgreSQL and
//    INTEGER ten-thousandths (declared MONEY_INT) on SQLite;
//  - flags SMALLINT NOT NULL DEFAULT 0 with a 0/1 check; the narrow
//    "tiny" integers (firm, year, period, currency, ...) SMALLINT with a
//    0..255 check; date-times TIMESTAMP(3) / ISO text;
//  - user names unique regardless of letter case (a unique index on
//    lower(User_name)), and setting names likewise per department and user.
//
// Invariants:
//  1. CreateAccountingSchema runs the creation script and, on PostgreSQL, the
//     routine script in one transaction: afterwards the database holds the
//     whole schema with its seed rows, or (after a failure) nothing of it.
//  2. The routine script is idempotent (CREATE OR REPLACE), so the schema
//     upgrade may run it on every version change; on SQLite it is empty,
//     because there the routines are registered on every connection instead.
//  3. No statement of the scripts holds a ";" or a comment marker inside a
//     literal or routine body, so any ";"-splitting runner can run them.
//  4. The scalar routines give the same answers on both engines and in C++.
//
// The two file-deleting routines of the server engine of old are not built:
// the backup code deletes its own files.
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// --- Scripts -------------------------------------------------------------------

// Tables, indexes and seed rows of a new database, for one engine; the
// creation script of the connection wizard (its second catalogue item).
// Throws db::Error (Usage) for Engine::None.
const std::string& AccountingCreationScript(db::Engine engine);

// The seed rows alone, as inserted by the creation script; without the
// User_Firms row when withUserFirms is false (the database reset re-inserts
// the default rows but keeps the users' firms).
std::string AccountingSeedScript(db::Engine engine, bool withUserFirms);

// The routine script: on PostgreSQL it creates or replaces YEAR, MONTH, DAY,
// sp_IntToTimeStr, DayName, DateDayNo and DateDayName; on SQLite it is empty.
const std::string& AccountingRoutineScript(db::Engine engine);

// The names of the 28 tables and of the named indexes, as the scripts spell them.
const std::vector<std::string>& AccountingTableNames();
const std::vector<std::string>& AccountingIndexNames();
// Whether the column of the schema's table is a 0/1 flag (names compared
// without letter case; false for anything the schema does not have).
bool IsAccountingFlagColumn(std::string_view table, std::string_view column);
// The CREATE INDEX statement of the named index as the creation script
// writes it for `engine` (upgrades rebuild an index with it). Throws
// db::Error (Usage) for an unknown name or Engine::None.
std::string AccountingIndexStatement(db::Engine engine, std::string_view name);

// --- Tables of our own beyond the 28 ------------------------------------------------

// The claims of exclusive background jobs on the SQLite file engine (schema
// revision 3): one row per running exclusive kind, Job_kind its key.
inline constexpr std::string_view JobClaimsTableName = "Job_Claims";
// Creates Job_Claims when it is missing (SQLite); on PostgreSQL, whose
// exclusive jobs hold advisory locks instead, it does nothing. Errors:
// db::Error from the database.
void CreateJobClaimsTable(db::Connection& conn);

// The functions list that the report designer lists (schema revision 4):
// Func_id, Type_id, Desc_a, Desc_e, Comp_name, in that order (readers take
// its columns by position). A report is Type_id 2, and its template is
// "Rep" + Func_id.
inline constexpr std::string_view FunctionsTableName = "sec_Functions";
inline constexpr int ReportFunctionType = 2;
// Creates sec_Functions when missing and gives every report whose template
// this program ships as Rep<number> a report row (number, type 2,
// descriptions) when the list has no row of that number. Rows already there
// stay as they are.
// Errors: db::Error from the database.
void CreateFunctionsList(db::Connection& conn);

// What the sister-system posting wrote (schema revision 5): one row per
// journal part of a posted document, keyed by system, source database,
// document kind, document key and part, so that a document is booked once
// however often a run is repeated or broken off. Journal_id 0 marks a part
// of amount 0, which books nothing.
inline constexpr std::string_view SisterPostingsTableName = "Sister_Postings";
// Creates Sister_Postings when it is missing. Errors: db::Error.
void CreateSisterPostingsTable(db::Connection& conn);

// --- Connections -----------------------------------------------------------------

// Makes every SQLite connection opened afterwards in this process have the
// scalar routines (sp_IntToTimeStr, DayName, DateDayNo, DateDayName). Safe to
// call from any thread, any number of times; program start calls it before
// the first connection opens. Throws db::Error when SQLite refuses.
void RegisterAccountingFunctions();

// Opens a connection to an accounting database; on SQLite it registers the
// routines first. Errors as db::Connection::open.
std::unique_ptr<db::Connection> OpenAccountingConnection(const db::ConnectParams& params);

// --- Creating the schema ---------------------------------------------------------

// Creates every table and index and inserts the seed rows in an empty
// database, then installs the routines (PostgreSQL), all in one transaction
// (a savepoint when the connection is already in one).
//
// Preconditions: the database holds none of the schema's tables; on
// PostgreSQL it is UTF-8 with the "C" collation, as new databases are made.
// Errors: db::Error (Usage) for a PostgreSQL database of another encoding or
// collation, or for a SQLite connection opened without the routines (see
// OpenAccountingConnection); db::Error (General) with the engine's message when a statement
// fails, after rolling back, so the database is as it was.
//
// Database creation and every database test fixture get their schema here.
void CreateAccountingSchema(db::Connection& conn);

// The same, with a failing statement reported rather than thrown: the
// result names it (failedStatement) and the database is as it was. Broken
// preconditions still throw as above.
db::ScriptResult TryCreateAccountingSchema(db::Connection& conn);

// Runs the routine script (the upgrade runs it again on a version change).
// On SQLite it does nothing and succeeds. Returns the script's outcome; a
// failure leaves the routines as they were.
bool InstallAccountingRoutines(db::Connection& conn);

// The options that make a new PostgreSQL database as CreateAccountingSchema
// wants it, to append to "CREATE DATABASE name": UTF-8, "C" collation and
// character classes, from template0.
std::string_view PostgresNewDatabaseOptions();

// --- The scalar routines, in C++ -------------------------------------------------
// The SQL routines of both engines give these same results; the SQLite
// connection calls these very functions.

// Minutes of the day as "hh:mm": "" for no value or a value of 0 or less;
// hours and minutes at least two digits each. With showAM 1 a suffix follows
// ("a"/"p", or "ص"/"م" when rightLeft is 1; "p"/"م" when the hour is above
// 11) and hours above 12 lose 12: 810 gives "01:30p". Other showAM values
// give the 24-hour form.
std::string sp_IntToTimeStr(std::optional<std::int64_t> minutes, std::optional<std::int64_t> showAM,
                            std::optional<std::int64_t> rightLeft);

// Day 1..7 = Saturday..Friday: the English name for rightLeft 0, the Arabic
// one for 1; "" for any other day number or rightLeft, or a missing value.
std::string DayName(std::optional<std::int64_t> dayNo, std::optional<std::int64_t> rightLeft);

// The day number (1 Saturday .. 7 Friday) of a date number yyyymmdd: a Hijri
// date (tabular calendar, years 1..3000, day 1..30) when hijri is 1, else a
// Gregorian one (a real day of years 1..9999). nullopt for a missing value or
// a number that is no such date.
std::optional<int> DateDayNo(std::optional<std::int64_t> date, std::optional<std::int64_t> hijri);

// DayName of DateDayNo: "" when the date is not one.
std::string DateDayName(std::optional<std::int64_t> date, std::optional<std::int64_t> hijri,
                        std::optional<std::int64_t> rightLeft);
