// Screen key Year_List, procedure "YearList": the fiscal years of one firm
// (table Fiscal_Years) and the periods of the year the list stands on (table
// Fiscal_Periods), edited in place. The firm is chosen with the firm picker
// when the screen opens and again with btn_Firm.
//
//   no firm --picker OK (a firm)--> firm chosen: db1 its years, db2 the periods
//      ^                              |  of the year db1 stands on
//      +--an open that fails----------+
//   db1, db2: browsing --Add--> inserting --Save--> browsing
//                |  ^               Cancel ^
//                +--typing / calendar / Edit--> editing --Save/Cancel--> browsing
//
// Invariants:
//  1. A year is saved with everything it brings in one transaction: its row,
//     its monthly periods when it has none yet, the Finals row of the firm
//     and year. A period is saved with the balance rows it gives the year's
//     accounts, if the year has a chart. A failed save leaves nothing of it.
//  2. A year's start lies before its end by calendar day; a period lies
//     within its year, compared as full date-time values.
//  3. Years and periods of a year that has accounts are neither edited nor
//     deleted (the datasets' related-data guards), nor closed ones; a year
//     or period that journals use is not deleted. The delete buttons ask no
//     question; a year's delete takes its periods in one transaction and
//     leaves its Finals row.
//  4. The date columns take no typing: any key there opens the calendar.
//  5. Rights: Open to see the screen; Add, Edit and Delete for the datasets'
//     actions and the delete buttons, checked on the server.
#pragma once

#include "core/session/Screen.h"
#include "platform/db/Connection.h"
#include "platform/web/Grid.h"

#include <cstdint>
#include <functional>
#include <string_view>

class TYearList : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TYearList(TUniMainModule& module);

  void FxOpen() override;
  void btn_FirmClick();
  void db1NewRecord();
  void db1BeforePost();
  void db1AfterPost();
  void db1AfterScroll();
  void db2NewRecord();
  void db2BeforePost();
  // What a saved year or period brings, after its row in its transaction
  // (invariant 1).
  void db1Write(db::Connection& conn);
  void db2Write(db::Connection& conn);
  void G1KeyDown(web::KeyEvent& key, int column) { dateKeyDown(db1_, key, column); }
  void G2KeyDown(web::KeyEvent& key, int column) { dateKeyDown(db2_, key, column); }
  void btn_Del_db1Click();
  void btn_Del_db2Click();

  // The firm being edited; 0 while none is chosen.
  std::int32_t firm() const { return firm_; }

private:
  // Add, Save, Cancel and Delete of a dataset; Delete runs `onDelete`.
  void addNavButtons(web::Container& bar, std::string_view dataSet, std::function<void()> onDelete);
  // The guards of a delete button: the Delete right, a current row (a row
  // being typed is dropped instead) and no related data. False when there
  // is nothing to delete; a refusal abandons the event.
  bool mayDeleteCurrent(Tx60ADODataSet& data);
  // Keeps `firm`, shows its name and opens its years; an open that fails
  // leaves no firm chosen.
  void chooseFirm(std::int32_t firm);
  void openPeriods();
  // A key in a date column (1 start, 2 end) of `data`'s grid opens the
  // calendar; the chosen day goes into that field.
  void dateKeyDown(Tx60ADODataSet& data, web::KeyEvent& key, int column);

  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db1_;
  Tx60ADODataSet& db2_;
  web::Label* FirmName_ = nullptr;
  std::int32_t firm_ = 0;
};
