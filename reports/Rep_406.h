// Rep_406, procedure "Rep406": the general ledger of the leaf accounts of an
// account range (F3..F4) over a fiscal period or a date range, detailed
// (template Rep406a: every line with its running balance) or as totals
// (Rep406b: one row per account).
//
//   "Ok": 100 firm/year --> 101 an account unnamed --> 102 period / 103 dates
//         --> db1 (the leaves with brought forward and closing), db4 (the
//         lines), Q1 (earlier movement), Q2 (range movement) --> Rep406a or
//         Rep406b, mirrored for English --> PDF shown
//
// Invariants (beyond LedgerReportForm's):
//  1. db4 runs per account in date order, then period, then journal number
//     (journal numbers restart in every period), so the running balance
//     follows the calendar. The date is the line's own (the journal writer
//     keeps it the header's), so the lines' index by account and date gives
//     the order and no sort of every line is needed.
//  2. Both templates get the memo tags (200: the path of the account being
//     printed, filled again for each account; 201, 202 the range's dates).
//  3. A line's FullAccName is looked up in one row per account, not held
//     as a text on each of its lines.
#pragma once

#include <optional>
#include <string>

#include "reports/LedgerReportForm.h"

class TRep406 : public LedgerReportForm {
public:
  static const ScreenDef Def;
  explicit TRep406(TUniMainModule& module);

  void F3_OnButtonClick() { pickAccount(*F3); }
  void F4_OnButtonClick() { pickAccount(*F4); }

  LedgerAccountPick* F3 = nullptr;
  LedgerAccountPick* F4 = nullptr;
  web::RadioGroup* RType = nullptr;  // 0 R7 "Detailed", 1 R8 "Totals"

protected:
  void Checks() override;
  void OpenData() override;
  std::string TemplateName() const override;
  std::optional<std::string> ObjectText(report::PrintObject& object) override;
  bool RefillsTag(int tag) const override { return tag == 200; }

private:
  void pickAccount(LedgerAccountPick& pick);
  // The rows FullAccName looks up: each account of `lines` with its path.
  void OpenPaths(const db::DataSet& lines);

  db::DataSet accountPaths_;
};
