// Rep_417, procedure "Rep417": the vouchers report, the receipt or the
// payment vouchers dated within a range on template Rep417. Vouchers belong
// to no firm or fiscal year; the names printed beside them (accounts, cost
// centre) are those of the session's current firm and fiscal year, so each
// voucher prints once.
//
// PrintVouchersReport is the report's road after its criteria: the parameter
// form calls it with the chosen type and dates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/Screen.h"

// The report's catalogue ("Fx": the vouchers statement, the kinds' names),
// for the catalogue walk until its parameter form declares it as its own.
extern const ScreenDef Rep417PrintDef;

// Lists the collection vouchers (type 0) or the outlay vouchers (type 1)
// dated from `dateFrom` to `dateTo` (integer dates, both days included) and
// shows the PDF in the calling session. A range whose start lies after its
// end gives an empty list. Throws std::logic_error off a session's event.
void PrintVouchersReport(bool collection, std::int32_t dateFrom, std::int32_t dateTo);
