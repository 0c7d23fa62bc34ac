// Screen rights and administration rights of a user, the decision whether a
// user may do an action on a screen, and the "|"-separated texts in which a
// user and the user's screen rights travel between the user security service
// and the session.
//
// Invariants:
//  1. Nothing here holds state: the user and the rights table are passed in
//     (the session owns them), so every routine may run on any thread.
//  2. No right is granted to a session without a logged-in user (User_id > 0).
//  3. A user text or rights text that RightsToText produces reads back through
//     TextToRights to the same user, keys and rights: names and keys that
//     would break the "|" framing are refused rather than written. No entries
//     give an empty rights text, which reads back as every registered screen
//     with every right; HasRight decides both alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/Registry.h"

// The six administration rights of a user or group.
struct TzSecUsersPreviliges {
  bool CanAddGroup = false;
  bool CanDelGroup = false;
  bool CanAddUser = false;
  bool CanDelUser = false;
  bool CanEditPerm = false;
  bool CanViewUserLog = false;

  friend bool operator==(const TzSecUsersPreviliges&, const TzSecUsersPreviliges&) = default;
};

// A user as the session knows it; all zero and empty until a login succeeds.
struct TzSecUserInfo {
  bool ISCustomer = false;
  int32_t User_id = 0;
  std::string User_name;
  int32_t Parent_ID = 0;  // the user's group; 0 for a group
  TzSecUsersPreviliges secUser;

  friend bool operator==(const TzSecUserInfo&, const TzSecUserInfo&) = default;
};

// One screen's rights of a user.
struct TzSecUsersFormPreviliges {
  std::string ScreenKey;
  std::string ScreenNameA;
  std::string ScreenNameE;
  bool CanOperate = false;  // may open
  bool CanAdd = false;
  bool CanEdit = false;
  bool CanDel = false;

  friend bool operator==(const TzSecUsersFormPreviliges&, const TzSecUsersFormPreviliges&) = default;
};

// ---- Deciding ------------------------------------------------------------------

// True when a login has filled the user (User_id > 0).
bool IsUserLoggedIn(const TzSecUserInfo& user);

// Whether `user` may do `action` ("Open", "Add", "Edit" or "Delete", any case)
// on the screen `screenKey`:
//  - false when no user is logged in;
//  - true when no entry of `rights` has exactly that key (a screen the
//    rights do not mention is allowed);
//  - else the first such entry's right; an unknown action gives false.
bool HasRight(const TzSecUserInfo& user, std::span<const TzSecUsersFormPreviliges> rights,
              std::string_view screenKey, std::string_view action);

// An action with the text that refuses it.
struct RightRefusal {
  std::string_view action;
  std::string_view english;
  std::string_view arabic;
};

inline constexpr RightRefusal OpenRefusal{"open", "You do not have permission to do this task",
                                          "ليس لديك الصلاحية لعمل هذه الوظيفة"};
inline constexpr RightRefusal AddRefusal{"Add", "Sorry, you are not permitted to add.",
                                         "عفواً ، ليس لديك صلاحية الإضافة."};
inline constexpr RightRefusal EditRefusal{"Edit", "Sorry, you are not permitted to edit.",
                                          "عفواً ، ليس لديك صلاحية التعديل."};
inline constexpr RightRefusal DeleteRefusal{"Delete", "Sorry, you are not permitted to delete.",
                                            "عفواً ، ليس لديك صلاحية الإلغاء"};

// std::nullopt when HasRight allows the refusal's action; otherwise the
// refusal's text in the session language, for the abandoning message routine.
std::optional<std::string> RefusalText(const TzSecUserInfo& user, std::span<const TzSecUsersFormPreviliges> rights,
                                       std::string_view screenKey, const RightRefusal& refusal, bool isArabic);

// ---- Names -----------------------------------------------------------------------

// False for a name holding "|" or a control character (U+0000..U+001F,
// U+007F, U+0080..U+009F): such a name could not travel in a user text.
// User and group names are checked with it before they are stored.
bool IsValidSecName(std::string_view name);

// ---- Texts -----------------------------------------------------------------------

struct RightsTexts {
  std::string userText;
  std::string rightsText;
};

// The user text ("-1"/"0", id, name, group, six "TRUE"/"FALSE", joined by "|")
// and the rights text (key and four "TRUE"/"FALSE" per entry, all joined by
// "|"; empty for no entries).
// Throws std::invalid_argument when the user name fails IsValidSecName, or a
// screen key is empty or fails it.
RightsTexts RightsToText(const TzSecUserInfo& user, std::span<const TzSecUsersFormPreviliges> rights);

struct UserAndRights {
  TzSecUserInfo user;
  std::vector<TzSecUsersFormPreviliges> rights;
};

// Reads the two texts back. Missing or malformed fields give 0, empty or
// false, never an error. The captions of each entry come from the screen
// registry in the session language (empty for a key no longer registered).
// An empty rights text gives one entry per registered screen, in registry
// order, with both captions and all four rights.
UserAndRights TextToRights(std::string_view userText, std::string_view rightsText, const TRegistries& registries,
                           bool isArabic);
UserAndRights TextToRights(std::string_view userText, std::string_view rightsText, bool isArabic);

// ---- Administration mask -----------------------------------------------------------
// Bits 1 add group, 2 delete group, 4 add user, 8 delete user, 16 edit rights,
// 32 view the user log; higher bits are ignored (4095 grants all six).

void DecodeAdminRights(int32_t mask, TzSecUserInfo& user);
int32_t EncodeAdminRights(const TzSecUserInfo& user);
