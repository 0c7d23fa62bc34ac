// The user security service; see UserSecurity.h for its invariants.
#include "shell/UserSecurity.h"

#include <sodium.h>

#include <exception>
#include <optional>

#include "core/session/MainModule.h"
#include "core/session/UrlEncoding.h"
#include "core/session/UserLog.h"
#include "platform/db/Connection.h"
#include "platform/secrets/LetterPairs.h"
#include "platform/secrets/Password.h"
#include "platform/web/Application.h"
#include "platform/web/HandlerPool.h"

namespace {

// GetAccountInfo, GetUserInfo and GetLiveAccountInfo all select this list, and readTexts picks the
// values out by column name. A column that readTexts starts to use must therefore be added here.
constexpr std::string_view kUserColumns = "User_id, User_name, Parent_id, Features";

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A NULL counts as 0, so a NULL Parent_id is handled like that of a group and a NULL Expires means
// the account does not expire.
std::int32_t intOf(const db::Value& v) { return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt()); }

// Compares without leaking where the texts differ.
bool sameText(std::string_view a, std::string_view b) {
  // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be known to be
  // equal first. Two empty texts are equal without a call, as their data pointers may be null.
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

bool isArgonHash(std::string_view stored) { return stored.starts_with("$argon2"); }

// Runs `work` holding a place of the gate. The wait for the place stands
// aside from the handler pool: a burst of logins waiting their turn (seconds
// when many arrive at once) must not take the threads that every other
// session's events need. The hash itself runs on the handler's own slot.
template <class Work>
auto withGatePlace(secrets::HashGate& gate, Work&& work) {
  // Held in an optional so that it can end before the place does: it must cover the wait in the
  // next line but not the work.
  std::optional<web::HandlerPool::StepAside> aside(std::in_place);
  secrets::HashGate::Slot place(gate);
  // The place is now held, so the thread counts in the pool again before the hash starts. The
  // place itself is given back when the function returns or `work` throws.
  aside.reset();
  return work();
}

}  // namespace

std::string ToTransportForm(std::string_view plain) { return secrets::encodeLetterPairs(URLEncode(plain)); }

std::string FromTransportForm(std::string_view transport) {
  // Undoes ToTransportForm in the opposite order: the letter pairs were put on last, so they come
  // off first.
  return URLDecode(secrets::decodeLetterPairs(transport));
}

PasswordHashing PasswordHashing::standard() {
  PasswordHashing plain{[](std::string_view p) { return secrets::hashPassword(p); },
                        [](std::string_view s, std::string_view p) { return secrets::verifyPassword(s, p); },
                        [] { secrets::spendOneHash(); }};
  // As the default argument of CreateUser, this runs at each such call, so the session current at
  // that moment decides the gate, not the one current when a password is hashed later. With no
  // session there is no application to take a gate from, and the plain functions are returned.
  web::Session* session = web::Session::current();
  return session ? plain.gated(session->application().passwordHashes()) : plain;
}

PasswordHashing PasswordHashing::gated(secrets::HashGate& gate) const {
  // Each lambda copies the function it wraps, because the object it came from may be gone by the
  // time of the call, as the local `plain` in standard() is. The gate is held by reference only.
  return PasswordHashing{
      [inner = hash, &gate](std::string_view p) { return withGatePlace(gate, [&] { return inner(p); }); },
      [inner = verify, &gate](std::string_view s, std::string_view p) {
        return withGatePlace(gate, [&] { return inner(s, p); });
      },
      [inner = spendOne, &gate] { withGatePlace(gate, [&] { inner(); }); }};
}

// ---- TOperationSecurity --------------------------------------------------------

std::int32_t TOperationSecurity::GetUserMainPerm(std::int32_t userId) {
  // Cleared first, so that after a result of 0 an empty ErrorMsg means a missing row or no rights,
  // and a filled one means the read failed.
  ErrorMsg.clear();
  try {
    auto rows = Conn.Database().query("SELECT Features FROM secUsers WHERE User_id = :Id", {{"Id", userId}});
    return rows.empty() ? 0 : intOf(rows.value(0, 0));
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return 0;
  }
}

// ---- TUserSecurity ----------------------------------------------------------------

std::shared_ptr<TUserSecurity> TUserSecurity::CreateUser(Tx11AdoConnection& conn, PasswordHashing hashing) {
  return std::make_shared<TUserSecurity>(conn, std::move(hashing));
}

// Members are initialised in the order of their declaration, UserSec before Conn, so UserSec is
// built from the parameter and not from the member.
TUserSecurity::TUserSecurity(Tx11AdoConnection& conn, PasswordHashing hashing)
    : UserSec(std::make_unique<TOperationSecurity>(conn)), Conn(conn), hashing_(std::move(hashing)) {}

// Turns the first row of `head`, plus a second query for the screen rights, into the two texts. An
// empty `head` returns before that query. Database errors pass through: GetAccountInfo and
// GetUserInfo catch them, GetLiveAccountInfo lets them go on to its caller.
RightsTexts TUserSecurity::readTexts(const db::RecordSet& head, bool keepParent) {
  if (head.empty()) return {};
  TzSecUserInfo user;
  user.User_id = intOf(head.value(0, "User_id"));
  user.User_name = head.value(0, "User_name").toText();
  user.Parent_ID = keepParent ? intOf(head.value(0, "Parent_id")) : 0;
  DecodeAdminRights(intOf(head.value(0, "Features")), user);
  std::vector<TzSecUsersFormPreviliges> rights;
  // Sec_ID is the running number UpdateAccountInfo gives the entries, so they come back in the
  // order in which they were saved.
  auto list = Conn.Database().query("SELECT Sec_name, Features FROM secUsersList WHERE User_id = :Id ORDER BY Sec_ID",
                                    {{"Id", user.User_id}});
  for (auto row : list) {
    TzSecUsersFormPreviliges r;
    r.ScreenKey = row["Sec_name"].asText();
    // One bit for each right: a value of 5 is 1 + 4, which allows operating and editing but not
    // adding or deleting. UpdateAccountInfo packs the same bits, so the two must change together.
    const std::int32_t f = intOf(row["Features"]);
    r.CanOperate = (f & 1) != 0;
    r.CanAdd = (f & 2) != 0;
    r.CanEdit = (f & 4) != 0;
    r.CanDel = (f & 8) != 0;
    rights.push_back(std::move(r));
  }
  return RightsToText(user, rights);
}

// Has no condition on Parent_id, so unlike findUser it also finds a group by its name.
RightsTexts TUserSecurity::GetAccountInfo(std::string_view userName) {
  try {
    auto head = Conn.Database().query(
        std::string("SELECT ") + std::string(kUserColumns) + " FROM secUsers WHERE lower(User_name) = lower(:Name)",
        {{"Name", userName}});
    return readTexts(head, true);
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return {};
  }
}

RightsTexts TUserSecurity::GetUserInfo(std::int32_t userId) {
  try {
    auto head = Conn.Database().query(
        std::string("SELECT ") + std::string(kUserColumns) + " FROM secUsers WHERE User_id = :Id", {{"Id", userId}});
    RightsTexts texts = readTexts(head, false);
    return {ToTransportForm(texts.userText), ToTransportForm(texts.rightsText)};
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return {};
  }
}

std::optional<RightsTexts> TUserSecurity::GetLiveAccountInfo(std::int32_t userId) {
  auto head = Conn.Database().query(
      std::string("SELECT ") + std::string(kUserColumns) + ", Expires, Expire_date FROM secUsers WHERE User_id = :Id",
      {{"Id", userId}});
  if (head.empty() || intOf(head.value(0, "Parent_id")) <= 0) return std::nullopt;
  const IntDate until(intOf(head.value(0, "Expire_date")));
  // The last day still counts: an account whose Expire_date is today passes, and from tomorrow it
  // is refused. Expires without a date sets no limit. findUser applies the same test, and the two
  // must stay alike.
  if (intOf(head.value(0, "Expires")) != 0 && !until.isNull() && until.toGregorian() < IntDate::today())
    return std::nullopt;
  return readTexts(head, true);
}

bool TUserSecurity::UpdateAccountInfo(std::int32_t userId, std::string_view headText, std::string_view rightsText) {
  try {
    const bool withRights = !isBlank(rightsText);
    const std::string head = FromTransportForm(headText);
    const std::string rights = withRights ? FromTransportForm(rightsText) : std::string();
    // A blank rights text would read back as "every screen": parse the head alone then.
    const UserAndRights parsed = TextToRights(head, withRights ? rights : std::string_view("|"), false);
    // Checked before the transaction opens, so a refused name touches no row. ErrorMsg is not set
    // on this path.
    if (!IsValidSecName(parsed.user.User_name) || parsed.user.User_name.empty()) return false;
    const std::int32_t features = EncodeAdminRights(parsed.user);

    db::Connection& c = Conn.Database();
    db::Transaction tx(c);
    const auto exists = c.query("SELECT COUNT(*) FROM secUsers WHERE User_id = :Id", {{"Id", userId}}).scalar().asInt();
    if (exists > 0) {
      c.exec("UPDATE secUsers SET User_name = :Name, Features = :Features WHERE User_id = :Id",
             {{"Name", parsed.user.User_name}, {"Features", features}, {"Id", userId}});
    } else {
      c.exec("INSERT INTO secUsers (User_id, User_name, Features) VALUES (:Id, :Name, :Features)",
             {{"Id", parsed.user.User_id}, {"Name", parsed.user.User_name}, {"Features", features}});
    }
    if (withRights) {
      // The entries replace the old rows as a whole: a screen missing from the text loses its row.
      // With a blank rights text this block is skipped and the stored rows stay.
      c.exec("DELETE FROM secUsersList WHERE User_id = :Id", {{"Id", userId}});
      std::int32_t secId = 0;
      for (const auto& r : parsed.rights) {
        // Skipped before the number is raised, so entries without a key leave no gap in Sec_ID.
        if (r.ScreenKey.empty()) continue;
        // The reverse of the bit tests in readTexts: operate and delete together give 1 + 8 = 9.
        const std::int32_t f = (r.CanOperate ? 1 : 0) + (r.CanAdd ? 2 : 0) + (r.CanEdit ? 4 : 0) + (r.CanDel ? 8 : 0);
        // The user's rows were all deleted above, so the next number is a count.
        c.exec("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (:Id, :SecId, :Key, :Features)",
               {{"Id", userId}, {"SecId", ++secId}, {"Key", r.ScreenKey}, {"Features", f}});
      }
    }
    tx.commit();
    // Comes after the commit, so the change is already stored when it is noted, and a failed
    // update notes nothing.
    NoteRightsChanged();
    return true;
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return false;
  }
}

// An expired user is still returned, with the flag set, so that the callers decide on the refusal.
// Groups are left out by the query itself and look like unknown names.
std::optional<TUserSecurity::Account> TUserSecurity::findUser(std::string_view userName) {
  auto rows = Conn.Database().query(
      "SELECT User_id, Parent_id, User_pass, Expires, Expire_date FROM secUsers "
      "WHERE lower(User_name) = lower(:Name) AND Parent_id > 0",
      {{"Name", userName}});
  if (rows.empty()) return std::nullopt;
  Account a;
  a.userId = intOf(rows.value(0, "User_id"));
  a.parentId = intOf(rows.value(0, "Parent_id"));
  const db::Value& pass = rows.value(0, "User_pass");
  a.storedPassword = pass.toText();
  const bool expires = intOf(rows.value(0, "Expires")) != 0;
  const IntDate until(intOf(rows.value(0, "Expire_date")));
  a.expired = expires && !until.isNull() && until.toGregorian() < IntDate::today();
  return a;
}

bool TUserSecurity::IsAccountValid(std::string_view userName, std::string_view password) {
  std::optional<Account> account;
  try {
    account = findUser(userName);
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
  }
  // A failed read also ends here, since `account` is then still empty: it is refused like an
  // unknown name and pays the same hash.
  if (!account) {
    hashing_.spendOne();
    return false;
  }
  const std::string& stored = account->storedPassword;
  bool verified = false;
  if (!isArgonHash(stored) && secrets::isLetterPairs(stored)) {
    // The older encoding: compare the decoded text, then pay the hash the
    // other paths pay (a successful one is the re-hash below).
    verified = sameText(secrets::decodeLetterPairs(stored), password);
    if (!verified) hashing_.spendOne();
  } else {
    verified = hashing_.verify(stored, password);
  }
  // Stands before the rewrite below, so neither a wrong password nor an expired account changes
  // the stored value.
  if (!verified || account->expired) return false;
  // needsRehash is asked only about Argon2 values. The result of the rewrite is not looked at: if
  // it fails, the login still succeeds, the old value stays, and the next login tries again.
  if (!isArgonHash(stored) || secrets::needsRehash(stored)) SetUserPassword(account->userId, password);
  return true;
}

// Takes the name as it was typed, so attempts with unknown names are logged too; that is why the
// row is written by name and not by User_id.
void TUserSecurity::logAttempt(std::string_view userName, bool success) {
  std::string remark(success ? LoginSuccessRemark : LoginFailedRemark);
  remark += userName;
  WriteUserLogByName(Conn, userName, LoginLogActionId, remark);
}

bool TUserSecurity::Login_User(std::string_view userNameTransport, std::string_view passwordTransport) {
  const std::string name = FromTransportForm(userNameTransport);
  const std::string password = FromTransportForm(passwordTransport);
  const bool ok = IsAccountValid(name, password);
  logAttempt(name, ok);
  return ok;
}

bool TUserSecurity::Login_DirectoryUser(std::string_view userNameTransport) {
  const std::string name = FromTransportForm(userNameTransport);
  bool ok = false;
  try {
    auto account = findUser(name);
    // No hash is spent here, as no password is checked. If findUser throws, `ok` stays false and
    // the attempt is still logged as failed.
    ok = account && !account->expired;
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
  }
  logAttempt(name, ok);
  return ok;
}

bool TUserSecurity::IsUserNameValid(std::int32_t userId, std::string_view userName) {
  try {
    // The account's own row is left out, so saving it under its present name passes. Groups are
    // counted as well: users and groups share one set of names. A failed read answers false, as if
    // the name were taken.
    return Conn.Database()
               .query("SELECT COUNT(*) FROM secUsers WHERE lower(User_name) = lower(:Name) AND User_id <> :Id",
                      {{"Name", userName}, {"Id", userId}})
               .scalar()
               .asInt() == 0;
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return false;
  }
}

bool TUserSecurity::CanDeleteUser(std::int32_t userId, bool isGroup) {
  try {
    db::Connection& c = Conn.Database();
    if (isGroup) {
      return c.query("SELECT COUNT(*) FROM secUsers WHERE Parent_id = :Id", {{"Id", userId}}).scalar().asInt() == 0;
    }
    // Counts the users of all groups together. While just one is left, the answer is false for
    // whichever `userId` is asked about.
    if (c.query("SELECT COUNT(*) FROM secUsers WHERE Parent_id > 0").scalar().asInt() == 1) return false;
    // Without this test, a database that has no Doc_Store table would make the next query fail,
    // and the catch below would turn that into a refusal.
    if (!c.tableExists("Doc_Store")) return true;
    return c.query("SELECT COUNT(*) FROM Doc_Store WHERE User_id = :Id", {{"Id", userId}}).scalar().asInt() == 0;
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return false;
  }
}

bool TUserSecurity::CLearUserLog(std::int32_t userId, IntDate first, IntDate last) {
  try {
    // Hijri bounds compare with the Gregorian numbers that secLog holds.
    const auto done = Conn.Database().tryExec(
        "DELETE FROM secLog WHERE User_id = :User AND Log_date BETWEEN :First AND :Last",
        {{"User", userId}, {"First", first.toGregorian().number()}, {"Last", last.toGregorian().number()}});
    if (!done) ErrorMsg = Conn.Database().lastError();
    // Tells whether the statement ran, not whether it found rows: a period without entries, or one
    // whose first day lies after its last, deletes nothing and still gives true.
    return done.has_value();
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return false;
  }
}

bool TUserSecurity::OverrideChildrenPremissions(std::int32_t groupId, std::int32_t features) {
  try {
    if (features == 0) features = GetUserMainPerm(groupId);
    // Reaches only the rows directly under the group; the group's own row keeps its Features. A
    // group without users still counts as success.
    const auto done = Conn.Database().tryExec("UPDATE secUsers SET Features = :Features WHERE Parent_id = :Group",
                                              {{"Features", features}, {"Group", groupId}});
    if (!done) ErrorMsg = Conn.Database().lastError();
    if (done) NoteRightsChanged();
    return done.has_value();
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return false;
  }
}

std::int32_t TUserSecurity::GetUserMainPerm(std::int32_t userId) {
  const std::int32_t features = UserSec->GetUserMainPerm(userId);
  // Copied on success too, so a good read clears any earlier text in ErrorMsg.
  ErrorMsg = UserSec->ErrorMsg;
  return features;
}

bool TUserSecurity::SetUserPassword(std::int32_t userId, std::string_view password) {
  try {
    // True only if exactly one row was changed, so an unknown `userId` gives false without a text
    // in ErrorMsg. The hash is made inside the try, so an exception from it also ends as false.
    return Conn.Database().exec("UPDATE secUsers SET User_pass = :Pass WHERE User_id = :Id",
                                {{"Pass", hashing_.hash(password)}, {"Id", userId}}) == 1;
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    return false;
  }
}
