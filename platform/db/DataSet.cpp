// The client-side dataset: rows in memory, an edit buffer, and posting by
// key. See DataSet.h for the states and invariants.
//
// Row layout: data fields first (as the query returned them), then
// calculated fields; lookup fields are not stored but read on demand.
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_set>

namespace db {
namespace {

[[noreturn]] void usage(const std::string& what) { throw Error(ErrorKind::Usage, what); }

}  // namespace

// Resolved once by target() and cached in target_. keys holds slots, positions in fields and
// columns, not field indexes: if fields is {0, 2, 3}, a key on field 2 is stored as slot 1. Read a
// row value as row[fields[slot]] and a column name as columns[slot].
struct DataSet::Target {
  std::string table;
  std::vector<std::size_t> fields;   // data fields posted to the table
  std::vector<std::string> columns;  // their column names, parallel to fields
  KeyMode mode = KeyMode::AllValues;
  // Candidate keys as positions into fields/columns: one for a primary or
  // explicit key, each usable unique index in order otherwise.
  std::vector<std::vector<std::size_t>> keys;

  // Turns a data field index into its slot. An empty result means the field is not posted to the
  // table, and postEdit() then leaves it out of the statement.
  std::optional<std::size_t> slotOf(std::size_t field) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == field) return i;
    return std::nullopt;
  }
};

DataSet::DataSet(ConnectionSource source) : source_(std::move(source)) {}

// Defined here, where Target is a complete type, because target_ owns one through a smart pointer.
DataSet::~DataSet() = default;

// --- Definition --------------------------------------------------------------

void DataSet::setConnectionSource(ConnectionSource source) { source_ = std::move(source); }

void DataSet::setCommandText(std::string sql) {
  if (isActive()) usage("the statement of an open dataset cannot change");
  sql_ = std::move(sql);
}

void DataSet::setFieldTypes(FieldTypes types) {
  if (isActive()) usage("field types of an open dataset cannot change");
  types_ = std::move(types);
}

void DataSet::setUpdateTable(std::string table) {
  requirePlainIdentifier(table);
  explicitTable_ = std::move(table);
  // target() caches what it resolves, so a change of table or key has to drop the cached result.
  // The next posting resolves it again.
  target_.reset();
}

void DataSet::setKeyFields(std::vector<std::string> fields) {
  explicitKey_ = std::move(fields);
  target_.reset();
}

void DataSet::setReadOnly(bool readOnly) { readOnly_ = readOnly; }

void DataSet::setWindowRead(std::string keyField, std::string keyStatement, std::size_t window) {
  if (isActive()) usage("the window reading of an open dataset cannot change");
  if (keyField.empty()) {
    window_.reset();
    return;
  }
  // The key is written into the statement that reads a window.
  requirePlainIdentifier(keyField);
  if (keyStatement.empty()) usage("window reading needs the statement of the keys");
  // A window of 0 becomes 1. rowAt() passes this size to readWindow(), which with a batch of 0
  // would pick no rows and build an empty IN list.
  window_ = Window{std::move(keyField), std::move(keyStatement), std::max<std::size_t>(window, 1)};
}

void DataSet::addCalculatedField(std::string name, FieldType type) {
  if (isActive()) usage("fields cannot be added to an open dataset");
  calcDefs_.emplace_back(std::move(name), type);
}

void DataSet::addLookupField(LookupFieldDef def) {
  if (isActive()) usage("fields cannot be added to an open dataset");
  // fieldOfRow() gathers one value per key field and hands them to findRow() with the source
  // names, so both lists need the same length. An empty pair of lists would match the first row of
  // any source.
  if (def.keyFields.size() != def.sourceKeyFields.size() || def.keyFields.empty())
    usage("lookup field " + def.name + ": key fields and source key fields must pair up");
  lookupDefs_.push_back(std::move(def));
}

Connection& DataSet::connection() const {
  if (!source_) usage("the dataset has no connection source");
  // The source is called on each use and the connection is not kept here. Code that opens a
  // transaction takes the reference once and uses it for all statements of that posting.
  return source_();
}

// --- Opening -----------------------------------------------------------------

void DataSet::buildFields(const RecordSet& rs) {
  // Fields are collected in locals and stored only at the end, so a name clash throws with the
  // previous definition still in place.
  std::vector<FieldDef> fields;
  std::unordered_map<std::string, std::size_t> byName;
  auto add = [&](FieldDef f) {
    // emplace keeps the first entry: when a query returns two columns of the same name, lookup by
    // name finds the first one. Calculated and lookup fields are stricter and throw on a clash.
    byName.emplace(toLowerAscii(f.name), fields.size());
    fields.push_back(std::move(f));
  };
  // A computed column gets an empty base table and column, which keeps target() from posting it.
  for (const Column& c : rs.columns())
    add(FieldDef{c.name, c.type, FieldKind::Data, c.isComputed ? "" : c.baseTable, c.isComputed ? "" : c.baseColumn});
  for (const auto& [name, type] : calcDefs_) {
    if (byName.count(toLowerAscii(name))) usage("calculated field " + name + " has the name of another field");
    add(FieldDef{name, type, FieldKind::Calculated, {}, {}});
  }
  for (const LookupFieldDef& l : lookupDefs_) {
    if (byName.count(toLowerAscii(l.name))) usage("lookup field " + l.name + " has the name of another field");
    add(FieldDef{l.name, l.type, FieldKind::Lookup, {}, {}});
  }
  fields_ = std::move(fields);
  byLowerName_ = std::move(byName);
  dataCount_ = rs.columnCount();
}

void DataSet::load(RecordSet& rs) {
  // Stored field indexes are tied to the column order found by buildFields(). On a refresh the
  // statement runs again, and another column count would make those indexes point at the wrong
  // values.
  if (rs.columnCount() != dataCount_) usage("the statement of the dataset returned other columns than before");
  // The rows are taken, not copied, and were read with room for the
  // calculated fields: a period list holds tens of thousands.
  std::vector<Row> rows = rs.takeRows();
  const std::size_t width = dataCount_ + calcDefs_.size();
  if (width != dataCount_)
    for (Row& row : rows) row.resize(width);
  rows_ = std::move(rows);
}

void DataSet::open() {
  if (isActive()) return;
  if (sql_.empty()) usage("the dataset has no statement");
  fire(events_.beforeOpen);
  inMemory_ = false;
  // When openByWindow() returns false the keys were unsuitable, and the whole result is read as if
  // no window had been set. openOver() then rebuilds the fields from that result.
  if (window_ && openByWindow()) return;
  RecordSet rs = connection().query(sql_, params_, types_, calcDefs_.size());
  openOver(rs);
}

// Wraps the statement as a derived table named w so a condition can be put on its result. With
// sql_ "SELECT id FROM t; " the trailing blank and semicolon are removed first, giving "SELECT *
// FROM (SELECT id FROM t", a line break, then ") AS w" and the condition.
std::string DataSet::windowSql(std::string_view where) const {
  // A statement's own end (blanks, ";") would close the parenthesis early;
  // a line comment ends at the line break.
  std::string_view inner = sql_;
  while (!inner.empty() && (inner.back() == ';' || std::isspace(static_cast<unsigned char>(inner.back()))))
    inner.remove_suffix(1);
  return "SELECT * FROM (" + std::string(inner) + "\n) AS w" + std::string(where);
}

// Opens with the keys only. A query that matches no row supplies the columns, since the key
// statement returns just one of them, and readKeys() then supplies one short row per key. Full
// rows are read later by readWindow().
bool DataSet::openByWindow() {
  // The fields as the statement reads them, without its rows.
  RecordSet shape = connection().query(windowSql(" WHERE 1 = 0"), params_, types_);
  buildFields(shape);
  std::optional<std::vector<Row>> keys = readKeys();
  if (!keys) return false;
  windowed_ = true;
  rows_ = std::move(*keys);
  finishOpen();
  return true;
}

// Returns one single-value row per record, in the order of the key statement, and sets winKey_. An
// empty result means window reading does not work for these keys and the caller should read
// everything; a wrong setup throws instead.
std::optional<std::vector<Row>> DataSet::readKeys() {
  auto key = byLowerName_.find(toLowerAscii(window_->keyField));
  // Indexes from dataCount_ on are calculated or lookup fields, which the database does not know
  // and could not filter by.
  if (key == byLowerName_.end() || key->second >= dataCount_)
    usage("window reading: " + window_->keyField + " is not a field of the statement");
  // A row of one field has nothing to read later.
  if (dataCount_ + calcDefs_.size() < 2) return std::nullopt;
  const FieldType type = fields_[key->second].type;
  RecordSet rs = connection().query(window_->keySql, params_, types_);
  if (rs.columnCount() != 1) usage("window reading: the key statement must return the key alone");
  std::vector<Row> rows = rs.takeRows();
  // Keys that do not tell the rows apart cannot find a row's fields.
  std::vector<std::int64_t> numbers;
  std::unordered_set<std::string> texts;
  for (Row& row : rows) {
    if (row.size() != 1 || row[0].isNull()) return std::nullopt;
    // Keys take the type of the field in the main statement, because readWindow() later matches
    // them by type and text. An integer 7 and a text "7" would otherwise never meet.
    if (type != FieldType::Null && row[0].type() != type) {
      try {
        row[0] = row[0].convertTo(type);
      } catch (const Error&) {
        return std::nullopt;
      }
    }
    // Integer keys are gathered for one sort and a scan for equal neighbours; other types go
    // through a set of texts, prefixed with the type name. Either way a duplicate ends window
    // reading.
    if (row[0].type() == FieldType::Integer) numbers.push_back(row[0].asInt());
    else if (!texts.insert(fieldTypeName(row[0].type()) + std::string(":") + row[0].toText()).second)
      return std::nullopt;
  }
  std::sort(numbers.begin(), numbers.end());
  if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) return std::nullopt;
  winKey_ = key->second;
  return rows;
}

// Gives the full row, reading it first if only its key is held. A batch of 0 stands for the
// configured window size; searches pass a larger one. The read replaces elements of rows_ in place
// and does not change their number or order.
const Row& DataSet::rowAt(std::size_t r, std::size_t batch) const {
  const Row& row = rows_[r];
  if (!isHollow(row)) return row;
  // Reading a row's fields fills what the dataset holds; what it shows is
  // the same rows in the same order.
  const_cast<DataSet*>(this)->readWindow(r, batch == 0 ? window_->size : batch);
  return rows_[r];
}

Value DataSet::cell(std::size_t r, std::size_t index, std::size_t batch) const {
  const Row& row = rows_[r];
  // The key is already there, at position 0 of a hollow row whatever its field index, so asking
  // for it costs no query. Searches by the window key rely on this.
  if (index == winKey_ && isHollow(row)) return row[0];
  return fieldOfRow(rowAt(r, batch), index);
}

// Fills up to batch hollow rows around at with one query, then calculates them. Results are
// matched back by key because an IN list says nothing about the order of rows.
void DataSet::readWindow(std::size_t at, std::size_t batch) {
  // The rows still to read from `at` on, then before it.
  std::vector<std::size_t> wanted;
  // Looks forward first, then backward to fill what is left of the batch. With 7 rows all hollow,
  // at = 5 and batch = 3, it takes rows 5 and 6, then row 4.
  for (std::size_t r = at; r < rows_.size() && wanted.size() < batch; ++r)
    if (isHollow(rows_[r])) wanted.push_back(r);
  for (std::size_t r = at; r > 0 && wanted.size() < batch;)
    if (isHollow(rows_[--r])) wanted.push_back(r);
  // Starts from a copy of the dataset's own parameters, since the wrapped statement still refers
  // to them. The keys are added as WindowKey0, WindowKey1 and so on.
  Params params = params_;
  std::string list;
  std::unordered_map<std::string, std::size_t> slotOfKey;
  auto keyText = [](const Value& v) { return fieldTypeName(v.type()) + std::string(":") + v.toText(); };
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const std::string name = "WindowKey" + std::to_string(k);
    list += (k == 0 ? ":" : ", :") + name;
    params.set(name, rows_[wanted[k]][0]);
    slotOfKey.emplace(keyText(rows_[wanted[k]][0]), k);
  }
  RecordSet rs = connection().query(windowSql(" WHERE w." + window_->keyField + " IN (" + list + ")"), params,
                                    types_, calcDefs_.size());
  if (rs.columnCount() != dataCount_) usage("the statement of the dataset returned other columns than before");
  const std::size_t width = dataCount_ + calcDefs_.size();
  // Parallel to wanted: read[k] belongs to row wanted[k], and stays empty if the query returned
  // nothing for that key.
  std::vector<Row> read(wanted.size());
  for (Row& row : rs.takeRows()) {
    for (std::size_t i = 0; i < dataCount_; ++i)
      if (!row[i].isNull() && fields_[i].type != FieldType::Null && row[i].type() != fields_[i].type) try {
          row[i] = row[i].convertTo(fields_[i].type);
        } catch (const Error&) {
          // kept as read, as a re-read inserted row keeps it
        }
    auto slot = row[winKey_].isNull() ? slotOfKey.end() : slotOfKey.find(keyText(row[winKey_]));
    // Rows with an unknown key are dropped, and of several rows with one key the first is kept.
    // This way each position receives at most one row, and the row count stays as the keys set it.
    if (slot == slotOfKey.end() || !read[slot->second].empty()) continue;
    // Makes room for the calculated fields before calcRow() writes to them by index.
    row.resize(width);
    read[slot->second] = std::move(row);
  }
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    Row& row = read[k];
    // Gone since its key was read: the key alone, so an edit finds no row.
    if (row.empty()) {
      row.resize(width);
      row[winKey_] = rows_[wanted[k]][0];
    }
    calcRow(row);
    rows_[wanted[k]] = std::move(row);
  }
}

void DataSet::openRows(RecordSet rows) {
  if (isActive()) usage("openRows: the dataset is open");
  // Such rows have no statement behind them from which a table to post to is taken for granted, so
  // post() and remove() hand the change to the write hook instead of building SQL.
  if (!events_.write) usage("openRows: rows held in memory need a write hook");
  fire(events_.beforeOpen);
  inMemory_ = true;
  openOver(rows);
}

void DataSet::openOver(RecordSet& rs) {
  windowed_ = false;
  buildFields(rs);
  load(rs);
  finishOpen();
}

void DataSet::finishOpen() {
  // The field list has just been rebuilt, so a target resolved earlier would hold indexes of the
  // old list.
  target_.reset();
  keyMode_ = KeyMode::None;
  keyFieldNames_.clear();
  updateTable_.clear();
  try {
    calcAll();
  } catch (...) {
    // The state is still inactive here, so a failing onCalcFields leaves a closed dataset that
    // holds no rows.
    rows_.clear();
    throw;
  }
  state_ = DataSetState::Browse;
  cur_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
  modified_ = false;
  fire(events_.afterOpen);
  fire(events_.afterScroll);
}

void DataSet::close() {
  if (!isActive()) return;
  fire(events_.beforeClose);
  // The state changes before the rows go, so from here on activeRow() returns null and field()
  // gives a null value. An edit in progress is dropped, not posted.
  state_ = DataSetState::Inactive;
  rows_.clear();
  windowed_ = false;
  buffer_.clear();
  cur_ = 0;
  modified_ = false;
  fire(events_.afterClose);
}

// Reads the rows again and tries to stay on the same record. Everything that queries happens
// before rows_ is touched, and a failure while filling it puts the old rows back.
void DataSet::refresh() {
  requireBrowse("refresh");
  if (inMemory_) usage("refresh: the rows are held in memory, not read");
  fire(events_.beforeRefresh);
  // The current row is found again by its key where the table has one.
  std::vector<std::string> keyNames;
  std::vector<Value> keyValues;
  if (!rows_.empty() && windowed_) {
    // The window's key finds it without reading rows.
    keyNames.push_back(fields_[winKey_].name);
    keyValues.push_back(keyOf(rows_[cur_]));
  } else if (!rows_.empty()) {
    try {
      const Target& t = target();
      // Without a key the rows have nothing that identifies them, so no names are collected and
      // the position number is kept instead.
      if (t.mode != KeyMode::AllValues)
        for (std::size_t slot : t.keys.front()) {
          keyNames.push_back(fields_[t.fields[slot]].name);
          keyValues.push_back(rows_[cur_][t.fields[slot]]);
        }
    } catch (const Error&) {
      // No single update table: keep the position instead.
    }
  }
  std::optional<std::vector<Row>> keys;
  // The keys are checked anew, so a refresh may switch between window and full reading, for
  // instance when duplicate keys have appeared since.
  if (window_) keys = readKeys();
  std::optional<RecordSet> rs;
  if (!keys) rs = connection().query(sql_, params_, types_, calcDefs_.size());
  // The old rows are kept aside until the new ones are loaded and calculated, and windowed_ is
  // restored with them because it describes how they are stored.
  std::vector<Row> old = std::move(rows_);
  const bool wasWindowed = windowed_;
  try {
    windowed_ = keys.has_value();
    if (keys) rows_ = std::move(*keys);
    else load(*rs);
    calcAll();
  } catch (...) {
    rows_ = std::move(old);
    windowed_ = wasWindowed;
    throw;
  }
  std::optional<std::size_t> at;
  if (!keyNames.empty()) at = findRow(keyNames, keyValues);
  // If the record is gone the position stays, limited to the last row: at row 9 with 5 rows left,
  // the current row becomes 4. An empty result gives 0.
  cur_ = at ? *at : (rows_.empty() ? 0 : std::min(cur_, rows_.size() - 1));
  bof_ = false;
  eof_ = rows_.empty();
  fire(events_.afterRefresh);
  fire(events_.afterScroll);
}

// --- Rows --------------------------------------------------------------------

void DataSet::requireActive(const char* op) const {
  if (!isActive()) usage(std::string(op) + ": the dataset is not open");
}

void DataSet::requireBrowse(const char* op) const {
  requireActive(op);
  if (state_ != DataSetState::Browse) usage(std::string(op) + ": the dataset is being edited");
}

// Settles a pending edit before the dataset moves on: a changed buffer is posted, an untouched one
// discarded. If posting throws, the calling navigation method ends there and the current row does
// not change.
void DataSet::checkBrowseMode() {
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
    if (modified_) post();
    else cancel();
  }
}

void DataSet::scrollTo(std::size_t row) {
  fire(events_.beforeScroll);
  cur_ = row;
  bof_ = eof_ = false;
  fire(events_.afterScroll);
}

void DataSet::first() {
  requireActive("first");
  checkBrowseMode();
  if (!rows_.empty()) scrollTo(0);
  // Set after scrollTo(), which clears both flags. An empty dataset does not scroll but still
  // reports its beginning.
  bof_ = true;
}

void DataSet::last() {
  requireActive("last");
  checkBrowseMode();
  if (!rows_.empty()) scrollTo(rows_.size() - 1);
  eof_ = true;
}

void DataSet::next() {
  requireActive("next");
  checkBrowseMode();
  // The end flag is raised by trying to move past the last row, not by reaching it, so a loop that
  // tests it after next() still handles the last row. The sum also keeps an empty dataset out of
  // scrollTo().
  if (cur_ + 1 < rows_.size()) scrollTo(cur_ + 1);
  else eof_ = true;
}

void DataSet::prior() {
  requireActive("prior");
  checkBrowseMode();
  if (cur_ > 0 && !rows_.empty()) scrollTo(cur_ - 1);
  else bof_ = true;
}

void DataSet::moveTo(std::size_t row) {
  requireActive("moveTo");
  if (row >= rows_.size()) usage("moveTo: row " + std::to_string(row) + " is out of range");
  checkBrowseMode();
  // Checked again because settling a pending edit runs event handlers and may change the number of
  // rows. The first check refuses a bad number before anything is posted.
  if (row >= rows_.size()) usage("moveTo: row " + std::to_string(row) + " is out of range");
  scrollTo(row);
}

// --- Fields ------------------------------------------------------------------

bool DataSet::hasField(std::string_view name) const { return byLowerName_.count(toLowerAscii(name)) != 0; }

std::size_t DataSet::fieldIndex(std::string_view name) const {
  auto it = byLowerName_.find(toLowerAscii(name));
  if (it == byLowerName_.end()) usage("no field named \"" + std::string(name) + "\"");
  return it->second;
}

const FieldDef& DataSet::fieldDef(std::string_view name) const { return fields_[fieldIndex(name)]; }

// Decides which row field() reads: the row being calculated comes first, then the edit buffer,
// then the current row. The first case lets onCalcFields use field() for any row, not just the
// current one. Null means there is no row.
const Row* DataSet::activeRow() const {
  if (calcTarget_) return calcTarget_;
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return &buffer_;
  if (state_ == DataSetState::Browse && !rows_.empty()) return &rowAt(cur_);
  return nullptr;
}

// Data and calculated values come straight from the row. Indexes from width on are lookup fields:
// with 5 data and 2 calculated fields, index 8 is the second lookup definition. A closed source, a
// null key or no match gives a null value.
Value DataSet::fieldOfRow(const Row& row, std::size_t index) const {
  const std::size_t width = dataCount_ + calcDefs_.size();
  if (index < width) return row[index];
  const LookupFieldDef& l = lookupDefs_[index - width];
  if (!l.source || !l.source->isActive()) return Value();
  std::vector<Value> keys;
  for (const std::string& k : l.keyFields) {
    std::size_t ki = fieldIndex(k);
    // Lookup fields are not stored, so their index lies past the end of the row and could not be
    // read from it.
    if (ki >= width) usage("lookup field " + l.name + ": key " + k + " is itself a lookup field");
    if (row[ki].isNull()) return Value();
    keys.push_back(row[ki]);
  }
  auto found = l.source->findRow(l.sourceKeyFields, keys);
  if (!found) return Value();
  Value v = l.source->valueAt(*found, l.resultField);
  try {
    return v.convertTo(l.type);
  } catch (const Error&) {
    return v;
  }
}

Value DataSet::field(std::string_view name) const {
  std::size_t i = fieldIndex(name);
  const Row* row = activeRow();
  return row ? fieldOfRow(*row, i) : Value();
}

Value DataSet::oldValue(std::string_view name) const {
  std::size_t i = fieldIndex(name);
  // Reads from rows_, not the buffer, so during an edit this is the value before the change. A new
  // row has no earlier value and gives null.
  if (state_ == DataSetState::Insert || rows_.empty() || !isActive()) return Value();
  return cell(cur_, i);
}

Value DataSet::valueAt(std::size_t row, std::string_view name) const {
  std::size_t i = fieldIndex(name);
  (void)rows_.at(row);  // out_of_range as before
  return cell(row, i);
}

void DataSet::setField(std::string_view name, Value value) {
  std::size_t i = fieldIndex(name);
  const FieldDef& def = fields_[i];
  // While a row is being calculated this writes into that row and returns early. It needs no edit
  // mode, does not mark the dataset modified and raises no change event.
  if (calcTarget_) {
    if (def.kind != FieldKind::Calculated) usage("onCalcFields may only set calculated fields");
    (*calcTarget_)[i] = value.convertTo(def.type);
    return;
  }
  if (def.kind != FieldKind::Data) usage("field " + def.name + " is not a data field");
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
    usage("field " + def.name + ": the dataset is not in edit or insert mode");
  Value converted = value.convertTo(def.type);
  // Validation sees the converted value before it is stored, so a handler that throws leaves the
  // buffer as it was.
  if (events_.onFieldValidate) events_.onFieldValidate(*this, def.name, converted);
  buffer_[i] = std::move(converted);
  modified_ = true;
  // Marks the column as given, even when the value is null. postInsert() sends only marked
  // columns, so an explicit null is sent while an untouched field gets the column's default.
  if (state_ == DataSetState::Insert) assigned_[i] = true;
  calcRow(buffer_);
  if (events_.onFieldChange) events_.onFieldChange(*this, def.name);
}

void DataSet::calcRow(Row& row) {
  if (calcDefs_.empty() || !events_.onCalcFields) return;
  // Cleared first, so a field the handler does not set ends up null and does not keep a value from
  // earlier data.
  for (std::size_t i = dataCount_; i < dataCount_ + calcDefs_.size(); ++i) row[i] = Value();
  // onCalcFields may read another row, which a window reads and calculates.
  Row* const outer = calcTarget_;
  // Directs field() and setField() to this row while the handler runs. The previous target is put
  // back afterwards, also on an exception, because these calls can nest.
  calcTarget_ = &row;
  try {
    events_.onCalcFields(*this);
  } catch (...) {
    calcTarget_ = outer;
    throw;
  }
  calcTarget_ = outer;
}

void DataSet::calcAll() {
  // Rows of a window are calculated when their fields are read.
  for (Row& r : rows_)
    if (!isHollow(r)) calcRow(r);
}

// --- Editing -----------------------------------------------------------------

void DataSet::edit() {
  requireActive("edit");
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  if (readOnly_) usage("the dataset is read-only");
  if (rows_.empty()) {
    insert();
    return;
  }
  guardEdit();
  fire(events_.beforeEdit);
  // The buffer is a copy and the stored row stays untouched. postEdit() compares the two to find
  // the changes, and cancel() only has to drop the buffer.
  buffer_ = rowAt(cur_);
  state_ = DataSetState::Edit;
  modified_ = false;
  fire(events_.afterEdit);
}

void DataSet::insert() {
  requireActive("insert");
  checkBrowseMode();
  if (readOnly_) usage("the dataset is read-only");
  guardInsert();
  fire(events_.beforeInsert);
  beginInsert(rows_.empty() ? 0 : cur_);
}

void DataSet::append() {
  requireActive("append");
  checkBrowseMode();
  if (readOnly_) usage("the dataset is read-only");
  guardInsert();
  fire(events_.beforeInsert);
  // Takes the position one past the last row, where insert() takes the current row's place and
  // pushes it down.
  beginInsert(rows_.size());
}

void DataSet::beginInsert(std::size_t position) {
  buffer_.assign(dataCount_ + calcDefs_.size(), Value());
  assigned_.assign(dataCount_, false);
  insertAt_ = position;
  // Insert state comes before onNewRecord, because setField() refuses data fields outside edit and
  // insert mode.
  state_ = DataSetState::Insert;
  try {
    fire(events_.onNewRecord);
    calcRow(buffer_);
  } catch (...) {
    buffer_.clear();
    state_ = DataSetState::Browse;
    throw;
  }
  // Defaults set by onNewRecord are posted with the row, but alone they do
  // not make it worth posting when the user moves away.
  modified_ = false;
  fire(events_.afterInsert);
}

void DataSet::cancel() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  fire(events_.beforeCancel);
  buffer_.clear();
  state_ = DataSetState::Browse;
  modified_ = false;
  fire(events_.afterCancel);
}

// Works out the table, the posted columns and the key for posting, and caches them. It is built in
// a local and stored at the end, so an error leaves nothing half resolved and the next call tries
// again.
const DataSet::Target& DataSet::target() {
  if (target_) return *target_;
  auto t = std::make_unique<Target>();
  if (!explicitTable_.empty()) {
    t->table = explicitTable_;
  } else {
    for (std::size_t i = 0; i < dataCount_; ++i) {
      const std::string& table = fields_[i].baseTable;
      if (table.empty()) continue;
      if (t->table.empty()) t->table = table;
      else if (!equalsIgnoreCase(t->table, table))
        usage("the dataset reads more than one table; set the table it posts to");
    }
    if (t->table.empty()) usage("no field of the dataset comes from a table it could post to");
  }
  requirePlainIdentifier(t->table);
  for (std::size_t i = 0; i < dataCount_; ++i) {
    const FieldDef& f = fields_[i];
    // Column names are written into SQL text, so only plain identifiers are taken. Columns of
    // other tables are left out and are never part of a statement.
    if (equalsIgnoreCase(f.baseTable, t->table) && isPlainIdentifier(f.baseColumn)) {
      t->fields.push_back(i);
      t->columns.push_back(f.baseColumn);
    }
  }
  if (t->fields.empty()) usage("no field of the dataset comes from table " + t->table);
  // Finds the slots of all the names, or returns nothing if one is missing, since part of a key
  // does not identify a row. Explicit keys are matched by field name, keys from the database by
  // column name.
  auto slotsOf = [&](const std::vector<std::string>& names, bool byField) -> std::optional<std::vector<std::size_t>> {
    std::vector<std::size_t> slots;
    for (const std::string& n : names) {
      std::optional<std::size_t> found;
      for (std::size_t s = 0; s < t->fields.size() && !found; ++s)
        if (equalsIgnoreCase(byField ? fields_[t->fields[s]].name : t->columns[s], n)) found = s;
      if (!found) return std::nullopt;
      slots.push_back(*found);
    }
    return slots;
  };
  if (!explicitKey_.empty()) {
    auto slots = slotsOf(explicitKey_, true);
    if (!slots) usage("a key field of the dataset is not a column of " + t->table);
    t->mode = KeyMode::Explicit;
    t->keys.push_back(*slots);
  } else {
    KeyInfo k = connection().keys(t->table);
    std::optional<std::vector<std::size_t>> pk;
    // A primary key the query does not fully return cannot be used, and the unique indexes are
    // tried next. If none of those is complete either, rows are found by comparing their values.
    if (!k.primaryKey.empty()) pk = slotsOf(k.primaryKey, false);
    if (pk) {
      t->mode = KeyMode::PrimaryKey;
      t->keys.push_back(*pk);
    } else {
      for (const auto& [name, cols] : k.uniqueIndexes)
        if (auto slots = slotsOf(cols, false)) t->keys.push_back(*slots);
      t->mode = t->keys.empty() ? KeyMode::AllValues : KeyMode::UniqueIndex;
    }
  }
  updateTable_ = t->table;
  keyMode_ = t->mode;
  keyFieldNames_.clear();
  if (!t->keys.empty())
    for (std::size_t s : t->keys.front()) keyFieldNames_.push_back(fields_[t->fields[s]].name);
  target_ = std::move(t);
  return *target_;
}

namespace {

// Builds "col = :kN" / "col IS NULL" terms joined by AND.
struct Where {
  std::string text;
  Params* params;
  int n = 0;
  // A null needs IS NULL because "= NULL" is never true in SQL. It uses no parameter, so the terms
  // for (5, null) on columns a and b read "a = :w0 AND b IS NULL".
  void add(const std::string& column, const Value& original) {
    if (!text.empty()) text += " AND ";
    if (original.isNull()) {
      text += column + " IS NULL";
    } else {
      std::string name = "w" + std::to_string(n++);
      text += column + " = :" + name;
      params->set(name, original);
    }
  }
};

// The rows a posting statement touched must be exactly one; anything else
// rolls the posting back.
void requireOneRow(std::int64_t n, const char* what) {
  if (n == 0)
    throw Error(ErrorKind::RowNotLocated, std::string("Row cannot be located for ") + what +
                                              ": it was changed or deleted by another user since it was read.");
  if (n > 1)
    throw Error(ErrorKind::AmbiguousRow, std::string("Row cannot be identified for ") + what + ": " +
                                             std::to_string(n) + " rows hold the same values.");
}

// A transaction for a posting, or a savepoint inside the caller's one.
struct PostScope {
  std::optional<Transaction> tx;
  std::optional<Savepoint> sp;
  // Beginning a second transaction is avoided: inside the caller's one, only a savepoint is set,
  // so the caller still decides about the whole. An exception before commit() leaves the scope
  // without releasing or committing.
  explicit PostScope(Connection& c) {
    if (c.inTransaction()) sp.emplace(c);
    else tx.emplace(c);
  }
  void commit() {
    if (sp) sp->release();
    else tx->commit();
  }
};

}  // namespace

// Key terms for the row `original`: the first candidate key whose values are
// all present; all posted columns when there is none. Returns the slots used.
static std::vector<std::size_t> keyTerms(const std::vector<std::vector<std::size_t>>& keys,
                                         const std::vector<std::size_t>& fields, const std::vector<std::string>& columns,
                                         const std::vector<FieldDef>& defs, const Row& original, Where& where) {
  for (const auto& key : keys) {
    bool complete = true;
    for (std::size_t s : key) complete = complete && !original[fields[s]].isNull();
    // A key with a null in it is passed over, as a unique index commonly allows several rows with
    // null. The next candidate is tried, then the comparison of all columns.
    if (!complete) continue;
    for (std::size_t s : key) where.add(columns[s], original[fields[s]]);
    return key;
  }
  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < fields.size(); ++s) {
    // Floating point columns are left out: equality on them is not reliable.
    if (defs[fields[s]].type == FieldType::Float) continue;
    where.add(columns[s], original[fields[s]]);
    used.push_back(s);
  }
  return used;
}

// Writes only the changed columns. With key id 7 and name changed from "A" to "B", it runs "UPDATE
// t SET name = :s0 WHERE id = :w0 AND name = :w1", where w1 is "A". No change, or changes only in
// unposted fields, sends nothing and fires no write events.
void DataSet::postEdit() {
  const Row& original = rowAt(cur_);
  std::vector<std::size_t> changed;  // data field indexes
  for (std::size_t i = 0; i < dataCount_; ++i)
    if (!(buffer_[i] == original[i])) changed.push_back(i);
  if (changed.empty()) return;
  const Target& t = target();
  Params params;
  std::string set;
  int n = 0;
  std::vector<std::size_t> changedSlots;
  for (std::size_t f : changed) {
    auto slot = t.slotOf(f);
    if (!slot) continue;  // a column of another table or an expression: kept in memory only
    changedSlots.push_back(*slot);
    // The SET values are named s0, s1 and so on, and the WHERE values w0, w1. Both share one
    // Params, so the prefixes must stay different or a new value would overwrite an old one.
    std::string name = "s" + std::to_string(n++);
    if (!set.empty()) set += ", ";
    set += t.columns[*slot] + " = :" + name;
    params.set(name, buffer_[f]);
  }
  if (changedSlots.empty()) return;
  Where where{{}, &params};
  std::vector<std::size_t> used = keyTerms(t.keys, t.fields, t.columns, fields_, original, where);
  // A changed column must still hold what was read, or someone else changed it.
  for (std::size_t s : changedSlots) {
    bool inKey = false;
    for (std::size_t u : used) inKey = inKey || u == s;
    // Columns already in the key terms are not compared twice, and Float columns are left out for
    // the same reason as in keyTerms().
    if (!inKey && fields_[t.fields[s]].type != FieldType::Float) where.add(t.columns[s], original[t.fields[s]]);
  }
  Connection& c = connection();
  PostScope scope(c);
  fire(events_.beforeWrite);
  // The count is checked inside the scope and before commit(), so an update that hits no row or
  // several ends in an exception and is not committed.
  requireOneRow(c.exec("UPDATE " + t.table + " SET " + set + " WHERE " + where.text, params), "updating");
  fire(events_.afterWrite);
  scope.commit();
}

// Replaces the posted columns in the buffer by what the database stored, finding the row by the
// first key that has all its values. If no key is complete, or the query does not return exactly
// one row, the buffer stays as the user filled it.
void DataSet::rereadInserted(Connection& conn, const Target& t) {
  for (const auto& key : t.keys) {
    bool complete = true;
    for (std::size_t s : key) complete = complete && !buffer_[t.fields[s]].isNull();
    if (!complete) continue;
    Params params;
    Where where{{}, &params};
    for (std::size_t s : key) where.add(t.columns[s], buffer_[t.fields[s]]);
    std::string cols;
    for (const std::string& c : t.columns) cols += (cols.empty() ? "" : ", ") + c;
    RecordSet rs = conn.query("SELECT " + cols + " FROM " + t.table + " WHERE " + where.text, params, types_);
    if (rs.size() != 1) return;
    for (std::size_t s = 0; s < t.fields.size(); ++s) {
      const Value& v = rs.value(0, s);
      try {
        buffer_[t.fields[s]] = v.convertTo(fields_[t.fields[s]].type);
      } catch (const Error&) {
        buffer_[t.fields[s]] = v;
      }
    }
    return;
  }
}

void DataSet::postInsert() {
  const Target& t = target();
  Connection& c = connection();
  PostScope scope(c);
  fire(events_.beforeWrite);  // may still set fields of the new row
  Params params;
  std::string cols, vals;
  int n = 0;
  for (std::size_t s = 0; s < t.fields.size(); ++s) {
    // Tested after beforeWrite has run, so fields set by that handler are included.
    if (!assigned_[t.fields[s]]) continue;  // left to the column's default
    std::string name = "v" + std::to_string(n++);
    cols += (cols.empty() ? "" : ", ") + t.columns[s];
    vals += (vals.empty() ? ":" : ", :") + name;
    params.set(name, buffer_[t.fields[s]]);
  }
  // With no assigned column there is no list to write, and an empty pair of parentheses is not
  // valid in every database, so the row is made from defaults alone.
  std::string sql = cols.empty() ? "INSERT INTO " + t.table + " DEFAULT VALUES"
                                 : "INSERT INTO " + t.table + " (" + cols + ") VALUES (" + vals + ")";
  requireOneRow(c.exec(sql, params), "inserting");
  // Read the row back so that defaults are what later edits compare against.
  rereadInserted(c, t);
  fire(events_.afterWrite);
  scope.commit();
}

// Writes first and changes the rows in memory only after that succeeded. When the write or
// beforePost throws, onPostError fires and the dataset stays in its mode with the buffer kept, so
// the user can correct and post again or cancel.
void DataSet::post() {
  requireActive("post");
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  try {
    fire(events_.beforePost);
    if (events_.write)
      fire(events_.write);
    else if (state_ == DataSetState::Edit)
      postEdit();
    else
      postInsert();
  } catch (...) {
    fire(events_.onPostError);
    throw;
  }
  if (state_ == DataSetState::Edit) {
    rows_[cur_] = buffer_;
    calcRow(rows_[cur_]);
  } else {
    // Limited to the present number of rows, so the insert position is valid even if there are
    // fewer than when the insert began.
    std::size_t at = std::min(insertAt_, rows_.size());
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), buffer_);
    cur_ = at;
    calcRow(rows_[cur_]);
    eof_ = bof_ = false;
  }
  buffer_.clear();
  state_ = DataSetState::Browse;
  modified_ = false;
  fire(events_.afterPost);
}

void DataSet::remove() {
  requireActive("remove");
  if (readOnly_) usage("the dataset is read-only");
  // A new row exists only in the buffer, so removing it means cancelling it. In edit mode the
  // changes are dropped first and the stored row is then deleted.
  if (state_ == DataSetState::Insert) {
    cancel();
    return;
  }
  cancel();
  if (rows_.empty()) usage("remove: the dataset is empty");
  guardDelete();
  try {
    fire(events_.beforeDelete);
    if (events_.write) {
      fire(events_.write);
    } else {
      const Target& t = target();
      Params params;
      Where where{{}, &params};
      // The deletion is located by the values as read, since the row in rows_ is the original.
      // With a complete key only the key is compared, so changes by others to further columns do
      // not stop it.
      keyTerms(t.keys, t.fields, t.columns, fields_, rowAt(cur_), where);
      Connection& c = connection();
      PostScope scope(c);
      fire(events_.beforeWrite);
      requireOneRow(c.exec("DELETE FROM " + t.table + " WHERE " + where.text, params), "deleting");
      fire(events_.afterWrite);
      scope.commit();
    }
  } catch (...) {
    fire(events_.onDeleteError);
    throw;
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(cur_));
  // The row after the deleted one takes its place and becomes current. If the last was deleted the
  // position steps back: deleting row 2 of 3 leaves row 1 current.
  if (cur_ >= rows_.size() && cur_ > 0) --cur_;
  eof_ = rows_.empty();
  bof_ = rows_.empty();
  fire(events_.afterDelete);
  fire(events_.afterScroll);
}

// --- Finding -----------------------------------------------------------------

std::optional<std::size_t> DataSet::findRow(const std::vector<std::string>& fieldNames,
                                            const std::vector<Value>& values, LocateOptions options) const {
  if (fieldNames.size() != values.size()) usage("locate: names and values must pair up");
  std::vector<std::size_t> idx;
  std::vector<Value> wanted;
  for (std::size_t k = 0; k < fieldNames.size(); ++k) {
    idx.push_back(fieldIndex(fieldNames[k]));
    try {
      // Search values are converted once to the field's type, so the text "12" finds an integer
      // 12.
      wanted.push_back(values[k].convertTo(fields_[idx.back()].type));
    } catch (const Error&) {
      return std::nullopt;  // no value of the field's type can equal it
    }
  }
  // Read by window, a search on other fields than the key reads the rows it
  // passes, many at a time.
  constexpr std::size_t kSearchBatch = 1000;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    bool match = true;
    for (std::size_t k = 0; k < idx.size() && match; ++k) {
      // Only as many fields are read as needed: the loop stops at the first mismatch, and a window
      // key is compared without reading the row.
      Value v = cell(r, idx[k], kSearchBatch);
      const Value& w = wanted[k];
      // A partial match applies to texts only and looks at the beginning: "Ber" finds "Berlin". An
      // empty text therefore matches every text value. Other types are compared whole even with
      // this option.
      if (options.partialKey && v.type() == FieldType::Text && w.type() == FieldType::Text) {
        const std::string &s = v.asText(), &p = w.asText();
        match = s.size() >= p.size() && (options.caseInsensitive ? equalsIgnoreCase(s.substr(0, p.size()), p)
                                                                  : s.compare(0, p.size(), p) == 0);
      } else {
        match = sameValue(v, w, options.caseInsensitive);
      }
    }
    if (match) return r;
  }
  return std::nullopt;
}

bool DataSet::locate(const std::vector<std::string>& fieldNames, const std::vector<Value>& values,
                     LocateOptions options) {
  requireActive("locate");
  // Done before the search, so a row just posted can be found and the index is taken from the
  // final rows. The pending edit is settled even if nothing is found.
  checkBrowseMode();
  auto r = findRow(fieldNames, values, options);
  if (!r) return false;
  scrollTo(*r);
  return true;
}

bool DataSet::locate(std::string_view fieldName, const Value& value, LocateOptions options) {
  return locate(std::vector<std::string>{std::string(fieldName)}, std::vector<Value>{value}, options);
}

}  // namespace db
