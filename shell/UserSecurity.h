// The user security service: the one place that reads and writes the
// accounts (secUsers) and their screen rights (secUsersList) for the login
// and the administration screens. The login makes one per session on the
// session connection and keeps it in the module's UserSecurity field.
//
// Invariants:
//  1. Every value that reaches a statement is a bound parameter; names are
//     compared without letter case, as the unique key of secUsers does.
//  2. A stored password is an Argon2id hash. A value in the older
//     letter-pair encoding verifies once against the typed password and is
//     replaced by a hash at that login. An empty stored value never
//     verifies. Every password check costs exactly one hash, also for an
//     unknown name, a group or an expired account, so the time taken tells
//     none of them apart from a wrong password.
//  3. An account with Expires set whose Expire_date lies before today is
//     refused whatever the password.
//  4. UpdateAccountInfo writes in one transaction: all of it or nothing.
//  5. The login's secLog row is written outside any open transaction
//     (WriteUserLog), so a failing log never fails a login.
//  6. Reading operations never raise: a missing row gives empty texts or 0.
//
// Transport form: names, passwords and rights texts travel between the forms
// and this service URL-encoded and then letter-pair encoded
// (ToTransportForm / FromTransportForm).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/IntDate.h"
#include "components/X11AdoConnection.h"
#include "core/session/Rights.h"
#include "platform/secrets/Password.h"

// Percent-encoding, then letter pairs; and back.
std::string ToTransportForm(std::string_view plain);
std::string FromTransportForm(std::string_view transport);

// The secLog action number of a login attempt.
inline constexpr std::int32_t LoginLogActionId = 0;

// The password primitives the service uses; tests replace them to count or
// observe hashing, everything else uses the defaults of platform/secrets.
struct PasswordHashing {
  std::function<std::string(std::string_view)> hash;
  std::function<bool(std::string_view stored, std::string_view password)> verify;
  std::function<void()> spendOne;
  // platform/secrets' functions; on a session's thread each call waits for a
  // place at its application's limit on hashes at once (passwordHashes()).
  static PasswordHashing standard();
  // These primitives, each call holding a place of the gate while it runs.
  // On a handler thread, the wait for the place stands aside from the
  // handler pool (web::HandlerPool::StepAside). The gate must outlive the
  // result.
  PasswordHashing gated(secrets::HashGate& gate) const;
};

// Reads an account's administration rights.
class TOperationSecurity {
public:
  explicit TOperationSecurity(Tx11AdoConnection& conn) : Conn(conn) {}

  // Features of the secUsers row of that User_id; 0 when there is none or
  // the read fails (ErrorMsg then says why).
  std::int32_t GetUserMainPerm(std::int32_t userId);

  Tx11AdoConnection& Conn;
  std::string ErrorMsg;
};

class TUserSecurity {
public:
  // The service on `conn` (not owned; must outlive the service).
  static std::shared_ptr<TUserSecurity> CreateUser(Tx11AdoConnection& conn,
                                                   PasswordHashing hashing = PasswordHashing::standard());
  TUserSecurity(Tx11AdoConnection& conn, PasswordHashing hashing);

  // The head text and screen-rights text of the account of that plain name;
  // both empty when there is none.
  RightsTexts GetAccountInfo(std::string_view userName);
  // The same for a User_id, with Parent_ID left 0, each text in the
  // transport form.
  RightsTexts GetUserInfo(std::int32_t userId);
  // The head text and screen-rights text of the user `userId`, as at its
  // login; nullopt when that user can no longer log in (no such row, a
  // group, or an expired account). Throws db::Error when the read fails.
  std::optional<RightsTexts> GetLiveAccountInfo(std::int32_t userId);
  // Stores the name and administration rights of the head (transport form)
  // in the row of `userId` (inserted when missing; Parent_id and User_pass
  // untouched) and, when the rights text is not blank, replaces that user's
  // screen rights with its entries. One transaction; false and nothing
  // changed on any failure.
  bool UpdateAccountInfo(std::int32_t userId, std::string_view headText, std::string_view rightsText);
  // True when a user (not a group) of that name exists, has not expired, and
  // its stored password verifies against `password` (plain). Re-hashes a
  // letter-pair or outdated stored value after it verified.
  bool IsAccountValid(std::string_view userName, std::string_view password);
  // IsAccountValid of the decoded name and password (transport form); the
  // attempt is logged in secLog either way.
  bool Login_User(std::string_view userNameTransport, std::string_view passwordTransport);
  // The login of a directory account whose name and password the directory
  // has already accepted: true when a user (not a group) of that name
  // (transport form) exists and has not expired. The local password plays no
  // part. Logged in secLog either way.
  bool Login_DirectoryUser(std::string_view userNameTransport);
  // True when no account other than `userId` has that name.
  bool IsUserNameValid(std::int32_t userId, std::string_view userName);
  // A group: true when it has no users. A user: false when it is the only
  // user, else true when no Doc_Store row names it.
  bool CanDeleteUser(std::int32_t userId, bool isGroup);
  // Deletes the secLog rows of `userId` dated from `first` to `last` (both
  // included; Hijri bounds are taken as their Gregorian days).
  bool CLearUserLog(std::int32_t userId, IntDate first, IntDate last);
  // Gives every user of the group `features` (0: the group's own).
  // False, with the text in ErrorMsg, when the update failed.
  bool OverrideChildrenPremissions(std::int32_t groupId, std::int32_t features);
  std::int32_t GetUserMainPerm(std::int32_t userId);
  // Stores a fresh hash of `password` for the account (a password change).
  bool SetUserPassword(std::int32_t userId, std::string_view password);
  const std::string& ErrorMessage() const { return ErrorMsg; }

  std::string ErrorMsg;
  std::unique_ptr<TOperationSecurity> UserSec;
  Tx11AdoConnection& Conn;

private:
  struct Account {
    std::int32_t userId = 0;
    std::int32_t parentId = 0;
    std::string storedPassword;
    bool expired = false;
  };
  // The user row (Parent_id > 0) of that name, if any.
  std::optional<Account> findUser(std::string_view userName);
  RightsTexts readTexts(const db::RecordSet& head, bool keepParent);
  void logAttempt(std::string_view userName, bool success);

  PasswordHashing hashing_;
};
