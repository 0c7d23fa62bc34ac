// The writers of the users-and-groups administration: deleting an account,
// saving a group or a user with its screen rights, and importing directory
// accounts into a group. The screens call these; they hold no SQL of their
// own for writing accounts.
//
// Invariants:
//  1. Each writer is one transaction on the connection of the service it is
//     given: all of its rows or none. A failure rolls back and is reported
//     (false, with the text in `error`), never shown as success.
//  2. A new account's User_id is taken above every user number any table
//     holds, inside the writing transaction; the key of secUsers refuses a clash with another
//     session's insert, and the writer then tries again with a fresh number.
//  3. A stored password is only ever a hash made here (secrets' Argon2id);
//     an account saved without a new password keeps the stored one.
//  4. No writer takes away the last user who may edit users and rights
//     (the "Edit permissions" right with the administration screen and the
//     user details open to him): such a save or delete is refused and
//     rolled back.
//  5. Values reach SQL as bound parameters; names holding "|" or control
//     characters are refused before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/session/Registry.h"
#include "core/session/Rights.h"

class TUserSecurity;
namespace db {
class Connection;
}

// The six administration rights as the detail screens show them, in bit
// order (1 add group ... 32 view the log): check box name and captions.
struct AdminRightBox {
  std::string_view name;
  std::string_view english;
  std::string_view arabic;
};
inline constexpr std::array<AdminRightBox, 6> kAdminRightBoxes{{
    {"GGAdd", "Add/edit group", "إضافة/تعديل مجموعة"},
    {"GGDelete", "Delete group", "حذف مجموعة"},
    {"GAddUser", "Add/edit user", "إضافة/تعديل مستخدم"},
    {"GDeleteUser", "Delete user", "حذف مستخدم"},
    {"GEditPerm", "Edit permissions", "تعديل الصلاحيات"},
    {"GViewUserLog", "View user log", "عرض سجل المستخدم"},
}};
// Features decoded into the six boxes, and back.
std::array<bool, 6> AdminRightsOf(std::int32_t features);
std::int32_t AdminFeaturesOf(const std::array<bool, 6>& boxes);

// The refusal of a change of rights without CanEditPerm.
inline constexpr std::string_view kNoPremissionA = "ليس لديك الصلاحية لتنفيذ هذا الامر";
inline constexpr std::string_view kNoPremissionE = "You have no premission to do this task";

// The refusal of a save or delete after which no user could edit users and
// their rights.
inline constexpr std::string_view kNoAdministratorLeftA =
    "لا يمكن الحفظ: لن يبقى أي مستخدم يملك صلاحية تعديل المستخدمين والصلاحيات";
inline constexpr std::string_view kNoAdministratorLeftE =
    "This cannot be saved: no user would be left who may edit users and their rights.";

// A secUsers row without its password.
struct AccountRow {
  std::int32_t User_id = 0;  // 0: a new account
  std::int32_t Parent_id = 0;  // 0: a group
  std::string User_name;
  std::int32_t Features = 4095;
  bool Expires = false;
  std::int32_t Expire_date = 0;  // a Gregorian date number, 0 for none
  bool Expired = false;
  std::string Phone;
  std::string Email;
};

// The row of `userId`; nullopt when there is none. Throws db::Error.
std::optional<AccountRow> ReadAccount(db::Connection& conn, std::int32_t userId);

enum class DeleteOutcome {
  Deleted,              // deleted (or already gone)
  GroupHasMembers,      // a group that still has users
  RelatedData,          // the only user, or a user with stored documents
  NoAdministratorLeft,  // nobody could edit users and rights afterwards
  Failed,               // the database refused; `error` says why
};

// Deletes the account with its screen rights (secUsersList) and allowed firms
// (User_Firms) in one transaction, after checking again inside it that the
// account may go. Anything but Deleted leaves everything as it was.
DeleteOutcome DeleteAccount(db::Connection& conn, std::int32_t userId, std::string& error);

// What a save wrote: the account's User_id, or 0 after a failure.
struct SaveResult {
  std::int32_t userId = 0;
  std::string error;
  bool noAdministratorLeft = false;  // refused: kNoAdministratorLeft*
  bool ok() const { return userId != 0; }
};

// Saves a group (row.Parent_id 0): its row, then every user of the group
// takes the group's Features. One transaction. Like SaveUser, refused
// (noAdministratorLeft) when afterwards no user could edit users and rights.
SaveResult SaveGroup(TUserSecurity& security, AccountRow row);

// Saves a user: its row, the hash of `newPassword` when given (nullopt keeps
// the stored password), and its screen rights, which replace the stored ones
// (one secUsersList row per entry, numbered from 1). One transaction.
SaveResult SaveUser(TUserSecurity& security, AccountRow row, const std::optional<std::string>& newPassword,
                    const std::vector<TzSecUsersFormPreviliges>& rights);

// One row of the rights grid per registered screen, in registry order: the
// entry of `stored` with that key when there is one, else every right
// granted (what the rights check grants a screen the rights do not name).
// Captions from the registry.
std::vector<TzSecUsersFormPreviliges> RightsForEveryScreen(const TRegistries& registries,
                                                           const std::vector<TzSecUsersFormPreviliges>& stored);

// The entries of `stored` whose key no registered screen has (rows of a
// migrated database, or keys checked without a screen of their own such as
// User_Log), in their order. The grid does not show them; a save keeps them.
std::vector<TzSecUsersFormPreviliges> RightsNotShown(const TRegistries& registries,
                                                     const std::vector<TzSecUsersFormPreviliges>& stored);

// The screen rights stored for an account (secUsersList), in Sec_ID order.
std::vector<TzSecUsersFormPreviliges> ReadStoredRights(db::Connection& conn, std::int32_t userId);

// Imports `names` as users of `groupId` with the group's Features, no
// password, no screen rights, in one transaction. A name that an account
// already has (letter case ignored) stops the import with nothing inserted:
// `duplicate` then names it. Returns the number inserted; 0 with `error` or
// `duplicate` set on failure.
int ImportDirectoryUsers(db::Connection& conn, std::int32_t groupId, const std::vector<std::string>& names,
                         std::string& duplicate, std::string& error);

// Those of `names` that an account already has (letter case ignored), in
// one query.
std::vector<std::string> ExistingAccountNames(db::Connection& conn, const std::vector<std::string>& names);
