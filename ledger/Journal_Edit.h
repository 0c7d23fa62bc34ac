// Screen key Journal_Edit, form "JournalEdit", procedure "JournalEdit", and
// OpenJournal: one journal entry of one firm, fiscal year and period, its
// header (db1, Journals_1) above its lines (db2, Journals_2).
//
//   db1 (header)  new journal: inserting --Save / first line--> browsing
//                 browsing --typing / Edit--> editing --Save--> browsing
//   db2 (lines)   browsing --Add / Enter after a saved new line--> inserting
//                 browsing --typing--> editing --Save / Enter--> browsing
//
// Invariants:
//  1. The datasets hold the rows; every save and delete is one call of a
//     writer of JournalWrite.h (one transaction per user action): a saved or
//     deleted line commits with the journal's totals, the lines' counter
//     accounts, the balances of the line's account and of the account it had
//     before, and the year's rebuild mark; a header save commits with its
//     number (allocated inside that transaction), the lines following a
//     changed number, and, after a currency, rate or date change, the
//     re-priced lines, the totals and the balances of every account the
//     lines touch. The writer's outcome becomes the screen's message.
//  2. Nothing is written to a closed period or year, nor to a finalized
//     journal: the guards say so at once and the writers check everything
//     again under the firm-year lock.
//  3. Money is exact; local amounts are the journal-currency amounts times
//     the rate, rounded half to even in C++.
//  4. Rights: Open to see the screen, Add, Edit and Delete for both
//     datasets, checked on the server by the open routine and the guards.
#pragma once

#include "core/session/Screen.h"
#include "ledger/JournalWrite.h"
#include "ledger/Journals.h"
#include "platform/web/Grid.h"

#include <cstdint>
#include <functional>

class TJournalEdit : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TJournalEdit(TUniMainModule& module);

  // The journal the form works on; after it closes, Journal_id is the number
  // saved last (0 when the journal was dropped).
  JournalRecType Journal;

  void FxOpen() override;
  void db1NewRecord();
  void db1Write(db::Connection& conn);
  void db1AfterPost();
  void db1CalcFields();
  void db2BeforeInsert();
  void db2NewRecord();
  void db2BeforeEdit();
  void db2BeforePost();
  void db2Write(db::Connection& conn);
  void db2AfterPost();
  void db2AfterDelete();
  void db2CalcFields();
  void db2FieldChange(std::string_view field);
  void btn_Cancel_db1Click();
  void btn_CloseClick();
  void FormKeyDown(web::KeyEvent& key);
  void G2KeyDown(web::KeyEvent& key, int column);
  void G2ColEnter(web::ColumnEntry& entry);
  void NewJournal();  // F4
  void PrintJournal(int print);  // F9 (1) and F10 (0)
  void PickAccount();
  // Whether the picker opened (only for an account that needs a centre).
  bool PickCostCenter();
  void PickDocument();
  void PickDate();
  void ShowTask(std::string_view procedure);

  web::Grid& Grid() { return *G2_; }

private:
  void openLookups();
  void openJournal();
  void refreshAfterLineChange();
  // Drops the journal when it has no lines (closing, F4) and forgets its
  // number; see DropEmptyJournal.
  void dropEmptyJournal();
  // A writer's outcome: Done gives `numbered`'s number field the journal's
  // number (a header save); otherwise its message, and the event ends.
  void showRefusal(const JournalOutcome& outcome, Tx60ADODataSet* numbered = nullptr, const char* numberField = nullptr);
  // The header saved first when it is being typed (a line needs its journal).
  void saveHeaderFirst();
  // Refuses (110) when the journal is finalized, (116) when its period or
  // year is closed.
  void checkWritable();
  void setLabels();
  // The line of the current row in edit, for a picker's answer.
  bool editLine();

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db1_;
  Tx60ADODataSet& db2_;
  Tx60ADODataSet& QCurr_;
  web::Label* PeriodName_ = nullptr;
  web::Label* YearName_ = nullptr;
  web::Label* FirmName_ = nullptr;
  web::Label* StatusName_ = nullptr;
  web::Control* xJournal_id_ = nullptr;
  web::Control* xJournal_date_ = nullptr;
  web::Grid* G2_ = nullptr;
  // The number shown for a new journal before its first save: still this
  // number at the save, it is allocated again inside the save's transaction.
  std::int64_t autoNumber_ = 0;
  bool lineWasNew_ = false;
};

// Opens the journal editor modally on `journal` (Journal_id 0: a new
// journal) after the Open right of Journal_Edit; when a JournalEdit form is
// open already nothing happens. `done` gets the form when it closes.
void OpenJournal(std::function<void(TJournalEdit&)> done, const JournalRecType& journal);
