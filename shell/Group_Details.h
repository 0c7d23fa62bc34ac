// Screen key Group_Details (no procedure of its own; opened from the groups
// and users screen and, modally, from the directory import): one group's
// name and its six administration rights.
//
// Invariants:
//  1. The save needs the logged-in user's CanEditPerm, checked on the server
//     at the click; a check box changes only with CanEditPerm and the name
//     only with the Edit right of Group_Details.
//  2. The save writes the group's row and gives every user of the group the
//     group's rights in one transaction (SaveGroup); a failure is shown and
//     the form stays open with nothing written.
//  3. Users and groups share one name space: a name another account has is
//     refused.
#pragma once

#include <array>
#include <functional>

#include "core/session/Screen.h"

class TGroupDetails : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TGroupDetails(TUniMainModule& module);

  void FxOpen() override;
  void btnSaveClick();

  // In: the group to edit (0: a new group). Out, after OK: the saved group.
  std::int32_t GroupNo = 0;
  // After OK: the saved group's Features.
  std::int32_t Features = 0;

private:
  void showRights(std::int32_t features);
  std::int32_t checkedRights() const;
  void checkBoxChanged(std::size_t index);
  void nameChanged();

  Tx60MsgHolder& Fx_;
  web::Edit* xUser_name_ = nullptr;
  std::array<web::CheckBox*, 6> rights_{};
  std::array<bool, 6> shown_{};
  std::string shownName_;
};

using GroupDetailsDone = std::function<void(TGroupDetails& form, int modalResult)>;

// Opens the group details of `groupNo` (0: a new group) when the user holds
// the Open right of Group_Details; `done` runs when the form closes.
void ShowGroupDetails(std::int32_t groupNo, GroupDetailsDone done);
