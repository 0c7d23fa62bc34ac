// The firm, fiscal-year and fiscal-period lists that the closing screens
// (period close, year close, year delete) share: combo boxes filled from
// their catalogue statements, one item per row, "code: text".
//
// Invariants:
//  1. The statements are the screens' catalogue SQL with their "@" bound;
//     a statement that fails leaves its list empty and is logged.
//  2. An item's code is the row's number; 0 is "nothing chosen".
#pragma once

#include "components/MsgHolder.h"
#include "platform/web/Controls.h"

#include <cstdint>

class ScreenForm;

// Firms: "Firm_id: FirmName".
void FillFirmList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement);
// Fiscal years: "Year_id: (start) - (end)", dates as dd-mm-yyyy.
void FillYearList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement);
// Fiscal periods: "Period_id: (start)".
void FillPeriodList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement);

// The code of the chosen item; 0 when nothing is chosen.
std::int32_t ChosenCode(const web::ComboBox& combo);
