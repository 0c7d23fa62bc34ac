// Directory access over LDAP for domain logins and the domain user import:
// authenticate by binding, read one user's attributes and groups, and walk
// the users, groups and group members of a domain with paged results.
//
// Invariants:
//   1. A domain reaches the network only through its configured Domain
//      entry (case-insensitive name); an unknown domain is refused before
//      any connection is made.
//   2. A bind never carries an empty password: a DN with an empty password
//      (an "unauthenticated" simple bind that servers accept) is refused
//      before the connection is opened. Only the configured service account
//      may bind anonymously, and only when its DN is empty too.
//   3. Every value from outside goes into a filter through escapeFilterValue
//      and into a DN through escapeDnValue; the filters of the attribute map
//      are configuration, not input.
//   4. TLS peers are verified (hard certificate check). Plain ldap:// is
//      accepted only with StartTLS or for a loopback host.
//   5. No call throws for a directory failure: results carry an error text,
//      which never contains a password.
//   6. Each call opens and closes its own connection, so one Directory may be
//      used from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace directory {

// userAccountControl bits of Active Directory that the account flags read.
inline constexpr uint32_t uacAccountDisable = 0x0002;
inline constexpr uint32_t uacLockout = 0x0010;
inline constexpr uint32_t uacPasswordCantChange = 0x0040;
inline constexpr uint32_t uacDontExpirePassword = 0x10000;
inline constexpr uint32_t uacPasswordExpired = 0x800000;
// groupType bit of a security group (the others are distribution lists).
inline constexpr uint32_t groupTypeSecurity = 0x80000000u;

enum class Profile { ActiveDirectory, OpenLdap };

// Which attributes hold what. An empty attribute name switches that source off.
struct AttributeMap {
  std::string userFilter;         // objects that are users
  std::string groupFilter;        // objects that are groups
  std::string loginName;          // account name matched against the typed name
  std::string principalName;      // "name@domain" form matched too (AD: userPrincipalName)
  std::string fullName;
  std::string description;
  std::string groupName;          // a group's name
  std::string memberOf;           // on a user: DNs of its groups
  std::string member;             // on a group: DNs of its members
  std::string accountControl;     // AD userAccountControl bit field
  std::string lockoutTime;        // AD: FILETIME > 0 = locked; OpenLDAP: present = locked
  std::string passwordLastSet;    // AD pwdLastSet: 0 = must change (expired)
  std::string passwordReset;      // ppolicy pwdReset: "TRUE" = must change (expired)
  std::string groupType;          // AD groupType
  // OpenLDAP: a lockout time equal to this marks an account locked by an
  // administrator for good, which is how such directories say "disabled".
  std::string disabledLockoutValue;

  static AttributeMap activeDirectory();
  static AttributeMap openLdap();
  static AttributeMap forProfile(Profile profile);
};

struct Domain {
  std::string name;            // as the user types it after "@", e.g. "example.com"
  std::string url;             // "ldaps://dc1.example.com" or "ldap://127.0.0.1:3890"
  std::string baseDn;          // where users and groups are searched
  std::string bindDn;          // service account for lookups; empty = anonymous
  std::string bindPassword;    // plain text, already read from its stored form
  bool startTls = false;
  std::string caFile;          // CA bundle for verifying the server; empty = system default
  int timeoutSeconds = 10;
  int pageSize = 500;          // 0 = no paged-results control (the server's size limit applies)
  AttributeMap attributes = AttributeMap::activeDirectory();
};

struct Config {
  std::vector<Domain> domains;
  // The domain of that name ignoring ASCII case, or nullptr.
  const Domain* find(std::string_view name) const;
};

// The account flags and names read from one user entry.
struct UserInfo {
  std::string dn;
  std::string loginName;
  std::string fullName;
  std::string description;
  bool disabled = false;
  bool lockedOut = false;
  bool passwordExpired = false;
  bool passwordNeverExpires = false;
  bool cannotChangePassword = false;
  std::vector<std::string> groups;   // group names, memberOf first, then member-of-group; no repeats
};

enum class ObjectKind { User, Group };

struct DirectoryObject {
  ObjectKind kind = ObjectKind::User;
  std::string dn;
  std::string name;          // login name of a user, name of a group
  std::string fullName;
  std::string description;
  std::optional<uint32_t> groupType;   // groups only, when the map has a groupType attribute
  bool isSecurityGroup() const { return groupType && (*groupType & groupTypeSecurity) != 0; }
};

// One entry as read from the directory: attribute name (as the server spells
// it) -> values. Used to derive the flags; tests feed recorded entries.
struct Entry {
  std::string dn;
  std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
  // Values of an attribute, name compared ignoring ASCII case; empty when absent.
  const std::vector<std::string>* find(std::string_view name) const;
  std::string first(std::string_view name) const;
};

// Derives the account flags from an entry through the map (no server).
// Groups named by the memberOf attribute are filled in from their DNs' first RDN value.
UserInfo userInfoFromEntry(const Entry& entry, const AttributeMap& map);
// A group or user object from an entry (kind decided by the caller's search).
DirectoryObject objectFromEntry(const Entry& entry, ObjectKind kind, const AttributeMap& map);

// RFC 4515 filter value escaping: "*", "(", ")", "\", NUL and bytes >= 0x80 as "\xx".
std::string escapeFilterValue(std::string_view value);
// RFC 4514 attribute value escaping for building a DN.
std::string escapeDnValue(std::string_view value);
// The value of the first RDN of a DN ("cn=Sales\, East,ou=g" -> "Sales, East"); empty on a malformed DN.
std::string firstRdnValue(std::string_view dn);

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;    // set when value is empty
  explicit operator bool() const { return value.has_value(); }
};

struct Status {
  bool ok = false;
  std::string error;
  explicit operator bool() const { return ok; }
};

class Directory {
public:
  explicit Directory(Config config) : config_(std::move(config)) {}

  const Config& config() const { return config_; }

  // Finds the user (login name or principal name; "name@domain" typed in full
  // is matched as the principal) through the service account, then binds as
  // that user's DN with `password`. Fails for an unknown domain, an empty
  // password (before any connection), an unknown user, a wrong password.
  // On success the entry is read as the user and returned; the caller still
  // decides what disabled / locked out mean for it.
  Result<UserInfo> authenticate(std::string_view domain, std::string_view user, std::string_view password) const;

  // Reads a user through the service account, checking no user password.
  Result<UserInfo> lookupUser(std::string_view domain, std::string_view user) const;

  // Paged walks. The callback returns false to stop early (Status still ok).
  // A failure part-way (including the server's size limit when paging is off)
  // gives a failed Status after the objects already delivered.
  using ObjectCallback = std::function<bool(const DirectoryObject&)>;
  Status enumerateUsers(std::string_view domain, const ObjectCallback& callback) const;
  Status enumerateGroups(std::string_view domain, const ObjectCallback& callback) const;
  // Members of the group named `group` (its groupName attribute): the objects
  // its member attribute names plus users whose memberOf names it.
  Status enumerateGroupMembers(std::string_view domain, std::string_view group,
                               const ObjectCallback& callback) const;

private:
  Config config_;
};

}  // namespace directory
