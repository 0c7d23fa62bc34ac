// Rep_412, procedure "Rep412": the balance sheet of one firm, fiscal year and
// period by the balance-sheet items of Table_03, on template Rep412.
//
//   criteria: F1 period
//   "Ok": firm/year (99) --> every leaf asset and liability account has an
//         item (103) --> period (100), journals balanced (101), finalized
//         (102) --> [one transaction, firm-year locked: DoRebuild when
//         marked, UpdateFinals, Table_03 reset and refilled from the leaves,
//         assets and liabilities into Finals, db1 read] --> Rep412 --> the
//         form closes with OK
//
// Invariants:
//  1. Everything the run writes and the rows it prints are one transaction
//     under the firm-year's lock: two sessions printing the same sheet at
//     once each print the totals of one whole run, and a failure leaves
//     Table_03 and Finals as they were, shown, with nothing printed.
#pragma once

#include "reports/ReportForm.h"

class TRep412 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep412(TUniMainModule& module);

  web::ComboBox* F1 = nullptr;

protected:
  void FillCriteria() override;
  void YearChanged() override;
  void Checks() override;
  void OpenData() override;
  std::optional<std::string> TagText(int tag) override;
  void AfterShow() override;

private:
  std::string periodEnd_;
};

// The period's end date as the session shows it; empty when there is none.
std::string PeriodEndText(db::Connection& conn, bool isArabic, std::int32_t firm, std::int32_t year,
                          std::int32_t period);
