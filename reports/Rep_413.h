// Rep_413, procedure "Rep413": two balance sheets (two firm, fiscal-year and
// period sets) merged, on template Rep413.
//
//   criteria: set a F1a firm, F2a year, F3a period; set b F1b, F2b, F3b
//   Firm_Change: the group's years refilled (periods emptied); Year_Change:
//   the group's periods refilled
//   "Ok": firms (100), years (101; one firm and year in both sets too),
//         periods (102) --> items (103) --> balanced (104), finalized (105)
//         --> [one transaction, both firm-years locked: each set's rebuild
//         when marked, UpdateFinals, Table_03 and Finals written, Q2 and Db1
//         read] --> Rep413 --> the form closes with OK
//
// Invariants:
//  1. As TRep412's: one transaction for the writes and the read.
//  2. A set is counted once: the same firm and year in both sets is refused.
#pragma once

#include "reports/ReportForm.h"

class TRep413 : public ReportForm {
public:
  static const ScreenDef Def;

  explicit TRep413(TUniMainModule& module);

  void FxOpen() override;
  void Firm_Change(bool setA);
  void Year_Change(bool setA);

  web::ComboBox* F1a = nullptr;
  web::ComboBox* F2a = nullptr;
  web::ComboBox* F3a = nullptr;
  web::ComboBox* F1b = nullptr;
  web::ComboBox* F2b = nullptr;
  web::ComboBox* F3b = nullptr;

protected:
  void Checks() override;
  void OpenData() override;
  std::optional<std::string> TagText(int tag) override;
  void AfterShow() override;

private:
  struct Set {
    std::int32_t firm = 0, year = 0, period = 0;
  };
  Set chosen(bool setA) const;
};
