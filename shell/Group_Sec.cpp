// TGroupsUsersSec: see Group_Sec.h.
#include "shell/Group_Sec.h"

#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/TreeFill.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"
#include "shell/Group_Details.h"
#include "shell/L_Dap_Manager.h"
#include "shell/UserSecurity.h"
#include "shell/User_Details.h"
#include "shell/User_Log.h"
#include "shell/UsersAdmin.h"

namespace {

// Shows groups and their users as a tree and opens the dialogs that change them. Load reads the
// accounts into dbGr_ and builds the tree from FillUserTree; each node carries a User_id, by which
// TreeChange moves dbGr_ to the same account. From then on the current row of dbGr_ is the shared
// state: currentId and currentParent read it, dbGrAfterScroll shows or hides buttons by it, and
// the add, edit, delete and log handlers act on it. Dialogs report back through callbacks that
// call Load on mrOk, which puts the selection back on the first node.
constexpr MsgItem kGroupSecFx[] = {
    {1, "هذه المجموعة تحتوى على مجموعات أو مستخدمين", "This Group contain groups or users"},
    {2, "هذا السجل سيتم حذفه", "This record will be deleted :"},
    {3, "ليس لديك الصلاحيات لاداء هذه الوظيفة", "You don't have permission to do this task"},
    {4, "لا يمكن حذف هذا السجل لوجود بيانات مرتبطة به", "You can't delete this record it has related data"},
    // Every column but the password: the tree and the buttons need no more.
    {5, "SecUser_1",
     "Select User_id, Parent_id, User_name, Features, Expires, Expire_date, Expired, Phone, Email From secUsers "
     "Where User_ID>0",
     MsgTexts::Sql},
};

// The name "Fx" must stay the same as in catalogue("Fx") in the constructor, which binds Fx_ to
// these texts.
constexpr CatalogueDecl kGroupSecCatalogues[] = {{"Fx", kGroupSecFx}};


}  // namespace

const ScreenDef TGroupsUsersSec::Def{
    .formClass = "TGroupsUsersSec",
    .key = "Group_Sec",
    .proc = "ShowGroupSec",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = kGroupSecCatalogues,
};

// The afterScroll handler uses the button pointers, which are null until the lines below fill
// them. So dbGr_ must not be opened in the constructor; FxOpen does that once the controls exist.
TGroupsUsersSec::TGroupsUsersSec(TUniMainModule& module)
    : ScreenForm(module, Def),
      Fx_(catalogue("Fx")),
      dbGr_(addDataSet("dbGr", {.afterScroll = [this] { dbGrAfterScroll(); }})) {
  setCaption(text("المجموعات والمستخدمين", "Groups && Users"));
  setSize(620, 560);

  web::Panel* caption = addToolbar(*this, "pnlCaption");
  caption->add<web::Label>("lblCaption", text("المجموعات والمستخدمين", "Groups && Users"))->setBold(true);

  web::Panel* tools = addToolbar(*this, "pnlTools");
  auto button = [&](const char* name, std::string_view ar, std::string_view en, void (TGroupsUsersSec::*handler)()) {
    web::Button* b = tools->add<web::Button>(name, text(ar, en));
    b->clicked().connect([this, handler] { (this->*handler)(); });
    return b;
  };
  btnAddGroup_ = button("btnAddGroup", "إضافة مجموعة", "Add group", &TGroupsUsersSec::btnAddGroupClick);
  btnAddUser_ = button("btnAddUser", "إضافة مستخدم", "Add User", &TGroupsUsersSec::btnAddUserClick);
  btnEdit_ = button("btnEdit", "تعديل", "Edit", &TGroupsUsersSec::btnEditClick);
  btnDelete_ = button("btnDelete", "حذف", "Delete", &TGroupsUsersSec::btnDeleteClick);
  btnLog_ = button("btnLog", "السجل", "History", &TGroupsUsersSec::btnLogClick);
  button("btnLdapImport", "استيراد مستخدمي الدليل", "Import  LDAP Users List", &TGroupsUsersSec::btnLdapImportClick);

  Tree_ = addWorkArea(*this, "pnlTree")->add<web::TreeView>("Tree");
  Tree_->setAlign(web::Align::Client);
  Tree_->setPaged(true);
  Tree_->selectionChanged().connect([this] { TreeChange(); });
  Tree_->doubleClicked().connect([this] { btnEditClick(); });

  web::Panel* bar = addButtonBar();
  bar->add<web::Button>("btnRefresh", text("تحديث", "Refresh"))->clicked().connect([this] { Load(); });
  // The cancel button: Escape without Shift, Ctrl or Alt closes the screen.
  web::Button* closeButton = bar->add<web::Button>("btn_close", text("إغلاق", "Close"));
  closeButton->setCancel(true);
  closeButton->clicked().connect([this] {
    dbGr_.close();
    close(web::mrCancel);
  });
}

void TGroupsUsersSec::FxOpen() { Load(); }

void TGroupsUsersSec::Load() {
  try {
    dbGr_.close();
    openDataSet(dbGr_, Fx_.GetStrE(5), true);
    Tree_->clear();
    const TreeNodes<TUserTreeNode> nodes = FillUserTree(module());
    // Maps a position in nodes.Nodes to the id of its tree node. A parent must come before its
    // children in that list: ids of later entries are still kNoNode, and a child added under one
    // would land at the top level.
    std::vector<web::TreeView::NodeId> ids(nodes.Nodes.size(), web::TreeView::kNoNode);
    for (std::size_t i = 0; i < nodes.Nodes.size(); ++i) {
      const auto& n = nodes.Nodes[i];
      ids[i] = Tree_->addNode(n.Parent ? ids[*n.Parent] : web::TreeView::kNoNode, n.Text, n.Data.User_id);
    }
    Tree_->expandAll();
    Tree_->setSelected(Tree_->firstNode());
    // Called directly so that dbGr_ and the buttons are set even when the tree is empty and there
    // is no node to select.
    TreeChange();
  } catch (const web::Abandon&) {
    // Abandon is caught ahead of std::exception so that it passes on to the caller instead of
    // being shown as a message.
    throw;
  } catch (const std::exception& e) {
    ShowMsg(this, std::string("Exception: ") + e.what());
  }
}

// With no node selected the row of dbGr_ stays where it was.
void TGroupsUsersSec::TreeChange() {
  const web::TreeView::NodeId node = Tree_->selected();
  if (node != web::TreeView::kNoNode && dbGr_.isActive()) {
    if (const auto* id = Tree_->payloadAs<std::int32_t>(node)) dbGr_.locate("User_id", db::Value(*id));
  }
  // Sets the buttons even when no locate was made or the wanted row was already the current one.
  dbGrAfterScroll();
}

std::int32_t TGroupsUsersSec::currentId() const {
  return dbGr_.isActive() && !dbGr_.isEmpty() ? static_cast<std::int32_t>(FieldAsInt(dbGr_, "User_id")) : 0;
}

// Gives 0 both for a group and for no row at all, so a caller that needs a group must test
// currentId as well. Row 7 with parent 3 is a user; row 3 with parent 0 is a group; an empty dbGr_
// gives 0 and 0.
std::int32_t TGroupsUsersSec::currentParent() const {
  return dbGr_.isActive() && !dbGr_.isEmpty() ? static_cast<std::int32_t>(FieldAsInt(dbGr_, "Parent_id")) : 0;
}

// A group row shows Add group, Add user, Edit and Delete; a user row shows Edit, Delete and, with
// the right to it, History. With no row only Add group is left of these, so a first group can be
// made.
void TGroupsUsersSec::dbGrAfterScroll() {
  const bool isUser = currentParent() != 0;
  btnAddGroup_->setVisible(!isUser);
  btnAddUser_->setVisible(!isUser && currentId() != 0);
  btnEdit_->setVisible(currentId() != 0);
  btnDelete_->setVisible(currentId() != 0);
  btnLog_->setVisible(isUser && module().UserInfo.secUser.CanViewUserLog);
}

// ShowMsgAndAbort ends the event, so callers go straight on to their work with no result to test.
void TGroupsUsersSec::requireRight(bool allowed) {
  if (!allowed) ShowMsgAndAbort(Fx_.GetItem(3), this);
}

void TGroupsUsersSec::btnAddGroupClick() {
  requireRight(module().UserInfo.secUser.CanAddGroup);
  ShowGroupDetails(0, [this](TGroupDetails&, int result) {
    if (result == web::mrOk) Load();
  });
}

void TGroupsUsersSec::btnAddUserClick() {
  const std::int32_t group = currentId();
  if (group == 0 || currentParent() != 0) return;  // users are added to a group
  requireRight(module().UserInfo.secUser.CanAddUser);
  // The first argument 0 asks for a new user; the group's own Features value goes along with the
  // group's id.
  ShowUserDetails(0, group, static_cast<std::int32_t>(FieldAsInt(dbGr_, "Features")),
                  [this](TUserDetails&, int result) {
                    if (result == web::mrOk) Load();
                  });
}

// The parent decides which dialog opens: above 0 the row is a user, otherwise a group. Both kinds
// need the same right, CanEditPerm.
void TGroupsUsersSec::btnEditClick() {
  const std::int32_t id = currentId();
  if (id == 0) return;
  if (!module().UserInfo.secUser.CanEditPerm) ShowMsgAndAbort(text(kNoPremissionA, kNoPremissionE), this);
  const std::int32_t parent = currentParent();
  if (parent > 0) {
    ShowUserDetails(id, parent, 0, [this](TUserDetails&, int result) {
      if (result == web::mrOk) Load();
    });
  } else {
    ShowGroupDetails(id, [this](TGroupDetails&, int result) {
      if (result == web::mrOk) Load();
    });
  }
}

// The checks run from right to members to related data, and only then is the question asked, so
// nobody confirms a delete that is already known to be refused.
void TGroupsUsersSec::btnDeleteClick() {
  const std::int32_t id = currentId();
  if (id == 0) return;
  const bool isGroup = currentParent() == 0;
  const TzSecUsersPreviliges& admin = module().UserInfo.secUser;
  requireRight(isGroup ? admin.CanDelGroup : admin.CanDelUser);
  if (isGroup && DbCount(module(), "secUsers", "Parent_id=" + std::to_string(id)) > 0)
    ShowMsgAndAbort(Fx_.GetItem(1), this);
  auto security = TUserSecurity::CreateUser(module().Conn);
  if (!security->CanDeleteUser(id, isGroup)) ShowMsgAndAbort(Fx_.GetItem(4), this);
  const std::string name = FieldToTextDef(dbGr_, "User_name");
  web::MessageBox box = YesNoQuestion(Fx_.GetItem(2) + "\r\n" + name + "\r\n", module().IsArabic);
  if (session().ask(std::move(box)) != web::BoxResult::Yes) return;
  // DeleteAccount reports its own outcome, since members or related data may have been added while
  // the question was open. It works on the id taken at the start, not on the row current by now.
  std::string error;
  const DeleteOutcome outcome = DeleteAccount(module().Conn.Database(), id, error);
  // Must come before the switch: each outcome but Deleted ends the event there, and the tree would
  // then not be read again.
  Load();
  // The cases have no break because ShowMsgAndAbort does not come back; a case that could return
  // would run on into the next one.
  switch (outcome) {
    case DeleteOutcome::Deleted: return;
    case DeleteOutcome::GroupHasMembers: ShowMsgAndAbort(Fx_.GetItem(1), this);
    case DeleteOutcome::RelatedData: ShowMsgAndAbort(Fx_.GetItem(4), this);
    case DeleteOutcome::NoAdministratorLeft:
      ShowMsgAndAbort(text(kNoAdministratorLeftA, kNoAdministratorLeftE), this);
    case DeleteOutcome::Failed: ShowMsgAndAbort(error, this);
  }
}

void TGroupsUsersSec::btnLogClick() {
  const std::int32_t id = currentId();
  if (id == 0 || currentParent() == 0) return;
  requireRight(module().UserInfo.secUser.CanViewUserLog);
  ShowUserLog(id);
}

void TGroupsUsersSec::btnLdapImportClick() {
  ShowLDapManager([this](int result) {
    if (result == web::mrOk) Load();
  });
}
