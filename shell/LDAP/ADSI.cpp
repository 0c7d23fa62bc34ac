// TADSI over the LDAP directory layer, with its configuration read from
// "Tallorix.ini" (see ADSI.h for the sections and keys).
#include "shell/LDAP/ADSI.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <exception>

#include "components/IniFile.h"
#include "components/Utils.h"
#include "core/session/Messages.h"
#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"

namespace {

// Answers questions about directory accounts and groups. Settings go from the INI file through
// LoadDirectoryConfig into a directory::Directory, to which the TADSI methods pass their requests.
// GetUser2 is the centre: the name and password set beforehand decide whether it first
// authenticates that account or only looks up the one asked for, and Authenticate2 judges the
// record it fills. Failures come back as false with the reason in FLastError, which the next
// lookup or walk clears.
std::string lowerTrimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Gives trimmed lower-case items and drops blank ones: " A.com,,B.com " becomes "a.com" and
// "b.com". The last item has no comma after it, so the end of the text stands in for one; start
// then passes list.size() and the loop ends.
std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item = lowerTrimmed(list.substr(start, comma - start));
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

// "name@domain" of the domain itself and "name" are the same account.
std::string accountName(std::string_view user, std::string_view domain) {
  std::string u = lowerTrimmed(user);
  std::string suffix = "@" + lowerTrimmed(domain);
  if (u.size() > suffix.size() && u.ends_with(suffix)) u.resize(u.size() - suffix.size());
  return u;
}

// Asks for the effective user of the process. pw_name points into buffer, so the name is copied
// into the returned string before buffer goes. A failed or empty search gives an empty name, which
// GetUser2 then refuses unless its caller names a user.
std::string processUserName() {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return {};
}

// Attribute overrides: INI key after "Attr." -> member of the map.
struct AttrKey {
  std::string_view key;
  std::string directory::AttributeMap::*field;
};
constexpr AttrKey attrKeys[] = {
    {"UserFilter", &directory::AttributeMap::userFilter},
    {"GroupFilter", &directory::AttributeMap::groupFilter},
    {"LoginName", &directory::AttributeMap::loginName},
    {"PrincipalName", &directory::AttributeMap::principalName},
    {"FullName", &directory::AttributeMap::fullName},
    {"Description", &directory::AttributeMap::description},
    {"GroupName", &directory::AttributeMap::groupName},
    {"MemberOf", &directory::AttributeMap::memberOf},
    {"Member", &directory::AttributeMap::member},
    {"AccountControl", &directory::AttributeMap::accountControl},
    {"LockoutTime", &directory::AttributeMap::lockoutTime},
    {"PasswordLastSet", &directory::AttributeMap::passwordLastSet},
    {"PasswordReset", &directory::AttributeMap::passwordReset},
    {"GroupType", &directory::AttributeMap::groupType},
    {"DisabledLockoutValue", &directory::AttributeMap::disabledLockoutValue},
};

}  // namespace

// A domain that lacks its section, Url or BaseDN is skipped and the others are still loaded. Names
// come out of splitList in lower case, so "Example.com" in the list is looked for as section
// "Directory.example.com".
directory::Config LoadDirectoryConfig(const IniFile& ini, const secrets::SecretKey& key) {
  directory::Config config;
  for (const std::string& name : splitList(ini.readString("Directory", "Domains", ""))) {
    std::string section = "Directory." + name;
    if (!ini.sectionExists(section)) continue;
    directory::Domain d;
    d.name = name;
    d.url = ini.readString(section, "Url", "");
    d.baseDn = ini.readString(section, "BaseDN", "");
    if (d.url.empty() || d.baseDn.empty()) continue;
    d.bindDn = ini.readString(section, "BindDN", "");
    std::string stored = ini.readString(section, "BindPassword", "");
    if (!stored.empty()) {
      secrets::StoredSecretRead read = secrets::readStoredSecret(key, stored);
      if (!read.isReadable()) continue;  // sealed under another key: never bind with a wrong secret
      d.bindPassword = std::move(read.value);
    }
    // Any value other than "openldap", after trimming and lowering, selects the ActiveDirectory
    // map.
    std::string profile = lowerTrimmed(ini.readString(section, "Profile", "ActiveDirectory"));
    d.attributes = directory::AttributeMap::forProfile(profile == "openldap" ? directory::Profile::OpenLdap
                                                                               : directory::Profile::ActiveDirectory);
    // Must follow the profile assignment, which replaces the whole map. The test is for presence,
    // not content, so a key with an empty value clears its entry.
    for (const auto& [k, field] : attrKeys) {
      std::string iniKey = "Attr." + std::string(k);
      if (ini.valueExists(section, iniKey)) d.attributes.*field = ini.readString(section, iniKey, "");
    }
    d.startTls = ini.readBool(section, "StartTLS", false);
    d.caFile = ini.readString(section, "CAFile", "");
    // The value already in d is the default, so a missing key keeps the preset of
    // directory::Domain.
    d.pageSize = ini.readInteger(section, "PageSize", d.pageSize);
    d.timeoutSeconds = ini.readInteger(section, "Timeout", d.timeoutSeconds);
    config.domains.push_back(std::move(d));
  }
  return config;
}

namespace {

directory::Config configFromProgramFolder(std::string& defaultDomain) {
  try {
    IniFile ini(IniFileName());
    // Read before the early return below, so the caller gets its default domain even when no
    // domains are listed.
    defaultDomain = ini.readString("Directory", "DefaultDomain", "");
    // Leaves before loadOrCreate, so an installation without a directory does not get a key file
    // made for it.
    if (ini.readString("Directory", "Domains", "").empty()) return {};
    secrets::SecretKey key = secrets::SecretKey::loadOrCreate(ProgramFolder().empty() ? "." : ProgramFolder());
    return LoadDirectoryConfig(ini, key);
  } catch (const std::exception& e) {
    AppendLog(std::string("Directory configuration: ") + e.what());
    return {};
  }
}

}  // namespace

// FCurrentDomain is declared after FDirectory and so is constructed later. FDirectory starts with
// an empty configuration and is replaced in the body, because configFromProgramFolder writes to
// FCurrentDomain, which must exist by then.
TADSI::TADSI() : FDirectory(directory::Config{}), FCurrentUser(processUserName()) {
  FDirectory = directory::Directory(configFromProgramFolder(FCurrentDomain));
}

TADSI::TADSI(directory::Config config, std::string defaultDomain)
    : FDirectory(std::move(config)), FCurrentUser(processUserName()), FCurrentDomain(std::move(defaultDomain)) {}

bool TADSI::fail(std::string error) {
  FLastError = std::move(error);
  AppendLog("GetUser2:" + FLastError);
  return false;
}

bool TADSI::GetUser2(std::string_view domain, std::string_view userName, TADSIUserInfo& info) {
  // Clears what an earlier call left, so after a failure the caller holds a record marked disabled
  // and locked out.
  info = TADSIUserInfo{};
  FLastError.clear();
  std::string dom(domain.empty() ? std::string_view(FCurrentDomain) : domain);
  std::string user(userName.empty() ? std::string_view(FCurrentUser) : userName);
  if (dom.empty() || user.empty()) return fail("no domain or user name");

  directory::Result<directory::UserInfo> found;
  if (!lowerTrimmed(FUserName).empty()) {
    found = FDirectory.authenticate(dom, FUserName, FPassword);
    // Bound as one account, asked about another: read that one too.
    if (found && accountName(FUserName, dom) != accountName(user, dom)) found = FDirectory.lookupUser(dom, user);
  } else {
    found = FDirectory.lookupUser(dom, user);
  }
  if (!found) return fail(found.error);

  const directory::UserInfo& u = *found.value;
  // Holds the name as the caller gave it, or FCurrentUser, not a spelling taken from the
  // directory.
  info.UID = user;
  info.UserName = u.fullName;
  info.Description = u.description;
  info.Password.Expired = u.passwordExpired;
  info.Password.NeverExpires = u.passwordNeverExpires;
  info.Password.CannotChange = u.cannotChangePassword;
  info.Disabled = u.disabled;
  info.LockedOut = u.lockedOut;
  for (size_t i = 0; i < u.groups.size(); ++i) {
    if (i) info.Groups += ',';
    info.Groups += u.groups[i];
  }
  return true;
}

// An empty group means that membership is not required. A refusal for the account's state or group
// leaves LastError empty; only a failed GetUser2 sets it.
bool TADSI::Authenticate2(std::string_view domain, std::string_view userName, std::string_view group) {
  TADSIUserInfo info;
  if (!GetUser2(domain, userName, info)) return false;
  if (info.Disabled || info.LockedOut) return false;
  if (!group.empty() && !IsInGroupList(group, info.Groups)) return false;
  return true;
}

bool TADSI::IsInGroupList(std::string_view group, std::string_view groupList) {
  if (group.empty() || groupList.empty()) return false;
  std::string g = lowerTrimmed(group);
  std::string list = lowerTrimmed(groupList);
  if (g == list) return true;
  // The added commas make the match cover whole items, at both ends of the list too: "admin" is
  // not found in ",staff,admins,", but "staff" is.
  return ("," + list + ",").find("," + g + ",") != std::string::npos;
}

// Unlike GetUser2, this does not put CurrentDomain in place of an empty domain, and its errors go
// to LastError without a log line. The callback returns nothing, so a caller cannot end the walk
// through it.
bool TADSI::EnumerateObjects(std::string_view domain, const TADSIObjectCallback& callback) {
  FLastError.clear();
  auto each = [&](const directory::DirectoryObject& o) {
    callback(o);
    return true;
  };
  directory::Status s = FDirectory.enumerateUsers(domain, each);
  // Groups are walked only after the users were read without error, so the error kept is that of
  // the walk that failed.
  if (s) s = FDirectory.enumerateGroups(domain, each);
  if (!s) FLastError = s.error;
  return s.ok;
}

bool TADSI::EnumerateGroupMembers(std::string_view domain, std::string_view group,
                                  const TADSIObjectCallback& callback) {
  FLastError.clear();
  directory::Status s = FDirectory.enumerateGroupMembers(domain, group, [&](const directory::DirectoryObject& o) {
    callback(o);
    return true;
  });
  if (!s) FLastError = s.error;
  return s.ok;
}
