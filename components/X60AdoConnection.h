// Tx60AdoConnection: the older connection to a file database (a SQLite file
// in a data folder kept in the program INI file), with per-user options,
// function and permission tables filled for the Tx60AdoSecurity components
// registered with it, and one-value lookups.
//
// Invariants:
//  1. Closed at creation; the first operation that needs the database opens
//     it (EnsureOpen). Nothing is created: a missing database file leaves the
//     connection closed.
//  2. Values reach SQL only as bound parameters (user ids, option names and
//     values, the field values of DCount, DExist and DValid). Table names of
//     the options, functions, users and permission tables must be plain
//     identifiers of at most 64 characters; names of tables, fields and
//     criteria passed to the lookups come from code and are written as given.
//  3. RegisterFunctions, CopyUserOptions and CopyUserPerm each run in one
//     transaction; CopyUserPerm onto the same user changes nothing.
//  4. Tables this component reads but never creates (options, functions,
//     users, permissions) may be missing: the routines that need them then
//     do nothing (RegisterFunctions, ReadPermissions) or give their default.
//  5. Failures are shown with ErrorBox in the session's browser (nothing off
//     a session) and give the routine's neutral result; the last error text
//     is kept in ErrorMessage().
//  6. The password is held in memory only in its Base64 form and saved only
//     sealed; a SQLite file has no password, so it is never sent anywhere.
//  7. The data folder read from the INI file has "\" turned into "/"; a
//     drive letter or UNC path is refused with a log line and the default
//     folder (the program folder's "Data/") is used.
#pragma once

#include "components/X60Security.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/secrets/SecretKey.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Tx60AdoConnection {
public:
  explicit Tx60AdoConnection(std::string name = "x60AdoConnection");
  ~Tx60AdoConnection();
  Tx60AdoConnection(const Tx60AdoConnection&) = delete;
  Tx60AdoConnection& operator=(const Tx60AdoConnection&) = delete;

  const std::string& Name() const { return name_; }

  // ---- Properties -------------------------------------------------------------
  std::string _DatabaseFile;  // file name within the data folder
  std::string _DataPassword() const;
  void Set_DataPassword(std::string_view plain);
  // The password as it is saved (always the sealed "enc1:" form), and read
  // back from any stored form (sealed, letter pairs, legacy clear text).
  std::string StoredDataPassword(const secrets::SecretKey& key) const;
  void SetStoredDataPassword(const secrets::SecretKey& key, std::string_view stored);
  // Throws std::invalid_argument for a name that is no plain identifier or
  // longer than 64 characters.
  const std::string& _TableOptions() const { return tableOptions_; }
  const std::string& _TableFunctions() const { return tableFunctions_; }
  const std::string& _TableUsers() const { return tableUsers_; }
  const std::string& _TablePerm() const { return tablePerm_; }
  void Set_TableOptions(std::string name);
  void Set_TableFunctions(std::string name);
  void Set_TableUsers(std::string name);
  void Set_TablePerm(std::string name);
  // The key of the data folder in section "App" of the INI file; blank
  // restores "Data path".
  const std::string& _Identifier() const { return identifier_; }
  void Set_Identifier(std::string_view key);
  // The data folder found by the latest OpenDatabase (ends in a separator).
  const std::filesystem::path& DataFolder() const { return dataFolder_; }

  // ---- Opening ---------------------------------------------------------------
  // Reads the data folder from the INI file (default the program folder's
  // "Data/"), opens folder/_DatabaseFile and writes the folder back; then
  // RegisterFunctions. False (after ErrorBox for an open failure) when the
  // file is missing or does not open.
  bool OpenDatabase();
  // The server cannot show a file dialog: the caller passes the file the user
  // chose (empty: cancelled, false). Its folder becomes the data folder, the
  // connection closes and OpenDatabase runs.
  bool RelocateData(const std::filesystem::path& chosenFile);
  bool EnsureOpen();
  void Close();
  bool Connected() const { return conn_ != nullptr; }
  // The open database (db::Error Usage when closed).
  db::Connection& Database();
  db::DataSet::ConnectionSource Source();
  const std::string& ErrorMessage() const { return error_; }

  // ---- Options ---------------------------------------------------------------
  // Opens the options dataset over the options table when it is not open.
  void OpenOptionsTable();
  db::DataSet* OptionsDataSet() { return options_.get(); }
  // Option_data of the row (name without letter case, user), else Default.
  db::Value ReadOption(std::string_view OptionName, const db::Value& Default, std::int32_t User_id);
  // Updates that row's Option_data to the value's text, inserting the row
  // when it is missing.
  void SaveOption(std::string_view OptionName, const db::Value& OptionData, std::int32_t User_id);
  void CopyUserOptions(std::int32_t SourceUserID, std::int32_t DestUserID);
  void CopyUserPerm(std::int32_t SourceUserID, std::int32_t DestUserID);

  // ---- Functions and permissions ------------------------------------------------
  void ReadPermissions(std::int32_t User_id);
  void RegisterFunctions();
  // Registered components in registration order (live ones only).
  std::vector<Tx60AdoSecurity*> Securities() const;

  // ---- Lookups ---------------------------------------------------------------
  // Null when the database cannot be opened; else the first column of the
  // first row, or Integer 0 for no row, a Null or a failure.
  db::Value DLookup(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  db::Value DFirst(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  db::Value DLast(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  db::Value DMax(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  db::Value DMin(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  // As DLookup, with the text "0" in place of a Null result.
  db::Value DSum(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  std::int64_t DCount(std::string_view TableName, std::string_view FieldName, std::string_view Criteria);
  // Rows of TableName whose column `field` holds the current value of that
  // field of `ds` (bound).
  std::int64_t DCount(std::string_view TableName, const db::DataSet& ds, std::string_view field);
  // False without a query when the field still holds its value from before
  // the edit; else whether TableName has a row with that value (bound) that
  // also meets Criteria.
  bool DExist(std::string_view TableName, const db::DataSet& ds, std::string_view field, std::string_view Criteria);
  // Whether TableName has a row equal to the current row of `ds` in every
  // one of `fields` (values bound). No fields: ErrorBoxAbort.
  bool DValid(std::string_view TableName, const db::DataSet& ds, const std::vector<std::string>& fields);
  // The value as an SQL literal, for display and logs; statements of this
  // component bind values instead. An unsupported kind: ErrorBoxAbort.
  static std::string FieldValueAsString(const db::DataSet& ds, std::string_view field);

  // ---- Statements ----------------------------------------------------------------
  // Runs the statements of SQL (split at ";" outside literals); with
  // RollBack inside one transaction. A failure shows ErrorBox (error text,
  // line break, statement) and gives false; without RollBack earlier
  // statements stay done.
  bool Exec(std::string_view SQL, bool RollBack);
  bool ExecSql(std::string_view SQL);
  std::unique_ptr<db::DataSet> OpenRecordSet(std::string_view SQL, bool ReadOnly);
  bool TableExists(std::string_view TableName);
  bool FieldExists(std::string_view TableName, std::string_view FieldName);

private:
  friend class Tx60AdoSecurity;
  void Register(const std::shared_ptr<Tx60Security*>& token);
  void Unregister(const Tx60Security* security);

  std::filesystem::path iniDataFolder() const;
  // `field` and `alias` name the column an aggregate reads and its result,
  // so that a money column's aggregate is declared as money.
  db::Value aggregate(std::string_view expression, std::string_view table, std::string_view criteria,
                      const db::Params& params = {}, std::string_view field = {}, std::string_view alias = {});
  void fail(std::string_view text);
  std::int64_t execBound(std::string_view sql, const db::Params& params);

  std::string name_;
  std::string password64_;
  std::string tableOptions_ = "Options";
  std::string tableFunctions_ = "sec_Functions";
  std::string tableUsers_ = "sec_Users";
  std::string tablePerm_ = "sec_Perm";
  std::string identifier_ = "Data path";
  std::filesystem::path dataFolder_;
  std::unique_ptr<db::Connection> conn_;
  std::unique_ptr<db::DataSet> options_;
  std::string error_;
  std::vector<std::shared_ptr<Tx60Security*>> securities_;
  std::shared_ptr<Tx60AdoConnection*> token_;
};
