// Screen key User_Details (no procedure of its own; opened from the groups
// and users screen): one user of a group: name, password, phone, e-mail,
// account expiry, the six administration rights, and the user's rights on
// every registered screen.
//
// Invariants:
//  1. The rights grid has one row per registered screen key, in registry
//     order: a screen missing from it would stay allowed and unseen. A key
//     the user's stored rights do not name shows every right granted, which
//     is what the rights check grants it.
//  2. The grid's rows are held in memory by its dataset (no table behind
//     them); the session's own user record and rights are never touched.
//  3. Every change of a right (a grid flag, an "all" box, an administration
//     box) and the save need the logged-in user's CanEditPerm, checked on the
//     server.
//  4. The save writes the user's row, a new password's hash and every rights
//     row in one transaction (SaveUser); a failure is shown, the form stays
//     open and nothing is written. Password edits start empty; leaving both
//     empty keeps an existing user's password.
//  5. An expiry date picked on a Hijri page is stored as its Gregorian day.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "core/session/Rights.h"
#include "core/session/Screen.h"
#include "platform/db/DataSet.h"
#include "platform/web/Grid.h"

class TUserDetails : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TUserDetails(TUniMainModule& module);
  ~TUserDetails() override;

  void FxOpen() override;
  void btnSaveClick();
  void btnPickDateClick();
  void cbOperateAllClick(std::size_t column);
  void xUserExpiresClick();
  void GDblClick(int column);

  // In: the user (0: a new user), its group and the group's Features (for a
  // new user). Out, after OK: the saved user.
  std::int32_t UserNo = 0;
  std::int32_t GroupNo = 0;
  std::int32_t GroupFeatures = 0;

  // The rights the grid holds now, one entry per row.
  std::vector<TzSecUsersFormPreviliges> gridRights() const;
  std::int32_t expireDate() const { return expireDate_; }

private:
  // Stored rights of keys the grid does not show; saved again unchanged.
  std::vector<TzSecUsersFormPreviliges> notShown_;
  void fillGrid(const std::vector<TzSecUsersFormPreviliges>& rights);
  void showExpiry();
  void requireEditPerm();
  void dbScrPermBeforeEdit();

  Tx60MsgHolder& Fx_;
  db::DataSet dbScrPerm_;  // the grid's rows (invariant 2)
  web::Edit* xUser_name_ = nullptr;
  web::Edit* xUser_pass_ = nullptr;
  web::Edit* xpass_ = nullptr;
  web::Edit* xPhone_ = nullptr;
  web::Edit* xEmail_ = nullptr;
  web::CheckBox* xUserExpires_ = nullptr;
  web::Edit* xExpire_date_ = nullptr;
  web::Button* btnPickDate_ = nullptr;
  web::Label* lbgroupName_ = nullptr;
  std::array<web::CheckBox*, 6> admin_{};
  std::array<bool, 6> adminShown_{};
  std::array<web::CheckBox*, 4> all_{};
  web::Grid* G_ = nullptr;
  std::int32_t expireDate_ = 0;
  bool expires_ = false;
  bool expired_ = false;
};

using UserDetailsDone = std::function<void(TUserDetails& form, int modalResult)>;

// Opens the details of user `userNo` (0: a new user of `groupNo`, which
// starts with `groupFeatures`) when the user holds the Open right of
// User_Details; `done` runs when the form closes.
void ShowUserDetails(std::int32_t userNo, std::int32_t groupNo, std::int32_t groupFeatures, UserDetailsDone done);
