// Rep_400, procedure "Rep400": the accounts list, the whole chart of a firm
// and fiscal year (template Rep400a) or the subtree of one main account
// (Rep400b). The chart-of-accounts screen's print opens it.
//
//   criteria: R (0 "All accounts", 1 "Specific main account") and, while
//             "Specific main account" is chosen, F2 with its picker btnF2
//   "Ok": 100 firm/year --> 101 F2 empty --> db (the chart, or the
//         subtree) --> Rep400a / Rep400b, never mirrored --> PDF shown
//
// Invariants:
//  1. The subtree follows Parent_id, never the code's prefix: an account
//     110 under 19 is no part of the subtree of 11.
//  2. F2 reaches the statement only as a bound integer; text that is no
//     account number gives the empty partial list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "reports/ReportForm.h"

class TRep400 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep400(TUniMainModule& module);

  void Radio_Click();
  void F2_OnButtonClick();

  web::RadioGroup* R = nullptr;  // 0 R1 "All accounts", 1 R2 "Specific main account"
  web::Edit* F2 = nullptr;
  web::Button* btnF2 = nullptr;

protected:
  void YearChanged() override;
  void Checks() override;
  void OpenData() override;
  std::string TemplateName() const override;
  void SetVariables() override;
  std::optional<std::string> TagText(int tag) override;

private:
  bool partial() const { return R->itemIndex() == 1; }
  std::string title_, path_;
};
