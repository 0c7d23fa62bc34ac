// TGroupDetails: see Group_Details.h.
#include "shell/Group_Details.h"

#include "core/session/MainModule.h"
#include "shell/DialogKit.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "shell/UserSecurity.h"
#include "shell/UsersAdmin.h"

namespace {

// Edits the name and administration rights of one group, or creates a group when GroupNo is 0.
// FxOpen loads the account and fills the form, keeping the loaded name in shownName_ and the
// accepted ticks in shown_. Those two copies let later steps recognise a rename and undo a refused
// tick. btnSaveClick checks the rights and the name, saves through SaveGroup, and sets the output
// fields only after success.
constexpr MsgItem kGroupDetailsFx[] = {
    {1, "اسم المجموعة موجود مسبقا", "Group name already Exist"},
    {2, "اسم المجموعة غير صحيح", "Invalid group name"},
};

constexpr CatalogueDecl kGroupDetailsCatalogues[] = {{"Fx", kGroupDetailsFx}};


}  // namespace

const ScreenDef TGroupDetails::Def{
    .formClass = "TGroupDetails",
    .key = "Group_Details",
    .right = OpenRight::OpenSilent,
    .showing = Showing::Modal,
    .catalogues = kGroupDetailsCatalogues,
};

TGroupDetails::TGroupDetails(TUniMainModule& module) : ScreenForm(module, Def), Fx_(catalogue("Fx")) {
  setCaption(text("بيانات مجموعة", "Group  details"));
  setSize(460, 400);
  web::FieldGrid* fields = addFieldGrid(*this, "pnlGroup");
  fields->setAlign(web::Align::Top);
  xUser_name_ = addField<web::Edit>(*fields, "lblUser_name", text("اسم المجموعة:", "Group name:"), "xUser_name");
  xUser_name_->setMaxLength(50);

  web::Panel* box = addGroupBox(*this, "grpRights", text("الصلاحيات", "Permissions"));
  box->setAlign(web::Align::Top);
  // One index serves the box table, rights_ and shown_, and the same order goes into
  // AdminFeaturesOf, so the three have to stay in step.
  for (std::size_t i = 0; i < kAdminRightBoxes.size(); ++i) {
    const AdminRightBox& r = kAdminRightBoxes[i];
    rights_[i] = box->add<web::CheckBox>(std::string(r.name), text(r.arabic, r.english));
    rights_[i]->changed().connect([this, i] { checkBoxChanged(i); });
  }

  // Cancel is the cancel button: Escape without Shift, Ctrl or Alt closes the form.
  AddOkCancelButtons(*this, "btnSave", text("حفظ", "Save"), "btnCancel", text("إهمال", "Cancel"),
                     [this] { btnSaveClick(); });
}

void TGroupDetails::FxOpen() {
  std::int32_t features = 4095;  // a new group holds every right
  shownName_.clear();
  if (GroupNo != 0) {
    const std::optional<AccountRow> row = ReadAccount(module().Conn.Database(), GroupNo);
    // A missing account, or one with a parent and so not a group, brings up message 2. The form
    // then carries on as for a new group, with an empty name and the starting rights.
    if (!row || row->Parent_id != 0) {
      ShowMsg(this, Fx_.GetItem(2));
      GroupNo = 0;
    } else {
      features = row->Features;
      shownName_ = row->User_name;
      // Renaming a group needs the Edit right of the screen.
      xUser_name_->setReadOnly(!ModuleHasRight(module(), Def.key, "Edit"));
    }
  }
  xUser_name_->setText(shownName_);
  showRights(features);
  xUser_name_->setFocus();
}

void TGroupDetails::showRights(std::int32_t features) {
  // The accepted state is stored before the boxes are set, because checkBoxChanged falls back on
  // it.
  shown_ = AdminRightsOf(features);
  for (std::size_t i = 0; i < rights_.size(); ++i) rights_[i]->setChecked(shown_[i]);
}

std::int32_t TGroupDetails::checkedRights() const {
  std::array<bool, 6> boxes{};
  for (std::size_t i = 0; i < rights_.size(); ++i) boxes[i] = rights_[i]->isChecked();
  return AdminFeaturesOf(boxes);
}

void TGroupDetails::checkBoxChanged(std::size_t index) {
  if (module().UserInfo.secUser.CanEditPerm) {
    shown_[index] = rights_[index]->isChecked();
    return;
  }
  // Without CanEditPerm the box returns to its last accepted state: a ticked box that the user
  // clears is ticked again, and shown_ stays as it was.
  rights_[index]->setChecked(shown_[index]);
  ShowMsg(this, text(kNoPremissionA, kNoPremissionE));
}

void TGroupDetails::btnSaveClick() {
  // This covers the whole save, so a user with the Edit right alone cannot store a new name
  // either.
  if (!module().UserInfo.secUser.CanEditPerm) ShowMsgAndAbort(text(kNoPremissionA, kNoPremissionE), this);
  const std::string name = xUser_name_->text();
  // Only a changed name of an existing group needs the Edit right; a new group, or a change of
  // rights alone, passes. The test does not depend on the edit being read-only on the page.
  if (GroupNo != 0 && name != shownName_ && !ModuleHasRight(module(), Def.key, "Edit"))
    ShowMsgAndAbort(text(OpenRefusal.arabic, OpenRefusal.english), this);
  // The search finds no character both in an empty name and in one made only of spaces, so both
  // are refused.
  if (name.find_first_not_of(' ') == std::string::npos || !IsValidSecName(name))
    ShowMsgAndAbort(Fx_.GetItem(2), this);
  auto security = TUserSecurity::CreateUser(module().Conn);
  // The group's number goes along so that its own row can be told from another account with the
  // same name.
  if (!security->IsUserNameValid(GroupNo, name)) ShowMsgAndAbort(Fx_.GetItem(1), this);

  AccountRow row;
  if (GroupNo != 0) {
    // Starting from the stored row keeps the values this form does not show; only the name and the
    // rights are replaced below.
    if (auto stored = ReadAccount(module().Conn.Database(), GroupNo)) row = *stored;
  }
  row.User_id = GroupNo;
  row.User_name = name;
  row.Features = checkedRights();
  const SaveResult saved = SaveGroup(*security, row);
  // This case is tested before the general failure so that it gets its own message in the
  // session's language.
  if (saved.noAdministratorLeft) ShowMsgAndAbort(text(kNoAdministratorLeftA, kNoAdministratorLeftE), this);
  if (!saved.ok()) ShowMsgAndAbort(saved.error, this);
  // The number is set only now, so after a failed save a new group still has 0 and the next try
  // creates it again as new.
  GroupNo = saved.userId;
  Features = row.Features;
  close(web::mrOk);
}

void ShowGroupDetails(std::int32_t groupNo, GroupDetailsDone done) {
  OpenScreen<TGroupDetails>([groupNo](TGroupDetails& form) { form.GroupNo = groupNo; },
                            [done = std::move(done)](TGroupDetails* form, int result) {
                              // Nothing is called when there is no form, so a caller cannot count
                              // on `done` running after every request.
                              if (form && done) done(*form, result);
                            });
}
