// The account flags derived from recorded directory entries (Active
// Directory and OpenLDAP shapes), the escaping of filter and DN values, the
// group-list match, and the configuration read from "Tallorix.ini". No server.
#include <fstream>

#include <gtest/gtest.h>

#include "components/IniFile.h"
#include "platform/directory/Directory.h"
#include "platform/secrets/SecretKey.h"
#include "platform/secrets/StoredSecret.h"
#include "shell/LDAP/ADSI.h"
#include "tests/support/TempDir.h"

namespace {

using directory::Entry;

// Builds a user entry whose three flag attributes come from the caller as text, the way a server
// sends them. Without memberOf the attribute is still present, with an empty list of values.
Entry adUser(std::string uac, std::string lockoutTime, std::string pwdLastSet,
             std::vector<std::string> memberOf = {}) {
  Entry e;
  e.dn = "CN=Test User,OU=Staff,DC=corp,DC=example";
  // Attribute names as a server may spell them: case differs from the map.
  e.attributes = {{"sAMAccountName", {"tuser"}},
                  {"displayName", {"Test User"}},
                  {"USERACCOUNTCONTROL", {std::move(uac)}},
                  {"lockouttime", {std::move(lockoutTime)}},
                  {"pwdLastSet", {std::move(pwdLastSet)}},
                  {"memberOf", std::move(memberOf)}};
  return e;
}

// Each userAccountControl value is a decimal sum of bits: 514 is 512 + 2 (disabled), 528 is 512 +
// 16 (lockout), 576 is 512 + 64 (cannot change password), 66048 is 65536 + 512 (never expires),
// and 66050 adds the disabled bit to that. The flags are independent, so the last case expects
// three of them at once.
TEST(ActiveDirectoryMap, AccountFlagsFromRecordedEntries) {
  struct Case {
    const char* label;
    Entry entry;
    bool disabled, lockedOut, expired, neverExpires, cannotChange;
  };
  // Any value other than 0 serves here: a pwdLastSet of 0 is what marks a password that must be
  // changed, so with this one the expired flag can come only from userAccountControl.
  const std::string recent = "133400000000000000";
  const Case cases[] = {
      {"normal account (512)", adUser("512", "0", recent), false, false, false, false, false},
      {"disabled (514)", adUser("514", "0", recent), true, false, false, false, false},
      {"locked by lockoutTime", adUser("512", "133500000000000000", recent), false, true, false, false, false},
      {"lockoutTime 0 after unlock", adUser("512", "0", recent), false, false, false, false, false},
      {"lockout bit in userAccountControl", adUser("528", "0", recent), false, true, false, false, false},
      {"password never expires (66048)", adUser("66048", "0", recent), false, false, false, true, false},
      {"cannot change password (576)", adUser("576", "0", recent), false, false, false, false, true},
      {"must change at next logon (pwdLastSet 0)", adUser("512", "0", "0"), false, false, true, false, false},
      {"password expired bit (0x800200)", adUser("8389120", "0", recent), false, false, true, false, false},
      {"disabled, locked and never expiring at once", adUser("66050", "133500000000000000", recent), true, true,
       false, true, false},
  };
  const auto map = directory::AttributeMap::activeDirectory();
  for (const auto& c : cases) {
    directory::UserInfo u = directory::userInfoFromEntry(c.entry, map);
    // The names are checked in each case too, so a flag that disturbs the rest of the mapping
    // shows up.
    EXPECT_EQ(u.loginName, "tuser") << c.label;
    EXPECT_EQ(u.fullName, "Test User") << c.label;
    EXPECT_EQ(u.disabled, c.disabled) << c.label;
    EXPECT_EQ(u.lockedOut, c.lockedOut) << c.label;
    EXPECT_EQ(u.passwordExpired, c.expired) << c.label;
    EXPECT_EQ(u.passwordNeverExpires, c.neverExpires) << c.label;
    EXPECT_EQ(u.cannotChangePassword, c.cannotChange) << c.label;
  }
}

// Four DNs give three groups. A group's name is the value of the first part of its DN, with "\,"
// turned back into a comma and pairs such as \D9\85 into UTF-8 bytes. "accountants" from another
// OU equals "Accountants" but for case, so it is dropped and the first spelling stays, in the
// order received.
TEST(ActiveDirectoryMap, GroupsFromMemberOfDns) {
  Entry e = adUser("512", "0", "1",
                   {"CN=Accountants,OU=Groups,DC=corp,DC=example", "CN=Sales\\, East,OU=Groups,DC=corp,DC=example",
                    "CN=accountants,OU=Other,DC=corp,DC=example", "CN=\\D9\\85\\D8\\AD\\D8\\A7\\D8\\B3\\D8\\A8\\D8\\A9,DC=corp"});
  directory::UserInfo u = directory::userInfoFromEntry(e, directory::AttributeMap::activeDirectory());
  EXPECT_EQ(u.groups, (std::vector<std::string>{"Accountants", "Sales, East", "محاسبة"}));
}

// The server sends groupType as a signed 32-bit decimal, while the object keeps it unsigned:
// -2147483646 + 4294967296 = 2147483650, which is 0x80000002. The top bit marks a security group,
// so the plain values 2 and 8 are distribution groups.
TEST(ActiveDirectoryMap, GroupTypeFromRecordedEntries) {
  struct Case {
    const char* label;
    // An empty list means that the attribute is left out of the entry altogether.
    std::vector<std::string> groupType;
    // No value stands both for a missing attribute and for text that is not a number, and such a
    // group does not count as a security group.
    std::optional<uint32_t> expected;
    bool security;
  };
  const Case cases[] = {
      {"global security", {"-2147483646"}, 0x80000002u, true},
      {"domain local security", {"-2147483644"}, 0x80000004u, true},
      {"universal security", {"-2147483640"}, 0x80000008u, true},
      {"global distribution", {"2"}, 2u, false},
      {"universal distribution", {"8"}, 8u, false},
      {"missing", {}, std::nullopt, false},
      {"not a number", {"global"}, std::nullopt, false},
  };
  const auto map = directory::AttributeMap::activeDirectory();
  for (const auto& c : cases) {
    Entry e;
    e.dn = "CN=G,DC=corp";
    e.attributes = {{"sAMAccountName", {"G"}}};
    if (!c.groupType.empty()) e.attributes.push_back({"groupType", c.groupType});
    directory::DirectoryObject o = directory::objectFromEntry(e, directory::ObjectKind::Group, map);
    EXPECT_EQ(o.name, "G") << c.label;
    EXPECT_EQ(o.groupType, c.expected) << c.label;
    EXPECT_EQ(o.isSecurityGroup(), c.security) << c.label;
  }
}

// A real time in pwdAccountLockedTime means locked out, while the special value 000001010000Z
// means locked by an administrator and sets disabled as well. A pwdReset of TRUE is reported as an
// expired password.
TEST(OpenLdapMap, PpolicyMarksFromRecordedEntries) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
    bool disabled, lockedOut, expired;
  };
  const Case cases[] = {
      {"no marks", {}, false, false, false},
      {"locked after failures", {{"pwdAccountLockedTime", {"20250101000000Z"}}}, false, true, false},
      {"locked for good by an administrator", {{"pwdAccountLockedTime", {"000001010000Z"}}}, true, true, false},
      {"must change password", {{"pwdReset", {"TRUE"}}}, false, false, true},
      {"reset mark cleared", {{"pwdReset", {"FALSE"}}}, false, false, false},
      {"AD attributes mean nothing here", {{"userAccountControl", {"514"}}, {"pwdLastSet", {"0"}}}, false, false,
       false},
  };
  for (const auto& c : cases) {
    Entry e;
    e.dn = "uid=x,ou=people,dc=example,dc=com";
    e.attributes = c.attributes;
    // Added after the case's own attributes, since the assignment above replaces the whole list.
    e.attributes.push_back({"uid", {"x"}});
    // The OpenLDAP map does not read the Active Directory attributes, so a userAccountControl of
    // 514 and a pwdLastSet of 0 must leave all three flags clear.
    directory::UserInfo u = directory::userInfoFromEntry(e, directory::AttributeMap::openLdap());
    EXPECT_EQ(u.loginName, "x") << c.label;
    EXPECT_EQ(u.disabled, c.disabled) << c.label;
    EXPECT_EQ(u.lockedOut, c.lockedOut) << c.label;
    EXPECT_EQ(u.passwordExpired, c.expired) << c.label;
  }
}

// The two escapers follow different rules and are not interchangeable. The filter form writes its
// special characters and the bytes of non-ASCII text as a backslash and two lower-case hexadecimal
// digits. The DN form puts a backslash before separators and leaves UTF-8 text alone. It escapes
// "#" only as the first character and blanks only at the edges: in " #a " both blanks are escaped,
// but the "#" is not.
TEST(DirectoryEscaping, FilterAndDnValues) {
  struct Case {
    const char* label;
    std::string in, filter, dn;
  };
  const Case cases[] = {
      {"plain", "alice", "alice", "alice"},
      {"filter syntax", "*)(uid=*", "\\2a\\29\\28uid=\\2a", "*)(uid\\=*"},
      {"backslash", "a\\b", "a\\5cb", "a\\\\b"},
      {"NUL byte", std::string("a\0b", 3), "a\\00b", "a\\00b"},
      {"DN specials", "Sales, East+1;<x>\"", "Sales, East+1;<x>\"", "Sales\\, East\\+1\\;\\<x\\>\\\""},
      {"leading #", "#a", "#a", "\\#a"},
      {"edge spaces", " #a ", " #a ", "\\ #a\\ "},
      {"UTF-8 bytes", "محمد", "\\d9\\85\\d8\\ad\\d9\\85\\d8\\af", "محمد"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(directory::escapeFilterValue(c.in), c.filter) << c.label;
    EXPECT_EQ(directory::escapeDnValue(c.in), c.dn) << c.label;
    // What escapeDnValue builds parses back to the same value.
    if (c.in.find('\0') == std::string::npos) {
      // The value is set between "cn=" and another DN part, so a comma left unescaped would end it
      // early: "Sales, East+1" would come back as "Sales". The value with a NUL is left out of
      // this check.
      EXPECT_EQ(directory::firstRdnValue("cn=" + directory::escapeDnValue(c.in) + ",dc=x"), c.in) << c.label;
    }
  }
  // Text without a name and value pair gives an empty string.
  EXPECT_EQ(directory::firstRdnValue("not a dn"), "");
}

// The list is split at commas and whole items are compared, with case and surrounding blanks
// ignored. A substring search would wrongly find "count" inside "accountants", which could put a
// user in a group they do not belong to. An empty group or an empty list matches nothing.
TEST(IsInGroupList, WholeItemsIgnoringCase) {
  struct Case {
    const char* label;
    const char* group;
    const char* list;
    bool expected;
  };
  const Case cases[] = {
      {"capitals in a lower-case list", "Accountants", "sales,accountants,audit", true},
      {"first item", "sales", "Sales,Audit", true},
      {"last item, list with blanks around", "audit", "  sales,audit  ", true},
      {"group trimmed", " audit ", "sales,audit", true},
      {"equal single item", "ACCOUNTANTS", "accountants", true},
      {"part of a listed name", "count", "sales,accountants", false},
      {"listed name is part of the group", "accountants-east", "accountants", false},
      {"empty group", "", "sales", false},
      {"empty list", "sales", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TADSI::IsInGroupList(c.group, c.list), c.expected) << c.label;
}

// "Domains" lists the names, and each name has its settings in a section "Directory.<name>". Five
// names are listed here, and only the two whose sections are usable may load. A bad domain is left
// out by itself without spoiling the others.
TEST(DirectoryConfig, ReadFromIniWithSealedSecret) {
  testsupport::TempDir dir;
  // The key belongs to a folder, so a second folder gives a second key, and a secret sealed with
  // that one cannot be opened with the first.
  secrets::SecretKey key = secrets::SecretKey::loadOrCreate(dir.path());
  std::filesystem::create_directories(dir.path() / "other");
  secrets::SecretKey otherKey = secrets::SecretKey::loadOrCreate(dir.path() / "other");
  IniFile ini(dir.path() / "Tallorix.ini");
  // The blanks around "lab.example" must be trimmed, or neither its section nor the later lookup
  // would match.
  ini.writeString("Directory", "Domains", "corp.example, lab.example ,missing.example,nourl.example,otherkey.example");
  ini.writeString("Directory.corp.example", "Url", "ldaps://dc1.corp.example");
  ini.writeString("Directory.corp.example", "BaseDN", "DC=corp,DC=example");
  ini.writeString("Directory.corp.example", "BindDN", "CN=svc,DC=corp,DC=example");
  // Sealed with the key that is later passed to LoadDirectoryConfig. The password contains a
  // semicolon and has to come back whole.
  ini.writeString("Directory.corp.example", "BindPassword", secrets::seal(key, "s3cret;x"));
  ini.writeString("Directory.corp.example", "PageSize", "200");
  ini.writeString("Directory.lab.example", "Url", "ldap://127.0.0.1:3890");
  ini.writeString("Directory.lab.example", "BaseDN", "dc=lab,dc=example");
  // Chooses the attribute names to start from; the Attr.* entries then replace single names.
  ini.writeString("Directory.lab.example", "Profile", "OpenLDAP");
  ini.writeString("Directory.lab.example", "Attr.LoginName", "cn");
  // An entry that is present but empty is an override as well: it clears the name and does not
  // fall back to the profile's default.
  ini.writeString("Directory.lab.example", "Attr.MemberOf", "");
  ini.writeString("Directory.nourl.example", "BaseDN", "dc=x");
  ini.writeString("Directory.otherkey.example", "Url", "ldaps://x");
  ini.writeString("Directory.otherkey.example", "BaseDN", "dc=x");
  ini.writeString("Directory.otherkey.example", "BindDN", "cn=svc");
  // Everything else in this section is complete, so the secret that cannot be opened is what rules
  // the domain out.
  ini.writeString("Directory.otherkey.example", "BindPassword", secrets::seal(otherKey, "p"));
  // This section has a Url and a BaseDN, yet its name is not in "Domains", so it must not be
  // loaded.
  ini.writeString("Directory.unlisted.example", "Url", "ldaps://y");
  ini.writeString("Directory.unlisted.example", "BaseDN", "dc=y");

  directory::Config config = LoadDirectoryConfig(ini, key);
  ASSERT_EQ(config.domains.size(), 2u);
  // Domain names are found whatever their case: the file says "corp.example".
  const directory::Domain* corp = config.find("CORP.example");
  ASSERT_NE(corp, nullptr);
  EXPECT_EQ(corp->bindPassword, "s3cret;x");
  EXPECT_EQ(corp->pageSize, 200);
  // The section sets no Profile, so the Active Directory names apply.
  EXPECT_EQ(corp->attributes.loginName, "sAMAccountName");
  const directory::Domain* lab = config.find("lab.example");
  ASSERT_NE(lab, nullptr);
  // Not overridden, which shows that the OpenLDAP profile stays in force beside the two overrides.
  EXPECT_EQ(lab->attributes.lockoutTime, "pwdAccountLockedTime");
  EXPECT_EQ(lab->attributes.loginName, "cn");
  EXPECT_EQ(lab->attributes.memberOf, "");
  // A domain without a BindDN is still accepted, and the field stays empty.
  EXPECT_EQ(lab->bindDn, "");
  struct Absent {
    const char* label;
    const char* name;
  };
  // A lookup that finds nothing returns null, so callers have to check the pointer before they use
  // it.
  for (const auto& a : {Absent{"listed without a section", "missing.example"}, Absent{"no Url", "nourl.example"},
                        Absent{"secret sealed under another key", "otherkey.example"},
                        Absent{"section not listed", "unlisted.example"}, Absent{"empty name", ""}})
    EXPECT_EQ(config.find(a.name), nullptr) << a.label;
}

}  // namespace
