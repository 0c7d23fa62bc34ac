// Screen key L_Dap_Manager (no procedure; opened from the groups and users
// screen): browse a directory domain's users (all of them, or a group's
// members), pick accounts into a list and import them as users named
// "account@domain" into a new or an existing group.
//
//   page "Connection setting" --Connect--> page "Groups and Users"
//     (pick users) --Add to new / existing group--> import --> list emptied
//
// Invariants:
//  1. The import needs the logged-in user's CanAddUser (and CanEditPerm for
//     the new group's own save), checked on the server at the click.
//  2. The import is one transaction (ImportDirectoryUsers): a name some
//     account already has stops it with nothing inserted. An empty pick list
//     imports nothing.
//  3. Imported users get the group's Features, no local password and no
//     screen rights: they sign in through the directory only.
//  4. The typed password of the connecting account stays on the server, is
//     never sent back to the browser, and is only used to bind.
#pragma once

#include <map>
#include <optional>
#include <functional>
#include <memory>
#include <vector>

#include "core/session/Screen.h"
#include "platform/web/Lists.h"
#include "platform/web/PageControl.h"
#include "platform/web/Timer.h"
#include "platform/web/Tree.h"
#include "shell/LDAP/ADSI.h"

class TfrmLDapManager : public ScreenForm {
public:
  static const ScreenDef Def;
  using DirectoryFactory = std::function<std::unique_ptr<TADSI>()>;

  explicit TfrmLDapManager(TUniMainModule& module);

  void FxOpen() override;
  void btnOkClick();  // Connect
  void lbGroupsDblClick();
  void trUserChange();
  void chAddOneClick();
  void chAddAllClick();
  void btn_DeleteClick();
  void btn_Add_GroupClick();
  void btn_Add_ExistingGrClick();

  // Where the directory comes from (tests hand in their own).
  void SetDirectoryFactory(DirectoryFactory factory) { directoryFactory_ = std::move(factory); }
  // The entries of the pick list, in order.
  const std::vector<std::string>& PickList() const { return picked_; }

private:
  std::string entryOf(const std::string& account) const;
  bool isPicked(const std::string& entry) const;
  void showPickList();
  // The import of the pick list into `group` (invariant 2).
  void importInto(std::int32_t group);

  DirectoryFactory directoryFactory_;
  std::unique_ptr<TADSI> directory_;
  std::string domain_;
  std::vector<std::string> picked_;
  // Parallel to lbGroups: each group's name, type text and description.
  std::vector<std::string> groupNames_;
  std::vector<std::string> groupTypes_;
  std::vector<std::string> groupDescs_;
  // The type text of every group of the domain by name, read once when a
  // user's groups are first shown.
  std::optional<std::map<std::string, std::string>> typeByGroup_;
  const std::string& typeOfGroup(const std::string& group);

  web::PageControl* pages_ = nullptr;
  web::TabSheet* pageConnect_ = nullptr;
  web::TabSheet* pageUsers_ = nullptr;
  web::Edit* edtDomain_ = nullptr;
  web::CheckBox* chbUseOpenObject_ = nullptr;
  web::Edit* edtNewUser_ = nullptr;
  web::Edit* edtPassword_ = nullptr;
  // "Show All Users " and "Show user according to group": one of the two is
  // ticked, like radio buttons.
  web::CheckBox* chShowAllUser_ = nullptr;
  web::CheckBox* ChShowGroup_ = nullptr;
  web::Label* lblmsg_ = nullptr;
  web::TreeView* trUser_ = nullptr;
  web::Edit* edtUserName_ = nullptr;
  web::Edit* edtFullName_ = nullptr;
  web::Edit* edtDescription_ = nullptr;
  web::CheckBox* chbAcctDisabled_ = nullptr;
  web::CheckBox* chbAcctLockedOut_ = nullptr;
  web::ListBox* lbUsersGroups_ = nullptr;
  web::CheckBox* chAddOne_ = nullptr;
  web::Panel* pnl7_ = nullptr;
  web::ListBox* lbGroups_ = nullptr;
  web::Label* lblName_ = nullptr;
  web::Label* lblType_ = nullptr;
  web::Edit* edtDesc_ = nullptr;
  web::CheckBox* chAddAll_ = nullptr;
  web::ListBox* chList_ = nullptr;
  web::ProgressBar* ProgressBar1_ = nullptr;
};

// Opens the import when the user holds the Open right of L_Dap_Manager;
// `done` runs when it closes (OK after Close).
void ShowLDapManager(std::function<void(int modalResult)> done);
