// The administration writers; see UsersAdmin.h for their invariants.
#include "shell/UsersAdmin.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "components/IntDate.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/secrets/Password.h"
#include "shell/UserSecurity.h"

namespace {

// Attempts at a new account's number before a clash is reported.
constexpr int kNewIdAttempts = 3;

// Reads a null column as 0, so an account with a null Parent_id counts as a group and null
// Features grant nothing.
std::int32_t usersAdminInt(const db::Value& v) { return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt()); }

// Above every number any table holds for a user (secLog, settings, rights,
// journals...), so a new user never inherits a deleted one's rows.
std::int32_t nextUserId(db::Connection& c) { return static_cast<std::int32_t>(HighestInAnyTable(c, "User_id") + 1); }

// Writers of accounts take this first inside their transaction: the checks
// they make on other accounts then hold until they commit (SQLite's write
// transaction already excludes other writers).
void lockAccounts(db::Connection& c) {
  // This mode conflicts with itself and with ordinary writes, so a second writer waits until the
  // first commits, while plain reads go on.
  if (c.engine() == db::Engine::PostgreSQL) c.execRaw("LOCK TABLE secUsers IN SHARE ROW EXCLUSIVE MODE");
}

// Thrown inside a writer's transaction when its rows would leave nobody able
// to administer the accounts.
struct NoAdministratorLeft : std::runtime_error {
  // The English text becomes the result's error; screens test the noAdministratorLeft flag to show
  // it in their own language.
  NoAdministratorLeft() : std::runtime_error(std::string(kNoAdministratorLeftE)) {}
};

// Whether some user can edit users and their rights: the
// "Edit permissions" administration right, and the administration screen and
// the user details not refused by the user's screen rights.
bool someoneCanAdminister(db::Connection& c) {
  // Parent_id > 0 leaves groups out, and 16 is the bit of the editing right. A missing rights row
  // refuses nothing, but one without bit 1 does: a user with Features 16 counts, unless a row for
  // Group_Sec or User_Details holds, say, 14.
  return c.query("SELECT COUNT(*) FROM secUsers u WHERE u.Parent_id > 0 AND (u.Features & 16) <> 0 "
                 "AND NOT EXISTS (SELECT 1 FROM secUsersList l WHERE l.User_id = u.User_id "
                 "AND l.Sec_name IN ('Group_Sec', 'User_Details') AND (l.Features & 1) = 0)")
             .scalar()
             .asInt() > 0;
}

// Writes the row's own columns (not name and Features, which the security
// service stores); inserts it with a fresh number when row.User_id is 0.
void writeAccountRow(db::Connection& c, AccountRow& row) {
  // Shared by the insert and the update, which add Id themselves. Flags are stored as 1 or 0,
  // since ReadAccount compares with 1, and the expiry is turned into a Gregorian date number.
  const db::Params values{{"Parent", row.Parent_id},       {"Name", row.User_name},
                          {"Features", row.Features},      {"Expires", row.Expires ? 1 : 0},
                          {"ExpireDate", IntDate(row.Expire_date).toGregorian().number()},
                          {"Expired", row.Expired ? 1 : 0}, {"Phone", row.Phone},
                          {"Email", row.Email}};
  if (row.User_id == 0) {
    // Stored in the caller's row, because the callback and the result need the new number.
    row.User_id = nextUserId(c);
    db::Params p = values;
    p.set("Id", row.User_id);
    c.exec("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Expires, Expire_date, Expired, Phone, "
           "Email) VALUES (:Id, :Parent, :Name, :Features, :Expires, :ExpireDate, :Expired, :Phone, :Email)",
           p);
    return;
  }
  db::Params p = values;
  p.set("Id", row.User_id);
  // Any count but one means that the account vanished after the form read it. This error is not a
  // constraint error, so the caller does not retry it.
  if (c.exec("UPDATE secUsers SET Parent_id = :Parent, User_name = :Name, Features = :Features, Expires = :Expires, "
             "Expire_date = :ExpireDate, Expired = :Expired, Phone = :Phone, Email = :Email WHERE User_id = :Id",
             p) != 1)
    throw db::Error(db::ErrorKind::RowNotLocated, "The account no longer exists.");
}

// Runs `write` in one transaction, again with a fresh number when a new
// account's number clashed with another session's insert.
template <class Write>
SaveResult saveInTransaction(db::Connection& c, AccountRow row, Write write) {
  SaveResult result;
  // Checked before a transaction is opened, so a bad name takes no lock.
  if (!IsValidSecName(row.User_name)) {
    result.error = "Invalid name.";
    return result;
  }
  const bool isNew = row.User_id == 0;
  for (int attempt = 1; attempt <= kNewIdAttempts; ++attempt) {
    // A fresh copy for each attempt: row.User_id is still 0 in it, so writeAccountRow picks a new
    // number instead of updating the one that clashed.
    AccountRow working = row;
    try {
      db::Transaction tx(c);
      lockAccounts(c);
      // Compared with the state after the write, so a save is refused only if it removes the last
      // administrator. A database that already has none can still be saved to, which is how one
      // can be added.
      const bool administered = someoneCanAdminister(c);
      writeAccountRow(c, working);
      write(working);
      // Has to come after both the row and the rights are written, since either can take the
      // administrator away, and before the commit, so that throwing discards them.
      if (administered && !someoneCanAdminister(c)) throw NoAdministratorLeft();
      tx.commit();
      // Follows the commit, so a save that is undone announces no change.
      NoteRightsChanged();
      result.userId = working.User_id;
      // An earlier attempt may have left its clash message here.
      result.error.clear();
      return result;
    } catch (const db::Error& e) {
      result.error = e.what();
      // A new number can cure a constraint clash for a new account alone. With kNewIdAttempts at
      // 3, a third clash ends the loop with its message still in the result.
      if (!isNew || e.kind() != db::ErrorKind::Constraint) break;
    } catch (const NoAdministratorLeft& e) {
      result.error = e.what();
      result.noAdministratorLeft = true;
      break;
    } catch (const std::exception& e) {
      result.error = e.what();
      break;
    }
  }
  return result;
}

}  // namespace

// Position i must stand for the same right here, in AdminFeaturesOf and in kAdminRightBoxes,
// because the form passes the six flags around by index.
std::array<bool, 6> AdminRightsOf(std::int32_t features) {
  TzSecUserInfo user;
  DecodeAdminRights(features, user);
  const TzSecUsersPreviliges& r = user.secUser;
  return {r.CanAddGroup, r.CanDelGroup, r.CanAddUser, r.CanDelUser, r.CanEditPerm, r.CanViewUserLog};
}

std::int32_t AdminFeaturesOf(const std::array<bool, 6>& boxes) {
  TzSecUserInfo user;
  // Filled by position, so this relies on the member order of TzSecUsersPreviliges matching the
  // order returned by AdminRightsOf.
  user.secUser = {boxes[0], boxes[1], boxes[2], boxes[3], boxes[4], boxes[5]};
  return EncodeAdminRights(user);
}

// Serves groups and users alike, as both are rows of secUsers. An unknown number gives no value
// and not an error.
std::optional<AccountRow> ReadAccount(db::Connection& conn, std::int32_t userId) {
  auto rs = conn.query(
      "SELECT User_id, Parent_id, User_name, Features, Expires, Expire_date, Expired, Phone, Email FROM secUsers "
      "WHERE User_id = :Id",
      {{"Id", userId}});
  if (rs.empty()) return std::nullopt;
  AccountRow row;
  row.User_id = usersAdminInt(rs.value(0, "User_id"));
  row.Parent_id = usersAdminInt(rs.value(0, "Parent_id"));
  row.User_name = rs.value(0, "User_name").toText();
  row.Features = usersAdminInt(rs.value(0, "Features"));
  row.Expires = usersAdminInt(rs.value(0, "Expires")) == 1;
  row.Expire_date = usersAdminInt(rs.value(0, "Expire_date"));
  row.Expired = usersAdminInt(rs.value(0, "Expired")) == 1;
  row.Phone = rs.value(0, "Phone").toText();
  row.Email = rs.value(0, "Email").toText();
  return row;
}

// Checks and deletes in one transaction. Each return before the commit leaves the database as it
// was, and error is filled only for Failed.
DeleteOutcome DeleteAccount(db::Connection& conn, std::int32_t userId, std::string& error) {
  try {
    db::Transaction tx(conn);
    lockAccounts(conn);
    // The checks the screen made before its question, made again where
    // they hold: another session may have changed the accounts meanwhile.
    const auto row = conn.query("SELECT Parent_id FROM secUsers WHERE User_id = :Id", {{"Id", userId}});
    if (row.empty()) return DeleteOutcome::Deleted;  // someone else deleted it
    // Groups are the rows without a parent. They are refused while they have members; users go
    // through the other two checks.
    const bool isGroup = usersAdminInt(row.scalar()) == 0;
    if (isGroup) {
      if (conn.query("SELECT COUNT(*) FROM secUsers WHERE Parent_id = :Id", {{"Id", userId}}).scalar().asInt() > 0)
        return DeleteOutcome::GroupHasMembers;
    } else {
      // The last remaining user of the whole database cannot be deleted, whatever the group.
      if (conn.query("SELECT COUNT(*) FROM secUsers WHERE Parent_id > 0").scalar().asInt() <= 1)
        return DeleteOutcome::RelatedData;
      // The table may not exist, and counting in a missing one would raise an error, so its
      // presence is tested first.
      if (conn.tableExists("Doc_Store") &&
          conn.query("SELECT COUNT(*) FROM Doc_Store WHERE User_id = :Id", {{"Id", userId}}).scalar().asInt() > 0)
        return DeleteOutcome::RelatedData;
    }
    const bool administered = someoneCanAdminister(conn);
    conn.exec("DELETE FROM secUsersList WHERE User_id = :Id", {{"Id", userId}});
    conn.exec("DELETE FROM User_Firms WHERE User_id = :Id", {{"Id", userId}});
    conn.exec("DELETE FROM secUsers WHERE User_id = :Id", {{"Id", userId}});
    // Returning without the commit undoes the three deletes above.
    if (administered && !someoneCanAdminister(conn)) return DeleteOutcome::NoAdministratorLeft;
    tx.commit();
    NoteRightsChanged();
    return DeleteOutcome::Deleted;
  } catch (const std::exception& e) {
    error = e.what();
    return DeleteOutcome::Failed;
  }
}

SaveResult SaveGroup(TUserSecurity& security, AccountRow row) {
  // A parent of 0 is what marks a row as a group, so the caller's value is overridden.
  row.Parent_id = 0;
  return saveInTransaction(security.Conn.Database(), std::move(row), [&security](const AccountRow& saved) {
    // The group's features are passed on to its members inside the same transaction; throwing on
    // failure takes the group's own change back as well.
    if (!security.OverrideChildrenPremissions(saved.User_id, saved.Features))
      throw std::runtime_error(security.ErrorMsg);
  });
}

// Saves the account row, the optional hash and the rights as one unit. The callback runs after the
// row is written, because a new user's number is not known before that.
SaveResult SaveUser(TUserSecurity& security, AccountRow row, const std::optional<std::string>& newPassword,
                    const std::vector<TzSecUsersFormPreviliges>& rights) {
  db::Connection& c = security.Conn.Database();
  // Hashing is slow: done before the transaction takes the write lock.
  const std::optional<std::string> hash =
      newPassword ? std::optional<std::string>(PasswordHashing::standard().hash(*newPassword)) : std::nullopt;
  return saveInTransaction(c, std::move(row), [&](const AccountRow& saved) {
    // Without a new password the column is not touched. The hash is computed once and reused if
    // the save is retried with another number.
    if (hash)
      c.exec("UPDATE secUsers SET User_pass = :Pass WHERE User_id = :Id", {{"Pass", *hash}, {"Id", saved.User_id}});
    TzSecUserInfo head;
    head.User_id = saved.User_id;
    head.User_name = saved.User_name;
    head.Parent_ID = saved.Parent_id;
    DecodeAdminRights(saved.Features, head);
    const RightsTexts texts = RightsToText(head, rights);
    // A false result is turned into an exception, since returning normally would commit the row
    // without its rights. A substitute text covers an empty ErrorMsg.
    if (!security.UpdateAccountInfo(saved.User_id, ToTransportForm(texts.userText),
                                    ToTransportForm(texts.rightsText)))
      throw std::runtime_error(security.ErrorMsg.empty() ? "The rights were not saved." : security.ErrorMsg);
  });
}

// Gives one entry per registered screen in registry order, with names from the registry and flags
// from the stored list. If only the second of two screens is stored, with adding refused, the
// first comes out with all four rights and the second without CanAdd.
std::vector<TzSecUsersFormPreviliges> RightsForEveryScreen(const TRegistries& registries,
                                                           const std::vector<TzSecUsersFormPreviliges>& stored) {
  std::vector<TzSecUsersFormPreviliges> out;
  for (const TScreen_List& screen : registries.screens()) {
    TzSecUsersFormPreviliges entry{screen.Key, screen.ScreenNameA, screen.ScreenNameE, true, true, true, true};
    for (const TzSecUsersFormPreviliges& s : stored) {
      if (s.ScreenKey != screen.Key) continue;
      entry.CanOperate = s.CanOperate;
      entry.CanAdd = s.CanAdd;
      entry.CanEdit = s.CanEdit;
      entry.CanDel = s.CanDel;
      break;  // the first entry decides, as the rights check reads it
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The complement of RightsForEveryScreen: it keeps stored entries whose key matches no registered
// screen, so that saving does not lose them. Entries with an empty key are dropped.
std::vector<TzSecUsersFormPreviliges> RightsNotShown(const TRegistries& registries,
                                                     const std::vector<TzSecUsersFormPreviliges>& stored) {
  std::vector<TzSecUsersFormPreviliges> out;
  const auto screens = registries.screens();
  for (const TzSecUsersFormPreviliges& s : stored) {
    const bool shown = std::any_of(screens.begin(), screens.end(),
                                   [&](const TScreen_List& screen) { return screen.Key == s.ScreenKey; });
    if (!shown && !s.ScreenKey.empty()) out.push_back(s);
  }
  return out;
}

// The order by Sec_ID matters when a key is stored twice, because RightsForEveryScreen takes the
// first match.
std::vector<TzSecUsersFormPreviliges> ReadStoredRights(db::Connection& conn, std::int32_t userId) {
  std::vector<TzSecUsersFormPreviliges> out;
  auto rs = conn.query("SELECT Sec_name, Features FROM secUsersList WHERE User_id = :Id ORDER BY Sec_ID",
                       {{"Id", userId}});
  for (auto row : rs) {
    const std::int32_t f = usersAdminInt(row["Features"]);
    TzSecUsersFormPreviliges r;
    r.ScreenKey = row["Sec_name"].toText();
    // One bit per right: Features 5 is 1 + 4, so operating and editing are granted while adding
    // and deleting are refused.
    r.CanOperate = (f & 1) != 0;
    r.CanAdd = (f & 2) != 0;
    r.CanEdit = (f & 4) != 0;
    r.CanDel = (f & 8) != 0;
    out.push_back(std::move(r));
  }
  return out;
}

// Compares without regard to case and returns the names as they are stored, which may differ in
// case from those passed in.
std::vector<std::string> ExistingAccountNames(db::Connection& conn, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // An empty list would produce "IN ()", which PostgreSQL rejects.
  if (names.empty()) return out;
  std::string sql = "SELECT User_name FROM secUsers WHERE lower(User_name) IN (";
  db::Params params;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string marker = "N" + std::to_string(i);
    // Two names give "lower(:N0), lower(:N1)"; the names themselves are bound as parameters and
    // never become part of the SQL text.
    sql += (i ? ", lower(:" : "lower(:") + marker + ")";
    params.set(marker, names[i]);
  }
  sql += ") ORDER BY User_name";
  for (auto row : conn.query(sql, params)) out.push_back(row[0].toText());
  return out;
}

// Adds the whole list or nothing. A result of 0 comes with duplicate set for a name already taken,
// with error set for a failure, or with neither when the list is empty.
int ImportDirectoryUsers(db::Connection& conn, std::int32_t groupId, const std::vector<std::string>& names,
                         std::string& duplicate, std::string& error) {
  duplicate.clear();
  error.clear();
  try {
    // Every name is checked before the first insert, so a bad one at the end costs no transaction.
    for (const std::string& name : names) {
      if (!IsValidSecName(name) || name.empty()) {
        error = "Invalid name.";
        return 0;
      }
    }
    // Has no end condition: each pass returns, throws to the outer handler, or goes round again
    // after a number clash.
    for (int attempt = 1;; ++attempt) {
      try {
        db::Transaction tx(conn);
        lockAccounts(conn);
        // Read again under the lock, as the group may have been deleted or its features changed;
        // the new users take the features found here.
        const auto group = conn.query("SELECT Features FROM secUsers WHERE User_id = :Id AND Parent_id = 0",
                                      {{"Id", groupId}});
        if (group.empty()) {
          error = "The group no longer exists.";
          return 0;
        }
        const std::int32_t features = usersAdminInt(group.scalar());
        if (const auto taken = ExistingAccountNames(conn, names); !taken.empty()) {
          duplicate = taken.front();
          return 0;
        }
        // Read once and then counted up: if the highest number in use is 41, three names get 42,
        // 43 and 44. The account lock keeps other account writers from taking them meanwhile.
        std::int32_t id = nextUserId(conn);
        for (const std::string& name : names) {
          conn.exec(
              "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features, Expires, Expire_date, "
              "Expired, Phone, Email) VALUES (:Id, :Group, :Name, '', :Features, 0, 0, 0, '', '')",
              {{"Id", id++}, {"Group", groupId}, {"Name", name}, {"Features", features}});
        }
        tx.commit();
        return static_cast<int>(names.size());
      } catch (const db::Error& e) {
        // Another session took the same numbers first: again with fresh ones.
        if (e.kind() != db::ErrorKind::Constraint || attempt >= kNewIdAttempts) throw;
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
    return 0;
  }
}
