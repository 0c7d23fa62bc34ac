// Screen key Journal_List, procedure "JournalList": the journals of one fiscal
// period of the session's current firm and fiscal year, the way into the
// journal editor, and the period's steps (previous, next, jump, search).
//
//   opened --(firm and year valid)--> period loaded (the latest with journals)
//   period loaded --Prev / Next / Jump / Search--> another period loaded
//   period loaded --Add / Edit--> editor (modal) --closed--> reloaded, the
//                                                            saved journal located
//
// Invariants:
//  1. A journal is deleted with its lines, its documents, the balances its
//     lines touched and the year's rebuild mark in one transaction.
//  2. Adding and deleting are refused in a closed period (102); a finalized
//     journal is not deleted (100).
//  3. Rights: Open to see the list; Add, Edit and Delete of Journal_List for
//     its buttons, checked on the server at each click.
#pragma once

#include "core/session/Screen.h"
#include "ledger/Journals.h"
#include "platform/web/Grid.h"

#include <cstdint>

class TJournalEdit;

class TJournalList : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TJournalList(TUniMainModule& module);

  void FxOpen() override;
  void btnAddClick();
  void btnEditClick();
  void btnDeleteClick();
  void btnSearchClick();
  void btnJumpClick();
  void btnPrintClick();
  void btnFirmYearClick();
  void btnPostedClick();
  void btnPrevClick();
  void btnNextClick();
  void dbCalcFields();

  std::int32_t FirstPeriod() const { return first_; }
  std::int32_t LastPeriod() const { return last_; }
  std::int32_t CurrentPeriod() const { return current_; }

private:
  // Period range and the period to start on (the latest with journals).
  void loadPeriodRange();
  void loadPeriod();
  void editorClosed(TJournalEdit& editor);

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  web::Label* Info_ = nullptr;
  web::Label* Count_ = nullptr;
  web::Grid* grid_ = nullptr;
  std::int32_t first_ = 0;
  std::int32_t last_ = 0;
  std::int32_t current_ = 0;
  bool closed_ = false;
};
