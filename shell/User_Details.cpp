// TUserDetails: see User_Details.h.
#include "shell/User_Details.h"

#include "components/IntDate.h"
#include "core/session/MainModule.h"
#include "shell/DialogKit.h"
#include "core/session/Messages.h"
#include "core/session/Registry.h"
#include "platform/db/Connection.h"
#include "platform/db/MemoryRows.h"
#include "platform/web/Abandon.h"
#include "shell/UniFormCalendar.h"
#include "shell/UserSecurity.h"
#include "shell/UsersAdmin.h"

namespace {

// Builds a modal form that edits one user account and saves it in a single call. ShowUserDetails
// sets UserNo, GroupNo and GroupFeatures, FxOpen reads the stored account and rights, and the
// controls then work on copies held in the form's fields and in the memory dataset dbScrPerm_.
// Rights travel as lists of TzSecUsersFormPreviliges: fillGrid turns a list into rows and
// gridRights turns the rows back into a list. btnSaveClick checks the input, gathers an AccountRow
// and a rights list, and hands both to SaveUser; the form writes nothing to the database before
// that.
constexpr MsgItem kUserDetailsFx[] = {
    {1, "يوجد اختلاف فى كلمة السر", "Password not the same"},
    {2, "لا يوجد كلمة سر", "Password is empty"},
    {3, "اسم المستخدم غير صحيح", "Invalid user name"},
    {4, "اسم المستخدم موجود مسبقا", "User name already exist"},
};

constexpr CatalogueDecl kUserDetailsCatalogues[] = {{"Fx", kUserDetailsFx}};


// The four screen rights: grid field, "all" box and captions.
struct ScreenRightColumn {
  // Must equal a column name declared in rightsRows, because fillGrid and the grid look the flag
  // up by this text.
  std::string_view field;
  std::string_view allBox;
  std::string_view allEnglish;
  std::string_view allArabic;
  std::string_view titleEnglish;
  std::string_view titleArabic;
};
// The order matters: the index of an entry is also the index into all_ and into the pointer array
// in cbOperateAllClick, so a reordered entry here would make an "all" box change another right.
constexpr std::array<ScreenRightColumn, 4> kRightColumns{{
    {"CanOperate", "xOperateAll", "Operate All", "تشغيل الكل", "Operate", "تشغيل"},
    {"CanAdd", "xAddAll", "Add All", "إضافة الكل", "Add", "إضافة"},
    {"CanEdit", "xEditAll", "Edit All", "تعديل الكل", "Edit", "تعديل"},
    {"CanDelete", "xDeleteAll", "Delete All", "حذف الكل", "Delete", "حذف"},
}};

// The rights grid's rows: one per screen key, held in memory.
db::RecordSet rightsRows(const std::vector<TzSecUsersFormPreviliges>& rights) {
  // Values are matched to columns by position, so each row must list them in the order of the
  // column list below. CanDel goes into the column named CanDelete.
  std::vector<db::Row> rows;
  for (const TzSecUsersFormPreviliges& r : rights)
    rows.push_back({db::Value(r.ScreenKey), db::Value(r.ScreenNameA), db::Value(r.ScreenNameE),
                    db::Value(r.CanOperate), db::Value(r.CanAdd), db::Value(r.CanEdit), db::Value(r.CanDel)});
  return db::memoryRows({{"Sec_name", db::FieldType::Text},
                         {"FormNameA", db::FieldType::Text},
                         {"FormNameE", db::FieldType::Text},
                         {"CanOperate", db::FieldType::Flag},
                         {"CanAdd", db::FieldType::Flag},
                         {"CanEdit", db::FieldType::Flag},
                         {"CanDelete", db::FieldType::Flag}},
                        std::move(rows));
}

// "####-##-##" of a date number; "" for none.
std::string expiryText(std::int32_t date) {
  if (date == 0) return {};
  const std::string digits = std::to_string(date);
  // Only an eight-digit number is split: 20240315 becomes "2024-03-15", while a shorter or longer
  // one is shown as plain digits.
  if (digits.size() != 8) return digits;
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
}

}  // namespace

// The key "User_Details" is also written out in the SQL of someoneCanAdminister in UsersAdmin.cpp,
// so renaming it here means changing that query too.
const ScreenDef TUserDetails::Def{
    .formClass = "TUserDetails",
    .key = "User_Details",
    .right = OpenRight::OpenSilent,
    .showing = Showing::Modal,
    .catalogues = kUserDetailsCatalogues,
};

// Creates the controls and their handlers but loads no data: UserNo, GroupNo and GroupFeatures
// still hold their defaults here, so everything that depends on them waits for FxOpen.
TUserDetails::TUserDetails(TUniMainModule& module)
    : ScreenForm(module, Def),
      Fx_(catalogue("Fx")) {
  setCaption(text("بيانات مستخدم", "User  details"));
  setSize(760, 640);
  // Asks for the right before a row enters edit state, so a refused toggle is stopped before the
  // flag changes.
  dbScrPerm_.events().beforeEdit = [this](db::DataSet&) { dbScrPermBeforeEdit(); };
  // The rows are the grid's own (invariant 2): a change stays in them.
  dbScrPerm_.events().write = [](db::DataSet&) {};

  // The user's own data, the group and the expiry in aligned rows.
  web::Panel* top = addGroupBox(*this, "pnlUser", text("المستخدم", "User"));
  top->setAlign(web::Align::Top);
  web::FieldGrid* fields = addFieldGrid(*top, "pnlFields", 2);
  lbgroupName_ = addField<web::Label>(*fields, "lblGroup", text("المجموعة:", "Group:"), "lbgroupName");
  lbgroupName_->setBold(true);
  xUser_name_ = addField<web::Edit>(*fields, "lblUser_name", text("اسم المستخدم:", "User name:"), "xUser_name");
  xUser_name_->setMaxLength(50);
  xUser_pass_ = addField<web::Edit>(*fields, "lblUser_pass", text("كلمة السر:", "Password:"), "xUser_pass");
  xUser_pass_->setPassword(true);
  xpass_ = addField<web::Edit>(*fields, "lblpass", text("تأكيد كلمة السر:", "Confirm password:"), "xpass");
  xpass_->setPassword(true);
  xPhone_ = addField<web::Edit>(*fields, "lblPhone", text("الهاتف:", "Phone:"), "xPhone");
  xPhone_->setMaxLength(15);
  xEmail_ = addField<web::Edit>(*fields, "lblEmail", text("البريد الالكتروني:", "E-mail:"), "xEmail");
  xEmail_->setMaxLength(128);
  xUserExpires_ = fields->add<web::CheckBox>("xUserExpires", text("انتهاء الحساب", "Account Expire"));
  xUserExpires_->changed().connect([this] { xUserExpiresClick(); });
  web::Panel* expiry = fields->add<web::Panel>("pnlExpire");
  expiry->setFlow(web::Flow::Row);
  xExpire_date_ = expiry->add<web::Edit>("xExpire_date");
  // Read-only, so a date comes in through the calendar alone and the text is always rendered from
  // expireDate_.
  xExpire_date_->setReadOnly(true);
  xExpire_date_->setWidth(110);
  btnPickDate_ = expiry->add<web::Button>("btnPickDate", "...");
  btnPickDate_->clicked().connect([this] { btnPickDateClick(); });

  web::Panel* admin = addGroupBox(*this, "pnlAdmin", text("صلاحيات الإدارة", "Administration rights"));
  admin->setFlow(web::Flow::Row);
  admin->setAlign(web::Align::Top);
  for (std::size_t i = 0; i < kAdminRightBoxes.size(); ++i) {
    const AdminRightBox& r = kAdminRightBoxes[i];
    admin_[i] = admin->add<web::CheckBox>(std::string(r.name), text(r.arabic, r.english));
    // The index is captured by value because the handler runs long after the loop variable is
    // gone.
    admin_[i]->changed().connect([this, i] {
      // The box already shows its new state when this runs. An accepted click is remembered in
      // adminShown_; a refused one is undone from it, so a ticked box that is clicked without
      // CanEditPerm becomes ticked again.
      if (this->module().UserInfo.secUser.CanEditPerm) {
        adminShown_[i] = admin_[i]->isChecked();
        return;
      }
      admin_[i]->setChecked(adminShown_[i]);
      ShowMsg(this, text(kNoPremissionA, kNoPremissionE));
    });
  }

  web::Panel* alls = addToolbar(*this, "pnlAll");
  for (std::size_t i = 0; i < kRightColumns.size(); ++i) {
    const ScreenRightColumn& c = kRightColumns[i];
    all_[i] = alls->add<web::CheckBox>(std::string(c.allBox), text(c.allArabic, c.allEnglish));
    all_[i]->changed().connect([this, i] { cbOperateAllClick(i); });
  }

  G_ = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G", &dbScrPerm_);
  G_->setAlign(web::Align::Client);
  // The name column comes first and has index 0, which GDblClick relies on; the four flags follow
  // as columns 1 to 4.
  G_->addColumn(isArabic() ? "FormNameA" : "FormNameE", "اسم الشاشة", "Screen Name", 330).readOnly = true;
  for (const ScreenRightColumn& c : kRightColumns)
    G_->addColumn(std::string(c.field), std::string(c.titleArabic), std::string(c.titleEnglish), 80).toggle = true;
  G_->doubleClicked().connect([this](int column) { GDblClick(column); });

  // Cancel is the cancel button: Escape without Shift, Ctrl or Alt closes the form.
  AddOkCancelButtons(*this, "btnSave", text("حفظ", "Save"), "btnCancel", text("إهمال", "Cancel"),
                     [this] { btnSaveClick(); });
}

// The grid hangs in the form's panels, while dbScrPerm_ is a member of this class and is destroyed
// before the ScreenForm base. Detaching it first keeps the grid from pointing at a dead dataset.
TUserDetails::~TUserDetails() {
  G_->setDataSet(nullptr);
  dbScrPerm_.close();
}

// Starts from the group's features and stored rights, which is what a new user begins with, and
// replaces them with the user's own when UserNo names an existing account.
void TUserDetails::FxOpen() {
  db::Connection& conn = module().Conn.Database();
  const std::optional<AccountRow> group = ReadAccount(conn, GroupNo);
  lbgroupName_->setCaption(PlainCaption(group ? group->User_name : std::string()));
  std::int32_t features = GroupFeatures;
  std::vector<TzSecUsersFormPreviliges> stored = ReadStoredRights(conn, GroupNo);
  if (UserNo != 0) {
    if (const std::optional<AccountRow> user = ReadAccount(conn, UserNo)) {
      // The account's own parent replaces the group passed in, so saving keeps the user in the
      // group the database names.
      GroupNo = user->Parent_id;
      features = user->Features;
      xUser_name_->setText(user->User_name);
      xPhone_->setText(user->Phone);
      xEmail_->setText(user->Email);
      expires_ = user->Expires;
      expireDate_ = user->Expire_date;
      expired_ = user->Expired;
      stored = ReadStoredRights(conn, UserNo);
    } else {
      // The account is gone, so the form carries on as for a new user with the group's defaults;
      // the save will then insert a row and ask for a password.
      UserNo = 0;
    }
  }
  adminShown_ = AdminRightsOf(features);
  for (std::size_t i = 0; i < admin_.size(); ++i) admin_[i]->setChecked(adminShown_[i]);
  // The stored list is split in two: keys of registered screens go to the grid and the remaining
  // ones to notShown_. Both calls must get the same list, or a right could be lost or saved twice.
  fillGrid(RightsForEveryScreen(ProcessRegistries(), stored));
  notShown_ = RightsNotShown(ProcessRegistries(), stored);
  showExpiry();
  xUser_name_->setFocus();
}

void TUserDetails::fillGrid(const std::vector<TzSecUsersFormPreviliges>& rights) {
  dbScrPerm_.close();
  dbScrPerm_.openRows(rightsRows(rights));
  // Each "all" box starts ticked when every row holds its right.
  for (std::size_t i = 0; i < all_.size(); ++i) {
    // With no rows the box stays ticked. The loop stops at the first refused row, so flags of
    // true, false, true leave the box unticked after two reads.
    bool every = true;
    for (std::size_t row = 0; row < dbScrPerm_.recordCount() && every; ++row)
      every = dbScrPerm_.valueAt(row, kRightColumns[i].field).asFlag();
    all_[i]->setChecked(every);
  }
}

// Reads the rows back in the field order of TzSecUsersFormPreviliges, and gives an empty list
// while the dataset is closed. Both callers in this class post a pending edit first.
std::vector<TzSecUsersFormPreviliges> TUserDetails::gridRights() const {
  std::vector<TzSecUsersFormPreviliges> out;
  if (!dbScrPerm_.isActive()) return out;
  for (std::size_t row = 0; row < dbScrPerm_.recordCount(); ++row) {
    auto at = [&](std::string_view field) { return dbScrPerm_.valueAt(row, field); };
    out.push_back({at("Sec_name").asText(), at("FormNameA").toText(), at("FormNameE").toText(),
                   at("CanOperate").asFlag(), at("CanAdd").asFlag(), at("CanEdit").asFlag(),
                   at("CanDelete").asFlag()});
  }
  return out;
}

// Callers put this first and count on ShowMsgAndAbort not returning: the statements after it
// assume that the right is held.
void TUserDetails::requireEditPerm() {
  if (!module().UserInfo.secUser.CanEditPerm) ShowMsgAndAbort(text(kNoPremissionA, kNoPremissionE), this);
}

void TUserDetails::dbScrPermBeforeEdit() { requireEditPerm(); }

void TUserDetails::GDblClick(int column) {
  const long long row = G_->currentRow();
  // A negative row means that the grid has no current row to toggle.
  if (row < 0) return;
  if (column <= 0) return;  // the name column has no flag
  G_->toggle(static_cast<std::size_t>(row), column);
}

// Sets one right on every row to the state of its box, by rebuilding the row list and reopening
// the dataset. The other three boxes are left as they are.
void TUserDetails::cbOperateAllClick(std::size_t column) {
  web::CheckBox* box = all_.at(column);
  if (!module().UserInfo.secUser.CanEditPerm) {
    // The click has already flipped the box, so it is flipped back before requireEditPerm aborts.
    box->setChecked(!box->isChecked());
    requireEditPerm();
  }
  if (dbScrPerm_.state() != db::DataSetState::Browse) dbScrPerm_.post();
  std::vector<TzSecUsersFormPreviliges> rights = gridRights();
  for (TzSecUsersFormPreviliges& r : rights) {
    // Same order as kRightColumns: column 0 picks CanOperate and column 3 picks CanDel.
    bool* right[] = {&r.CanOperate, &r.CanAdd, &r.CanEdit, &r.CanDel};
    *right[column] = box->isChecked();
  }
  // Reopening loses the current row, so its number is kept and restored. The bound check below
  // skips the move when there are no rows.
  const std::size_t at = dbScrPerm_.recNo();
  dbScrPerm_.close();
  dbScrPerm_.openRows(rightsRows(rights));
  if (at < dbScrPerm_.recordCount()) dbScrPerm_.moveTo(at);
}

// Copies the fields to the controls, never the other way. The date stays in expireDate_ while the
// box is unticked, so ticking it again brings the same date back.
void TUserDetails::showExpiry() {
  xUserExpires_->setChecked(expires_);
  xExpire_date_->setText(expiryText(expireDate_));
  xExpire_date_->setEnabled(expires_);
  btnPickDate_->setEnabled(expires_);
}

void TUserDetails::xUserExpiresClick() {
  expires_ = xUserExpires_->isChecked();
  showExpiry();
}

void TUserDetails::btnPickDateClick() {
  if (!expires_) return;
  ShowCalendar([this](TTUniFormCalendar& calendar, int result) {
    // Cancelling the calendar, or closing it without a day, keeps the earlier date.
    if (result != web::mrOk || calendar.CalDate == 0) return;
    // A day picked on a Hijri page is kept as its Gregorian day, the form
    // the login compares with today.
    expireDate_ = IntDate(calendar.CalDate).toGregorian().number();
    showExpiry();
  });
}

// Runs the cheap checks first and writes last; each failed check shows its message and aborts with
// the form still open and the typed values in place.
void TUserDetails::btnSaveClick() {
  requireEditPerm();
  if (dbScrPerm_.state() != db::DataSetState::Browse) dbScrPerm_.post();
  const std::string name = xUser_name_->text();
  // Refuses an empty name and one made of spaces alone, besides what IsValidSecName rejects.
  if (name.find_first_not_of(' ') == std::string::npos || !IsValidSecName(name))
    ShowMsgAndAbort(Fx_.GetItem(3), this);
  const std::string password = xUser_pass_->text();
  const std::string confirmation = xpass_->text();
  std::optional<std::string> newPassword;
  // A new user always needs a password. For an existing one, two empty edits leave newPassword
  // unset and SaveUser keeps the stored hash, while filling just one of them counts as a mismatch.
  if (UserNo == 0 || !password.empty() || !confirmation.empty()) {
    if (UserNo == 0 && password.empty()) ShowMsgAndAbort(Fx_.GetItem(2), this);
    if (password != confirmation) ShowMsgAndAbort(Fx_.GetItem(1), this);
    newPassword = password;
  }
  auto security = TUserSecurity::CreateUser(module().Conn);
  if (!security->IsUserNameValid(UserNo, name)) ShowMsgAndAbort(Fx_.GetItem(4), this);

  std::array<bool, 6> boxes{};
  for (std::size_t i = 0; i < admin_.size(); ++i) boxes[i] = admin_[i]->isChecked();
  AccountRow row;
  row.User_id = UserNo;
  row.Parent_id = GroupNo;
  row.User_name = name;
  row.Features = AdminFeaturesOf(boxes);
  row.Expires = expires_;
  row.Expire_date = expireDate_;
  // Not editable here, but the update writes this column too, so the value read by FxOpen has to
  // be carried along.
  row.Expired = expired_;
  row.Phone = xPhone_->text();
  row.Email = xEmail_->text();
  std::vector<TzSecUsersFormPreviliges> rights = gridRights();
  // Rights for keys without a grid row are appended, so the list given to SaveUser still contains
  // them.
  rights.insert(rights.end(), notShown_.begin(), notShown_.end());
  const SaveResult saved = SaveUser(*security, row, newPassword, rights);
  // This failure has its own flag so that the message can appear in the user's language; the error
  // text itself is English.
  if (saved.noAdministratorLeft) ShowMsgAndAbort(text(kNoAdministratorLeftA, kNoAdministratorLeftE), this);
  if (!saved.ok()) ShowMsgAndAbort(text("لم يتم الحفظ: ", "Not saved: ") + saved.error, this);
  // The typed password leaves the form as soon as it is stored.
  xUser_pass_->setText({});
  xpass_->setText({});
  // Set before closing, so the caller's callback can read a new user's number from the form.
  UserNo = saved.userId;
  close(web::mrOk);
}

void ShowUserDetails(std::int32_t userNo, std::int32_t groupNo, std::int32_t groupFeatures, UserDetailsDone done) {
  OpenScreen<TUserDetails>(
      [=](TUserDetails& form) {
        form.UserNo = userNo;
        form.GroupNo = groupNo;
        form.GroupFeatures = groupFeatures;
      },
      [done = std::move(done)](TUserDetails* form, int result) {
        // The callback is skipped when there is no form to pass or the caller gave none.
        if (form && done) done(*form, result);
      });
}
