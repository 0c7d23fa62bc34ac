// Rep_408, procedure "Rep408": the general ledger of one account A (F3,
// chosen with the main-account picker): the leaf accounts below A by
// Parent_id (A itself when it is a leaf) over a fiscal period or a date
// range, each with its debit lines and its credit lines apart, on template
// Rep408.
//
//   "Ok": 105 firm/year --> 101 account unnamed --> 102 period / 103 dates
//         --> db1 (the leaves with brought forward and closing), db2 (their
//         debit lines), db3 (their credit lines), Q1, Q2 --> Rep408,
//         mirrored for English --> PDF shown
//
// Invariant: journals hold only leaf accounts' lines, so the lines of A are
// those of its leaves; the subtree follows Parent_id, never the code.
#pragma once

#include <optional>
#include <string>

#include "reports/LedgerReportForm.h"

class TRep408 : public LedgerReportForm {
public:
  static const ScreenDef Def;
  explicit TRep408(TUniMainModule& module);

  void F3_OnButtonClick();

  LedgerAccountPick* F3 = nullptr;

protected:
  void Checks() override;
  void OpenData() override;
  void SetVariables() override;
  std::optional<std::string> TagText(int tag) override;
  bool RefillsTag(int tag) const override { return tag == 200; }

private:
  std::string title_;
};
