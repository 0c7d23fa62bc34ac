// The cost-centre picker TCentersSelect (no screen key, no procedure): a grid
// of the visible cost centres of a firm and fiscal year, with a find by name.
//
//   SelectCostCenter([](TCentersSelect& centers, int result) {
//     if (result == web::mrOk) use(centers.SelectedCost);
//   }, firm, year);
//
// Invariants:
//  1. Find moves to the lowest-numbered cost centre of the firm and year
//     whose name holds the typed text as it stands: "%" and "_" are
//     ordinary characters, and the text is bound.
//  2. OK on an empty list is refused with message 101.
//  3. Without a logged-in user the picker closes at once (Cancel).
#pragma once

#include <cstdint>
#include <string>

#include "core/session/Screen.h"
#include "shell/DialogKit.h"

class TCentersSelect : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TCentersSelect(TUniMainModule& module);

  void FxOpen() override;
  void btn_OkClick();
  void btn_FindClick();
  // The lowest Cost_id of the firm and year whose name holds `text`
  // (without regard to ASCII case); 0 when none does.
  std::int32_t FindCost(const std::string& text);

  std::int32_t CostFirm = 0;
  std::int32_t CostYear = 0;
  std::string SelectedCost;

private:
  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& db_;
};

using CostCenterDone = DialogDone<TCentersSelect>;

void SelectCostCenter(CostCenterDone done, std::int32_t firm, std::int32_t year);
