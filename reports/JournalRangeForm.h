// The parameter form the journals report (Rep_402) and the unfinalized
// journals report (Rep_411) share: the firm and fiscal year, and the journals
// range, one of
//
//   R1 all journals | R2 one fiscal period (F2) | R3 journal numbers F3a..F3b
//   | R4 dates F4a..F4b (calendar buttons, edits F4a_ and F4b_)
//
// each criterion visible only while its choice is made.
//
// Invariants:
//  1. The range condition is fixed SQL text; every value in it (firm, year,
//     period, journal numbers, dates) is a bound parameter.
//  2. Typed journal numbers are parsed as integers; other text is refused
//     with message 103, as an empty edit is.
//  3. A date range compares the journal's date-time from the start of the
//     first day to the end of the last, both days included.
#pragma once

#include <cstdint>
#include <string>

#include "reports/ReportForm.h"

class JournalRangeForm : public ReportForm {
public:
  JournalRangeForm(TUniMainModule& module, const ScreenDef& def, std::string templateName, bool datesToday,
                   bool unfinalizedOnly);

  void Radio_Click();

  web::RadioGroup* R = nullptr;  // 0 R1, 1 R2, 2 R3, 3 R4
  web::ComboBox* F2 = nullptr;
  web::Edit* F3a = nullptr;
  web::Edit* F3b = nullptr;
  ReportDatePick* F4a = nullptr;
  ReportDatePick* F4b = nullptr;

protected:
  void FillCriteria() override;
  void YearChanged() override;
  void Checks() override;

  // The range condition on Journals_1's columns, and its values.
  std::string RangeCondition() const;
  db::Params RangeParams() const;
  // Item `id` of "Msg" with its "@" replaced by the range condition, the
  // condition's values bound.
  CatalogueSql WithRange(std::int32_t id);
  int Range() const { return R->itemIndex(); }

private:
  web::FieldGrid* periodRow_ = nullptr;
  web::FieldGrid* journalRows_ = nullptr;
  web::FieldGrid* dateRows_ = nullptr;
  bool unfinalizedOnly_;
  std::int64_t from_ = 0, to_ = 0;
};
