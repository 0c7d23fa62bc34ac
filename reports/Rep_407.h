// Rep_407, procedure "Rep407": the trial balance of one firm, fiscal year and
// period, up to a level or at all levels, on template Rep407.
//
//   open: every marked firm-year rebuilt --> combos filled
//   criteria: F1 period; R (0 "Up to level:" with F2, 1 "All levels"); C1
//   "Ok": firm/year (104), period (100) --> level --> DoRebuild when marked
//         --> journals balanced (103) --> rows --> Rep407 --> focus to F1
//
// Invariants:
//  1. A main account's row is the sum of its leaves (start and end netted);
//     the totals add the counting rows (LevelRule), so they balance at every
//     level, and they add every counting row, printed or not: leaving out
//     the rows that end at zero changes no total.
//  2. Each rebuild is one transaction under its firm-year's lock; a failed
//     one is rolled back, shown, and nothing prints.
#pragma once

#include "ledger/Balances.h"
#include "reports/ReportForm.h"

class TRep407 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep407(TUniMainModule& module);

  void FxOpen() override;
  void Radio_Click();

  web::ComboBox* F1 = nullptr;
  web::RadioGroup* R = nullptr;  // 0 R1 "Up to level:", 1 R2 "All levels"
  web::Edit* F2 = nullptr;
  web::CheckBox* C1 = nullptr;

protected:
  void FillCriteria() override;
  void YearChanged() override;
  void Checks() override;
  void PrepareBalances() override;
  void OpenData() override;
  void SetVariables() override;
  std::optional<std::string> TagText(int tag) override;
  void AfterShow() override;

private:
  std::int32_t level_ = 0;
  std::string periodText_;
  DebitCredit totalStart_, totalMovement_, totalEnd_;
};
