// Screen key Journal_Post, procedure "JournalPost", and ShowJournalPost: a
// chosen set of journals of one firm and fiscal year switched between under
// revision (Posted 0) and finalized (Posted 1).
//
//   created --AskForFirmYear OK--> choosing --Ok: balanced, open periods--> closed Ok
//          --cancelled--> closed          --Ok: refused (message)--> choosing
//          Cancel --> closed Cancel
//
// Invariants:
//  1. The selected journals' debits and credits must sum to the same amount
//     (all of them together), and none may lie in a closed period or year;
//     else nothing changes. The test and the change are one transaction.
//  2. Typed numbers and dates reach SQL as bound values.
#pragma once

#include "core/session/Screen.h"

#include <cstdint>
#include <functional>
#include <vector>

class TJournalPost : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TJournalPost(TUniMainModule& module);

  void FxOpen() override;
  void ScopeClick();  // the inputs of the chosen scope shown
  void btnDateFromClick();
  void btnDateToClick();
  void btnOkClick();

  std::int32_t FirmId() const { return firm_; }
  std::int32_t YearId() const { return year_; }

private:
  void fillPeriods();

  Tx60MsgHolder& Msg_;
  std::int32_t firm_ = 0;
  std::int32_t year_ = 0;
  std::int32_t dateFrom_ = 0;
  std::int32_t dateTo_ = 0;
  web::RadioGroup* State_ = nullptr;
  web::RadioGroup* Scope_ = nullptr;
  web::Edit* edtJournal_ = nullptr;
  web::Edit* edtFrom_ = nullptr;
  web::Edit* edtTo_ = nullptr;
  web::Edit* edtDateFrom_ = nullptr;
  web::Edit* edtDateTo_ = nullptr;
  web::Button* btnDateFrom_ = nullptr;
  web::Button* btnDateTo_ = nullptr;
  web::ComboBox* cbPeriod_ = nullptr;
  // A scope's caption and the panel of its inputs, shown only for that scope.
  struct ScopeRow {
    int scope;
    web::Label* caption;
    web::Panel* inputs;
  };
  std::vector<ScopeRow> rows_;
};

// The finalizing screen modally (Open right of Journal_Post); `done` gets
// true when it closed after a change.
void ShowJournalPost(std::function<void(bool changed)> done);
