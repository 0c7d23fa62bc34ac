// Tx11AdoConnection: the connection's state (shared with the datasets it
// hands out, so a dataset that outlives it fails cleanly), the helpers, and
// the settings rows.
//
// Every helper follows one shape: clear the error text, answer the closed
// case, run its statements through guarded() (a savepoint of its own when
// the caller has a transaction open), and turn any failure into the error
// text and the neutral result.
#include "components/X11AdoConnection.h"

#include "components/Dialogs.h"
#include "components/LogFile.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using db::ErrorKind;
using db::FieldType;

// Datasets bound to one connection, for Refresh. Not owned.
struct DataSetRegistry {
  // Raw pointers in the order of registration, which is also the order Refresh works through them.
  // Each dataset stands here at most once.
  std::vector<db::DataSet*> sets;
  void add(db::DataSet* ds) {
    // A second add of the same dataset is ignored, so one remove is enough to take it out.
    if (std::find(sets.begin(), sets.end(), ds) == sets.end()) sets.push_back(ds);
  }
  void remove(db::DataSet* ds) { std::erase(sets, ds); }
};

// A dataset handed out by OpenRecordSet: it leaves the registry when it goes.
class ConnDataSet : public db::DataSet {
public:
  ConnDataSet(ConnectionSource source, const std::shared_ptr<DataSetRegistry>& registry)
      : DataSet(std::move(source)), registry_(registry) {
    // The registry keeps this object's address, so the dataset must stay where it was built;
    // OpenRecordSet creates it on the heap for that reason.
    registry->add(this);
  }
  ~ConnDataSet() override {
    // The registry goes with the connection's state. A dataset that outlives it finds the weak
    // pointer expired and has nothing to leave.
    if (auto r = registry_.lock()) r->remove(this);
  }

private:
  std::weak_ptr<DataSetRegistry> registry_;
};

// Runs f on c; inside an open transaction under a savepoint of its own, so
// that a failure rolls back only f's work and the transaction goes on.
template <class F>
auto guarded(db::Connection& c, F&& f) -> decltype(f()) {
  if (!c.inTransaction()) return f();
  // Needed above all on PostgreSQL, where a failed statement blocks the rest of the transaction
  // until a rollback to a savepoint. If f throws, release() is skipped and sp is destroyed
  // unreleased during unwinding.
  db::Savepoint sp(c);
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    sp.release();
  } else {
    auto result = f();
    sp.release();
    return result;
  }
}

std::string upperAscii(std::string_view s) {
  // Only the bytes a-z change. The bytes of multi-byte UTF-8 characters are all 0x80 or above, so
  // Arabic text passes through untouched.
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

std::string trimmed(std::string_view s) {
  // The cast matters: where char is signed, bytes from 0x80 up would be negative, compare as
  // blank, and Arabic letters at the ends would be cut off.
  auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool isSqlNameStart(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }
bool isSqlNameChar(char ch) { return isSqlNameStart(ch) || (ch >= '0' && ch <= '9'); }

// The words of an SQL expression that are not inside literals or quoted
// names and are not followed by "(" (function names): the column names it
// may refer to. `callsCount` is set when it calls Count.
std::vector<std::string> columnWords(std::string_view expr, bool& callsCount) {
  // For "Sum (Qty * Price)" the result is Qty and Price; Sum is a call and left out. Keywords such
  // as As come out as words too, which does no harm because expressionType only compares the words
  // with column names.
  std::vector<std::string> words;
  callsCount = false;
  std::size_t i = 0;
  while (i < expr.size()) {
    char ch = expr[i];
    // A doubled quote inside a literal, as in 'it''s', reads as two literals side by side, and
    // both are skipped. A quote that is never closed ends the scan.
    if (ch == '\'' || ch == '"') {
      std::size_t end = expr.find(ch, i + 1);
      i = end == std::string_view::npos ? expr.size() : end + 1;
      continue;
    }
    if (isSqlNameStart(ch)) {
      std::size_t start = i;
      while (i < expr.size() && isSqlNameChar(expr[i])) ++i;
      std::string word(expr.substr(start, i - start));
      // Looks past the spaces without moving i, so "Count (*)" counts as a call just as "Count(*)"
      // does.
      std::size_t next = i;
      while (next < expr.size() && expr[next] == ' ') ++next;
      bool isCall = next < expr.size() && expr[next] == '(';
      if (isCall && db::equalsIgnoreCase(word, "count")) callsCount = true;
      if (!isCall) words.push_back(std::move(word));
      continue;
    }
    ++i;
  }
  return words;
}

// An expression's alias when it ends in "As <name>" at the top level.
std::optional<std::string> trailingAlias(std::string_view expr) {
  // Works backwards from the end. In "Sum(Qty) As Total" the name starts at 12, the blank before
  // it moves asEnd to 11, the two characters at 9 are "As" and a space stands at 8, so the alias
  // is "Total".
  std::string s = trimmed(expr);
  std::size_t end = s.size();
  std::size_t start = end;
  while (start > 0 && isSqlNameChar(s[start - 1])) --start;
  // An expression ending in ")" or another non-name character has start equal to end. That test
  // comes first because s[start] would then lie past the last character.
  if (start == end || !isSqlNameStart(s[start])) return std::nullopt;
  std::size_t asEnd = start;
  if (asEnd == 0 || s[asEnd - 1] != ' ') return std::nullopt;
  while (asEnd > 0 && s[asEnd - 1] == ' ') --asEnd;
  // At least three characters must precede the alias, a space and "as"; this keeps asEnd - 3 from
  // wrapping below zero.
  if (asEnd < 3 || !db::equalsIgnoreCase(std::string_view(s).substr(asEnd - 2, 2), "as") || s[asEnd - 3] != ' ')
    return std::nullopt;
  // An alias only at the top level: the parentheses before it are balanced.
  int depth = 0;
  for (std::size_t i = 0; i < asEnd - 2; ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
  }
  if (depth != 0) return std::nullopt;
  return s.substr(start, end - start);
}

std::string whereOf(std::string_view criteria) {
  // Blank criteria give no Where clause at all, so the statement covers the whole table. Otherwise
  // the criteria go in as SQL text, as the caller wrote them.
  if (IsBlank(criteria)) return {};
  return " Where (" + std::string(criteria) + ")";
}

// A text key raised at its last character, without carry: "A9" -> "A10", "19" -> "110".
std::string raisedTextKey(std::string m) {
  // An empty text means no key exists yet: it becomes "0" and is raised to "1", the first key.
  if (m.empty()) m = "0";
  char& last = m.back();
  // A key that does not end in a digit gets one: "AB" gives "AB1".
  if (last < '0' || last > '9') return m + "1";
  if (last == '9') {
    // The 9 turns into 1 and a 0 follows, so the key grows by one character. nextText puts longer
    // keys first, so the new key ranks above the old one.
    last = '1';
    return m + "0";
  }
  ++last;
  return m;
}

std::optional<db::Value> convertSetting(const std::string& text, const db::Value& pDefault) {
  FieldType type = pDefault.type();
  // With a text default, or none to take a type from, the stored text is returned as it is, blanks
  // included; only the other types are trimmed before conversion.
  if (type == FieldType::Null || type == FieldType::Text) return db::Value(text);
  db::Value stored(trimmed(text));
  try {
    return stored.convertTo(type);
  } catch (const db::Error&) {
  }
  // A Boolean also reads from any integer: non-zero is true.
  if (type == FieldType::Flag) {
    try {
      return db::Value(stored.convertTo(FieldType::Integer).asInt() != 0);
    } catch (const db::Error&) {
    }
  }
  // Nothing fitted the default's type; ReadSetting then reports it and answers with the default.
  return std::nullopt;
}

// Bounds both the insert loop of insertSetting and the update loop of SaveSetting, so that steady
// competition from other connections ends in an error and not in an endless loop.
constexpr int kSettingAttempts = 5;

}  // namespace

// ---- State --------------------------------------------------------------------

struct Tx11AdoConnection::State {
  std::string name;
  // At most one of params and pool is set, because each setter clears the other.
  std::optional<db::ConnectParams> params;
  std::optional<db::ConnectParams> openedWith;  // own mode: the credentials of the open, when given
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<db::Connection> own;
  // Used in pool mode. It may be empty while connected is true, after a release between events;
  // database() then draws a new one.
  std::optional<db::Lease> lease;
  // Connections whose transaction outlived an event (ReleaseAfterEvent); kept
  // until the state goes, after the forms that may refer to them.
  std::vector<db::Lease> setAside;
  // Whether Open has taken effect, not whether a database connection is held at this moment.
  bool connected = false;
  // Raised by each Open, also when already open. close() lowers it by one and closes the
  // connection whatever the count is.
  std::int32_t totalUsers = 0;
  // Text of the last failure. The helpers clear it on entry, so after a neutral result an empty
  // text means that nothing failed.
  std::string error;
  // Kept out of the registry; Refresh treats it separately.
  std::unique_ptr<db::DataSet> settings;
  std::shared_ptr<DataSetRegistry> registry = std::make_shared<DataSetRegistry>();

  // The reference is good only until the lease is given back or the connection is closed, so
  // callers ask again for each piece of work and do not store it.
  db::Connection& database() {
    if (!connected) throw db::Error(ErrorKind::Usage, "the connection " + name + " is closed");
    if (own) return *own;
    // A pooled connection that broke is swapped for a fresh one, but never
    // while a transaction object may still refer to it.
    if (lease && lease->get().isBroken() && !lease->get().inTransaction()) lease.reset();
    // ReleaseConnection and ReleaseAfterEvent give the lease back while connected stays true, so
    // the next use lands here and may get a different pooled connection.
    if (!lease) lease.emplace(pool->acquire());
    return lease->get();
  }

  void open(const db::ConnectParams* override) {
    if (pool) {
      lease.emplace(pool->acquire());
    } else if (params) {
      own = db::Connection::open(override ? *override : *params);
      // Remembered so that DataSourceParams reports the credentials in use and not the configured
      // ones.
      if (override) openedWith = *override;
    } else {
      throw db::Error(ErrorKind::Usage, "the connection " + name + " has no data source");
    }
    // Reached only when the connection was obtained; if acquire or open throws, the state stays
    // closed and the count is unchanged.
    connected = true;
    ++totalUsers;
  }

  void close() noexcept {
    if (!connected) return;
    try {
      // Closed before the connection below it goes. The object itself is kept, and
      // OpenSettingsTable opens it again.
      if (settings) settings->close();  // read again after the next open
    } catch (...) {
      // A dataset without handlers does not fail to close; nothing to keep.
    }
    own.reset();
    openedWith.reset();
    lease.reset();
    connected = false;
    if (totalUsers > 0) --totalUsers;
  }
};

Tx11AdoConnection::Tx11AdoConnection(std::string name) : s_(std::make_shared<State>()) {
  s_->name = std::move(name);
}

// Closing here, while the state is still alive, lets the settings dataset reach its connection.
// Once the last shared pointer is gone, the function from Source() can only throw.
Tx11AdoConnection::~Tx11AdoConnection() { s_->close(); }

const std::string& Tx11AdoConnection::Name() const { return s_->name; }
void Tx11AdoConnection::SetName(std::string name) { s_->name = std::move(name); }

void Tx11AdoConnection::SetConnectParams(db::ConnectParams params) {
  if (s_->connected) throw db::Error(ErrorKind::Usage, "the data source of an open connection cannot change");
  s_->params = std::move(params);
  // The pool must go, since open() prefers a pool to the parameters.
  s_->pool.reset();
}

void Tx11AdoConnection::SetPool(std::shared_ptr<db::Pool> pool) {
  if (s_->connected) throw db::Error(ErrorKind::Usage, "the data source of an open connection cannot change");
  s_->pool = std::move(pool);
  // Passing a null pool therefore leaves the connection without any data source, and the next Open
  // throws.
  s_->params.reset();
}

// The order follows what is in force: the pool, then the credentials of the current open, then the
// configured parameters. Without a source the result is empty.
std::optional<db::ConnectParams> Tx11AdoConnection::DataSourceParams() const {
  if (s_->pool) return s_->pool->params();
  if (s_->openedWith) return s_->openedWith;
  return s_->params;
}

void Tx11AdoConnection::Open() {
  if (s_->connected) {
    ++s_->totalUsers;
    return;
  }
  s_->open(nullptr);
}

void Tx11AdoConnection::Open(std::string_view UserID, std::string_view Password) {
  // On an open connection only the count rises; the user and password given here play no part.
  if (s_->connected) {
    ++s_->totalUsers;
    return;
  }
  if (s_->pool) throw db::Error(ErrorKind::Usage, "a pooled connection opens with the pool's credentials");
  if (!s_->params) throw db::Error(ErrorKind::Usage, "the connection " + s_->name + " has no data source");
  // A copy, so the configured parameters keep their own user and a later Open without arguments
  // uses those.
  db::ConnectParams p = *s_->params;
  // Only PostgreSQL takes the user and password; for another engine the parameters are used
  // unchanged.
  if (p.engine == db::Engine::PostgreSQL) {
    p.pg["user"] = std::string(UserID);
    p.pg["password"] = std::string(Password);
  }
  s_->open(&p);
}

void Tx11AdoConnection::Close() { s_->close(); }

bool Tx11AdoConnection::Connected() const { return s_->connected; }

void Tx11AdoConnection::SetConnected(bool value) {
  if (s_->connected) ++s_->totalUsers;
  if (value && !s_->connected) s_->open(nullptr);
  if (!value) s_->close();
}

std::int32_t Tx11AdoConnection::TotalUsers() const { return s_->totalUsers; }

db::Connection& Tx11AdoConnection::Database() { return s_->database(); }

db::DataSet::ConnectionSource Tx11AdoConnection::Source() {
  // The connection is looked up at each call, so a dataset follows the state from one lease to the
  // next. The pointer is weak because the state owns the settings dataset, which holds such a
  // function; a shared pointer would form a cycle and the state would never be freed.
  return [weak = std::weak_ptr<State>(s_)]() -> db::Connection& {
    auto s = weak.lock();
    if (!s) throw db::Error(ErrorKind::Usage, "the dataset's connection is gone");
    return s->database();
  };
}

bool Tx11AdoConnection::ReleaseConnection() {
  if (!s_->pool) return false;
  // A lease that is not idle stays, and false tells the caller so. With no lease held the answer
  // is true, as there is nothing to give back.
  if (s_->lease && !s_->lease->get().isIdle()) return false;
  s_->lease.reset();
  return true;
}

// True only when unfinished work had to be rolled back; an idle lease is returned quietly with
// false.
bool Tx11AdoConnection::ReleaseAfterEvent() {
  if (!s_->pool || !s_->lease) return false;
  db::Connection& c = s_->lease->get();
  if (c.isIdle()) {
    s_->lease.reset();
    return false;
  }
  // Must be read before rollbackAll(), which ends the transaction it asks about.
  const bool referred = c.inTransaction();  // Transaction objects outlived the event
  c.rollbackAll();
  // Moving the lease aside keeps the connection alive for the Transaction objects that still refer
  // to it. The reset that follows clears the moved-from lease, so the next use draws a new one.
  if (referred) s_->setAside.push_back(std::move(*s_->lease));
  s_->lease.reset();
  return true;
}

bool Tx11AdoConnection::HoldsLease() const { return s_->lease.has_value(); }

const std::string& Tx11AdoConnection::ErrorMessage() const { return s_->error; }

void Tx11AdoConnection::fail(std::string_view text) { s_->error = std::string(text); }

// ---- Lookups and aggregates -------------------------------------------------------

db::Value Tx11AdoConnection::lookup(std::string_view table, std::string_view expression, std::string_view criteria,
                                    const db::FieldTypes& types) {
  std::string sql = "Select " + std::string(expression) + " From " + std::string(table) + whereOf(criteria);
  try {
    db::Connection& c = Database();
    db::RecordSet rs = guarded(c, [&] { return c.queryRaw(sql, types); });
    // A missing row and a NULL value are treated alike: both fall through to the 0 at the end.
    if (!rs.empty() && !rs.value(0, 0).isNull()) return rs.value(0, 0);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  // Also the result after an error, so only ErrorMessage() tells a failure from a real 0.
  // NameLookup relies on this 0 to recognise "not found".
  return db::Value(0);
}

// The type of a column or of an expression over the table's columns:
// a plain column gives its own type; an expression that names a money
// column (and counts nothing) gives Money, since SQL does only linear work
// on amounts; anything else Null (not known).
FieldType Tx11AdoConnection::expressionType(std::string_view table, std::string_view expression) {
  // For a join or a subquery there is no single table whose columns could be looked up.
  if (!db::isPlainIdentifier(table)) return FieldType::Null;
  std::vector<db::Column> cols;
  try {
    db::Connection& c = Database();
    // Guarded although a failure is ignored: inside the caller's transaction it must not spoil the
    // statement that is still to run.
    cols = guarded(c, [&] { return c.columns(table); });
  } catch (const std::exception&) {
    return FieldType::Null;  // the statement itself will report the fault
  }
  auto typeOf = [&](std::string_view name) -> std::optional<FieldType> {
    for (const db::Column& col : cols)
      if (db::equalsIgnoreCase(col.name, name)) return col.type;
    return std::nullopt;
  };
  std::string expr = trimmed(expression);
  if (db::isPlainIdentifier(expr)) return typeOf(expr).value_or(FieldType::Null);
  bool callsCount = false;
  std::vector<std::string> words = columnWords(expr, callsCount);
  // A count is a plain number even over a money column, so no type is forced on the result.
  if (callsCount) return FieldType::Null;
  // With Price a Money column, "Qty * Price" gives Money. One such word is enough.
  for (const std::string& w : words)
    if (typeOf(w) == FieldType::Money) return FieldType::Money;
  return FieldType::Null;
}

db::Value Tx11AdoConnection::DLookup(std::string_view TableName, std::string_view FieldName,
                                     std::string_view Criteria) {
  s_->error.clear();
  // A closed connection gives a null value, while a lookup that finds nothing gives 0.
  if (!Connected()) return {};
  std::string field = trimmed(FieldName);
  // No type needs to be passed: a plain column is selected under its own name.
  if (db::isPlainIdentifier(field)) return lookup(TableName, field, Criteria, {});
  FieldType type = expressionType(TableName, field);
  if (type == FieldType::Null) return lookup(TableName, field, Criteria, {});
  // The types are keyed by result column name. An expression that already has an alias must use
  // that one, since a second "As" would break the SQL.
  if (auto alias = trailingAlias(field)) return lookup(TableName, field, Criteria, {{*alias, type}});
  return lookup(TableName, field + " As The_Lookup_Value", Criteria, {{"The_Lookup_Value", type}});
}

db::Value Tx11AdoConnection::DLookup(std::string_view TableName, std::string_view FieldName,
                                     std::string_view Criteria, FieldType resultType) {
  s_->error.clear();
  if (!Connected()) return {};
  std::string field = trimmed(FieldName);
  if (auto alias = trailingAlias(field)) return lookup(TableName, field, Criteria, {{*alias, resultType}});
  // The caller states the type, so the table's columns are not examined. A plain field gets the
  // alias too: "Price" becomes "Price As The_Lookup_Value".
  return lookup(TableName, field + " As The_Lookup_Value", Criteria, {{"The_Lookup_Value", resultType}});
}

bool Tx11AdoConnection::DLookup(std::string_view pSqlSelect, std::span<db::Value> pData,
                                const db::FieldTypes& types) {
  s_->error.clear();
  // Cleared before anything can fail, so after false the caller finds nulls and not values of an
  // earlier call.
  for (db::Value& v : pData) v = db::Value();
  if (!Connected()) return false;
  db::RecordSet rs;
  try {
    db::Connection& c = Database();
    rs = guarded(c, [&] { return c.queryRaw(pSqlSelect, types); });
  } catch (const std::exception& e) {
    fail(std::string(e.what()) + "\r\n" + std::string(pSqlSelect));
    return false;
  }
  // No row is not an error: the result is false with an empty error text.
  if (rs.empty()) return false;
  if (rs.columnCount() != pData.size()) {
    ShowError("DLookup: number of fields not the same as output array.");
    return false;
  }
  // Only the first row is read; the values go by position, not by name.
  for (std::size_t i = 0; i < pData.size(); ++i) pData[i] = rs.value(0, i);
  return true;
}

db::Value Tx11AdoConnection::aggregate(std::string_view function, std::string_view alias, std::string_view table,
                                       std::string_view field, std::string_view criteria) {
  // For Sum over Amount this gives "Sum (Amount) As The_Sum_Amount". The alias is also the key
  // under which the type is passed.
  std::string expr = std::string(function) + " (" + std::string(field) + ") As " + std::string(alias);
  db::FieldTypes types;
  FieldType type = expressionType(table, field);
  if (type != FieldType::Null) types.emplace(std::string(alias), type);
  return lookup(table, expr, criteria, types);
}

std::int32_t Tx11AdoConnection::DCount(std::string_view TableName, std::string_view Criteria) {
  s_->error.clear();
  if (!Connected()) return 0;
  db::Value v = lookup(TableName, "Count (*) As The_Total_Count", Criteria, {{"The_Total_Count", FieldType::Integer}});
  return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt());
}

db::Value Tx11AdoConnection::DMax(std::string_view TableName, std::string_view FieldName,
                                  std::string_view Criteria) {
  s_->error.clear();
  if (!Connected()) return {};
  return aggregate("Max", "The_Max_Value", TableName, FieldName, Criteria);
}

db::Value Tx11AdoConnection::DMin(std::string_view TableName, std::string_view FieldName,
                                  std::string_view Criteria) {
  s_->error.clear();
  if (!Connected()) return {};
  return aggregate("Min", "The_Min_Value", TableName, FieldName, Criteria);
}

db::Value Tx11AdoConnection::DSum(std::string_view TableName, std::string_view FieldName,
                                  std::string_view Criteria) {
  s_->error.clear();
  // The closed case differs here: the text "0", where DMax and DMin give null.
  if (!Connected()) return db::Value("0");
  return aggregate("Sum", "The_Sum_Amount", TableName, FieldName, Criteria);
}

// ---- Next key -------------------------------------------------------------------

db::Value Tx11AdoConnection::GetNextID(std::string_view TableName, std::string_view FieldName,
                                       std::string_view Criteria) {
  // The key returned is only a proposal and nothing reserves it. Another connection may insert it
  // first, which is why InsertWithNextID wraps this call in a retry.
  s_->error.clear();
  if (!Connected()) return {};
  std::optional<FieldType> type;
  try {
    db::Connection& c = Database();
    // A plain table name is answered from the column's definition. Anything else, such as a join,
    // is described through a SELECT of the field.
    if (db::isPlainIdentifier(TableName)) {
      type = guarded(c, [&] { return c.columnType(TableName, FieldName); });
    } else {
      auto cols = guarded(c, [&] {
        return c.describe("SELECT " + std::string(FieldName) + " FROM " + std::string(TableName));
      });
      if (!cols.empty()) type = cols.front().type;
    }
  } catch (const std::exception& e) {
    fail(e.what());
    return {};
  }
  if (!type) {
    fail("GetNextID: " + std::string(TableName) + " has no field " + std::string(FieldName));
    return {};
  }
  switch (*type) {
    case FieldType::Text: return nextText(TableName, FieldName, Criteria);
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::Money: return nextNumber(TableName, FieldName, Criteria, *type);
    default: break;
  }
  const char* text = "GetNextID error: Unsupported field data type.";
  fail(text);
  ShowError(text);
  return {};
}

// The greatest text key in one row, without reading the others: all-digit
// keys ordered by their value (length without leading zeros, then text),
// other keys by length, then text.
db::Value Tx11AdoConnection::nextText(std::string_view table, std::string_view field, std::string_view criteria) {
  std::string f(field);
  // ltrim strips every leading digit, so the rest is empty exactly when the key is all digits. The
  // test against '' keeps empty keys out, as they would pass too.
  std::string digits = "(" + f + " <> '' And ltrim(" + f + ", '0123456789') = '')";
  std::string sql = "Select " + f + " As The_Max_Value From " + std::string(table) + " Where (" + f + " Is Not Null)";
  // The parentheses keep an Or inside the criteria from undoing the Is Not Null test.
  if (!IsBlank(criteria)) sql += " And (" + std::string(criteria) + ")";
  std::string m;
  try {
    db::Connection& c = Database();
    // With the keys "9" and "10", plain text order would pick "9" and propose "10" again; by
    // length "10" wins and "11" is proposed. For "007" and "12" the lengths without zeros are 1
    // and 2, so "12" wins. The last term decides between keys of equal value, such as "07" and
    // "007".
    sql += " Order By Case When " + digits + " Then length(ltrim(" + f + ", '0')) Else length(" + f + ") End Desc," +
           " Case When " + digits + " Then ltrim(" + f + ", '0') Else " + f + " End Desc, " + f + " Desc" +
           c.dialect().limit(1);
    db::RecordSet rs = guarded(c, [&] { return c.queryRaw(sql, {{"The_Max_Value", FieldType::Text}}); });
    // Without a row m stays empty and raisedTextKey makes "1" of it.
    if (!rs.empty()) m = rs.value(0, 0).toText();
  } catch (const std::exception& e) {
    fail(e.what());
    return {};
  }
  return db::Value(raisedTextKey(std::move(m)));
}

db::Value Tx11AdoConnection::nextNumber(std::string_view table, std::string_view field, std::string_view criteria,
                                        FieldType type) {
  std::string sql = "Select Max (" + std::string(field) + ") As The_Max_Value From " + std::string(table) +
                    whereOf(criteria);
  db::Value max;
  try {
    db::Connection& c = Database();
    db::RecordSet rs = guarded(c, [&] { return c.queryRaw(sql, {{"The_Max_Value", type}}); });
    // Max over no rows still returns one row, holding NULL; the switch below counts that as zero,
    // so the first integer key is 1.
    if (!rs.empty()) max = rs.value(0, 0);
  } catch (const std::exception& e) {
    fail(e.what());
    return {};
  }
  try {
    switch (type) {
      case FieldType::Integer: {
        std::int64_t n = max.isNull() ? 0 : max.asInt();
        // Checked before adding, because n + 1 would overflow a signed integer, which is
        // undefined.
        if (n == INT64_MAX) {
          fail("GetNextID: the greatest key of " + std::string(field) + " is the largest integer");
          return {};
        }
        return db::Value(n + 1);
      }
      // Adds one without rounding: a greatest key of 12.5 gives 13.5.
      case FieldType::Float: return db::Value((max.isNull() ? 0.0 : max.asDouble()) + 1.0);
      default: return db::Value((max.isNull() ? db::Money() : max.asMoney()) + db::Money::fromUnits(1));
    }
  } catch (const std::exception& e) {
    fail(std::string("GetNextID: ") + e.what());
    return {};
  }
}

// ---- Names, scripts, record sets, schema tests ---------------------------------------

std::string Tx11AdoConnection::NameLookup(std::string_view TableName, std::string_view Criteria,
                                          BiDiMode readingOrder, std::string_view ArabicField,
                                          std::string_view EnglishField) {
  s_->error.clear();
  if (!Connected()) return {};
  // readingOrder selects the column only. The message below goes through BiDiText, which follows
  // LibraryBiDiMode and so comes out in English.
  std::string_view field = readingOrder == BiDiMode::RightToLeft ? ArabicField : EnglishField;
  if (!FieldExists(TableName, field))
    ShowErrorAbort(BiDiText("ربما أحد أو كلا الحقلين [Name_a] و [Name_e] غير موجود.",
                            "Either [Name_a] or [Name_e] field doesn't exist."));
  db::Value v = DLookup(TableName, field, Criteria);
  std::string text = v.toText();
  // lookup answers 0 when nothing is found, and that becomes an empty name here. A row whose name
  // is really "0" reads as empty as well.
  return text == "0" ? std::string() : text;
}

bool Tx11AdoConnection::Exec(std::string_view SQL) {
  s_->error.clear();
  if (!Connected()) return false;
  try {
    db::Connection& c = Database();
    // Each statement has its own guard, so the first failure undoes that statement and stops the
    // script. The statements before it are not undone here; a caller who needs all or nothing
    // opens a transaction around the call.
    for (const std::string& statement : db::splitScript(SQL)) guarded(c, [&] { c.execRaw(statement); });
  } catch (const std::exception& e) {
    fail(e.what());
    return false;
  }
  return true;
}

std::unique_ptr<db::DataSet> Tx11AdoConnection::OpenRecordSet(std::string_view SQL, bool Readonly,
                                                              const db::FieldTypes& types) {
  s_->error.clear();
  if (!Connected()) return nullptr;
  // Registered from construction on. If opening fails, the pointer destroys the dataset on return
  // and its destructor takes it out of the registry again.
  auto ds = std::make_unique<ConnDataSet>(Source(), s_->registry);
  ds->setCommandText(std::string(SQL));
  ds->setReadOnly(Readonly);
  ds->setFieldTypes(types);
  try {
    db::Connection& c = Database();
    guarded(c, [&] { ds->open(); });
  } catch (const std::exception& e) {
    fail(std::string(e.what()) + "\r\n" + std::string(SQL));
    return nullptr;
  }
  return ds;
}

bool Tx11AdoConnection::TableExists(std::string_view TableName) {
  s_->error.clear();
  // A name that is not a plain identifier gives false without an error text.
  if (!Connected() || !db::isPlainIdentifier(TableName)) return false;
  try {
    db::Connection& c = Database();
    return guarded(c, [&] { return c.tableExists(TableName); });
  } catch (const std::exception& e) {
    fail(e.what());
    return false;
  }
}

bool Tx11AdoConnection::FieldExists(std::string_view TableName, std::string_view FieldName) {
  s_->error.clear();
  if (!Connected() || !db::isPlainIdentifier(TableName)) return false;
  try {
    db::Connection& c = Database();
    return guarded(c, [&] { return c.columnExists(TableName, FieldName); });
  } catch (const std::exception& e) {
    fail(e.what());
    return false;
  }
}

// ---- Settings rows ----------------------------------------------------------------------

void Tx11AdoConnection::logSettingsFailure(std::string_view routine, std::string_view text) {
  try {
    TraceLog("ERROR: " + s_->name + "." + std::string(routine) + "\r\n" + std::string(text));
  } catch (const std::exception&) {
    // The log is a courtesy here; the failure itself is kept or raised.
  }
}

void Tx11AdoConnection::OpenSettingsTable() {
  // May be called repeatedly; an active dataset is left as it stands.
  if (s_->settings && s_->settings->isActive()) return;
  if (!s_->settings) {
    s_->settings = std::make_unique<db::DataSet>(Source());
    s_->settings->setCommandText("Select * From Settings");
  }
  try {
    db::Connection& c = Database();
    guarded(c, [&] { s_->settings->open(); });
  } catch (const std::exception& e) {
    // The failure goes to the log only: nothing is thrown, ErrorMessage() is not set, and the
    // dataset stays inactive.
    logSettingsFailure("OpenSettingsTable", e.what());
  }
}

// Null until OpenSettingsTable has been called once. The state keeps ownership.
db::DataSet* Tx11AdoConnection::_Settings() { return s_->settings.get(); }

std::string_view Tx11AdoConnection::FixedSettingName(std::int32_t Setting_id) {
  switch (Setting_id) {
    case 1: return "Version";
    case 3: return "DoBackup";
    case 4: return "BackupPath";
    case 5: return "BackupLastDate";
    case 6: return "BackupCount";
    // An empty name marks an id without a fixed setting, 2 among them; both callers test for it.
    default: return {};
  }
}

// The written form that convertSetting reads back. Null becomes an empty text, which ReadSetting
// later answers with the default.
std::string Tx11AdoConnection::SettingText(const db::Value& value) {
  switch (value.type()) {
    case FieldType::Null: return {};
    case FieldType::Flag: return value.asFlag() ? "True" : "False";
    case FieldType::Float: return FloatToText(value.asDouble());
    default: return value.toText();
  }
}

db::Value Tx11AdoConnection::ReadSetting(std::int32_t Setting_id, const db::Value& PDefault) {
  std::string_view name = FixedSettingName(Setting_id);
  if (name.empty()) {
    s_->error.clear();
    if (Connected()) fail("ReadSetting: no setting has the id " + std::to_string(Setting_id));
    return PDefault;
  }
  return ReadSetting(name, PDefault, 0, 0);
}

void Tx11AdoConnection::SaveSetting(std::int32_t Setting_id, std::string_view SettingName, const db::Value& Value) {
  std::string_view name = FixedSettingName(Setting_id);
  // The fixed name wins: id 4 writes "BackupPath" whatever SettingName says.
  if (name.empty()) name = SettingName;
  if (IsBlank(name))
    throw db::Error(ErrorKind::Usage, "SaveSetting: the setting id " + std::to_string(Setting_id) + " has no name");
  SaveSetting(name, Value, 0, 0);
}

namespace {

// Both sides are lowered, so rows stored in any ASCII letter case are found although the key
// passed in is upper case. If several rows match, the lowest Setting_id comes first and is the one
// read.
const char* kFindSetting =
    "SELECT Setting_value FROM Settings WHERE lower(Setting_name) = lower(:Name) AND Dept_ID = :Dept "
    "AND User_ID = :UserId ORDER BY Setting_id";

// Inserts the row under the next Setting_id. False when a row of that name
// appeared meanwhile (another connection inserted it); a clash on the id
// alone is retried with a fresh one. Other errors are thrown.
bool insertSetting(db::Connection& c, const db::Params& key, const std::string& text) {
  // The key itself stays without Value, because kFindSetting below has no such parameter.
  db::Params p = key;
  p.set("Value", text);
  for (int attempt = 1;; ++attempt) {
    try {
      guarded(c, [&] {
        // The id is computed within the INSERT, yet two connections can still arrive at the same
        // number; the unique key then rejects one of them. On an empty table COALESCE makes the
        // first id 1.
        c.exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
               "SELECT COALESCE(MAX(Setting_id), 0) + 1, :Name, :Value, :Dept, :UserId FROM Settings",
               p);
      });
      return true;
    } catch (const db::Error& e) {
      if (!IsUniqueViolation(e) || attempt >= kSettingAttempts) throw;
      // Tells the two kinds of clash apart: if the name is now present the caller has to work with
      // that row, otherwise only the id was taken and the loop tries again.
      if (!guarded(c, [&] { return c.query(kFindSetting, key); }).empty()) return false;
    }
  }
}

}  // namespace

db::Value Tx11AdoConnection::ReadSetting(std::string_view SettingName, const db::Value& PDefault,
                                         std::int32_t userId, std::int32_t deptId) {
  s_->error.clear();
  if (!Connected()) return PDefault;
  db::Params key{{"Name", upperAscii(SettingName)}, {"Dept", deptId}, {"UserId", userId}};
  // Set by find, so that the insert below runs on the connection that did the search. If find
  // fails it throws, and the null pointer is never used.
  db::Connection* c = nullptr;
  auto find = [&] {
    try {
      c = &Database();
      return guarded(*c, [&] { return c->query(kFindSetting, key); });
    } catch (const db::Error& e) {
      fail(e.what());
      logSettingsFailure("OpenSettingsTable", e.what());
      throw;
    }
  };
  db::RecordSet rs = find();
  if (rs.empty()) {
    try {
      // Reading a missing setting creates its row with the default, so a read may write to the
      // database.
      if (insertSetting(*c, key, SettingText(PDefault))) return PDefault;
    } catch (const db::Error& e) {
      fail(e.what());
      throw;
    }
    // Another connection inserted the row in the meantime, so its value counts and not the
    // default.
    rs = find();
    if (rs.empty()) return PDefault;
  }
  const db::Value& stored = rs.value(0, 0);
  // An empty stored value counts as not set.
  if (stored.isNull() || stored.toText().empty()) return PDefault;
  std::string text = stored.toText();
  if (auto v = convertSetting(text, PDefault)) return *v;
  std::string message = "the value of " + std::string(SettingName) + " is no " + db::fieldTypeName(PDefault.type()) +
                        "; the default is used";
  fail(message);
  try {
    TraceLog("ERROR: " + s_->name + ".ReadSetting: " + message);
  } catch (const std::exception&) {
  }
  // The default is returned but not written back; the unreadable text stays in the row.
  return PDefault;
}

void Tx11AdoConnection::SaveSetting(std::string_view SettingName, const db::Value& Value, std::int32_t userId,
                                    std::int32_t deptId) {
  s_->error.clear();
  db::Params key{{"Name", upperAscii(SettingName)}, {"Dept", deptId}, {"UserId", userId}};
  std::string text = SettingText(Value);
  try {
    // There is no test for a closed connection: Database() throws, and the catch below records the
    // text and passes the error on. A save is thus never dropped silently, unlike the lookups with
    // their neutral results.
    db::Connection& c = Database();
    db::Params p = key;
    p.set("Value", text);
    for (int attempt = 1;; ++attempt) {
      std::int64_t changed = guarded(c, [&] {
        return c.exec("UPDATE Settings SET Setting_value = :Value WHERE lower(Setting_name) = lower(:Name) "
                      "AND Dept_ID = :Dept AND User_ID = :UserId",
                      p);
      });
      // No row updated means the setting is missing, so it is inserted. If that returns false the
      // row has just appeared, and the next round updates it.
      if (changed > 0 || insertSetting(c, key, text)) return;
      if (attempt >= kSettingAttempts)
        throw db::Error(ErrorKind::General, "SaveSetting: the row of " + std::string(SettingName) + " keeps moving");
    }
  } catch (const db::Error& e) {
    fail(e.what());
    throw;
  }
}

// ---- Datasets of the connection ----------------------------------------------------------

void Tx11AdoConnection::Refresh() {
  // A copy, because refresh handlers may add or remove datasets while the loop runs, which would
  // invalidate iterators into the registry's own list.
  std::vector<db::DataSet*> sets = s_->registry->sets;
  if (s_->settings) sets.insert(sets.begin(), s_->settings.get());
  for (db::DataSet* ds : sets) {
    // A dataset that a refresh handler removed is skipped.
    if (ds != s_->settings.get() &&
        std::find(s_->registry->sets.begin(), s_->registry->sets.end(), ds) == s_->registry->sets.end())
      continue;
    // A dataset outside Browse state is passed over, so a refresh does not disturb a row being
    // edited.
    if (!ds->isActive() || ds->state() != db::DataSetState::Browse) continue;
    try {
      db::Connection& c = Database();
      guarded(c, [&] { ds->refresh(); });
    } catch (const std::exception&) {
      // One dataset's failure does not stop the others.
    }
  }
}

void Tx11AdoConnection::AddDataSet(db::DataSet* dataSet) {
  // The registry does not own the dataset: whoever adds one must call RemoveDataSet before
  // destroying it. Datasets from OpenRecordSet do this themselves.
  if (dataSet) s_->registry->add(dataSet);
}

void Tx11AdoConnection::RemoveDataSet(db::DataSet* dataSet) { s_->registry->remove(dataSet); }

// ---- Numbering under a unique key ----------------------------------------------------------

bool IsUniqueViolation(const db::Error& e) {
  // Other constraint failures, such as a foreign key, are not counted: a new number would not cure
  // them, so retrying is useless.
  if (e.kind() != ErrorKind::Constraint) return false;
  const std::string& state = e.sqlState();
  // PostgreSQL unique_violation; SQLite SQLITE_CONSTRAINT_UNIQUE and _PRIMARYKEY.
  return state == "23505" || state == "2067" || state == "1555";
}

db::Value InsertWithNextID(Tx11AdoConnection& conn, std::string_view table, std::string_view field,
                           std::string_view criteria,
                           const std::function<void(db::Connection&, const db::Value& id)>& write, int attempts) {
  for (int attempt = 1;; ++attempt) {
    db::Connection& c = conn.Database();
    try {
      // Declared inside the try block, so it is destroyed before the handler runs and every
      // attempt begins with a transaction of its own.
      db::Transaction tx(c);
      // Runs on the same connection as tx, since database() does not swap a lease that is in a
      // transaction.
      db::Value id = conn.GetNextID(table, field, criteria);
      // GetNextID reports failure by a null value; it becomes an exception here, of a kind that is
      // not retried.
      if (id.isNull())
        throw db::Error(ErrorKind::General,
                        conn.ErrorMessage().empty() ? "no next number could be proposed" : conn.ErrorMessage());
      // May run once per attempt, so it should do its work through c and leave no other lasting
      // effects.
      write(c, id);
      // Inside the try block as well, so a unique key checked only at commit also leads to a
      // retry.
      tx.commit();
      return id;
    } catch (const db::Error& e) {
      if (!IsUniqueViolation(e) || attempt >= attempts) throw;
    }
  }
}
