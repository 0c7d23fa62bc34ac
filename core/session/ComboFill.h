// Combo boxes filled from a statement: one item per row, "code: name" with
// the name of the session language, and the code of an item read back.
//
// Invariants:
//  1. An item's code is its text before the first ":" (one leading ":" is
//     skipped), so the code travels in the item text itself.
//  2. The statement is SQL written in the code; values from outside reach it
//     only as bound parameters.
#pragma once

#include "components/MsgHolder.h"
#include "components/X11AdoConnection.h"
#include "platform/web/Controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TUniMainModule;

// The code of an item text: "12: Cash" gives "12".
std::string ComboItemCode(std::string_view itemText);

// Opens the statement read-only on conn, clears the combo and adds
// code ": " name per row, the name from nameField in an Arabic session and
// from name2Field in an English one. False (the combo left empty) when the
// statement does not open.
bool FillCombo(Tx11AdoConnection& conn, bool isArabic, web::ComboBox& combo, std::string_view statement,
               std::string_view codeField, std::string_view nameField, std::string_view name2Field);
bool FillCombo(TUniMainModule& module, web::ComboBox& combo, std::string_view statement, std::string_view codeField,
               std::string_view nameField, std::string_view name2Field);

// Fills `combo` with one coded item per row of a catalogue statement: the
// row's `codeField` as the item's code and `textOf(rows, row)` as its text.
// The combo is cleared first; with no connection, or when the statement fails
// (logged with the combo's name), it stays empty and false is returned.
using ComboRowText = std::function<std::string(const db::RecordSet&, std::size_t)>;
bool FillCodedCombo(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& statement,
                    std::string_view codeField, const ComboRowText& textOf);
// The firm and fiscal-year lists of the firm and year choices: "Firm_id" with
// the row's "FirmName"; "Year_id" with its "Date_start" - "Date_end" caption
// in the session language.
bool FillFirmCombo(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& statement);
bool FillYearCombo(TUniMainModule& module, web::ComboBox& combo, const CatalogueSql& statement);
// The code of the chosen coded item; 0 when nothing is chosen.
std::int32_t ChosenCode(const web::ComboBox& combo);

// Selects the first item whose code equals `code` and returns its index; 0
// when none matches (the selection then stays).
int SelectComboCode(web::ComboBox& combo, std::string_view code);
// The code of the selected item; "0" when nothing is selected.
std::string GetComboCode(const web::ComboBox& combo);
