// Screen key BS_Design, procedure "BSDesign": the balance-sheet items of one
// side (assets or liabilities) of the session's current firm and fiscal
// year, the accounts assigned to the current item, and the accounts of the
// side not yet assigned.
//
//   side 1 --Liabilities--> side 2 --Assets--> side 1 (each reloads)
//   items: browsing --Add/typing--> inserting/editing --Save/Cancel--> browsing
//   Add (or a double click, or Enter with Shift, Ctrl or Alt in the list of
//   unassigned accounts) assigns; Delete and Delete all take accounts out.
//
// Invariants:
//  1. The domain rules are those of ledger/BalanceSheetItems.h.
//  2. Renumbering an item checks the new number first and moves its row and
//     its accounts in one transaction; deleting an item that has accounts
//     asks 102 first and frees them and the row in one transaction.
//  3. Rights: Open to see the screen; the items' dataset's Add, Edit and
//     Delete; Add to assign and Delete to take accounts out, checked on the
//     server in each handler.
#pragma once

#include "core/session/Screen.h"
#include "platform/db/Connection.h"
#include "platform/web/Grid.h"

struct ItemKey;

class TBSDesign : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TBSDesign(TUniMainModule& module);

  void FxOpen() override;
  void btn_AccClick(std::int32_t side);
  void btn_FirmClick();
  void btn_Add2_db1Click();
  void btn_Del_db2Click();
  void btn_DelAll_db2Click();
  void db1NewRecord();
  void db1BeforeEdit();
  void db1BeforePost();
  void db1BeforeDelete();
  void db1AfterScroll();
  void Q1CalcFields();
  void G2KeyDown(web::KeyEvent& key);

  std::int32_t Side() const { return side_; }

protected:
  // The assign and remove buttons follow the lists, not the navigator rule
  // their names would give them.
  void syncBeforeRender() override;

private:
  void loadData();
  void openAccounts();
  // Before the item's row, in its transaction (invariant 2): a renumbering
  // moves the item's accounts, a delete frees them.
  void db1Write(db::Connection& conn);
  std::int32_t currentItem() const;
  ItemKey key() const;

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db1_;
  Tx60ADODataSet& db2_;
  Tx60ADODataSet& Q1_;
  web::Button* btn_Firm_ = nullptr;
  web::Label* FirmName_ = nullptr;
  web::Button* btn_Add2_db1_ = nullptr;
  web::Button* btn_Del_db2_ = nullptr;
  web::Button* btn_DelAll_db2_ = nullptr;
  std::int32_t side_ = 1;
  std::int32_t itemBeforeEdit_ = 0;
};
