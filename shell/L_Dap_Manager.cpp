// TfrmLDapManager: see L_Dap_Manager.h.
#include "shell/L_Dap_Manager.h"

#include <algorithm>

#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/web/Timer.h"
#include "shell/GeneralSearch.h"
#include "shell/Group_Details.h"
#include "shell/UsersAdmin.h"

namespace {

// Lets an administrator connect to a directory domain, browse its users and groups, and import
// chosen users into one group. btnOkClick checks the typed account, sets domain_ and fills the
// user tree or the group list; the tree's selection then drives the detail fields. Picks gather in
// picked_ as "account@domain" and are shown by showPickList. importInto sends them to the database
// after one of the two group dialogs has given a group. directory_ is shared by these steps and is
// null when it could not be made, so they test it before use.
constexpr MsgItem kLDapMsg[] = {
    {1, "اسم المجموعة", "Group Name"},
    {2, "اسم المجموعة مكرر", "Group name already exist"},
};

// The name "MSg" is matched by catalogue("MSg") in importInto; the spelling must agree.
constexpr CatalogueDecl kLDapCatalogues[] = {{"MSg", kLDapMsg}};

std::string ldapLower(std::string_view text) {
  std::string out(text);
  // tolower needs a value in the unsigned char range, hence the lambda's parameter type: a plain
  // char can be negative for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips spaces and tabs at both ends; a text made only of these gives an empty string, which
// btnOkClick reports as missing.
std::string ldapTrimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string groupTypeText(const std::optional<std::uint32_t>& type) {
  if (!type) return "Unknown";
  // The top bit is masked off before the comparison, so 0x80000002 and 2 both give "Global Group".
  // Other values, such as 8, fall to "Unknown", as does a group without a type.
  switch (*type & 0x7fffffffu) {  // the security bit aside
    case 2:
      return "Global Group";
    case 4:
      return "Local Group";
    default:
      return "Unknown";
  }
}

}  // namespace

const ScreenDef TfrmLDapManager::Def{
    .formClass = "TfrmLDapManager",
    .key = "L_Dap_Manager",
    .right = OpenRight::OpenSilent,
    .showing = Showing::Modal,
    .catalogues = kLDapCatalogues,
};

// Only stores the way to make a TADSI; the object itself is made in FxOpen, so building the form
// reads no directory settings.
TfrmLDapManager::TfrmLDapManager(TUniMainModule& module)
    : ScreenForm(module, Def), directoryFactory_([] { return std::make_unique<TADSI>(); }) {
  setCaption(text("مدير الدليل النشط", "Choose Domain"));
  setSize(900, 620);
  pages_ = addWorkArea(*this, "pnlPages")->add<web::PageControl>("pgMain");
  pages_->setAlign(web::Align::Client);

  // ---- the connection page ----
  pageConnect_ = pages_->addPage("tsConnection", text("إعدادات الاتصال", "Connection setting"));
  web::FieldGrid* conn = addFieldGrid(*pageConnect_, "pnlConnection");
  conn->setAlign(web::Align::Top);
  edtDomain_ = addField<web::Edit>(*conn, "lblDomain", text("النطاق:", "Domain:"), "edtDomain");
  conn->add<web::Label>("lblKind");
  auto* kind = conn->add<web::RadioGroup>("rgKind");
  kind->setItems({text("نطاق", "Domain"), text("جهاز", "Computer")});
  kind->setColumns(2);
  kind->setItemIndex(0);
  conn->add<web::Label>("lblUseOther");
  chbUseOpenObject_ = conn->add<web::CheckBox>("chbUseOpenObject", text("الاتصال بمستخدم آخر", "Connect using a different user"), true);
  // The handler uses edtNewUser_ and edtPassword_, which are created just below, so the box must
  // not change before they exist.
  chbUseOpenObject_->changed().connect([this] {
    edtNewUser_->setEnabled(chbUseOpenObject_->isChecked());
    edtPassword_->setEnabled(chbUseOpenObject_->isChecked());
  });
  edtNewUser_ = addField<web::Edit>(*conn, "lblNewUser", text("اسم المستخدم", "User Name"), "edtNewUser");
  edtPassword_ = addField<web::Edit>(*conn, "lblPassword", text("كلمة السر", "Password"), "edtPassword");
  edtPassword_->setPassword(true);
  conn->add<web::Label>("lblShowAll");
  chShowAllUser_ = conn->add<web::CheckBox>("chShowAllUser", text("عرض كل المستخدمين", "Show All Users "), true);
  conn->add<web::Label>("lblShowGroup");
  ChShowGroup_ = conn->add<web::CheckBox>("ChShowGroup",
                                          text("عرض المستخدمين حسب المجموعة", "Show user according to group"));
  // The two boxes are kept opposite: ticking one clears the other, and clearing one ticks the
  // other. Should setChecked raise changed again, the second handler asks for the value already
  // set, so the exchange settles.
  chShowAllUser_->changed().connect([this] { ChShowGroup_->setChecked(!chShowAllUser_->isChecked()); });
  ChShowGroup_->changed().connect([this] { chShowAllUser_->setChecked(!ChShowGroup_->isChecked()); });
  conn->add<web::Label>("lblConnect");
  conn->add<web::Button>("btnOk", text("اتصال", "Connect"))->clicked().connect([this] { btnOkClick(); });
  lblmsg_ = pageConnect_->add<web::Label>("lblmsg");
  lblmsg_->setAlign(web::Align::Top);
  lblmsg_->setWordWrap(true);

  // ---- the users page ----
  pageUsers_ = pages_->addPage("tsUsers", text("المجموعات والمستخدمين", "Groups and Users"));
  web::Panel* left = pageUsers_->add<web::Panel>("pnlUsers");
  left->setAlign(web::Align::Start);
  left->setWidth(280);
  pnl7_ = left->add<web::Panel>("pnl7");
  pnl7_->setAlign(web::Align::Top);
  pnl7_->setHeight(200);
  pnl7_->setFlow(web::Flow::Column);
  lbGroups_ = pnl7_->add<web::ListBox>("lbGroups");
  lbGroups_->setHeight(120);
  lbGroups_->doubleClicked().connect([this] { lbGroupsDblClick(); });
  lblName_ = pnl7_->add<web::Label>("lblName");
  lblType_ = pnl7_->add<web::Label>("lblType");
  edtDesc_ = pnl7_->add<web::Edit>("edtDesc");
  edtDesc_->setReadOnly(true);
  trUser_ = left->add<web::TreeView>("trUser");
  trUser_->setAlign(web::Align::Client);
  trUser_->setPaged(true);
  // Selecting a node reads that user's record from the directory; filling the tree needs only the
  // names.
  trUser_->selectionChanged().connect([this] { trUserChange(); });

  web::Panel* middle = pageUsers_->add<web::Panel>("pnlUser");
  middle->setAlign(web::Align::Start);
  middle->setWidth(320);
  middle->setFlow(web::Flow::Column);
  web::FieldGrid* user = addFieldGrid(*middle, "pnlUserFields");
  user->setAlign(web::Align::Top);
  edtUserName_ = addField<web::Edit>(*user, "lblUserName", text("المستخدم", "User"), "edtUserName");
  edtFullName_ = addField<web::Edit>(*user, "lblFullName", text("الاسم الكامل", "Full name"), "edtFullName");
  edtDescription_ = addField<web::Edit>(*user, "lblDescription", text("الوصف", "Description"), "edtDescription");
  for (web::Edit* e : {edtUserName_, edtFullName_, edtDescription_}) e->setReadOnly(true);
  chbAcctDisabled_ = middle->add<web::CheckBox>("chbAcctDisabled", text("الحساب معطل", "Account disabled"));
  chbAcctLockedOut_ = middle->add<web::CheckBox>("chbAcctLockedOut", text("الحساب مغلق", "Account locked out"));
  chbAcctDisabled_->setReadOnly(true);
  chbAcctLockedOut_->setReadOnly(true);
  lbUsersGroups_ = middle->add<web::ListBox>("lbUsersGroups");
  lbUsersGroups_->setHeight(120);
  chAddOne_ = middle->add<web::CheckBox>("chAddOne", text("إضافة المستخدم", "Add User "));
  chAddOne_->changed().connect([this] { chAddOneClick(); });
  chAddAll_ = middle->add<web::CheckBox>("chAddAll", text("إضافة كل المستخدمين", "Add All Users"));
  chAddAll_->changed().connect([this] { chAddAllClick(); });

  web::Panel* right = addWorkArea(*pageUsers_, "pnlPicked");
  right->setFlow(web::Flow::Column);
  chList_ = right->add<web::ListBox>("chList");
  chList_->setAlign(web::Align::Client);
  web::Panel* pickTools = addToolbar(*right, "pnlPickTools");
  pickTools->setAlign(web::Align::Bottom);
  pickTools->add<web::Button>("btn_Delete", text("حذف", "Delete"))->clicked().connect([this] { btn_DeleteClick(); });
  pickTools->add<web::Button>("btn_Add_Group", text("إضافة لمجموعة جديدة", "Add to new  Group"))
      ->clicked()
      .connect([this] { btn_Add_GroupClick(); });
  pickTools->add<web::Button>("btn_Add_ExistingGr", text("إضافة لمجموعة موجودة", "Add to Existing Group"))
      ->clicked()
      .connect([this] { btn_Add_ExistingGrClick(); });
  ProgressBar1_ = right->add<web::ProgressBar>("ProgressBar1");
  ProgressBar1_->setAlign(web::Align::Bottom);

  web::Panel* bar = addButtonBar();
  bar->add<web::Button>("btn_Cancel", text("إهمال", "Cancel"))->clicked().connect([this] { close(web::mrCancel); });
  // Close ends with mrOk and Cancel with mrCancel. The result is passed to the opener, which can
  // read its accounts again on mrOk.
  bar->add<web::Button>("btn_Close", text("إغلاق", "Close"))->clicked().connect([this] { close(web::mrOk); });
}

void TfrmLDapManager::FxOpen() {
  try {
    // If the factory throws, the error is logged and the form still opens; btnOkClick then tells
    // the user that there is no directory.
    directory_ = directoryFactory_ ? directoryFactory_() : nullptr;
  } catch (const std::exception& e) {
    AppendLog(std::string("Directory: ") + e.what());
  }
  if (directory_) {
    edtDomain_->setText(directory_->CurrentDomain());
    edtNewUser_->setText(directory_->CurrentUser());
  }
  pages_->setActivePage(pageConnect_);
  edtDomain_->setFocus();
}

std::string TfrmLDapManager::entryOf(const std::string& account) const { return account + "@" + domain_; }

bool TfrmLDapManager::isPicked(const std::string& entry) const {
  const std::string lower = ldapLower(entry);
  return std::any_of(picked_.begin(), picked_.end(), [&](const std::string& p) { return ldapLower(p) == lower; });
}

// Call after each change to picked_: the rows of chList_ must match its positions, because
// btn_DeleteClick uses the row as an index. Three picks give a bar range of 0 to 4, and an empty
// list still gives 0 to 1, so the range is never empty.
void TfrmLDapManager::showPickList() {
  chList_->setItems(picked_);
  ProgressBar1_->setRange(0, static_cast<long long>(picked_.size()) + 1);
  ProgressBar1_->setPosition(0);
}

// Each early return leaves its reason in lblmsg_ and the connection page in front. The input
// checks come first, so a missing domain or user name costs no directory call and leaves the
// password field filled.
void TfrmLDapManager::btnOkClick() {
  lblmsg_->setCaption(text("محاولة الاتصال", "Try Connect"));
  const std::string domain = ldapTrimmed(edtDomain_->text());
  if (domain.empty()) {
    lblmsg_->setCaption("Select a domain");
    return;
  }
  const bool otherUser = chbUseOpenObject_->isChecked();
  const std::string user = ldapTrimmed(edtNewUser_->text());
  if (otherUser && user.empty()) {
    lblmsg_->setCaption("User name required");
    return;
  }
  if (!directory_) {
    lblmsg_->setCaption("The directory is not configured.");
    return;
  }
  // The typed account is checked by binding as it before anything is read.
  directory_->SetUserName(otherUser ? user : std::string());
  directory_->SetPassword(otherUser ? edtPassword_->text() : std::string());
  // The field is emptied as soon as directory_ has the password, whether or not the connection
  // succeeds, so another attempt needs it typed again.
  edtPassword_->setText({});
  if (otherUser) {
    TADSIUserInfo self;
    // This is the step that tests the password. EnumerateObjects is given neither name nor
    // password, so without this call a wrong password would still lead to the users page.
    if (!directory_->GetUser2(domain, user, self)) {
      lblmsg_->setCaption(directory_->LastError());
      return;
    }
  }
  // Set only after the account check has passed. Picks made earlier keep the domain written in
  // their entries, so the list can hold users of more than one domain.
  domain_ = domain;
  const bool byGroup = ChShowGroup_->isChecked();
  pnl7_->setVisible(byGroup);
  trUser_->clear();
  lbGroups_->clear();
  // groupNames_, groupTypes_ and groupDescs_ run parallel to the lines of lbGroups_: one index
  // serves all four. They must be cleared and filled together.
  groupNames_.clear();
  groupTypes_.clear();
  groupDescs_.clear();
  // The cached types belong to the domain connected before; typeOfGroup reads them anew when they
  // are next needed.
  typeByGroup_.reset();
  std::vector<std::string> groupLines;
  // By default users go straight into the tree. In group mode only the groups are listed here, and
  // the tree stays empty until lbGroupsDblClick reads the members of one.
  const bool ok = directory_->EnumerateObjects(domain, [&](const directory::DirectoryObject& o) {
    if (o.kind == directory::ObjectKind::User && !byGroup) trUser_->addNode(web::TreeView::kNoNode, o.name);
    if (o.kind == directory::ObjectKind::Group && byGroup) {
      groupLines.push_back(o.name + " :" + groupTypeText(o.groupType));
      groupNames_.push_back(o.name);
      groupTypes_.push_back(groupTypeText(o.groupType));
      groupDescs_.push_back(o.description);
    }
  });
  lbGroups_->setItems(std::move(groupLines));
  // After a failed walk the objects already read stay in the controls, but the users page is not
  // brought forward.
  if (!ok) {
    lblmsg_->setCaption(directory_->LastError());
    return;
  }
  lblmsg_->setCaption({});
  pages_->setActivePage(pageUsers_);
}

void TfrmLDapManager::lbGroupsDblClick() {
  const int index = lbGroups_->itemIndex();
  // The index is tested against groupNames_, which covers a list with no selected row and an empty
  // one.
  if (!directory_ || index < 0 || index >= static_cast<int>(groupNames_.size())) return;
  const std::string& group = groupNames_[static_cast<std::size_t>(index)];
  lblName_->setCaption(PlainCaption(group));
  lblType_->setCaption(PlainCaption(groupTypes_[static_cast<std::size_t>(index)]));
  edtDesc_->setText(groupDescs_[static_cast<std::size_t>(index)]);
  // Cleared before the new walk so that members of the group opened before do not mix with these;
  // chAddAllClick takes whatever the tree holds.
  trUser_->clear();
  // Failures while browsing a group leave what was read.
  directory_->EnumerateGroupMembers(domain_, group, [&](const directory::DirectoryObject& o) {
    if (o.kind == directory::ObjectKind::User) trUser_->addNode(web::TreeView::kNoNode, o.name);
    if (o.kind == directory::ObjectKind::Group) return;
  });
}

void TfrmLDapManager::trUserChange() {
  // The tick belongs to the user selected before. Clearing it adds nothing, as chAddOneClick
  // returns at once for an unticked box.
  chAddOne_->setChecked(false);
  const web::TreeView::NodeId node = trUser_->selected();
  if (!directory_ || node == web::TreeView::kNoNode) return;
  TADSIUserInfo info;
  const bool found = directory_->GetUser2(domain_, trUser_->text(node), info);
  edtUserName_->setText(trUser_->text(node));
  edtFullName_->setText(found ? info.UserName : std::string());
  edtDescription_->setText(found ? info.Description : std::string());
  // A failed lookup leaves Disabled and LockedOut at true in info. Requiring found keeps an
  // account that could not be read from being shown as disabled or locked.
  chbAcctDisabled_->setChecked(found && info.Disabled);
  chbAcctLockedOut_->setChecked(found && info.LockedOut);
  std::vector<std::string> groups;
  // A view into info.Groups, which must not change while the loop runs. "Staff,Admins" yields
  // "Staff", then "Admins"; the last item has no comma, so substr takes all the rest and the view
  // becomes empty.
  std::string_view rest = info.Groups;
  while (found && !rest.empty()) {
    const auto comma = rest.find(',');
    const std::string group(rest.substr(0, comma));
    groups.push_back(group + " :" + typeOfGroup(group));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  lbUsersGroups_->setItems(std::move(groups));
}

// The first call walks the whole domain and keeps the types; later calls only search the map. The
// reference returned points into that map, or to the static text, so copy it before btnOkClick
// resets the map.
const std::string& TfrmLDapManager::typeOfGroup(const std::string& group) {
  static const std::string unknown = "Unknown";
  if (!typeByGroup_) {
    // Filled in before the walk, so a walk that fails is not repeated for each further group; the
    // unread ones stay "Unknown" until the next connection.
    typeByGroup_.emplace();
    // Failures while browsing leave the types unknown.
    if (directory_)
      directory_->EnumerateObjects(domain_, [&](const directory::DirectoryObject& o) {
        if (o.kind == directory::ObjectKind::Group) (*typeByGroup_)[o.name] = groupTypeText(o.groupType);
      });
  }
  const auto it = typeByGroup_->find(group);
  return it == typeByGroup_->end() ? unknown : it->second;
}

void TfrmLDapManager::chAddOneClick() {
  const web::TreeView::NodeId node = trUser_->selected();
  if (!chAddOne_->isChecked() || node == web::TreeView::kNoNode) return;
  const std::string entry = entryOf(trUser_->text(node));
  // A user already in the list is passed over without a message and keeps the tick.
  if (isPicked(entry)) return;
  if (!ExistingAccountNames(module().Conn.Database(), {entry}).empty()) {
    // Must come before ShowMsgAndAbort, which ends the event; after it the box would stay ticked
    // for a user who was not added.
    chAddOne_->setChecked(false);
    ShowMsgAndAbort(text("اسم المستخدم موجود بالفعل", "User Name Already exist"), this);
  }
  picked_.push_back(entry);
  showPickList();
}

// Works on the tree as it stands: all users of the domain, or the members of the group opened
// last. Unticking the box takes nothing out of the list.
void TfrmLDapManager::chAddAllClick() {
  if (!chAddAll_->isChecked()) return;
  std::vector<std::string> candidates;
  // roots() gives every user here, since the nodes of trUser_ are all added without a parent.
  for (web::TreeView::NodeId node : trUser_->roots()) {
    const std::string entry = entryOf(trUser_->text(node));
    if (!isPicked(entry)) candidates.push_back(entry);
  }
  // One query tells which names accounts have already.
  std::vector<std::string> taken = ExistingAccountNames(module().Conn.Database(), candidates);
  // Brought to lower case to match the comparison below, which lowers the entry too; the names
  // returned may differ from it in case.
  for (std::string& t : taken) t = ldapLower(t);
  // isPicked is asked again because candidates can repeat a name. With "Ann" and "ann" both in the
  // tree, neither is picked while candidates is filled; here the first goes in and the second is
  // then found.
  for (const std::string& entry : candidates)
    if (std::find(taken.begin(), taken.end(), ldapLower(entry)) == taken.end() && !isPicked(entry))
      picked_.push_back(entry);
  showPickList();
}

// Takes the entry off the pick list only; no account is touched. Without a selected row nothing
// happens.
void TfrmLDapManager::btn_DeleteClick() {
  const int index = chList_->itemIndex();
  if (index < 0 || index >= static_cast<int>(picked_.size())) return;
  picked_.erase(picked_.begin() + index);
  showPickList();
}

// Group 0 stands for no group chosen. The messages for a duplicate name and for nothing inserted
// both end the event, so picked_ is kept and the user can remove an entry and try again. Only a
// successful import fills the bar and empties the list.
void TfrmLDapManager::importInto(std::int32_t group) {
  if (group == 0) return;
  std::string duplicate, error;
  const int inserted = ImportDirectoryUsers(module().Conn.Database(), group, picked_, duplicate, error);
  // Tested ahead of the count so that the message names the account in the way, and not just the
  // general error text.
  if (!duplicate.empty()) ShowMsgAndAbort(catalogue("MSg").GetItem(2) + "\r\n" + duplicate, this);
  if (inserted == 0) ShowMsgAndAbort(error, this);
  ProgressBar1_->setPosition(ProgressBar1_->max());
  picked_.clear();
  chList_->setItems({});
  chAddAll_->setChecked(false);
}

void TfrmLDapManager::btn_Add_GroupClick() {
  if (picked_.empty()) return;  // nothing to import; no group is made for nothing
  // Checked before the dialog opens, so that someone who may not add users does not first create a
  // group that would stay empty.
  if (!module().UserInfo.secUser.CanAddUser)
    ShowMsgAndAbort(text("ليس لديك الصلاحيات لاداء هذه الوظيفة", "You don't have permission to do this task"), this);
  ShowGroupDetails(0, [this](TGroupDetails& group, int result) {
    // GroupNo is read after the dialog ended with mrOk; the import uses it as the group for the
    // picked users.
    if (result == web::mrOk) importInto(group.GroupNo);
  });
}

void TfrmLDapManager::btn_Add_ExistingGrClick() {
  if (picked_.empty()) return;
  if (!module().UserInfo.secUser.CanAddUser)
    ShowMsgAndAbort(text("ليس لديك الصلاحيات لاداء هذه الوظيفة", "You don't have permission to do this task"), this);
  // Groups are rows of secUsers with Parent_id 0, so the search offers groups and no users.
  // SelectedKey is the User_id of the chosen row.
  ShowGeneralSearch(
      [this](TGeneralSearch& search, int result) {
        if (result == web::mrOk) importInto(search.SelectedKey);
      },
      " select User_id ,User_name from secUsers where Parent_id=0 ", "User_id", "User_name", "#",
      module().IsArabic ? "اسم المجموعة" : " Group Name");
}

// done may be empty: calling an empty std::function throws, hence the test. It is moved into the
// handler because the result comes only when the dialog closes.
void ShowLDapManager(std::function<void(int modalResult)> done) {
  OpenScreen<TfrmLDapManager>({}, [done = std::move(done)](TfrmLDapManager*, int result) {
    if (done) done(result);
  });
}
