// A grid bound to a dataset: one row per dataset row, one column per field
// the screen chooses, the dataset's current row as the grid's current row.
//
// Rows travel by window: the browser holds the row count and asks for the rows
// it is about to show ("rows" event); the server sends only those, so a grid
// over 100,000 rows sends a few dozen. Display rows are the dataset's rows,
// plus the row being inserted (at DataSet::insertPosition()) while inserting.
//
// Invariants:
//  1. The dataset decides. The grid reads it again before every reply (row
//     count, current row, editing state, the cells of the window), so a
//     handler that moves, edits, refreshes or reopens the dataset needs to
//     tell the grid nothing; the reply carries what differs from what the
//     browser holds. A current row outside the window moves the window.
//  2. Every user action goes through the dataset: choosing a row moves it
//     (posting or cancelling an edit of another row first, as moving does),
//     typing into a cell edits it through writeField() (DataControls.h),
//     Enter posts, Escape cancels, a toggle column flips the flag and posts
//     when the row was not being edited. When a guard or event abandons, the
//     dataset stays as it was and the browser gets the grid's cells back.
//  3. Events carry a display row and a column index; both are checked, and
//     cells of read-only columns, of calculated or lookup fields, of a
//     read-only grid or dataset take no input.
//  4. The dataset must outlive the grid's use of it (setDataSet(nullptr) to
//     unbind).
//  5. A typed cell that does not read as its column's type (a letter in an
//     amount, a date that is none) is refused with the field's message
//     (refuseTypedText, DataControls.h); nothing else runs until it is read,
//     then the browser opens the cell again on the typed text. Enter that
//     closed the cell on the last column travels with its text, so it never
//     saves a row whose typed text was refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/web/Control.h"

namespace web {

struct GridColumn {
  std::string field;          // a data, calculated or lookup field
  std::string titleAr;        // title in a right-to-left (Arabic) form
  std::string titleEn;        // title in a left-to-right (English) form
  int width = 100;            // CSS pixels
  std::optional<TextAlign> align;  // default: numbers at the end, the rest at the start
  std::string displayFormat;  // see formatFieldValue(); "" for the type's default
  bool readOnly = false;
  bool toggle = false;        // a flag shown as a check box the user flips
  bool visible = true;
  // The browser tells columnEntered() when the user moves the cursor into
  // this column (a click, Tab, Enter, the arrows), not when the server does.
  // Enter stops on it; when nothing takes the entry (ColumnEntry::taken),
  // Enter goes on past it as past a read-only column.
  bool announceEntry = false;
  // A read-only column the screen fills from its keys (a key opens a picker,
  // Space flips the mark): Enter stops on it as on a typed cell.
  bool stopOnEnter = false;
};

// The cursor moved into a column marked announceEntry.
struct ColumnEntry {
  int column = -1;
  bool byEnter = false;  // Enter walked into it (not a click, Tab or an arrow)
  bool taken = false;    // the handler acted on it (opened its picker, say)
};

// Colours of one cell (CSS colours such as "#c00000"); empty keeps the theme's.
struct CellColors {
  std::string text;
  std::string background;
  bool bold = false;
};

class Grid : public Control {
public:
  // Asked for each cell sent: the dataset, the dataset row (or the row being
  // edited or inserted, read through DataSet::field(), when `isCurrent`),
  // and the column.
  struct CellInfo {
    const db::DataSet& dataSet;
    std::size_t displayRow;
    bool isCurrent;
    const GridColumn& column;
    int columnIndex;
    // The value of any field of this cell's row.
    db::Value value(std::string_view field) const;
  };
  using CellColorFn = std::function<CellColors(const CellInfo&)>;

  explicit Grid(std::string name, db::DataSet* dataSet = nullptr);
  const char* typeName() const override { return "grid"; }

  void setDataSet(db::DataSet* dataSet);
  db::DataSet* dataSet() const { return dataSet_; }

  GridColumn& addColumn(GridColumn column);
  // A column with the type's default alignment and format; the result may
  // be changed before the grid is first shown.
  GridColumn& addColumn(std::string field, std::string titleAr, std::string titleEn, int width);
  const std::vector<GridColumn>& columns() const { return columns_; }
  // A column to change; call columnsChanged() afterwards.
  GridColumn& column(int index) { return columns_.at(static_cast<std::size_t>(index)); }
  void columnsChanged();
  // -1 when no column shows that field (ASCII case ignored).
  int columnOf(std::string_view field) const;
  // Makes the column of `field` read-only or writable; nothing when no
  // column shows it or it already is.
  void setColumnReadOnly(std::string_view field, bool readOnly);

  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  // Insert key and Down on the last row start a new row.
  void setAllowInsert(bool allow) { allowInsert_ = allow; }
  bool allowsInsert() const { return allowInsert_; }
  void setRowHeight(int pixels);
  int rowHeight() const { return rowHeight_; }
  // Enter moves to the next column it stops at (closing the cell editor):
  // a cell that takes typing or a toggle the user flips, or a column marked
  // stopOnEnter or announceEntry; read-only and hidden columns are passed.
  // From the row's last stop it goes to the server as the grid's Enter does:
  // the row is saved (when it was changed) and the cursor moves on to the
  // next row's first stop, or to a new row at the end where the grid allows
  // inserts. Row entry from the keyboard without reaching for Tab. On by
  // default: every grid that takes input keeps to it (the browser applies it
  // only where some column is a stop).
  void setEnterMovesToNextCell(bool on);
  bool enterMovesToNextCell() const { return enterNext_; }
  // Whether Enter stops on the column (see setEnterMovesToNextCell()).
  bool stopsOnEnter(int columnIndex) const;
  // The browser makes this column its current one at the next reply.
  void setCurrentColumn(int columnIndex);
  void setCellColors(CellColorFn fn);

  // ---- what the grid shows (after the dataset) ----
  std::size_t rowCount() const;
  // -1 when there is no current row.
  long long currentRow() const;
  // The display text of a cell; "" outside the rows.
  std::string cellText(std::size_t displayRow, int columnIndex) const;
  // The rows last sent to the browser: [first, first + count).
  std::size_t windowFirst() const { return winFirst_; }
  std::size_t windowCount() const { return columns_.empty() ? 0 : cells_.size() / columns_.size(); }

  // ---- user actions, as the browser events run them (tests call them too) ----
  // Makes display row `row` current (through the dataset).
  void goToRow(std::size_t row);
  // Typed text for a cell; false when the grid refused it (nothing changed).
  bool setCellText(std::size_t row, int columnIndex, std::string_view text);
  void toggle(std::size_t row, int columnIndex);

  // A key in the grid with its column. Handlers set KeyEvent::handled to stop
  // the grid's own action (Enter posts, Escape cancels, Space flips a toggle
  // column, Insert and Down on the last row insert when allowed); F-keys
  // nobody handled go on to the form's keyPressed().
  Signal<KeyEvent&, int>& keyPressed() { return keyPressed_; }
  // Typed characters in cells that take no input go to keyPressed() too
  // (by default the browser keeps them), so a column can answer any key.
  void setTypedKeysToServer(bool send);
  // A double click on a row (already current) with its column.
  Signal<int>& doubleClicked() { return doubleClicked_; }
  // The user moved the cursor into a column marked announceEntry, on the
  // current row; the column becomes the grid's current one. A handler sets
  // ColumnEntry::taken when it acted; an entry by Enter that nothing took
  // goes on to the next stop (or, from the last, ends the row as Enter does).
  Signal<ColumnEntry&>& columnEntered() { return columnEntered_; }

protected:
  enum : unsigned { kPropColumns = kFirstOwnProp, kPropRowCount, kPropCurrent, kPropRows, kPropState, kPropReadOnly,
                    kPropEnterNext, kPropColumn, kPropReopen, kGridNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;

private:
  bool isEditing() const;
  // Dataset row of a display row; nullopt for the row being inserted.
  std::optional<std::size_t> dataRow(std::size_t displayRow) const;
  db::Value cellValue(std::size_t displayRow, const GridColumn& column) const;
  bool columnTakesInput(int columnIndex) const;
  // Whether Enter walks the cells of this grid (some column is a stop).
  bool entersCells() const;
  // The first column Enter stops at, else the first visible one.
  int firstStop() const;
  // Enter from `columnIndex` as the browser takes it: the next stop, or the
  // row's end.
  void enterFrom(int columnIndex);
  void defaultKey(KeyEvent& key, int columnIndex);
  // A key from the browser: the handlers, then the grid's own action.
  void runKey(const KeyEvent& key, int columnIndex);
  void setWindow(std::size_t first, std::size_t count);
  // Typed text for a cell that does not read as its column's type: refused
  // with the field's message, and once that is read the browser opens the
  // cell's editor again on the text (throws Abandon).
  [[noreturn]] void refuseCellText(std::size_t row, int columnIndex, std::string_view text);
  struct Reopen {
    long long row = 0;
    int column = 0;
    std::string text;
  };

  db::DataSet* dataSet_ = nullptr;
  std::vector<GridColumn> columns_;
  bool readOnly_ = false;
  bool allowInsert_ = false;
  bool typedKeys_ = false;
  bool enterNext_ = true;
  int column_ = 0;
  int rowHeight_ = 24;
  // A refused cell's editor to open again; sent once.
  mutable std::optional<Reopen> reopen_;
  long long reopenSeq_ = 0;
  CellColorFn cellColors_;

  // The window the browser asked for, and what it was last sent.
  std::size_t winFirst_ = 0;
  std::size_t winWanted_ = 40;
  std::size_t sentFirst_ = 0;
  bool resendRows_ = false;
  bool rtl_ = false;
  bool active_ = false;
  std::size_t count_ = 0;
  long long current_ = -1;
  bool editing_ = false;
  std::vector<std::string> cells_;   // window rows x columns (hidden ones "")
  std::vector<std::string> styles_;  // parallel to cells_; "" without colours

  Signal<KeyEvent&, int> keyPressed_;
  EventSignal<int> doubleClicked_{this};
  Signal<ColumnEntry&> columnEntered_;
};

}  // namespace web
