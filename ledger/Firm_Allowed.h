// Screen key Firm_Allowed, procedure "FirmAllowed": which firms each user may
// work in (table User_Firms, one row per user and allowed firm). The users
// on the left with the firms not yet allowed to the chosen one below them;
// the firms allowed to that user on the right.
//
// Invariants:
//  1. Each list button is one statement on the session connection, then both
//     firm lists are read again; Add and Add all need the Add right of the
//     screen key, Delete and Delete all the Delete right, checked on the
//     server at every click (a missing right shows its message, changes
//     nothing).
//  2. The add buttons are enabled while the user has firms not allowed yet,
//     the delete buttons while the user has firms allowed.
//  3. Values reach SQL as bound parameters; no password leaves the server
//     (the user list reads numbers and names only).
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TFirmAllowed : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TFirmAllowed(TUniMainModule& module);

  void FxOpen() override;
  void db1AfterScroll();
  void Button_Click(web::Button& sender);

private:
  // The user on whom the users' grid stands; 0 when there is none.
  std::int32_t currentUser() const;
  void openFirmLists();
  void updateListButtons();

  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db1_;
  Tx60ADODataSet& db2_;
  Tx60ADODataSet& db3_;
  web::Label* x50DBText1_ = nullptr;
  web::Button* btn_Add_ = nullptr;
  web::Button* btn_AddAll_ = nullptr;
  web::Button* btn_Del_ = nullptr;
  web::Button* btn_DelAll_ = nullptr;
};
