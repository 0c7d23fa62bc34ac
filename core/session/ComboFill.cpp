// Combo fillers (see ComboFill.h).
#include "core/session/ComboFill.h"

#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"

#include <optional>

#include <exception>
#include <utility>
#include <vector>

// Fills combo boxes from query rows in two styles. FillCombo writes the code into the item's text,
// and ComboItemCode cuts it out again for SelectComboCode and GetComboCode. FillCodedCombo stores
// the code beside the text, and ChosenCode reads it back; the firm and year fillers only supply
// its code field and caption. Both styles clear the combo before querying, so no item of an
// earlier fill outlives a failure.
std::string ComboItemCode(std::string_view itemText) {
  if (!itemText.empty() && itemText.front() == ':') itemText.remove_prefix(1);
  // Without a colon, find gives npos and substr keeps the whole text. ":12: Cash" has lost its
  // first colon by now and gives "12".
  return std::string(itemText.substr(0, itemText.find(':')));
}

bool FillCombo(Tx11AdoConnection& conn, bool isArabic, web::ComboBox& combo, std::string_view statement,
               std::string_view codeField, std::string_view nameField, std::string_view name2Field) {
  combo.clearItems();
  try {
    auto ds = conn.OpenRecordSet(statement, true);
    if (!ds) return false;
    std::vector<std::string> items;
    for (std::size_t row = 0; row < ds->recordCount(); ++row) {
      const db::Value name = ds->valueAt(row, isArabic ? nameField : name2Field);
      // A code must hold no colon itself: "1:2" would be read back as "1".
      items.push_back(ds->valueAt(row, codeField).toText() + ": " + name.toText());
    }
    // The items are handed over in one go after the last row is read, so an exception while
    // reading never leaves half a list.
    combo.setItems(std::move(items));
    return true;
  } catch (const std::exception&) {
    combo.clearItems();
    return false;
  }
}

bool FillCombo(TUniMainModule& module, web::ComboBox& combo, std::string_view statement, std::string_view codeField,
               std::string_view nameField, std::string_view name2Field) {
  return FillCombo(module.Conn, module.IsArabic, combo, statement, codeField, nameField, name2Field);
}

// Codes are compared as text, so "012" does not match "12". A match on the first item also returns
// 0, so the result alone does not tell it from no match.
int SelectComboCode(web::ComboBox& combo, std::string_view code) {
  const auto& items = combo.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (ComboItemCode(items[i]) == code) {
      combo.setItemIndex(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return 0;
}

std::string GetComboCode(const web::ComboBox& combo) {
  const int index = combo.itemIndex();
  if (index < 0 || index >= combo.count()) return "0";
  return ComboItemCode(combo.items()[static_cast<std::size_t>(index)]);
}

bool FillCodedCombo(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& statement,
                    std::string_view codeField, const ComboRowText& textOf) {
  combo.clearItems();
  if (!IsSessionConnected(module)) return false;
  db::Connection& conn = module.Conn.Database();
  const std::optional<db::RecordSet> rows = conn.tryQuery(statement.sql, statement.params);
  if (!rows) {
    AppendLog(combo.name() + ": " + conn.lastError());
    return false;
  }
  // The code is stored as a number and textOf builds the caption from the same row, so a caption
  // may contain colons freely.
  for (std::size_t i = 0; i < rows->size(); ++i) combo.addItem(rows->value(i, codeField).asInt(), textOf(*rows, i));
  return true;
}

bool FillFirmCombo(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& statement) {
  return FillCodedCombo(module, combo, statement, "Firm_id",
                        [](const db::RecordSet& rows, std::size_t i) { return rows.value(i, "FirmName").toText(); });
}

bool FillYearCombo(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& statement) {
  // The language flag is copied so that the lambda captures a plain bool and no reference to the
  // module.
  const bool arabic = module.IsArabic;
  return FillCodedCombo(module, combo, statement, "Year_id", [arabic](const db::RecordSet& rows, std::size_t i) {
    return DateRangeCaption(rows.value(i, "Date_start"), rows.value(i, "Date_end"), arabic);
  });
}

std::int32_t ChosenCode(const web::ComboBox& combo) {
  const int i = combo.itemIndex();
  // A row whose code is 0 reads the same as no choice.
  return i < 0 ? 0 : static_cast<std::int32_t>(combo.itemCode(i));
}
