// Rep_417, procedure "Rep417": the vouchers report, the receipt or the
// payment vouchers dated within a range on template Rep417. Vouchers belong
// to no firm or fiscal year, so the form has no firm and year combos; the
// names printed beside them (accounts, cost centre) are those of the
// session's current firm and fiscal year, so each voucher prints once.
//
//   criteria: R (Collection, Outlay), F1 and F2 (from, to; today at start)
//   "Ok": db opened --> Rep417 loaded, mirrored for English --> _FirmName,
//         _VoucherKind, _DateFrom, _DateTo --> PDF shown
//
// Invariants:
//  1. Values reach the statement only as bound parameters.
//  2. A from-date after the to-date gives an empty list, without a message.
#pragma once

#include <cstdint>

#include "reports/ReportForm.h"

class TRep417 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep417(TUniMainModule& module);

  // The criteria as the user would set them.
  void SetCriteria(bool collection, std::int32_t dateFrom, std::int32_t dateTo);

  web::RadioGroup* R = nullptr;  // 0 Collection, 1 Outlay
  ReportDatePick* F1 = nullptr;
  ReportDatePick* F2 = nullptr;

protected:
  void OpenData() override;
  void SetVariables() override;
};

// The report for the given criteria in the calling session, through the
// session's form (made for the print and freed after it when it was not
// open). Throws std::logic_error off a session's event.
void PrintVouchersReport(bool collection, std::int32_t dateFrom, std::int32_t dateTo);
