// Screen key HotelBanks_List, procedure "ShowBanksList": the banks of one
// hotel of a linked hotel database (a database may keep several hotels),
// each linked to an account; the party frame (PartyForm.h) on table Banks
// with a grid of the banks beside the detail.
//
//   empty --Connect Db--> the banks of the entry's hotel
//   banks --Add / edit--> editing --Save (names; number inside the write)--> banks
//   banks --Delete (right, not named by this hotel's vouchers, Yes)--> banks
//
// Invariants (beyond the frame's):
//  1. Numbers are per hotel: two hotels of one database each have a bank 1,
//     and the form writes only the hotel of its own entry.
//  2. Names need not be unique; a bank needs one of its two names.
#pragma once

#include "integration/PartyForm.h"

class TBanksList : public TPartyForm {
public:
  static const ScreenDef Def;
  explicit TBanksList(TUniMainModule& module);

protected:
  void dbBeforePost() override;
  void dbBeforeWrite() override;
  std::string deleteQuestion() override;
  std::string inUseText() override;
};
