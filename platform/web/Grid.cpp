// The dataset grid (see Grid.h).
#include "platform/web/Grid.h"

#include <algorithm>
#include <charconv>

#include "platform/db/Error.h"
#include "platform/web/DataControls.h"
#include "platform/web/Form.h"
#include "platform/web/JsonText.h"

namespace web {

namespace {

// The most rows one request may ask for: a window, not the table.
constexpr std::size_t kMaxWindow = 200;


const char* alignName(TextAlign a) {
  switch (a) {
    case TextAlign::Center: return "center";
    case TextAlign::End: return "end";
    case TextAlign::Start: break;
  }
  return "start";
}

// The whole text must be one number: 12 gives 12, while an empty text, 12x or a number too large
// for int gives nullopt. A negative number passes, so callers check the range.
std::optional<int> parseColumn(std::string_view arg) {
  int v = 0;
  auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), v);
  if (ec != std::errc() || end != arg.data() + arg.size()) return std::nullopt;
  return v;
}

bool isFKey(std::string_view key) {
  return key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9';
}

}  // namespace

db::Value Grid::CellInfo::value(std::string_view field) const {
  if (isCurrent) return dataSet.field(field);
  std::size_t row = displayRow;
  // During an insert the new row takes a display position but has no stored row, so those below it
  // shift by one: with the insert at 2, display row 5 is stored row 4.
  if (dataSet.state() == db::DataSetState::Insert && row > dataSet.insertPosition()) --row;
  return dataSet.valueAt(row, field);
}

Grid::Grid(std::string name, db::DataSet* dataSet) : Control(std::move(name)), dataSet_(dataSet) {}

void Grid::setDataSet(db::DataSet* dataSet) {
  if (dataSet_ == dataSet) return;
  dataSet_ = dataSet;
  winFirst_ = 0;
  resendRows_ = true;
}

GridColumn& Grid::addColumn(GridColumn column) {
  columns_.push_back(std::move(column));
  columnsChanged();
  // The reference is good only until the next addColumn, which may reallocate the vector.
  return columns_.back();
}

GridColumn& Grid::addColumn(std::string field, std::string titleAr, std::string titleEn, int width) {
  GridColumn c;
  c.field = std::move(field);
  c.titleAr = std::move(titleAr);
  c.titleEn = std::move(titleEn);
  c.width = width;
  return addColumn(std::move(c));
}

void Grid::columnsChanged() {
  markDirty(kPropColumns);
  // cells_ is one flat list of rows times columns, so a column change makes the sent rows unusable
  // too.
  resendRows_ = true;
}

void Grid::setColumnReadOnly(std::string_view field, bool readOnly) {
  const int i = columnOf(field);
  if (i < 0 || columns_[static_cast<std::size_t>(i)].readOnly == readOnly) return;
  columns_[static_cast<std::size_t>(i)].readOnly = readOnly;
  columnsChanged();
}

int Grid::columnOf(std::string_view field) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (db::equalsIgnoreCase(columns_[i].field, field)) return static_cast<int>(i);
  return -1;
}

void Grid::setReadOnly(bool readOnly) {
  setProp(readOnly_, readOnly, kPropReadOnly);
}

void Grid::setEnterMovesToNextCell(bool on) { setProp(enterNext_, on, kPropEnterNext); }

void Grid::setCurrentColumn(int columnIndex) {
  if (columnIndex < 0 || columnIndex >= static_cast<int>(columns_.size())) return;
  column_ = columnIndex;
  markDirty(kPropColumn);  // sent even when unchanged: the browser may have moved on
}

void Grid::setRowHeight(int pixels) {
  if (pixels < 12 || rowHeight_ == pixels) return;
  rowHeight_ = pixels;
  markDirty(kPropRowCount);
}

void Grid::setCellColors(CellColorFn fn) {
  cellColors_ = std::move(fn);
  resendRows_ = true;
}

// ---- reading the dataset ------------------------------------------------------

bool Grid::isEditing() const {
  return dataSet_ && (dataSet_->state() == db::DataSetState::Edit || dataSet_->state() == db::DataSetState::Insert);
}

std::size_t Grid::rowCount() const {
  if (!dataSet_ || !dataSet_->isActive()) return 0;
  return dataSet_->recordCount() + (dataSet_->state() == db::DataSetState::Insert ? 1 : 0);
}

long long Grid::currentRow() const {
  if (rowCount() == 0) return -1;
  if (dataSet_->state() == db::DataSetState::Insert) return static_cast<long long>(dataSet_->insertPosition());
  return static_cast<long long>(dataSet_->recNo());
}

// Maps a display row to a stored one, undoing the shift an insert causes. With the insert at 2,
// row 1 stays 1, row 2 is the new row and gives nullopt, and row 3 becomes 2.
std::optional<std::size_t> Grid::dataRow(std::size_t displayRow) const {
  if (dataSet_->state() != db::DataSetState::Insert) return displayRow;
  const std::size_t at = dataSet_->insertPosition();
  if (displayRow == at) return std::nullopt;
  return displayRow > at ? displayRow - 1 : displayRow;
}

db::Value Grid::cellValue(std::size_t displayRow, const GridColumn& column) const {
  try {
    // The row under edit is read from the dataset's fields, so input not yet posted stays visible
    // in the next reply.
    if (isEditing() && static_cast<long long>(displayRow) == currentRow()) return dataSet_->field(column.field);
    const auto row = dataRow(displayRow);
    return row ? dataSet_->valueAt(*row, column.field) : db::Value();
  } catch (const std::exception&) {
    // A field that cannot be read leaves one blank cell instead of failing the whole render.
    return {};
  }
}

std::string Grid::cellText(std::size_t displayRow, int columnIndex) const {
  if (columnIndex < 0 || columnIndex >= static_cast<int>(columns_.size()) || displayRow >= rowCount()) return {};
  const GridColumn& c = columns_[static_cast<std::size_t>(columnIndex)];
  db::FieldType type = db::FieldType::Null;
  try {
    type = dataSet_->fieldDef(c.field).type;
  } catch (const std::exception&) {
    return {};
  }
  const db::Value v = cellValue(displayRow, c);
  if (c.toggle) {
    try {
      return !v.isNull() && v.asFlag() ? "1" : "0";
    } catch (const std::exception&) {
      return "0";
    }
  }
  return formatFieldValue(v, type, c.displayFormat);
}

void Grid::setWindow(std::size_t first, std::size_t count) {
  // A request for 500 rows gets 200 and one for 0 gets 1. The first row is taken unchecked;
  // syncBeforeRender pulls it back into range.
  winWanted_ = std::clamp<std::size_t>(count, 1, kMaxWindow);
  winFirst_ = first;
}

// Compares the live dataset with the values kept from the last render and marks what differs.
// writeProps sends these kept values, so it must run after this.
void Grid::syncBeforeRender() {
  const bool rtl = form() && form()->isRightToLeft();
  // Titles follow the direction; kinds and alignments the field types, known
  // once the dataset is open.
  const bool active = dataSet_ && dataSet_->isActive();
  if (rtl != rtl_ || active != active_) {
    rtl_ = rtl;
    active_ = active;
    markDirty(kPropColumns);
  }
  const std::size_t count = rowCount();
  if (count != count_) {
    count_ = count;
    markDirty(kPropRowCount);
  }
  // The window follows only when the current row changes, so the user can scroll away from it.
  // With a window of 50 from row 0, a move to row 120 puts that row near the middle: 120 - 25 = 95
  // becomes the first row.
  const long long current = currentRow();
  if (current != current_) {
    current_ = current;
    markDirty(kPropCurrent);
    // Keep the current row inside the window the browser is sent.
    if (current >= 0 && (static_cast<std::size_t>(current) < winFirst_ ||
                         static_cast<std::size_t>(current) >= winFirst_ + winWanted_))
      winFirst_ = static_cast<std::size_t>(current) > winWanted_ / 2 ? static_cast<std::size_t>(current) - winWanted_ / 2 : 0;
  }
  const bool editing = isEditing();
  if (editing != editing_) {
    editing_ = editing;
    markDirty(kPropState);
  }
  // Pulls the window back when it runs past the end, as after deletions: first row 100 with 50
  // wanted and 120 rows becomes 70; with 30 rows it becomes 0.
  if (winFirst_ + winWanted_ > count) winFirst_ = count > winWanted_ ? count - winWanted_ : 0;
  const std::size_t last = std::min(count, winFirst_ + winWanted_);

  std::vector<std::string> cells;
  std::vector<std::string> styles;
  cells.reserve((last - winFirst_) * columns_.size());
  for (std::size_t r = winFirst_; r < last; ++r) {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      // Hidden columns still get an empty cell, so the cell of column c in row r stays at (r -
      // winFirst_) * columns_.size() + c.
      cells.push_back(columns_[c].visible ? cellText(r, static_cast<int>(c)) : std::string());
      if (!cellColors_) continue;
      std::string style;
      try {
        const CellColors colors = cellColors_(CellInfo{*dataSet_, r, static_cast<long long>(r) == current,
                                                       columns_[c], static_cast<int>(c)});
        // Text colour, background and bold are joined by semicolons: bold red text gives red;;b, a
        // yellow background alone gives ;yellow; and no colours give an empty text.
        if (!colors.text.empty() || !colors.background.empty() || colors.bold)
          style = colors.text + ";" + colors.background + (colors.bold ? ";b" : ";");
      } catch (const std::exception&) {
      }
      styles.push_back(std::move(style));
    }
  }
  // The rows are compared as a whole and sent only on a difference, unless resendRows_ asks for
  // them: user actions set it because the browser may be showing something the dataset did not
  // accept.
  if (resendRows_ || cells != cells_ || styles != styles_) {
    cells_ = std::move(cells);
    styles_ = std::move(styles);
    sentFirst_ = winFirst_;
    resendRows_ = false;
    markDirty(kPropRows);
  } else if (sentFirst_ != winFirst_) {
    sentFirst_ = winFirst_;
    markDirty(kPropRows);
  }
}

// ---- rendering ------------------------------------------------------------------

void Grid::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if (Control::hasProp(mask, kPropColumns)) {
    std::vector<std::string> titles, widths, aligns, kinds;
    for (const GridColumn& c : columns_) {
      titles.push_back(rtl_ && !c.titleAr.empty() ? c.titleAr : (c.titleEn.empty() ? c.titleAr : c.titleEn));
      // A hidden column is sent with width 0 and not left out, which keeps column indexes the same
      // on both sides.
      widths.push_back(std::to_string(c.visible ? c.width : 0));
      db::FieldType type = db::FieldType::Null;
      bool editable = !c.readOnly;
      if (dataSet_ && dataSet_->isActive() && dataSet_->hasField(c.field)) {
        type = dataSet_->fieldDef(c.field).type;
        editable = editable && dataSet_->fieldDef(c.field).kind == db::FieldKind::Data;
      }
      aligns.push_back(alignName(c.align ? *c.align : (isNumericType(type) ? TextAlign::End : TextAlign::Start)));
      std::string kind = c.toggle ? "toggle" : (isNumericType(type) ? "number" : "text");
      if (editable) kind += ",edit";
      if (c.announceEntry) kind += ",enter";
      // The index is the distance of c from the start of the vector, so c must stay a reference
      // and not become a copy.
      if (stopsOnEnter(static_cast<int>(&c - columns_.data()))) kind += ",stop";
      kinds.push_back(std::move(kind));
    }
    out.texts("titles", titles);
    out.texts("widths", widths);
    out.texts("aligns", aligns);
    out.texts("kinds", kinds);
  }
  if (Control::hasProp(mask, kPropRowCount)) {
    out.integer("rowCount", static_cast<long long>(count_));
    out.integer("rowHeight", rowHeight_);
  }
  if (Control::hasProp(mask, kPropCurrent)) out.integer("current", current_);
  if (Control::hasProp(mask, kPropRows)) {
    out.integer("first", static_cast<long long>(sentFirst_));
    out.texts("cells", cells_);
    out.texts("styles", styles_);
  }
  if (Control::hasProp(mask, kPropState)) out.flag("editing", editing_);
  if (Control::hasProp(mask, kPropReadOnly)) out.flag("readOnly", readOnly_);
  if (Control::hasProp(mask, kPropEnterNext)) out.flag("enterNext", enterNext_);
  if (Control::hasProp(mask, kPropColumn)) out.integer("col", column_);
  // A reopen request is sent once and dropped, so a later full render does not open the editor
  // again.
  if (Control::hasProp(mask, kPropReopen) && reopen_) {
    out.json("reopen", "{\"row\":" + std::to_string(reopen_->row) + ",\"col\":" + std::to_string(reopen_->column) +
                           ",\"text\":" + jsonString(reopen_->text) + ",\"seq\":" + std::to_string(reopenSeq_) + "}");
    reopen_.reset();
  }
}

std::string Grid::liveEvents() const {
  std::string live = doubleClicked_.isConnected() ? "dblclick" : "";
  if (typedKeys_) live += live.empty() ? "keys" : ",keys";
  return live;
}

void Grid::setTypedKeysToServer(bool send) {
  if (typedKeys_ == send) return;
  typedKeys_ = send;
  markDirty(kPropEvents);
}

bool Grid::acceptsEvent(std::string_view type) const {
  return type == "rows" || type == "row" || type == "cell" || type == "toggle" || type == "key" || type == "dblclick" ||
         type == "colenter";
}

// ---- user actions ---------------------------------------------------------------

bool Grid::columnTakesInput(int columnIndex) const {
  // Checked again for each edit, since the edit mark the browser got may date from before a
  // read-only change.
  if (readOnly_ || !dataSet_ || !dataSet_->isActive() || dataSet_->isReadOnly()) return false;
  if (columnIndex < 0 || columnIndex >= static_cast<int>(columns_.size())) return false;
  const GridColumn& c = columns_[static_cast<std::size_t>(columnIndex)];
  return c.visible && !c.readOnly && dataSet_->hasField(c.field) &&
         dataSet_->fieldDef(c.field).kind == db::FieldKind::Data;
}

bool Grid::stopsOnEnter(int columnIndex) const {
  if (columnIndex < 0 || columnIndex >= static_cast<int>(columns_.size())) return false;
  const GridColumn& c = columns_[static_cast<std::size_t>(columnIndex)];
  // A column that takes no input can still stop Enter through stopOnEnter or announceEntry, but
  // one that is hidden or has width 0 cannot.
  return c.visible && c.width > 0 && (c.stopOnEnter || c.announceEntry || columnTakesInput(columnIndex));
}

bool Grid::entersCells() const {
  if (!enterNext_ || readOnly_) return false;
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (stopsOnEnter(c)) return true;
  return false;
}

// Falls back to the first visible column, then to 0, so the result can be 0 in a grid without
// columns; setCurrentColumn ignores that.
int Grid::firstStop() const {
  const int n = static_cast<int>(columns_.size());
  for (int c = 0; c < n; ++c)
    if (stopsOnEnter(c)) return c;
  for (int c = 0; c < n; ++c)
    if (columns_[static_cast<std::size_t>(c)].visible) return c;
  return 0;
}

// Walks on from columnIndex to the next stop. An announced column whose handler leaves taken false
// is passed: from 1, with 2 announced and 4 a plain stop, it emits for 2 and settles on 4. With no
// stop left, Enter runs from the last column reached, which saves the row or moves on.
void Grid::enterFrom(int columnIndex) {
  int at = columnIndex;
  for (int c = columnIndex + 1; c < static_cast<int>(columns_.size()); ++c) {
    if (!stopsOnEnter(c)) continue;
    setCurrentColumn(c);
    if (!columns_[static_cast<std::size_t>(c)].announceEntry) return;
    ColumnEntry entry{c, true, false};
    columnEntered_.emit(entry);
    if (entry.taken) return;
    at = c;
  }
  runKey(KeyEvent{"Enter"}, at);
}

void Grid::goToRow(std::size_t row) {
  // Set before the checks, so that a refused move also sends the rows again.
  resendRows_ = true;
  if (!dataSet_ || row >= rowCount()) return;
  if (static_cast<long long>(row) == currentRow()) return;
  std::size_t target = row;
  if (isEditing()) {
    const bool inserting = dataSet_->state() == db::DataSetState::Insert;
    const std::size_t at = dataSet_->insertPosition();
    const std::size_t before = dataSet_->recordCount();
    // Leaving the row ends its edit as moving the dataset would.
    if (dataSet_->isModified()) dataSet_->post();
    else dataSet_->cancel();
    // A cancelled insert takes its row away and those below move up: with the insert at 2, display
    // row 5 becomes record 4. A posted insert raises the record count, and row 5 stays 5.
    if (inserting && row > at && dataSet_->recordCount() == before) target = row - 1;
  }
  if (target < dataSet_->recordCount() && target != dataSet_->recNo()) dataSet_->moveTo(target);
}

bool Grid::setCellText(std::size_t row, int columnIndex, std::string_view text) {
  resendRows_ = true;
  if (!columnTakesInput(columnIndex) || row >= rowCount()) return false;
  const GridColumn& c = columns_[static_cast<std::size_t>(columnIndex)];
  // May post the row being left; if that throws, nothing is written to the new row.
  goToRow(row);
  const db::FieldDef& def = dataSet_->fieldDef(c.field);
  auto value = parseFieldText(text, def.type, c.displayFormat);
  // False stands for unreadable text as well as for an unchanged value; handleEvent parses again
  // to tell the two apart.
  if (!value) return false;
  const db::Value current = dataSet_->field(c.field);
  // An equal value is not written, so passing through a cell does not modify the row. Null is
  // compared apart, so that clearing a cell counts as a change.
  if (current.isNull() == value->isNull() && db::sameValue(current, *value)) return false;
  writeField(*dataSet_, c.field, std::move(*value));
  return true;
}

void Grid::refuseCellText(std::size_t row, int columnIndex, std::string_view text) {
  const GridColumn& c = columns_[static_cast<std::size_t>(columnIndex)];
  // The text is copied into the callback because the view may be gone when it runs, and the
  // callback works on the control it is given. It asks for the cell's editor to be reopened with
  // the typed text; raising reopenSeq_ sets two refusals of the same text apart.
  refuseTypedText(*this, text, dataSet_->fieldDef(c.field).type,
                  [row, columnIndex, typed = std::string(text)](Control& control) {
                    auto& grid = static_cast<Grid&>(control);
                    grid.reopen_ = Reopen{static_cast<long long>(row), columnIndex, typed};
                    ++grid.reopenSeq_;
                    grid.setCurrentColumn(columnIndex);
                    grid.markDirty(kPropReopen);
                  });
}

void Grid::toggle(std::size_t row, int columnIndex) {
  resendRows_ = true;
  if (!columnTakesInput(columnIndex) || row >= rowCount()) return;
  const GridColumn& c = columns_[static_cast<std::size_t>(columnIndex)];
  if (!c.toggle) return;
  goToRow(row);
  // Read after goToRow, which may have ended an edit of another row.
  const bool wasBrowsing = dataSet_->state() == db::DataSetState::Browse;
  const db::Value v = dataSet_->field(c.field);
  bool on = false;
  try {
    on = !v.isNull() && v.asFlag();
  } catch (const db::Error&) {
  }
  writeField(*dataSet_, c.field, db::Value(!on));
  // In a row already under edit the flip waits for that edit's own post or cancel.
  if (!wasBrowsing) return;
  // A flip of a browsed row is a whole change: post it, or undo it.
  try {
    dataSet_->post();
  } catch (...) {
    dataSet_->cancel();
    throw;
  }
}

void Grid::defaultKey(KeyEvent& key, int columnIndex) {
  if (key.is("Enter")) {
    // A grid whose rows are typed moves on from the row's last stop whether
    // or not the row was changed; any other grid's Enter only saves.
    const bool walks = entersCells();
    const bool editing = isEditing();
    if (!walks && !editing) return;
    // If the post throws, the column and row stay where they are.
    if (editing) dataSet_->post();
    // The row's own after-post handling may already have moved on (a new
    // line appended); otherwise Enter goes on to the next row, as typing a
    // column of rows expects.
    if (!enterNext_ || dataSet_->state() != db::DataSetState::Browse) return;
    setCurrentColumn(firstStop());
    if (currentRow() + 1 < static_cast<long long>(rowCount())) dataSet_->next();
    else if (allowInsert_) dataSet_->append();
  } else if (key.is("Escape")) {
    if (isEditing()) dataSet_->cancel();
  } else if (key.is(" ")) {
    if (columnIndex >= 0 && columnIndex < static_cast<int>(columns_.size()) &&
        columns_[static_cast<std::size_t>(columnIndex)].toggle && currentRow() >= 0)
      toggle(static_cast<std::size_t>(currentRow()), columnIndex);
  } else if (key.is("Insert")) {
    if (allowInsert_ && !readOnly_ && dataSet_ && dataSet_->isActive()) dataSet_->insert();
  } else if (key.is("ArrowDown")) {
    // Arrow down appends only from the last row of a grid not being edited. An empty grid
    // qualifies too: currentRow is -1, and -1 + 1 reaches the row count of 0.
    if (allowInsert_ && !readOnly_ && dataSet_ && dataSet_->isActive() && !isEditing() &&
        currentRow() + 1 >= static_cast<long long>(rowCount()))
      dataSet_->append();
  } else if (isFKey(key.key) && form()) {
    form()->keyPressed().emit(key);
  }
}

void Grid::runKey(const KeyEvent& sent, int columnIndex) {
  resendRows_ = true;
  if (!dataSet_ || !dataSet_->isActive()) return;
  KeyEvent key = sent;
  key.handled = false;
  keyPressed_.emit(key, columnIndex);
  if (!key.handled) defaultKey(key, columnIndex);
}

void Grid::handleEvent(const ClientEvent& event) {
  // -1 stands for a missing or malformed column; the column checks reject it.
  const int col = parseColumn(event.arg).value_or(-1);
  const bool hasRow = event.index >= 0;
  const auto row = static_cast<std::size_t>(hasRow ? event.index : 0);
  if (event.type == "rows") {
    if (!hasRow) return;
    // For this event arg carries the number of rows wanted. Without the max, -1 would turn into a
    // huge unsigned count.
    setWindow(row, static_cast<std::size_t>(std::max(1, col)));
    resendRows_ = true;
  } else if (event.type == "row") {
    if (hasRow) goToRow(row);
  } else if (event.type == "cell") {
    if (!hasRow) return;
    if (!setCellText(row, col, event.value) && columnTakesInput(col) && row < rowCount()) {
      const GridColumn& c = columns_[static_cast<std::size_t>(col)];
      if (!parseFieldText(event.value, dataSet_->fieldDef(c.field).type, c.displayFormat))
        refuseCellText(row, col, event.value);
    }
    // Enter that closed the cell's editor on the last column comes with the
    // text, so that it never runs on a text the grid refused.
    if (!event.key.key.empty()) runKey(event.key, col);
  } else if (event.type == "toggle") {
    if (hasRow) toggle(row, col);
  } else if (event.type == "dblclick") {
    if (!hasRow) return;
    // Moves first, so the handler finds the dataset on the clicked row.
    goToRow(row);
    doubleClicked_.emit(col);
  } else if (event.type == "colenter") {
    // Only a marked, shown column of the row that is still current: an
    // entry the server has moved past since (another row) is stale.
    if (!hasRow || col < 0 || col >= static_cast<int>(columns_.size())) return;
    const GridColumn& entered = columns_[static_cast<std::size_t>(col)];
    if (!entered.announceEntry || !entered.visible || event.index != currentRow()) return;
    // Stored without marking it dirty, since the browser's own cell is already there.
    column_ = col;
    ColumnEntry entry{col, event.key.is("Enter"), false};
    columnEntered_.emit(entry);
    // Walked into by Enter and nothing to do there: on as past a read-only
    // column.
    if (entry.byEnter && !entry.taken && entersCells()) enterFrom(col);
  } else if (event.type == "key") {
    runKey(event.key, col);
  }
}

}  // namespace web
