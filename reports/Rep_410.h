// Rep_410, procedure "Rep410": the profit-and-loss statement of one firm,
// fiscal year and period, expense and income accounts up to a level or at
// all levels, on template Rep410.
//
//   criteria: F1 period; R (0 "Up to level:" with F2, 1 "All levels")
//   "Ok": level --> firm/year (99), period (100), journals balanced (101),
//         finalized (102) --> [one transaction, firm-year locked: DoRebuild
//         when marked, UpdateFinals, the rows and Finals read] --> Rep410
//         --> focus to F1
//
// Invariants:
//  1. Main rows are their leaves' sums (end netted). D1, C1 carry the end of
//     every counting expense row, D2, C2 of every counting income row, so
//     income - expenses over them is the year's profit - loss in Finals.
//  2. A failed rebuild or result update is rolled back with everything else
//     of the run, shown, and nothing prints.
#pragma once

#include "reports/ReportForm.h"

class TRep410 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep410(TUniMainModule& module);

  void Radio_Click();

  web::ComboBox* F1 = nullptr;
  web::RadioGroup* R = nullptr;  // 0 R1 "Up to level:", 1 R2 "All levels"
  web::Edit* F2 = nullptr;

protected:
  void FillCriteria() override;
  void YearChanged() override;
  void Checks() override;
  void OpenData() override;
  std::optional<std::string> TagText(int tag) override;
  bool RefillsTag(int tag) const override { return tag == 200; }
  void AfterShow() override;

private:
  std::int32_t level_ = 0;
  std::string periodEnd_;
};
