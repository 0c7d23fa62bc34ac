// Combo boxes filled from a statement: one item per row, "code: name" with
// the name of the session language, and the code of an item read back.
//
// Invariants:
//  1. An item's code is its text before the first ":" (one leading ":" is
//     skipped), so the code travels in the item text itself.
//  2. The statement is SQL written in the code; values from outside reach it
//     only as bound parameters.
#pragma once

#include "components/X11AdoConnection.h"
#include "platform/web/Controls.h"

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

// Selects the first item whose code equals `code` and returns its index; 0
// when none matches (the selection then stays).
int SelectComboCode(web::ComboBox& combo, std::string_view code);
// The code of the selected item; "0" when nothing is selected.
std::string GetComboCode(const web::ComboBox& combo);
