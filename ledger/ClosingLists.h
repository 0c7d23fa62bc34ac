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
#include "core/session/ComboFill.h"
#include "platform/web/Controls.h"

#include <cstdint>
#include <string_view>

class ScreenForm;

// The catalogue statements of the lists, "@" for the user and for the firm.
inline constexpr std::string_view UserFirmsListSql =
    "Select User_Firms.Firm_id, Firms.Name_a As FirmName From User_Firms Inner Join Firms "
    "On User_Firms.Firm_id = Firms.Firm_id Where User_Firms.User_id = @ Order By User_Firms.Firm_id";
inline constexpr std::string_view FirmYearsListSql =
    "Select Year_id, Date_start, Date_end From Fiscal_Years Where Firm_id = @ Order By Year_id";
// The firm and fiscal-year refusals the closing screens share.
inline constexpr MsgItem IncorrectFirmMsg{100, "بيانات الشركة أو المنشأة غير صحيحة.", "Incorrect firm."};
inline constexpr MsgItem IncorrectYearMsg{101, "بيانات العام المالي غير صحيحة.", "Incorrect fiscal year."};

// Firms: "Firm_id: FirmName".
void FillFirmList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement);
// Fiscal years: "Year_id: (start) - (end)", dates as dd-mm-yyyy.
void FillYearList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement);
// Fiscal periods: "Period_id: (start)".
void FillPeriodList(ScreenForm& form, web::ComboBox& combo, const CatalogueSql& statement);
