// Data-aware controls and the field text conversions they share with the grid.
//
// A data-aware control shows one field of a dataset's current row and writes
// what the user types back through the dataset, so the dataset's states,
// guards and events decide: the control never touches the database itself.
//
// Invariants:
//  1. The control reads the field again before every reply
//     (syncBeforeRender), so whatever moved or changed the dataset (a handler,
//     a refresh, another control) shows without the screen telling it.
//  2. Writing goes through writeField(): a browsing dataset is put in Edit
//     (its guard and before-edit event may refuse), then the field is set (its
//     change event runs). When any step throws, the dataset is left as it
//     was and the exception passes on (the dispatcher ends the event; an
//     abandon ends it silently); the control then shows the field again.
//  3. Typed numbers are read on the server: Arabic-Indic digits
//     (U+0660..U+0669, U+06F0..U+06F9) become ASCII digits, the Arabic decimal
//     separator (U+066B) a ".", grouping separators ("," and U+066C) are
//     dropped. Text that does not parse (a letter in an amount, a date that
//     is none, an amount beyond kLargestTypedAmount) is refused: the field
//     keeps its value, the typed text stays in the control, the session is
//     shown the refusal in its language and waits for it to be read, and the
//     event that carried the text ends there (a click on Save does not save
//     what is not on screen). The control goes on refusing that text with
//     every event until it is corrected, or its record is left or cancelled.
//  4. A control whose field cannot be written (no open dataset, a read-only
//     dataset, a calculated or lookup field) takes no typed input; the
//     browser gets the field's text back. Enabled and read-only states stay
//     the screen's to set.
//  5. A bound dataset must outlive its controls' use of it: a screen that
//     frees a dataset before its form unbinds it first (bind(nullptr, "")).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/DataSet.h"
#include "platform/web/Controls.h"

namespace web {

// ---- field text --------------------------------------------------------------

// `text` with Arabic-Indic digits as ASCII digits, the Arabic decimal separator
// as "." and grouping separators removed (see invariant 3).
std::string asciiNumber(std::string_view text);

// The display text of `value` (of a field of type `type`) under a display
// format in the style the screens use: "#,##0.00" or "0.###" for numbers
// (grouping when "," appears before the point, fixed decimals for "0",
// optional ones for "#"), "dd/mm/yyyy hh:nn" for dates ("mm" right after
// "hh" or "h" means minutes; "nn" is always minutes). An empty format takes
// the type's default: "#,##0.00" for money, "dd/mm/yyyy" for dates and
// integer dates, "dd/mm/yyyy hh:nn" for date-times. Null shows as "", an
// integer date 0 as "". Numbers round half away from zero for display.
std::string formatFieldValue(const db::Value& value, db::FieldType type, std::string_view displayFormat = {});

// The largest amount, either sign, that a money field takes from typed text:
// 999,999,999,999.99. Larger ones are refused, so typed amounts stay far
// from the edge of the money type, where their sums would overflow.
inline constexpr db::Money kLargestTypedAmount = db::Money::fromRaw(9'999'999'999'999'900);

// Reads typed `text` as a value of `type` (dates in the order of the day,
// month and year of `displayFormat`, or ISO "yyyy-mm-dd"). Empty text is null.
// nullopt when the text is not such a value, and for an amount beyond
// kLargestTypedAmount.
std::optional<db::Value> parseFieldText(std::string_view text, db::FieldType type,
                                        std::string_view displayFormat = {});

// The refusal of typed `text` as a value of `type` in language `lang` ("ar"
// Arabic, anything else English), naming the text as it was typed.
std::string typedTextRefusal(std::string_view text, db::FieldType type, std::string_view lang);

// Shows the refusal of `text` typed into `control` as an error box that the
// session waits for; when it is answered, `then` runs with the control (if
// its form is still open). Then ends the event (throws Abandon).
// Precondition: called by the thread serving the control's session.
[[noreturn]] void refuseTypedText(Control& control, std::string_view text, db::FieldType type,
                                  std::function<void(Control&)> then);

// Whether values of `type` are numbers (shown left to right with a numeric
// keyboard).
bool isNumericType(db::FieldType type);

// Writes `value` into `field` of `ds`'s current row as invariant 2 says.
// Precondition: `ds` is open.
void writeField(db::DataSet& ds, std::string_view field, db::Value value);

// Where a new record of `ds` is typed on `root`: the first shown, enabled
// control bound to it that takes input (an edit, memo, check box or combo),
// or a grid on it; nullptr when there is none.
Control* firstInputFor(Control& root, const db::DataSet& ds);

// ---- binding -----------------------------------------------------------------

// One field of one dataset, as a control is bound to it.
class FieldLink {
public:
  void bind(db::DataSet* dataSet, std::string field) {
    dataSet_ = dataSet;
    field_ = std::move(field);
  }
  db::DataSet* dataSet() const { return dataSet_; }
  const std::string& field() const { return field_; }
  // Bound to an open dataset that has the field.
  bool isActive() const;
  // The current row's value; null when not active or the dataset is empty.
  db::Value value() const;
  db::FieldType type() const;
  // Active, a data field, the dataset not read-only.
  bool canWrite() const;
  // The browser's first keystroke or tick in a bound control: a browsing
  // dataset goes into edit at once, so that Save and Cancel come on while the
  // user types, not when the control is left.
  void beginEdit() const;

private:
  db::DataSet* dataSet_ = nullptr;
  std::string field_;
};

// ---- controls ----------------------------------------------------------------

// An edit for numbers: left to right whatever the page direction, a numeric
// keyboard on touch devices, Arabic-Indic digits typed into it read as ASCII
// digits (the browser converts them as they are typed; the server again).
class NumberEdit : public Edit {
public:
  explicit NumberEdit(std::string name, std::string text = {});
  const char* typeName() const override { return "numedit"; }

  // Off: a plain text edit (the data-aware edit on a text field).
  void setNumeric(bool numeric);
  bool isNumeric() const { return numeric_; }

protected:
  enum : unsigned { kPropNumeric = kEditNextProp, kNumberEditNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  bool applyClientValue(std::string_view value) override;

private:
  bool numeric_ = true;
};

// An edit bound to a field; numeric fields edit as a NumberEdit does.
class DBEdit : public NumberEdit {
public:
  // The typed text it refuses (invariant 3), if any.
  const std::optional<std::string>& refusedText() const { return refused_; }

  explicit DBEdit(std::string name, db::DataSet* dataSet = nullptr, std::string field = {});

  void bind(db::DataSet* dataSet, std::string field);
  const FieldLink& link() const { return link_; }
  // The display format of the field's value while it is not being typed.
  void setDisplayFormat(std::string format);

protected:
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;
  void fireChanged() override;
  bool acceptsInput() const override;
  bool applyClientValue(std::string_view value) override;
  enum : unsigned { kPropRefused = kNumberEditNextProp, kDBEditNextProp };
  void writeProps(PropWriter& out, Props mask) const override;

private:
  FieldLink link_;
  std::string displayFormat_;
  // A refused text, and the record it was typed into: leaving that record, or
  // its edit ending, lets the field show again.
  std::optional<std::string> refused_;
  db::DataSetState refusedState_ = db::DataSetState::Inactive;
  std::size_t refusedRecNo_ = 0;
};

class DBMemo : public Memo {
public:
  explicit DBMemo(std::string name, db::DataSet* dataSet = nullptr, std::string field = {});
  void bind(db::DataSet* dataSet, std::string field);
  const FieldLink& link() const { return link_; }

protected:
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;
  void fireChanged() override;
  bool acceptsInput() const override;

private:
  FieldLink link_;
};

// A check box on a flag field (or an integer field holding 0 and 1).
class DBCheckBox : public CheckBox {
public:
  explicit DBCheckBox(std::string name, std::string caption = {}, db::DataSet* dataSet = nullptr,
                      std::string field = {});
  void bind(db::DataSet* dataSet, std::string field);
  const FieldLink& link() const { return link_; }

protected:
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;
  void fireChanged() override;
  bool acceptsInput() const override;

private:
  FieldLink link_;
};

// A combo whose chosen text is the field's value.
class DBComboBox : public ComboBox {
public:
  explicit DBComboBox(std::string name, db::DataSet* dataSet = nullptr, std::string field = {});
  void bind(db::DataSet* dataSet, std::string field);
  const FieldLink& link() const { return link_; }

protected:
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;
  void fireChanged() override;
  bool acceptsInput() const override;

private:
  FieldLink link_;
};

// A combo that lists the rows of another dataset: it shows `listField` of
// the row whose `keyField` equals the bound field, and choosing a row writes
// that row's key into the field.
class DBLookupComboBox : public ComboBox {
public:
  explicit DBLookupComboBox(std::string name, db::DataSet* dataSet = nullptr, std::string field = {});
  void bind(db::DataSet* dataSet, std::string field);
  // The list: an open dataset, its key field and its display field.
  void setList(const db::DataSet* listSource, std::string keyField, std::string listField);
  const FieldLink& link() const { return link_; }
  // The key of the chosen row; null when none is chosen.
  db::Value keyValue() const;

protected:
  std::string liveEvents() const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const ClientEvent& event) override;
  void syncBeforeRender() override;
  void fireChanged() override;
  bool acceptsInput() const override;

private:
  FieldLink link_;
  const db::DataSet* listSource_ = nullptr;
  std::string keyField_;
  std::string listField_;
};

// A label showing the display text of a field.
class DBLabel : public Label {
public:
  explicit DBLabel(std::string name, db::DataSet* dataSet = nullptr, std::string field = {});
  void bind(db::DataSet* dataSet, std::string field);
  const FieldLink& link() const { return link_; }
  void setDisplayFormat(std::string format) { displayFormat_ = std::move(format); }

protected:
  void syncBeforeRender() override;

private:
  FieldLink link_;
  std::string displayFormat_;
};

}  // namespace web
