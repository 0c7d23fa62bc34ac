// Screen key Currency_List, procedure "CurrencyList": the currencies and their
// conversion factors (table Table_01), edited in place in a grid. The
// reference screen of the screen kit: the other master-data screens follow
// its shape.
//
//   browsing --Add--> inserting --Save--> browsing
//      |  ^               |  Cancel ^
//      |  +---------------+---------+
//      +--typing in a cell / Edit--> editing --Save/Cancel--> browsing
//
// Invariants:
//  1. Currency 1, the default (local) currency, always exists: the open step
//     creates it on an empty table, its number is read-only and it cannot be
//     deleted; its name and factor can be edited.
//  2. A currency that journals use is neither deleted (the dataset's
//     related-data guard) nor renumbered (message 100).
//  3. Rights: Open to see the screen, Add, Edit and Delete for the dataset's
//     actions; checked on the server by the open routine and the guards.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TCurrencyList : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TCurrencyList(TUniMainModule& module);

  void FxOpen() override;
  void dbNewRecord();
  void dbBeforePost();
  void dbBeforeDelete();
  void dbAfterScroll();
  void Field_On_Change(const db::Value& newNumber);
  void btn_CloseClick() { close(web::mrCancel); }

private:
  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  web::Grid* grid_ = nullptr;
};
