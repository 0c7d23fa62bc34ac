// Screen key Group_Sec, procedure "ShowGroupSec": the groups and users of
// the system as a tree (groups at the top, their users beneath), and the
// entry to every administration task: add, edit and delete groups and users,
// a user's activity log, and the import of directory users.
//
// Invariants:
//  1. Every command checks the logged-in user's administration right on the
//     server when it runs (add group, add user, edit rights, delete group,
//     delete user, view the log), whatever the buttons show.
//  2. A delete removes the account's secUsers, secUsersList and User_Firms
//     rows in one transaction (UsersAdmin.h); a group with members and an
//     account CanDeleteUser refuses are never deleted.
//  3. The tree and dbGr are read again after every change (a detail screen
//     closed with OK, a delete, Refresh); dbGr never reads a password.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Tree.h"

class TGroupsUsersSec : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TGroupsUsersSec(TUniMainModule& module);

  void FxOpen() override;
  // Reopens dbGr, refills the tree and selects its first node.
  void Load();
  void TreeChange();
  void dbGrAfterScroll();
  void btnAddGroupClick();
  void btnAddUserClick();
  void btnEditClick();
  void btnDeleteClick();
  void btnLogClick();
  void btnLdapImportClick();

  web::TreeView& tree() { return *Tree_; }

private:
  // The current row of dbGr: its User_id and Parent_id (0, 0 when empty).
  std::int32_t currentId() const;
  std::int32_t currentParent() const;
  // Shows message `id` of Fx when `allowed` is false and ends the event.
  void requireRight(bool allowed);

  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& dbGr_;
  web::TreeView* Tree_ = nullptr;
  web::Button* btnAddGroup_ = nullptr;
  web::Button* btnAddUser_ = nullptr;
  web::Button* btnEdit_ = nullptr;
  web::Button* btnDelete_ = nullptr;
  web::Button* btnLog_ = nullptr;
};
