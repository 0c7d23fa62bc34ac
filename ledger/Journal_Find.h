// The journal search TJournalFind ("Search Journals", no screen key,
// procedure "DoFindJournal", and FindJournal): journals of one firm and
// fiscal year by period, number range, notes, document, account and cost
// centre, at most 100, returned as a journal identity or opened in the editor.
//
//   Criteria page --Search: checks pass, rows found--> Result page
//                 --Search: a check fails / no rows--> message, Criteria page
//   Result page --Ok--> closed Ok (Result)   --Edit--> editor over the dialog
//
// Invariants:
//  1. The statement is JournalSearchSql's: every input bound, typed texts
//     LIKE-escaped, at most 100 rows.
//  2. Opened with the firm and year lists disabled, the search stays in the
//     firm and year it was given.
#pragma once

#include "core/session/Screen.h"
#include "ledger/Journals.h"
#include "platform/web/Grid.h"
#include "platform/web/PageControl.h"

#include <cstdint>
#include <functional>

class TJournalFind : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TJournalFind(TUniMainModule& module);

  void FxOpen() override;
  void cbFirmChange();
  void cbYearChange();
  void VisibilityChange();
  void edtAccountChange();
  void btnAccountClick();
  void btnRunClick();
  void btnOkClick();
  void btnEditClick();

  // The journal chosen by Ok or Edit.
  JournalRecType Result;
  // False: the firm and year lists are disabled (the caller's firm and year).
  bool EnableFirmYear = true;

private:
  std::int32_t chosenFirm() const;
  std::int32_t chosenYear() const;
  bool takeRow();

  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& db_;
  web::PageControl* pages_ = nullptr;
  web::TabSheet* criteria_ = nullptr;
  web::TabSheet* result_ = nullptr;
  web::ComboBox* cbFirm_ = nullptr;
  web::ComboBox* cbYear_ = nullptr;
  web::RadioGroup* rgScope_ = nullptr;
  web::ComboBox* cbPeriod_ = nullptr;
  web::Label* lblPeriod_ = nullptr;
  web::Panel* pnlPeriod_ = nullptr;
  web::Label* lblFrom_ = nullptr;
  web::Panel* pnlGroup_ = nullptr;
  web::Label* lblDocNo_ = nullptr;
  web::Edit* edtFrom_ = nullptr;
  web::Edit* edtTo_ = nullptr;
  web::CheckBox* C1_ = nullptr;
  web::Edit* edtNotes_ = nullptr;
  web::CheckBox* C2_ = nullptr;
  web::ComboBox* cbDoc_ = nullptr;
  web::Edit* edtDocNo_ = nullptr;
  web::CheckBox* C3_ = nullptr;
  web::Edit* edtAccount_ = nullptr;
  web::Button* btnAccount_ = nullptr;
  web::Label* lblAccountName_ = nullptr;
  web::CheckBox* C4_ = nullptr;
  web::ComboBox* cbCost_ = nullptr;
  web::Grid* grid_ = nullptr;
  bool loading_ = false;
};

// The search dialog modally; `done` gets it when it closes with Ok.
void FindJournal(std::function<void(TJournalFind&)> done, bool enableFirmYear);
