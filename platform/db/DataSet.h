// A client-side dataset: the rows of one query held in memory, a current
// row, editing, and posting of changes back to one table.
//
// States and the calls that move between them:
//
//              open()                    edit()
//   Inactive ---------> Browse ---------------------------> Edit
//      ^     close()    |  ^  <--------------------------    |
//      +----------------+  |      post() / cancel()          |
//                          |                                 |
//                          |   insert() / append()           |
//                          +-------------------------> Insert
//                              <-- post() / cancel() --
//
// Invariants:
//  1. The dataset holds no connection. It asks its ConnectionSource for one
//     at each database call (open, refresh, post, delete), so a session's
//     datasets work on whichever pooled connection its current event holds.
//  2. An operation that a guard or a before-event stops (by throwing db::Abort
//     or any other exception, such as the web layer's abandon) changes
//     nothing: the state, the rows and the database stay as they were, and the
//     exception passes on unchanged. A database failure while posting leaves
//     the dataset in Edit or Insert with the edits kept.
//  3. Posting finds the database row by key: the primary key of the update
//     table, else its first unique index whose values are all present, else
//     all original values. An update also requires the changed columns to
//     still hold their original values, so a concurrent change of the same
//     column is detected. No row matched: ErrorKind::RowNotLocated; more than
//     one (only possible without a key): ErrorKind::AmbiguousRow, rolled back.
//  4. Moving to another row while editing posts the edit first.
//  5. Field names compare without ASCII case. Data fields come from the query
//     columns; calculated fields are filled by onCalcFields for every row;
//     lookup fields are read from another open dataset on demand.
//  6. A guard hook (guardInsert/guardEdit/guardDelete) runs before the
//     corresponding before-event; subclasses put permission, posted-row and
//     related-data checks there.
//  7. Read by window (setWindowRead): open() and refresh() read the key of
//     every row and nothing else; the other fields of a row are read, with
//     those of the rows around it, the first time anything asks for them,
//     and kept until the rows are read again. Everything else behaves as in
//     invariants 1-6; what differs is only when a row's fields were read.
#pragma once

#include "platform/db/Connection.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db {

enum class DataSetState { Inactive, Browse, Edit, Insert };
enum class FieldKind { Data, Calculated, Lookup };
enum class KeyMode { None, PrimaryKey, UniqueIndex, Explicit, AllValues };

class DataSet;

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Null;
  FieldKind kind = FieldKind::Data;
  std::string baseTable;  // data fields that are plain table columns
  std::string baseColumn;
};

struct LookupFieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  std::vector<std::string> keyFields;        // fields of this dataset
  const DataSet* source = nullptr;           // an open dataset that outlives this one's use
  std::vector<std::string> sourceKeyFields;  // fields of source matched against keyFields
  std::string resultField;                   // field of source giving the value
};

struct LocateOptions {
  bool caseInsensitive = false;  // text compared without ASCII case
  bool partialKey = false;       // text fields match when they start with the value
};

class DataSet {
public:
  using Handler = std::function<void(DataSet&)>;
  using FieldHandler = std::function<void(DataSet&, std::string_view field)>;
  using FieldValidateHandler = std::function<void(DataSet&, std::string_view field, const Value& newValue)>;
  using ConnectionSource = std::function<Connection&()>;

  struct Events {
    Handler beforeOpen, afterOpen, beforeClose, afterClose;
    Handler beforeInsert, onNewRecord, afterInsert;
    Handler beforeEdit, afterEdit;
    Handler beforePost, afterPost;
    // Inside the transaction of a post or a delete, just before and just
    // after its statement (in a delete the state is Browse and the fields
    // are the row being deleted). What they write commits or rolls back with
    // the row; a throw rolls back all of it and leaves the dataset as a failed
    // statement would (invariant 2).
    Handler beforeWrite, afterWrite;
    // When set, a post or a delete calls it in place of its own statement
    // and transaction (beforeWrite and afterWrite do not fire): a domain
    // writer with a transaction of its own writes the row, and may set
    // fields of the row being posted (a number it allocated). A throw leaves
    // the dataset as a failed statement would (invariant 2).
    Handler write;
    Handler beforeCancel, afterCancel;
    Handler beforeDelete, afterDelete;
    // When a delete fails after beforeDelete began (in beforeDelete itself or
    // in the statement): the place to end what beforeDelete started. The
    // failure goes on to the caller afterwards.
    Handler onDeleteError;
    // The same for a post that fails after beforePost began (in beforePost
    // itself or in the statement); the row stays in Edit or Insert.
    Handler onPostError;
    Handler beforeScroll, afterScroll;
    Handler beforeRefresh, afterRefresh;
    Handler onCalcFields;      // sets the calculated fields of the row being calculated
    // Before setField stores a data field's new value: throwing refuses the
    // value and leaves the row as it was.
    FieldValidateHandler onFieldValidate;
    FieldHandler onFieldChange;  // after setField changed a data field
  };

  explicit DataSet(ConnectionSource source = {});
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // --- Definition (while inactive) ----------------------------------------
  void setConnectionSource(ConnectionSource source);
  void setCommandText(std::string sql);
  const std::string& commandText() const { return sql_; }
  Params& params() { return params_; }
  void setFieldTypes(FieldTypes types);  // declared types of computed columns
  const FieldTypes& fieldTypes() const { return types_; }
  // The table that posting writes; by default the one table the data fields
  // come from. A plain identifier.
  void setUpdateTable(std::string table);
  // Key fields for posting in place of the discovered key.
  void setKeyFields(std::vector<std::string> fields);
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  // Reading by window, for a statement of many rows of which a screen shows
  // a few: open() and refresh() run `keyStatement` (with the dataset's
  // parameters), which returns the one column `keyField` of the rows the
  // statement returns, in the statement's order; a row's other fields are
  // read when first asked for, `window` rows at a time, through the
  // statement itself ("SELECT * FROM (statement) WHERE keyField IN ...").
  //  - A row changed by someone else before its fields were read shows the
  //    change; one deleted (or renumbered) since its key was read shows its
  //    key and nulls, and its edit or delete finds no row (RowNotLocated).
  //  - Keys that do not tell rows apart (a key read twice, or null) make
  //    the dataset read every row as it does without a window.
  //  - locate() and findRow() on the key field alone compare keys without
  //    reading rows; on other fields they read the rows they pass.
  //  - The connection source must answer whenever a row is read, which may
  //    be while the rows are shown.
  // Set while inactive; an empty keyField reads every row again.
  void setWindowRead(std::string keyField, std::string keyStatement, std::size_t window = 100);
  // The current rows were opened by window (false also after the fall-back).
  bool isReadByWindow() const { return windowed_; }
  void addCalculatedField(std::string name, FieldType type);
  void addLookupField(LookupFieldDef def);
  Events& events() { return events_; }

  // --- Opening -------------------------------------------------------------
  void open();
  // Opens over rows held in memory in place of a statement's (a list the
  // screen makes, not a table): no connection is asked for. Posts and
  // deletes change the rows through the write hook (events().write), which
  // must be set; refresh is refused. The rows are typed by their columns.
  void openRows(RecordSet rows);
  void close();
  // Reads the rows again; keeps the current row when its key still exists.
  // Only in Browse.
  void refresh();
  bool isActive() const { return state_ != DataSetState::Inactive; }
  DataSetState state() const { return state_; }

  // --- Rows ----------------------------------------------------------------
  std::size_t recordCount() const { return rows_.size(); }
  bool isEmpty() const { return rows_.empty(); }
  bool eof() const { return eof_ || rows_.empty(); }
  bool bof() const { return bof_ || rows_.empty(); }
  std::size_t recNo() const { return cur_; }  // 0-based position of the current row
  // In Insert: the position the new row takes when posted.
  std::size_t insertPosition() const { return insertAt_; }
  void first();
  void last();
  void next();
  void prior();
  void moveTo(std::size_t row);

  // --- Fields --------------------------------------------------------------
  const std::vector<FieldDef>& fields() const { return fields_; }
  bool hasField(std::string_view name) const;
  const FieldDef& fieldDef(std::string_view name) const;
  // The current value (the edit buffer while editing).
  Value field(std::string_view name) const;
  // The value as read from the database: in Edit the row before the edit, in
  // Browse the current value, in Insert null.
  Value oldValue(std::string_view name) const;
  // Only in Edit or Insert for data fields, and for calculated fields inside
  // onCalcFields. The value is converted to the field's type.
  void setField(std::string_view name, Value value);
  bool isModified() const { return modified_; }
  // A field of any row without moving the current row (in Browse).
  Value valueAt(std::size_t row, std::string_view name) const;

  // --- Editing -------------------------------------------------------------
  void edit();    // on an empty dataset: insert()
  void insert();  // a new row before the current one
  void append();  // a new row after the last one
  void post();
  void cancel();
  void remove();  // deletes the current row (in Insert: cancel())

  // --- Finding -------------------------------------------------------------
  // Moves to the first row whose fields match; false (and no move) when none.
  bool locate(const std::vector<std::string>& fieldNames, const std::vector<Value>& values,
              LocateOptions options = {});
  bool locate(std::string_view fieldName, const Value& value, LocateOptions options = {});
  std::optional<std::size_t> findRow(const std::vector<std::string>& fieldNames,
                                     const std::vector<Value>& values, LocateOptions options = {}) const;

  // How posting finds rows (resolved at the first post or refresh).
  KeyMode keyMode() const { return keyMode_; }
  const std::vector<std::string>& keyFieldNames() const { return keyFieldNames_; }
  const std::string& updateTable() const { return updateTable_; }

protected:
  virtual void guardInsert() {}
  virtual void guardEdit() {}
  virtual void guardDelete() {}
  Connection& connection() const;

private:
  struct Target;  // the resolved update table, posting fields and key
  struct Window {
    std::string keyField;
    std::string keySql;
    std::size_t size = 100;
  };
  void requireActive(const char* op) const;
  void requireBrowse(const char* op) const;
  void checkBrowseMode();
  std::size_t fieldIndex(std::string_view name) const;
  const Row* activeRow() const;
  Value fieldOfRow(const Row& row, std::size_t index) const;
  void load(RecordSet& rs);
  void openOver(RecordSet& rs);
  void finishOpen();
  // Window reading: the statement wrapped with `where`; the keys (nullopt
  // when they do not tell rows apart); a row with its fields read, reading
  // `batch` rows around it when it has only its key; the value of field
  // `index` of row `r`, read as that.
  std::string windowSql(std::string_view where) const;
  bool openByWindow();
  std::optional<std::vector<Row>> readKeys();
  bool isHollow(const Row& row) const { return windowed_ && row.size() < dataCount_ + calcDefs_.size(); }
  const Value& keyOf(const Row& row) const { return isHollow(row) ? row[0] : row[winKey_]; }
  const Row& rowAt(std::size_t r, std::size_t batch = 0) const;
  void readWindow(std::size_t at, std::size_t batch);
  Value cell(std::size_t r, std::size_t index, std::size_t batch = 0) const;
  void buildFields(const RecordSet& rs);
  void calcRow(Row& row);
  void calcAll();
  void fire(const Handler& h) { if (h) h(*this); }
  void scrollTo(std::size_t row);
  void beginInsert(std::size_t position);
  const Target& target();
  void postEdit();
  void postInsert();
  void rereadInserted(Connection& conn, const Target& t);

  ConnectionSource source_;
  std::string sql_;
  Params params_;
  FieldTypes types_;
  std::string explicitTable_;
  std::vector<std::string> explicitKey_;
  bool readOnly_ = false;
  bool inMemory_ = false;  // opened by openRows()
  std::optional<Window> window_;
  bool windowed_ = false;      // rows_ may hold rows of their key alone (row[0])
  std::size_t winKey_ = 0;     // the window key's field index
  std::vector<std::pair<std::string, FieldType>> calcDefs_;
  std::vector<LookupFieldDef> lookupDefs_;
  Events events_;

  DataSetState state_ = DataSetState::Inactive;
  std::vector<FieldDef> fields_;
  std::unordered_map<std::string, std::size_t> byLowerName_;
  std::size_t dataCount_ = 0;  // data fields come first in a row, then calculated ones
  // Read by window, a row that holds one value (fewer than the fields) is a
  // row whose fields are not read yet: the value is its key.
  std::vector<Row> rows_;
  std::size_t cur_ = 0;
  bool eof_ = false, bof_ = false;
  Row buffer_;                 // the row being edited or inserted
  std::vector<bool> assigned_; // data fields set during an insert
  std::size_t insertAt_ = 0;
  bool modified_ = false;
  Row* calcTarget_ = nullptr;  // the row onCalcFields is filling

  std::unique_ptr<Target> target_;
  KeyMode keyMode_ = KeyMode::None;
  std::vector<std::string> keyFieldNames_;
  std::string updateTable_;
};

}  // namespace db
