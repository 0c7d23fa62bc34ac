// Tx60AdoConnection: see X60AdoConnection.h.
#include "components/X60AdoConnection.h"

#include "components/Dialogs.h"
#include "components/LogFile.h"
#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "platform/db/Sql.h"
#include "platform/secrets/StoredSecret.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// Holds one SQLite connection and builds on it the options, function and permission tables,
// single-value lookups and statement execution. These first call EnsureOpen, which opens the
// database on demand from the folder named in the ini file and then registers the functions of the
// attached security components. A database error caught on the way usually goes to fail, which
// keeps the text and shows it, while the caller gets a default, false or nullptr. Datasets reach
// the connection through a shared token that is emptied when this object is destroyed.
void requireTableName(const std::string& name) {
  if (name.size() > 64 || !db::isPlainIdentifier(name))
    throw std::invalid_argument("Tx60AdoConnection: not a table name: " + name);
}

// Reads a permission cell whatever its column type. Text is true when TextToBool says so or when
// it is "1" or "-1"; Null and values that cannot be read as a flag are false, so an unreadable
// cell withholds the right instead of granting it.
bool flagOf(const db::Value& v) {
  if (v.isNull()) return false;
  if (v.type() == db::FieldType::Text) return TextToBool(v.asText()) || v.asText() == "1" || v.asText() == "-1";
  try {
    return v.asFlag();
  } catch (const db::Error&) {
    return false;
  }
}

}  // namespace

Tx60AdoConnection::Tx60AdoConnection(std::string name)
    : name_(std::move(name)), token_(std::make_shared<Tx60AdoConnection*>(this)) {}

Tx60AdoConnection::~Tx60AdoConnection() {
  *token_ = nullptr;
  // Released in the body, while the connection member still exists, so the order of the member
  // declarations does not matter.
  options_.reset();
}

// ---- Properties ---------------------------------------------------------------

std::string Tx60AdoConnection::_DataPassword() const { return DecodeBase64(password64_); }
void Tx60AdoConnection::Set_DataPassword(std::string_view plain) { password64_ = EncodeBase64(plain); }

std::string Tx60AdoConnection::StoredDataPassword(const secrets::SecretKey& key) const {
  return secrets::seal(key, _DataPassword());
}

void Tx60AdoConnection::SetStoredDataPassword(const secrets::SecretKey& key, std::string_view stored) {
  Set_DataPassword(secrets::readStoredSecret(key, stored).value);
}

// The table names are joined into SQL as text, where a parameter cannot stand. Each of these four
// setters therefore takes only a plain identifier of at most 64 characters and throws
// std::invalid_argument before it changes anything.
void Tx60AdoConnection::Set_TableOptions(std::string name) { requireTableName(name); tableOptions_ = std::move(name); }
void Tx60AdoConnection::Set_TableFunctions(std::string name) { requireTableName(name); tableFunctions_ = std::move(name); }
void Tx60AdoConnection::Set_TableUsers(std::string name) { requireTableName(name); tableUsers_ = std::move(name); }
void Tx60AdoConnection::Set_TablePerm(std::string name) { requireTableName(name); tablePerm_ = std::move(name); }

void Tx60AdoConnection::Set_Identifier(std::string_view key) {
  identifier_ = IsBlank(key) ? std::string("Data path") : std::string(key);
}

// ---- Security components ------------------------------------------------------

void Tx60AdoConnection::Register(const std::shared_ptr<Tx60Security*>& token) {
  // A component that is gone leaves an emptied token behind; such tokens are dropped before the
  // new one is added.
  std::erase_if(securities_, [](const auto& t) { return *t == nullptr; });
  securities_.push_back(token);
}

void Tx60AdoConnection::Unregister(const Tx60Security* security) {
  std::erase_if(securities_, [security](const auto& t) { return *t == nullptr || *t == security; });
}

std::vector<Tx60AdoSecurity*> Tx60AdoConnection::Securities() const {
  std::vector<Tx60AdoSecurity*> out;
  // Emptied tokens are passed over. The cast relies on every registered component being a
  // Tx60AdoSecurity, which the registering side has to ensure.
  for (const auto& t : securities_)
    if (*t) out.push_back(static_cast<Tx60AdoSecurity*>(*t));
  return out;
}

// ---- Opening ------------------------------------------------------------------

std::filesystem::path Tx60AdoConnection::iniDataFolder() const {
  const std::string fallback = (ProgramFolder() / "Data").string() + "/";
  std::string folder = ReadIni("App", identifier_, fallback);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // Tested after the backslashes are turned, so both spellings of a network path start with "//"
  // here; a second character ':' marks a drive letter, as in "C:/Data".
  const bool windowsOnly = folder.starts_with("//") || (folder.size() >= 2 && folder[1] == ':');
  if (windowsOnly) {
    try {
      AppendErrorLog(Name() + ": data folder refused (drive letter or UNC path): " + EscapeLogText(folder));
    } catch (const std::exception&) {
      // The default folder is used all the same.
    }
  }
  if (folder.empty() || windowsOnly) folder = fallback;
  // The fallback has already replaced an empty folder, which back() needs.
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool Tx60AdoConnection::OpenDatabase() {
  if (conn_) return true;
  const std::filesystem::path folder = iniDataFolder();
  const std::filesystem::path file = folder / _DatabaseFile;
  // With the error code argument a file system failure counts as "not found" instead of throwing.
  std::error_code ec;
  if (_DatabaseFile.empty() || !std::filesystem::is_regular_file(file, ec)) {
    fail("OpenDatabase: " + file.string() + " not found.");
    return false;
  }
  // Set only once the file is found, so an attempt with a missing file leaves the earlier folder
  // in place.
  dataFolder_ = folder;
  try {
    WriteIni("App", identifier_, folder.string());
  } catch (const std::exception&) {
    // The folder is only remembered for the next run; opening goes on.
  }
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  p.file = file;
  try {
    conn_ = db::Connection::open(p);
  } catch (const db::Error& e) {
    fail(e.what());
    return false;
  }
  // Must come after conn_ is set: RegisterFunctions calls EnsureOpen, which would otherwise start
  // opening again. A database error during registration is shown, but the opening still counts as
  // successful.
  RegisterFunctions();
  return true;
}

bool Tx60AdoConnection::RelocateData(const std::filesystem::path& chosenFile) {
  if (chosenFile.empty()) return false;
  std::string folder = chosenFile.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  try {
    // OpenDatabase reads the folder back from the ini file, so it has to be written before the
    // reopening. If writing fails, the present connection stays open. Only the folder of the
    // chosen file counts; the file name still comes from _DatabaseFile.
    WriteIni("App", identifier_, folder);
  } catch (const std::exception& e) {
    fail(e.what());
    return false;
  }
  Close();
  return OpenDatabase();
}

bool Tx60AdoConnection::EnsureOpen() { return conn_ != nullptr || OpenDatabase(); }

void Tx60AdoConnection::Close() {
  // The options dataset goes before the connection it reads from.
  options_.reset();
  conn_.reset();
}

db::Connection& Tx60AdoConnection::Database() {
  if (!conn_) throw db::Error(db::ErrorKind::Usage, Name() + ": the database is not open");
  return *conn_;
}

db::DataSet::ConnectionSource Tx60AdoConnection::Source() {
  // Captures a copy of the token rather than this, and asks for the connection at each call. A
  // dataset thus follows a reopening to the new connection, and gets a Usage error while the
  // database is closed or after this object is destroyed.
  return [token = token_]() -> db::Connection& {
    if (!*token) throw db::Error(db::ErrorKind::Usage, "the dataset's connection is gone");
    return (*token)->Database();
  };
}

void Tx60AdoConnection::fail(std::string_view text) {
  // The text stays until a later lookup or statement succeeds and clears it.
  error_ = std::string(text);
  ErrorBox(text);
}

std::int64_t Tx60AdoConnection::execBound(std::string_view sql, const db::Params& params) {
  return Database().exec(sql, params);
}

// ---- Options ------------------------------------------------------------------

void Tx60AdoConnection::OpenOptionsTable() {
  if (!EnsureOpen() || (options_ && options_->isActive())) return;
  auto ds = std::make_unique<db::DataSet>(Source());
  ds->setCommandText("Select * From " + tableOptions_);
  try {
    ds->open();
    // Handed over only after a successful open, so on failure options_ keeps what it held. A
    // dataset that is already active never gets this far and stays as it is.
    options_ = std::move(ds);
  } catch (const db::Error& e) {
    fail(std::string("OpenOptionsTable: ") + e.what());
  }
}

db::Value Tx60AdoConnection::ReadOption(std::string_view OptionName, const db::Value& Default, std::int32_t User_id) {
  if (!EnsureOpen()) return Default;
  auto rs = Database().tryQuery("Select Option_data From " + tableOptions_ +
                                    " Where lower(Option_name) = lower(:Name) And User_id = :User",
                                {{"Name", std::string(OptionName)}, {"User", User_id}});
  // The default stands for a missing row and for a failed query, which is not reported. A row that
  // exists with Null data returns Null, not the default.
  if (!rs || rs->empty()) return Default;
  return rs->scalar();
}

void Tx60AdoConnection::SaveOption(std::string_view OptionName, const db::Value& OptionData, std::int32_t User_id) {
  if (!EnsureOpen()) return;
  const db::Params p{{"Name", std::string(OptionName)}, {"User", User_id},
                     {"Data", Tx11AdoConnection::SettingText(OptionData)}};
  try {
    db::Transaction tx(Database());
    // The insert runs only when the update touched no row. Names are compared in lower case, so
    // saving "THEME" after "Theme" changes the same row instead of adding one.
    if (execBound("Update " + tableOptions_ +
                      " Set Option_data = :Data Where lower(Option_name) = lower(:Name) And User_id = :User",
                  p) == 0)
      execBound("Insert Into " + tableOptions_ + " (User_id, Option_name, Option_data) Values (:User, :Name, :Data)",
                p);
    tx.commit();
  } catch (const db::Error& e) {
    fail(std::string(e.what()));
  }
}

void Tx60AdoConnection::CopyUserOptions(std::int32_t SourceUserID, std::int32_t DestUserID) {
  if (!EnsureOpen()) return;
  try {
    db::Transaction tx(Database());
    // The rows are copied inside the database by one statement, with only the user id replaced by
    // the destination's.
    execBound("Insert Into " + tableOptions_ + " (User_id, Option_name, Option_data) Select :Dest, Option_name, " +
                  "Option_data From " + tableOptions_ + " Where User_id = :Source",
              {{"Dest", DestUserID}, {"Source", SourceUserID}});
    tx.commit();
  } catch (const db::Error& e) {
    fail(std::string(e.what()));
  }
}

void Tx60AdoConnection::CopyUserPerm(std::int32_t SourceUserID, std::int32_t DestUserID) {
  // Deleting the destination first would also delete the source's rows.
  if (SourceUserID == DestUserID || !EnsureOpen()) return;
  try {
    // Deleting and inserting share one transaction, so a failed copy does not leave the
    // destination user without the earlier rights.
    db::Transaction tx(Database());
    execBound("Delete From " + tablePerm_ + " Where User_id = :Dest", {{"Dest", DestUserID}});
    execBound("Insert Into " + tablePerm_ + " (User_id, Func_id, Can_open, Can_add, Can_edit, Can_del) " +
                  "Select :Dest, Func_id, Can_open, Can_add, Can_edit, Can_del From " + tablePerm_ +
                  " Where User_id = :Source",
              {{"Dest", DestUserID}, {"Source", SourceUserID}});
    tx.commit();
  } catch (const db::Error& e) {
    fail(std::string(e.what()));
  }
}

// ---- Functions and permissions ---------------------------------------------------

void Tx60AdoConnection::RegisterFunctions() {
  const std::vector<Tx60AdoSecurity*> secs = Securities();
  // Without components the database is not even opened.
  if (secs.empty() || !EnsureOpen()) return;
  db::Connection& c = Database();
  try {
    // The tables are addressed by column position; a database without them
    // has nothing to register into.
    if (!c.tableExists(tableFunctions_) || !c.tableExists(tablePerm_) || !c.tableExists(tableUsers_)) return;
    const std::vector<db::Column> fc = c.columns(tableFunctions_);
    const std::vector<db::Column> pc = c.columns(tablePerm_);
    const std::vector<db::Column> uc = c.columns(tableUsers_);
    // The statements below use the first five function columns, the first six permission columns
    // and the first user column by position; narrower tables are left alone.
    if (fc.size() < 5 || pc.size() < 6 || uc.empty()) return;

    db::Transaction tx(c);
    // Only users with an id above 0 are listed, so other ids get no permission rows from here.
    const db::RecordSet users =
        c.query("Select " + uc[0].name + " From " + tableUsers_ + " Where " + uc[0].name + " > 0 Order By 1");
    const std::string insertFunc = "Insert Into " + tableFunctions_ + " (" + fc[0].name + ", " + fc[1].name + ", " +
                                   fc[2].name + ", " + fc[3].name + ", " + fc[4].name +
                                   ") Values (:Id, :Kind, :DescA, :DescE, :Owner)";
    const std::string insertPerm = "Insert Into " + tablePerm_ + " (" + pc[0].name + ", " + pc[1].name + ", " +
                                   pc[2].name + ", " + pc[3].name + ", " + pc[4].name + ", " + pc[5].name +
                                   ") Values (:User, :Id, 1, 1, 1, 1)";
    for (Tx60AdoSecurity* s : secs) {
      const db::Params id{{"Id", s->Func_id}};
      // Asked inside the loop, so of two components with the same Func_id the second finds the row
      // the first has just inserted and is skipped.
      if (c.query("Select Count(*) From " + tableFunctions_ + " Where " + fc[0].name + " = :Id", id)
              .scalar()
              .asInt() > 0)
        continue;  // functions already known keep their rows and rights
      c.exec(insertFunc, {{"Id", s->Func_id},
                          {"Kind", static_cast<int>(s->Func_type)},
                          {"DescA", s->Desc_a},
                          {"DescE", s->Desc_e},
                          {"Owner", s->OwnerName()}});
      // A new function starts with all four rights for each listed user: 3 new functions and 10
      // users make 30 permission rows.
      for (const auto& u : users) c.exec(insertPerm, {{"User", u[0]}, {"Id", s->Func_id}});
    }
    tx.commit();
  } catch (const db::Error& e) {
    fail(std::string(e.what()));
  }
}

// Copies one user's stored rights into the registered components and then deletes functions that
// no component claims. All components must be registered before the call, because the rows of a
// function whose component is still missing are removed for every user.
void Tx60AdoConnection::ReadPermissions(std::int32_t User_id) {
  const std::vector<Tx60AdoSecurity*> secs = Securities();
  if (secs.empty() || !EnsureOpen()) return;
  db::Connection& c = Database();
  try {
    if (!c.tableExists(tablePerm_)) return;
    const std::vector<db::Column> pc = c.columns(tablePerm_);
    if (pc.size() < 6) return;
    // Only the rows found are applied, so a component without a row for this user keeps the flags
    // it had.
    const db::RecordSet rows =
        c.query("Select * From " + tablePerm_ + " Where " + pc[0].name + " = :User", {{"User", User_id}});
    std::vector<std::int64_t> gone;
    for (const auto& r : rows) {
      if (r[1].isNull()) continue;
      const std::int64_t func = r[1].asInt();
      auto it = std::find_if(secs.begin(), secs.end(), [func](const Tx60AdoSecurity* s) { return s->Func_id == func; });
      if (it == secs.end()) {
        // Collected first and deleted after the loop, so the rights of the known functions are
        // applied before anything is written.
        gone.push_back(func);
        continue;
      }
      (*it)->SetCanOpen(flagOf(r[2]));
      (*it)->SetCanAdd(flagOf(r[3]));
      (*it)->SetCanEdit(flagOf(r[4]));
      (*it)->SetCanDel(flagOf(r[5]));
    }
    if (gone.empty()) return;
    // A function no component registers any more is gone for every user.
    const bool withFunctions = c.tableExists(tableFunctions_);
    const std::string funcKey = withFunctions ? c.columns(tableFunctions_).at(0).name : std::string();
    db::Transaction tx(c);
    for (std::int64_t func : gone) {
      if (withFunctions) c.exec("Delete From " + tableFunctions_ + " Where " + funcKey + " = :Id", {{"Id", func}});
      c.exec("Delete From " + tablePerm_ + " Where " + pc[1].name + " = :Id", {{"Id", func}});
    }
    tx.commit();
  } catch (const db::Error& e) {
    fail(std::string(e.what()));
  }
}

// ---- Lookups ------------------------------------------------------------------

db::Value Tx60AdoConnection::aggregate(std::string_view expression, std::string_view table,
                                       std::string_view criteria, const db::Params& params, std::string_view field,
                                       std::string_view alias) {
  // A database that cannot be opened gives Null, while a failed statement, an empty result or a
  // Null result gives 0. Callers can tell these last cases apart only by the kept error text.
  if (!EnsureOpen()) return db::Value();
  std::string sql = "Select " + std::string(expression) + " From " + std::string(table);
  if (!IsBlank(criteria)) sql += " Where (" + std::string(criteria) + ")";
  db::FieldTypes types;
  // The column type can be looked up only for a plain table and a plain field; a join or a
  // computed expression goes on without it.
  if (!alias.empty() && db::isPlainIdentifier(table) && db::isPlainIdentifier(field)) {
    try {
      // The result column of an aggregate carries the alias, not the field's name, so the alias is
      // declared as Money for the value to keep that type.
      if (Database().columnType(table, field) == db::FieldType::Money) types[std::string(alias)] = db::FieldType::Money;
    } catch (const db::Error&) {
      // An unknown table fails in the statement below and is reported there.
    }
  }
  db::Value result(0);
  auto rs = Database().tryQuery(sql, params, types);
  if (!rs) {
    fail(Database().lastError() + "\r\n" + sql);
    return result;
  }
  error_.clear();
  if (!rs->empty() && rs->columnCount() > 0 && !rs->scalar().isNull()) result = rs->scalar();
  return result;
}

db::Value Tx60AdoConnection::DLookup(std::string_view TableName, std::string_view FieldName,
                                     std::string_view Criteria) {
  // The field text is used as the select expression without an alias, so the Money lookup in
  // aggregate is skipped.
  return aggregate(FieldName, TableName, Criteria);
}
db::Value Tx60AdoConnection::DFirst(std::string_view T, std::string_view F, std::string_view C) {
  // "First" means the smallest value of the field, not the earliest row; DLast takes the largest
  // in the same way.
  return aggregate("Min (" + std::string(F) + ") As The_First_Rec", T, C, {}, F, "The_First_Rec");
}
db::Value Tx60AdoConnection::DLast(std::string_view T, std::string_view F, std::string_view C) {
  return aggregate("Max (" + std::string(F) + ") As The_Last_Rec", T, C, {}, F, "The_Last_Rec");
}
db::Value Tx60AdoConnection::DMax(std::string_view T, std::string_view F, std::string_view C) {
  return aggregate("Max (" + std::string(F) + ") As The_Max_Value", T, C, {}, F, "The_Max_Value");
}
db::Value Tx60AdoConnection::DMin(std::string_view T, std::string_view F, std::string_view C) {
  return aggregate("Min (" + std::string(F) + ") As The_Min_Value", T, C, {}, F, "The_Min_Value");
}
db::Value Tx60AdoConnection::DSum(std::string_view T, std::string_view F, std::string_view C) {
  db::Value v = aggregate("Sum (" + std::string(F) + ") As The_Sum_Amount", T, C, {}, F, "The_Sum_Amount");
  // A blank result, such as the Null left by a database that did not open, becomes the text "0",
  // not a number.
  if (IsFieldBlank(v)) return db::Value("0");
  return v;
}
std::int64_t Tx60AdoConnection::DCount(std::string_view T, std::string_view F, std::string_view C) {
  const db::Value v = aggregate("Count (" + std::string(F) + ") As The_Total_Count", T, C);
  // SQL's Count over a field leaves out rows where it is Null; passing "*" as the field counts
  // every row that meets the criteria.
  return v.isNull() ? 0 : v.asInt();
}

std::int64_t Tx60AdoConnection::DCount(std::string_view TableName, const db::DataSet& ds, std::string_view field) {
  const std::string f(field);
  // The dataset's value is bound as a parameter, so it needs no quoting. A Null value gives 0,
  // because in SQL "= Null" is true for no row.
  const db::Value v =
      aggregate("Count (" + f + ") As The_Total_Count", TableName, f + " = :Value", {{"Value", ds.field(field)}});
  return v.isNull() ? 0 : v.asInt();
}

bool Tx60AdoConnection::DExist(std::string_view TableName, const db::DataSet& ds, std::string_view field,
                               std::string_view Criteria) {
  // An unchanged value is not looked up: the record being edited would find its own row in the
  // table and be taken for a duplicate.
  if (db::sameValue(ds.field(field), ds.oldValue(field))) return false;
  if (!EnsureOpen()) return false;
  const std::string f(field);
  std::string sql = "Select " + f + " From " + std::string(TableName) + " Where (" + f + " = :Value)";
  // The parentheses keep an Or inside the criteria from bypassing the comparison with the value.
  if (!Criteria.empty()) sql += "\r\n And (" + std::string(Criteria) + ")";
  auto rs = Database().tryQuery(sql, {{"Value", ds.field(field)}});
  if (!rs) {
    fail(Database().lastError() + "\r\n" + sql);
    return false;
  }
  // False can mean "not found" or "failed"; clearing the text here lets a caller tell the two
  // apart once the statement has run.
  error_.clear();
  return !rs->empty();
}

bool Tx60AdoConnection::DValid(std::string_view TableName, const db::DataSet& ds,
                               const std::vector<std::string>& fields) {
  // With no fields the criteria would stay blank, and the count would cover the whole table.
  if (fields.empty()) ErrorBoxAbort("DValid error: no specified fields.");
  std::string criteria;
  db::Params params;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Numbered markers keep the values apart: the fields A and B give "(A = :Value1) And (B =
    // :Value2)".
    const std::string marker = "Value" + std::to_string(i + 1);
    if (!criteria.empty()) criteria += " And ";
    criteria += "(" + fields[i] + " = :" + marker + ")";
    params.set(marker, ds.field(fields[i]));
  }
  const db::Value v = aggregate("Count (*) As The_Total_Count", TableName, criteria, params);
  return !v.isNull() && v.asInt() > 0;
}

std::string Tx60AdoConnection::FieldValueAsString(const db::DataSet& ds, std::string_view field) {
  // The case is chosen by the column's type, not the value's, so a Null still takes its column's
  // branch; a Null flag, for example, gives "".
  const db::FieldType type = ds.fieldDef(field).type;
  const db::Value v = ds.field(field);
  switch (type) {
    case db::FieldType::Text: {
      std::string out = "'";
      for (char ch : v.toText()) {
        out += ch;
        // A quote inside the text is doubled to keep the SQL literal closed where it should be:
        // O'Neil becomes 'O''Neil'.
        if (ch == '\'') out += '\'';
      }
      return out + "'";
    }
    case db::FieldType::Integer:
    case db::FieldType::Float:
    case db::FieldType::Money: return v.toText();
    case db::FieldType::Flag: return v.isNull() ? "" : (v.asFlag() ? "True" : "False");
    default: ErrorBoxAbort("FieldValueAsString: Unsupported field data type for (" + std::string(field) + ").");
  }
}

// ---- Statements -----------------------------------------------------------------

bool Tx60AdoConnection::Exec(std::string_view SQL, bool RollBack) {
  if (!EnsureOpen()) return false;
  db::Connection& c = Database();
  std::optional<db::Transaction> tx;
  // With RollBack the statements stand or fall together; without it, those that ran before a
  // failing one stay in effect.
  if (RollBack) tx.emplace(c);
  for (const std::string& statement : db::splitScript(SQL)) {
    if (IsBlank(statement)) continue;
    if (!c.tryExec(statement)) {
      // Taken before the rollback, so that nothing the rollback does to the connection can change
      // the reported message.
      const std::string text = c.lastError() + "\r\n" + statement;
      if (tx) tx->rollback();
      fail(text);
      return false;
    }
  }
  if (tx) {
    try {
      tx->commit();
    } catch (const db::Error& e) {
      fail(e.what());
      return false;
    }
  }
  error_.clear();
  return true;
}

bool Tx60AdoConnection::ExecSql(std::string_view SQL) {
  if (!EnsureOpen()) return false;
  // The text goes to the connection whole; unlike Exec, nothing here splits a script or opens a
  // transaction.
  if (!Database().tryExec(SQL)) {
    fail(Database().lastError() + "\r\n" + std::string(SQL));
    return false;
  }
  error_.clear();
  return true;
}

std::unique_ptr<db::DataSet> Tx60AdoConnection::OpenRecordSet(std::string_view SQL, bool ReadOnly) {
  if (!EnsureOpen()) return nullptr;
  // The caller owns the dataset. It holds the connection source rather than the connection, so it
  // may outlive this object, though using the source then throws.
  auto ds = std::make_unique<db::DataSet>(Source());
  ds->setCommandText(std::string(SQL));
  ds->setReadOnly(ReadOnly);
  try {
    ds->open();
  } catch (const db::Error& e) {
    const std::string text = "OpenRecordset: " + std::string(e.what()) + "\r\n" + std::string(SQL);
    try {
      AppendErrorLog(EscapeLogText(text));
    } catch (const std::exception&) {
      // The box below still reports it.
    }
    fail(text);
    return nullptr;
  }
  error_.clear();
  return ds;
}

bool Tx60AdoConnection::TableExists(std::string_view TableName) {
  // Text that is no plain identifier, such as a join, is answered with false without asking the
  // database.
  if (!EnsureOpen() || !db::isPlainIdentifier(TableName)) return false;
  try {
    return Database().tableExists(TableName);
  } catch (const db::Error&) {
    return false;
  }
}

bool Tx60AdoConnection::FieldExists(std::string_view TableName, std::string_view FieldName) {
  if (!EnsureOpen() || !db::isPlainIdentifier(TableName)) return false;
  try {
    // As in TableExists, a database error is answered with false and not shown, so false is no
    // proof that the column is missing.
    return Database().columnExists(TableName, FieldName);
  } catch (const db::Error&) {
    return false;
  }
}
