// Domain lookups against the slapd test server (scripts/slapd-test-server,
// fixture tests/fixtures/ldap/directory.ldif) through TADSI and the directory
// layer, with the OpenLDAP attribute profile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/directory/Directory.h"
#include "shell/LDAP/ADSI.h"
#include "tests/support/SlapdState.h"

namespace {

// Checks logins, user records and listings against a running slapd. The fixture reads the server's
// address and service account before each test and turns them into a one-domain configuration,
// which the tests hand to a TADSI or directly to a directory::Directory. Most of the tests walk a
// table of cases and build a new client for each, so a bound account or error text cannot leak
// into the next case. The expected names, groups and counts repeat the fixture's directory
// entries, so a change there must be matched here.
class DirectoryServer : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing server is reported
  // once, as a failure and not as a skipped test.
  void SetUp() override {
    state_ = testsupport::SlapdState();
    if (state_["LDAP_URL"].empty()) GTEST_FAIL() << "TALLORIX_TEST_LDAP names no running slapd (run through ctest)";
  }

  // The default page size of 3 is far below the 18 users in the directory, so a plain walk already
  // has to fetch several pages.
  directory::Domain domain(int pageSize = 3) {
    directory::Domain d;
    d.name = "example.com";
    d.url = state_["LDAP_URL"];
    d.baseDn = state_["LDAP_BASE"];
    d.bindDn = state_["LDAP_BIND_DN"];
    d.bindPassword = state_["LDAP_BIND_PASSWORD"];
    d.pageSize = pageSize;
    d.attributes = directory::AttributeMap::openLdap();
    return d;
  }
  directory::Config config(int pageSize = 3) { return directory::Config{{domain(pageSize)}}; }

  // Read with operator[], which yields an empty string for a missing key; SetUp relies on this to
  // notice that no server is there.
  std::map<std::string, std::string> state_;
};

// A loopback socket that counts the connections made to it, to show that a
// refused request never reached the network.
class ListeningSocket {
public:
  ListeningSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then tells which one, for url() to give
    // out.
    addr.sin_port = 0;
    // Also catches a failed socket call, since bind refuses descriptor -1. Without a listening
    // port a count of zero would prove nothing, so the program stops.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~ListeningSocket() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
  // The kernel completes connections into the listen queue on its own, so they can be counted
  // after the event. The socket is non-blocking, so accept returns -1 on an empty queue and ends
  // the loop. Each call empties the queue and therefore counts only what came since the call
  // before.
  int acceptAll() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(DirectoryServer, Authenticate2JudgesPasswordStateAndGroup) {
  struct Case {
    const char* label;
    const char* domain;
    const char* user;
    const char* password;
    // Empty asks for no membership, only for a valid login.
    const char* group;
    bool expected;
  };
  // The refused rows mostly change one thing in a login that works. Carol and dave give their
  // right passwords, so account state alone must refuse them. The name "*" comes with alice's
  // password, so a wildcard that matched her could log in. The account "star*(paren)" does exist,
  // which shows that special characters are escaped and not simply rejected.
  const Case cases[] = {
      {"right password", "example.com", "alice", "alice-pass", "", true},
      {"domain typed in other case", "EXAMPLE.com", "alice", "alice-pass", "", true},
      {"principal name typed in full", "example.com", "alice@example.com", "alice-pass", "", true},
      {"wrong password", "example.com", "alice", "bob-pass", "", false},
      {"password of another case", "example.com", "alice", "ALICE-PASS", "", false},
      {"locked account, right password", "example.com", "carol", "carol-pass", "", false},
      {"disabled account, right password", "example.com", "dave", "dave-pass", "", false},
      {"disabled account in the asked group", "example.com", "dave", "dave-pass", "Accountants", false},
      {"group through groupOfNames member", "example.com", "alice", "alice-pass", "Accountants", true},
      {"second group, other letter case", "example.com", "alice", "alice-pass", "SENIORS", true},
      {"group the user is not in", "example.com", "alice", "alice-pass", "Auditors", false},
      {"group through memberOf only", "example.com", "bob", "bob-pass", "Auditors", true},
      {"memberOf user not in another group", "example.com", "bob", "bob-pass", "Accountants", false},
      {"password to be changed still binds", "example.com", "erin", "erin-pass", "", true},
      {"name made of filter characters", "example.com", "star*(paren)", "star-pass", "", true},
      {"wildcard name", "example.com", "*", "alice-pass", "", false},
      {"filter injection name", "example.com", "*)(uid=*", "alice-pass", "", false},
      {"unknown user", "example.com", "zed", "zed-pass", "", false},
      {"unconfigured domain", "example.org", "alice", "alice-pass", "", false},
  };
  for (const auto& c : cases) {
    TADSI adsi(config());
    adsi.SetUserName(c.user);
    adsi.SetPassword(c.password);
    EXPECT_EQ(adsi.Authenticate2(c.domain, c.user, c.group), c.expected) << c.label << ": " << adsi.LastError();
  }
}

TEST_F(DirectoryServer, GetUser2ReadsFlagsAndGroups) {
  struct Case {
    const char* label;
    const char* user;
    const char* fullName;
    bool disabled;
    bool lockedOut;
    bool expired;
    // Compared as one string, so the order of the names and the comma without a space count too.
    const char* groups;
  };
  const Case cases[] = {
      {"ordinary account in two groups", "alice", "Alice Accountant", false, false, false, "Accountants,Seniors"},
      {"group from memberOf", "bob", "Bob Auditor", false, false, false, "Auditors"},
      {"locked", "carol", "Carol Locked", false, true, false, ""},
      {"locked for good is disabled", "dave", "Dave Disabled", true, true, false, "Accountants"},
      {"must change password", "erin", "Erin Expired", false, false, true, ""},
      {"name made of filter characters", "star*(paren)", "Star Paren", false, false, false, ""},
  };
  for (const auto& c : cases) {
    TADSI adsi(config());  // no account set: the service account reads, no password checked
    TADSIUserInfo info;
    // Stops the test at the first failed lookup, as the fields checked below would mean nothing.
    ASSERT_TRUE(adsi.GetUser2("example.com", c.user, info)) << c.label << ": " << adsi.LastError();
    EXPECT_EQ(info.UID, c.user) << c.label;
    EXPECT_EQ(info.UserName, c.fullName) << c.label;
    EXPECT_EQ(info.Disabled, c.disabled) << c.label;
    EXPECT_EQ(info.LockedOut, c.lockedOut) << c.label;
    EXPECT_EQ(info.Password.Expired, c.expired) << c.label;
    EXPECT_EQ(info.Groups, c.groups) << c.label;
  }
}

TEST_F(DirectoryServer, NamesThatLookLikeFilterSyntaxMatchNothing) {
  // Several of these would find a real account if they were read as filter syntax: "star*" would
  // match "star*(paren)", and "\\2a" is, after C++ unescaping, the LDAP filter escape for an
  // asterisk.
  const char* names[] = {"*", "star*", "*(paren)", "*)(uid=*", "alice)(|(uid=*", "alice*", "\\2a", "uid=alice"};
  for (const char* name : names) {
    TADSI adsi(config());
    TADSIUserInfo info;
    EXPECT_FALSE(adsi.GetUser2("example.com", name, info)) << name;
    // A failed lookup leaves a record that reads as disabled, locked and without groups, so a
    // caller that overlooks the result does not see a usable account.
    EXPECT_TRUE(info.Disabled && info.LockedOut && info.Groups.empty()) << name << ": record left reset";
  }
}

// The account that binds and the account that is read are separate: the first needs the right
// password and the queried domain, the second only has to exist. The failing rows ask for alice,
// who exists, so the bind must be what fails.
TEST_F(DirectoryServer, BoundAccountAndAskedAccount) {
  struct Case {
    const char* label;
    const char* bindAs;
    const char* password;
    const char* asked;
    bool ok;
    const char* fullName;
  };
  const Case cases[] = {
      {"login form: principal bound, short name asked", "alice@example.com", "alice-pass", "alice", true,
       "Alice Accountant"},
      {"short name bound, principal asked", "alice", "alice-pass", "alice@example.com", true, "Alice Accountant"},
      {"bound as one user, another read", "alice", "alice-pass", "bob", true, "Bob Auditor"},
      {"wrong password of the bound account", "alice@example.com", "bob-pass", "alice", false, ""},
      {"principal of another domain", "alice@example.org", "alice-pass", "alice", false, ""},
  };
  for (const auto& c : cases) {
    TADSI adsi(config());
    adsi.SetUserName(c.bindAs);
    adsi.SetPassword(c.password);
    TADSIUserInfo info;
    EXPECT_EQ(adsi.GetUser2("example.com", c.asked, info), c.ok) << c.label << ": " << adsi.LastError();
    EXPECT_EQ(info.UserName, c.fullName) << c.label;
  }
}

TEST_F(DirectoryServer, WrongBindFailsGetUser2AndLeavesRecordReset) {
  TADSI adsi(config());
  adsi.SetUserName("alice");
  adsi.SetPassword("wrong");
  TADSIUserInfo info;
  // Filled beforehand so that the empty value checked below can only come from the call clearing
  // it.
  info.Groups = "left over";
  EXPECT_FALSE(adsi.GetUser2("example.com", "alice", info));
  EXPECT_TRUE(info.Disabled);
  EXPECT_TRUE(info.LockedOut);
  EXPECT_EQ(info.Groups, "");
  // This is OpenLDAP's text for a rejected bind; it tells a wrong password from a failure to
  // connect.
  EXPECT_NE(adsi.LastError().find("Invalid credentials"), std::string::npos) << adsi.LastError();
}

TEST_F(DirectoryServer, RefusedRequestsNeverReachTheServer) {
  ListeningSocket listener;
  directory::Domain d = domain();
  d.url = listener.url();
  d.timeoutSeconds = 1;  // the listener never answers the request let through at the end
  // Copied after the address and timeout are set, so this domain points at the listener too and a
  // connection made for it would be counted.
  directory::Domain noSecret = d;
  noSecret.name = "nosecret.example.com";
  // The DN stays while the password goes. In LDAP a simple bind with a name and an empty password
  // is an unauthenticated bind, which a server may accept as anonymous, so it has to be refused
  // before sending.
  noSecret.bindPassword.clear();
  directory::Directory dir(directory::Config{{d, noSecret}});

  struct Case {
    const char* label;
    std::function<std::string()> call;
    const char* error;
  };
  const Case cases[] = {
      {"empty password", [&] { return dir.authenticate("example.com", "alice", "").error; }, "empty password refused"},
      {"unconfigured domain, login",
       [&] { return dir.authenticate("evil.example.org", "alice", "alice-pass").error; }, "domain is not configured"},
      {"unconfigured domain, walk",
       [&] { return dir.enumerateUsers("evil.example.org", [](const auto&) { return true; }).error; },
       "domain is not configured"},
      {"service account DN without its password",
       [&] { return dir.lookupUser("nosecret.example.com", "alice").error; }, "empty password refused"},
  };
  for (const auto& c : cases) {
    std::string error = c.call();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
    // Counting also empties the queue, so a connection is charged to the case that made it.
    EXPECT_EQ(listener.acceptAll(), 0) << c.label << ": a connection was made";
  }
  // The listener does see a request that is let through, so the zero above means something.
  EXPECT_FALSE(dir.authenticate("example.com", "alice", "alice-pass"));
  // At least one, because the number of connections a single login opens is not part of the rule.
  EXPECT_GE(listener.acceptAll(), 1);
}

TEST_F(DirectoryServer, PagedWalkGoesPastTheServerSizeLimit) {
  std::set<std::string> all;
  // Pads to two digits: 9 gives user09 and 10 gives user10. With the six named accounts this makes
  // 18.
  for (int i = 1; i <= 12; ++i) all.insert("user" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  for (const char* u : {"alice", "bob", "carol", "dave", "erin", "star*(paren)"}) all.insert(u);

  struct Case {
    const char* label;
    int pageSize;
    bool ok;
  };
  const Case cases[] = {
      {"pages smaller than the limit", 3, true},
      {"pages larger than the limit", 500, true},
      {"no paging: the size limit stops the walk", 0, false},
  };
  for (const auto& c : cases) {
    directory::Directory dir(config(c.pageSize));
    // A multiset keeps repeats, so a user delivered twice, for instance at a page border, fails
    // the comparison.
    std::multiset<std::string> seen;
    directory::Status s = dir.enumerateUsers("example.com", [&](const directory::DirectoryObject& o) {
      EXPECT_EQ(o.kind, directory::ObjectKind::User);
      seen.insert(o.name);
      return true;
    });
    EXPECT_EQ(s.ok, c.ok) << c.label << ": " << s.error;
    if (c.ok) {
      EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end())) << c.label;
    } else {
      // Entries that arrived before the server stopped may be delivered, up to its limit of 5, but
      // the walk must still report the error.
      EXPECT_LE(seen.size(), 5u) << c.label;
      EXPECT_NE(s.error.find("Size limit"), std::string::npos) << c.label << ": " << s.error;
    }
  }
}

TEST_F(DirectoryServer, CallbackStopsTheWalkEarly) {
  directory::Directory dir(config(2));
  int delivered = 0;
  directory::Status s = dir.enumerateUsers("example.com", [&](const directory::DirectoryObject&) {
    // Returns true for the first three users and false at the fourth, which ends the walk.
    // Stopping this way counts as success, and nothing may be delivered after it.
    return ++delivered < 4;
  });
  EXPECT_TRUE(s.ok) << s.error;
  EXPECT_EQ(delivered, 4);
}

TEST_F(DirectoryServer, EnumerateObjectsGivesUsersThenGroups) {
  TADSI adsi(config());
  std::vector<std::pair<directory::ObjectKind, std::string>> seen;
  ASSERT_TRUE(adsi.EnumerateObjects("example.com", [&](const directory::DirectoryObject& o) {
    seen.emplace_back(o.kind, o.name);
  })) << adsi.LastError();
  auto firstGroup = std::find_if(seen.begin(), seen.end(), [](const auto& p) { return p.first == directory::ObjectKind::Group; });
  // The index of the first group equals the number of users before it, 18. With no group at all
  // find_if gives the end, also 18, and the comparison of group names below then fails.
  EXPECT_EQ(firstGroup - seen.begin(), 18);
  std::set<std::string> groups;
  // From the first group on, no user may follow.
  for (auto it = firstGroup; it != seen.end(); ++it) {
    EXPECT_EQ(it->first, directory::ObjectKind::Group);
    groups.insert(it->second);
  }
  EXPECT_EQ(groups, (std::set<std::string>{"Accountants", "Auditors", "Seniors"}));
  EXPECT_FALSE(adsi.EnumerateObjects("example.org", [](const auto&) {}));
}

TEST_F(DirectoryServer, GroupMembersBothWays) {
  using K = directory::ObjectKind;
  struct Case {
    const char* label;
    const char* group;
    bool ok;
    // A nested group is reported as a group entry of its own, and a disabled account such as dave
    // is still listed. For the failing rows the empty set means that the callback was never
    // called.
    std::set<std::pair<K, std::string>> members;
  };
  const Case cases[] = {
      {"member attribute: users and a nested group", "Accountants", true,
       {{K::User, "alice"}, {K::User, "dave"}, {K::Group, "Seniors"}}},
      {"group name in other case", "seniors", true, {{K::User, "alice"}}},
      {"memberOf only; a member that is neither user nor group is skipped", "Auditors", true, {{K::User, "bob"}}},
      {"unknown group", "Nobody", false, {}},
      {"wildcard group name", "*", false, {}},
  };
  for (const auto& c : cases) {
    TADSI adsi(config());
    std::set<std::pair<K, std::string>> seen;
    bool ok = adsi.EnumerateGroupMembers("example.com", c.group, [&](const directory::DirectoryObject& o) {
      seen.emplace(o.kind, o.name);
    });
    EXPECT_EQ(ok, c.ok) << c.label << ": " << adsi.LastError();
    EXPECT_EQ(seen, c.members) << c.label;
  }
}

}  // namespace
