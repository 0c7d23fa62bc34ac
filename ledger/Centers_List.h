// Screen key Centers_List, procedure "CentersList": the cost centres of the
// session's current firm and fiscal year (table Table_02), edited in place
// in a grid. The journal editor opens it modally (ShowCentersList).
//
//   browsing --Add--> inserting --Save--> browsing
//      |  ^               |  Cancel ^
//      |  +---------------+---------+
//      +--typing in a cell, Space in "Show"--> editing --Save/Cancel--> browsing
//
// Invariants:
//  1. Cost centres are numbered per firm and fiscal year from 1.
//  2. A cost centre that journal lines carry is not deleted (the dataset's
//     related-data guard over Journals_2); it may be hidden (Visible 0),
//     which only keeps it out of the picker.
//  3. Rights: Open to see the screen, Add, Edit and Delete for the dataset's
//     actions; checked on the server by the open routine and the guards.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TCentersList : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TCentersList(TUniMainModule& module);

  void FxOpen() override;
  void dbNewRecord();
  void dbBeforePost();
  void GKeyDown(web::KeyEvent& key, int column);
  void btn_PrintClick();
  void btn_FirmClick();

private:
  void loadData();

  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& db_;
  web::Button* btn_Firm_ = nullptr;
  web::Label* FirmName_ = nullptr;
};

// The list shown modally for the journal editor; `done` runs when it closes
// (with a null form when the user may not open it).
void ShowCentersList(std::function<void(TCentersList*, int)> done);
