// Rep_401, procedure "Rep401": the opening balances (Accounts.Debits and
// Credits) of the asset and liability accounts of a firm and fiscal year
// with an amount above 0: leaf accounts (Rep401a), main accounts (Rep401b)
// or both (Rep401c). The opening-balances screen's print opens it.
//
//   criteria: R (0 "Sub-accounts only", 1 "Main-accounts only", 2 "All accounts")
//   "Ok": 103 firm/year --> db --> Rep401a/b/c, mirrored for English --> PDF
#pragma once

#include <optional>
#include <string>

#include "reports/ReportForm.h"

class TRep401 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep401(TUniMainModule& module);

  web::RadioGroup* R = nullptr;  // 0 R1, 1 R2, 2 R3

protected:
  void OpenData() override;
  std::string TemplateName() const override;
  void SetVariables() override;
  std::optional<std::string> TagText(int tag) override;

private:
  std::string title_;
};
