// Rep_405, procedure "Rep405": the finalized journal lines of expense and
// income accounts totalled by cost centre, for a range of cost centres and
// accounts over a fiscal period or a date range, on templates Rep405a
// (totals), Rep405b (totals per account) or Rep405c (the lines).
//
//   criteria: F1, F2 cost centres; F3, F4 accounts (picker buttons, names in
//   F3Name, F4Name); RangeType (0 R5 period F5, 1 R6 dates F6a, F6b);
//   ReportType (0 R7 totals, 1 R8 account totals, 2 R9 detailed)
//   Firm or year change: cost centres and periods refilled, names emptied
//   "Ok": firm/year (106), cost centres (100), accounts (101), period (102),
//         dates (103), account types 3 or 4 (104) --> db1, db2 or db3 -->
//         Rep405a, b or c
//
// Invariants:
//  1. Typed account numbers are parsed as whole numbers and bound; anything
//     else is "incorrect account number." The account range compares
//     Acc_id, as numbers.
//  2. Only finalized journals (Posted = 1) are counted.
#pragma once

#include "reports/ReportForm.h"

class TRep405 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep405(TUniMainModule& module);

  void Radio_Click();
  void Acc_Change(bool from);

  web::ComboBox* F1 = nullptr;
  web::ComboBox* F2 = nullptr;
  web::Edit* F3 = nullptr;
  web::Edit* F3Name = nullptr;
  web::Edit* F4 = nullptr;
  web::Edit* F4Name = nullptr;
  web::RadioGroup* RangeType = nullptr;   // 0 R5 "Fiscal period", 1 R6 "Date range"
  web::ComboBox* F5 = nullptr;
  ReportDatePick* F6a = nullptr;
  ReportDatePick* F6b = nullptr;
  web::RadioGroup* ReportType = nullptr;  // 0 R7 "Totals", 1 R8 "Accounts totals", 2 R9 "Detailed accounts"

protected:
  void FillCriteria() override;
  void YearChanged() override;
  void Checks() override;
  void OpenData() override;
  std::string TemplateName() const override;
  std::optional<std::string> TagText(int tag) override;

private:
  void fillCostCentres();
  std::string accountName(std::int64_t account);

  std::int64_t acc1_ = 0, acc2_ = 0;
  IntDate dateFrom_, dateTo_;
};
