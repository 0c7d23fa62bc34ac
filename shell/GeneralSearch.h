// The general search dialog TGeneralSearch (no screen key, no procedure): a
// grid over a SELECT statement of the caller's; OK returns the chosen row's
// key and display text.
//
//   ShowGeneralSearch([](TGeneralSearch& search, int result) {
//     if (result == web::mrOk) use(search.SelectedKey, search.SelectedText);
//   }, " select User_id ,User_name from secUsers where Parent_id=0 ", "User_id", "User_name", "#", "Group Name");
//
// Invariants:
//  1. The statement is the calling code's own text; nothing the browser
//     sends reaches it.
//  2. OK always closes: with no row (or Null values) the key is 0 and the
//     text "0".
//  3. Without a logged-in user the dialog closes at once (Cancel).
#pragma once

#include <cstdint>
#include <string>

#include "core/session/Screen.h"
#include "shell/DialogKit.h"

class TGeneralSearch : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TGeneralSearch(TUniMainModule& module);

  // Opens the statement and titles and sizes the grid's columns; a failure
  // shows its text and leaves the grid empty.
  void FxOpen() override;
  void btnOkClick();

  std::string SearchSQL;
  std::string KeyField;
  std::string DisplayField;
  std::string KeyTitle;
  std::string NameTitle;
  std::int32_t SelectedKey = 0;
  std::string SelectedText;

  static constexpr int GridWidth = 480;

private:
  Tx60ADODataSet& dbgen_;
  web::Grid* GValueList_ = nullptr;
};

using GeneralSearchDone = DialogDone<TGeneralSearch>;

void ShowGeneralSearch(GeneralSearchDone done, std::string statement, std::string keyField, std::string displayField,
                       std::string keyTitle, std::string nameTitle);
