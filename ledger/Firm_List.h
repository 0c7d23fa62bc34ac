// Screen key Firm_List, procedure "FirmList": the firms (table Firms) and, for
// the firm on which the list stands, its free lines of extra information
// (table Firms_2: a caption and a value), both edited in place; the list
// printed through the report template "Rep101".
//
//   db1 (firms)  browsing --Add--> inserting --Save--> browsing
//                   |  ^              Cancel ^
//                   +--typing / Edit--> editing --Save/Cancel--> browsing
//   db2 (lines)  the same, always over the firm on which db1 stands
//
// Invariants:
//  1. A firm that owns accounts in any fiscal year is not deleted (the
//     dataset's related-data guard). Deleting a firm takes its User_Firms
//     rows and its Firms_2 lines with it, in one transaction with the firm's
//     row (the kit's, within the delete), which opens only after the
//     questions have been answered.
//  2. A firm has a non-blank name and a number above 0 (the next number
//     when none is given).
//  3. An information line always belongs to a saved firm: its Add button
//     saves the firm being edited first; an insert started otherwise while
//     the firm is unsaved does not happen.
//  4. Rights: Open to see the screen; Add, Edit and Delete for the datasets'
//     actions, checked on the server by the open routine and the guards.
#pragma once

#include "core/session/Screen.h"
#include "platform/db/Connection.h"
#include "platform/web/Grid.h"

#include <string_view>

class TFirmList : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TFirmList(TUniMainModule& module);

  void FxOpen() override;
  void db1AfterScroll();
  void db1NewRecord();
  std::int64_t nextFirmId();
  void db1BeforePost();
  // Before the row's statement, in its transaction: a delete takes the
  // firm's User_Firms rows and Firms_2 lines.
  void db1Write(db::Connection& conn);
  void db2BeforeInsert();
  void db2NewRecord();
  void btn_Add_db2Click(web::Button& sender);
  void Button_Click();

private:
  // Add, Save, Cancel and Delete of a dataset; the button named `own` runs
  // `handler` in place of the navigator action alone.
  void addNavButtons(web::Container& bar, std::string_view dataSet, std::string_view own,
                     void (TFirmList::*handler)(web::Button&));
  void openLines();

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db1_;
  Tx60ADODataSet& db2_;
};
