// The account picker TAccSelect (no screen key, no procedure): the chart of
// accounts of a firm and fiscal year as a fully expanded tree, restricted to
// a range of account types, for a posting account (no sub-accounts) or, with
// MainOnly, for a main account.
//
//   SelectAccount([](TAccSelect& accounts, int result) {
//     if (result == web::mrOk) put(accounts.TargetControl, accounts.SelectedAccount);
//   }, firm, year, edit, preset);
//
//   loading: a firm given -> its accounts; else the session's valid firm
//            and year -> theirs; else the firm and fiscal-year dialog first
//            (Cancel there leaves the tree empty)
//   shown --OK / Enter / double click on an account of the wanted kind--> closed OK
//         --the same on the other kind, or on nothing------------------> shown
//         --Find (a name asked), Space (the same name again)------------> the next
//                                         match selected, or message 101
//         --Cancel / Escape--> closed Cancel
//
// Invariants:
//  1. SelectedAccount is the account number as a 64-bit integer, never a
//     floating-point value (long numbers keep every digit).
//  2. TargetControl comes back exactly as the caller gave it.
//  3. The tree's rows reach the browser in windows, so ten thousand accounts
//     open as fast as ten.
//  4. Without a logged-in user the picker closes at once (Cancel).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/session/Screen.h"
#include "core/session/TreeFill.h"
#include "platform/web/Tree.h"
#include "shell/DialogKit.h"

class TAccSelect : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TAccSelect(TUniMainModule& module);

  // Loading as the diagram above says.
  void FxOpen() override;
  void TreeChange();  // a node selected: db follows
  void btn_OkClick();
  void btn_FindClick();
  void TreeKeyDown(web::KeyEvent& key);

  std::int32_t AccFirm = 0;  // 0: the session's current firm and year
  std::int32_t AccYear = 0;
  std::int32_t AccType1 = 1;
  std::int32_t AccType2 = 5;
  bool MainOnly = false;
  std::int64_t SelectedAccount = 0;
  web::Control* TargetControl = nullptr;
  std::string FindText;

  // The node of an account number, kNoNode when the tree does not hold it.
  web::TreeView::NodeId NodeOf(std::int64_t account) const;
  web::TreeView& Tree() { return *Tree_; }

private:
  void loadAccounts();
  // Selects the next account after the selected one, in display order and
  // around the end, whose text holds FindText; message 101 when none does.
  void findNext();

  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& db_;
  web::TreeView* Tree_ = nullptr;
  std::unordered_map<std::int64_t, web::TreeView::NodeId> nodeByAccount_;
};

using AccSelectDone = DialogDone<TAccSelect>;

// A posting account of types 1 to 5; `preset` is selected when the tree holds it.
void SelectAccount(AccSelectDone done, std::int32_t firm, std::int32_t year, web::Control* target,
                   std::int64_t preset);
// A main account (one with sub-accounts) of types 1 to 5.
void SelectMainAccount(AccSelectDone done, std::int32_t firm, std::int32_t year);
// A posting account among the expense and income accounts (types 3 and 4).
void SelectResultAccount(AccSelectDone done, std::int32_t firm, std::int32_t year);
