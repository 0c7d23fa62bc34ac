// Screen key Acc_Tree, procedure "AccTree": the chart of accounts of the
// session's current firm and fiscal year as a tree, with the current
// account's fields beside it. The journal editor opens it modally
// (ShowAccTree).
//
//   loading --roots made when the year has none, db and tree filled--> browsing
//   browsing --Add (the current account is the parent)--> inserting
//   browsing --typing in a field--> editing
//   inserting/editing --Save: checks, row, then its periods, the parent's
//                       count, roll-up, mark and item in one transaction--> browsing
//   inserting/editing --Cancel--> browsing
//   browsing --Delete (a leaf without lines) / Import (into an empty chart)
//             / Firm (another firm-year)--> loading
//
// Keys: Insert in the tree adds a child of the selected account and Delete
// deletes it (as the buttons do); while an account is added or edited,
// Enter saves it and Escape cancels it, and the tree takes the focus back.
//
// Invariants:
//  1. The chart's invariants are those of ledger/Chart.h; this form checks
//     the typed row and calls its writers.
//  2. Each action that writes is one transaction: the save of an account
//     is the dataset's statement and what follows it (dbWrite, the kit's
//     writer after the row), committed or rolled back within the post.
//  3. A child is never added under a leaf that has journal lines or an
//     opening balance (message 16).
//  4. Rights: Open to see the screen; the dataset's Add, Edit and Delete for
//     its actions; Add for Import and Delete for Delete, checked on the
//     server in each handler.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/session/Screen.h"
#include "core/session/TreeFill.h"
#include "platform/db/Connection.h"
#include "platform/web/DataControls.h"
#include "platform/web/Tree.h"

class TAccTree : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TAccTree(TUniMainModule& module);

  void FxOpen() override;
  void TreeChange();
  void dbAfterScroll();
  void dbBeforeInsert();
  void dbNewRecord();
  void dbBeforeEdit();
  void dbBeforePost();
  // The rest of an account's save, in the row's transaction.
  void dbWrite(db::Connection& conn);
  void dbAfterPost();
  void dbAfterCancel();
  void TreeKeyDown(web::KeyEvent& key);
  void FormKeyDown(web::KeyEvent& key);
  void btn_Del_dbClick();
  void btn_ImportClick();
  void btn_PrintClick();
  void btn_FirmClick();
  void btn_CloseClick() { close(web::mrCancel); }

  // The node of an account number, kNoNode when the tree does not hold it.
  web::TreeView::NodeId NodeOf(std::int64_t account) const;
  web::TreeView& Tree() { return *Tree_; }

private:
  // Makes the roots of an empty chart, reopens db and refills the tree; the
  // account `select` (0: the first) becomes the current one.
  void loadChart(std::int64_t select = 0);
  void fillTree();
  void showCloseName();
  void selectNodeOfCurrent();

  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& db_;
  web::TreeView* Tree_ = nullptr;
  web::Button* btnAdd_ = nullptr;
  web::Button* btnSave_ = nullptr;
  web::Button* btnCancel_ = nullptr;
  web::Label* FirmName_ = nullptr;
  web::DBEdit* xAcc_id_ = nullptr;
  web::DBEdit* xName_a_ = nullptr;
  web::DBCheckBox* xAcc_cost_ = nullptr;
  web::DBEdit* xAcc_close_ = nullptr;
  web::Label* xAccCloseName_ = nullptr;
  web::DBEdit* xItem_id_ = nullptr;
  web::Label* xlab_ = nullptr;
  web::RadioGroup* AccountType_ = nullptr;
  std::unordered_map<std::int64_t, web::TreeView::NodeId> nodeByAccount_;

  // The account db last stood on: the parent of a new account.
  std::int64_t curAcc_ = 0;
  std::int32_t curType_ = 0;
  std::int32_t curLevel_ = 0;
  bool curCost_ = false;
  bool isNewAccount_ = false;
  // The number an edit changed (a leaf without lines); 0 when it stayed.
  std::int64_t previousNumber_ = 0;
};

// The chart shown modally for the journal editor; `done` runs when it closes
// (with a null form when the user may not open it).
void ShowAccTree(std::function<void(TAccTree*, int)> done);
