// The list-item picker TListsSearch (no screen key, no procedure): the items
// of one program list of table Lists; OK returns the chosen item's number and
// its name in the session's language.
//
//   SelectListItem([](TListsSearch& list, int result) {
//     if (result == web::mrOk) use(list.SelectedItem, list.SelectedName);
//   }, 11);
//
// Invariants:
//  1. The list number reaches the statement as a bound value.
//  2. OK on an empty list returns 0 and an empty name.
//  3. Without a logged-in user the picker closes at once (Cancel).
//  4. A picker given a database of a linked hotel lists that hotel's own
//     items there, so a picked name agrees with the captions read there.
//  5. Rows of another database come from a statement written in the code,
//     never from outside input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/session/Screen.h"
#include "shell/DialogKit.h"

class TListsSearch : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TListsSearch(TUniMainModule& module);

  void FxOpen() override;
  void btnOkClick();

  std::int32_t ListID = 0;
  // The linked hotel database and hotel whose items to list (unset: the
  // program lists of the accounting database).
  std::function<db::Connection&()> HotelSource;
  std::int32_t HotelID = 0;
  std::int32_t SelectedItem = 0;
  std::string SelectedName;
  // Rows from another database in place of a program list: the statement
  // (columns Item_Id, Name_a, Name_e) runs on `Source`'s connection.
  db::DataSet::ConnectionSource Source;
  std::string Statement;

private:
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& dbList_;
};

using ListItemDone = DialogDone<TListsSearch>;

void SelectListItem(ListItemDone done, std::int32_t listId);
// The items of list `listId` of hotel `hotelId` in the linked hotel database
// that `source` reaches (it must outlive the modal picker).
void SelectHotelListItem(ListItemDone done, std::int32_t listId, std::function<db::Connection&()> source,
                         std::int32_t hotelId);
// The picker over the rows `statement` reads from `source` (a sister
// system's table, say), each row an Item_Id with its Name_a and Name_e.
void SelectRows(ListItemDone done, db::DataSet::ConnectionSource source, std::string statement);
