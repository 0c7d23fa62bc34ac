// Screen key Centers_Allow, procedure "CentersAllow": shows or hides the
// cost centres of the session's current firm and fiscal year (Table_02's
// Visible flag); nothing else of a cost centre changes here.
//
//   browsing --Space / double click: the flag inverted and saved--> browsing
//   browsing --Firm (another firm-year chosen)--> browsing the new year
//
// Invariants:
//  1. A toggle is saved at once, one row by itself.
//  2. Hidden cost centres are drawn on the hidden rows' background.
//  3. Rights: Open to see the screen; Edit for a toggle (the dataset's guard).
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TCentersAllow : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TCentersAllow(TUniMainModule& module);

  void FxOpen() override;
  void GKeyDown(web::KeyEvent& key, int column);
  void GDblClick();
  void btn_FirmClick();

private:
  void loadData();
  void toggleVisible();

  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  web::Label* FirmName_ = nullptr;
};
