// LDAP operations of Directory.h over OpenLDAP's libldap. Each public call
// opens its own connection(s) (Connection below, closed by its destructor),
// so nothing is shared between threads.
#include "platform/directory/Directory.h"

#include <ldap.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <set>

namespace directory {

namespace {

// The size test comes first because std::equal with three iterators reads as many characters from
// b as a has. The cast to unsigned char is needed since std::tolower is undefined for negative
// char values, which UTF-8 bytes can be.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Folds names to the key form used in the `seen` sets below, so that "Admins" and "admins" count
// as one. Results keep their original spelling; only the key is lowered.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// T can't be deduced from the argument, so callers name it, as in failure<Entry>(s.error). The
// value is left at its default and only the error is filled in.
template <class T>
Result<T> failure(std::string error) {
  Result<T> r;
  r.error = std::move(error);
  return r;
}

Status failed(std::string error) { return Status{false, std::move(error)}; }

// Accepts the text only when all of it is one decimal number within 64 bits. "0" gives 0, while
// "", "-1" and "20240101120000Z" give nullopt; userInfoFromEntry relies on that last case to tell
// a count from a generalized time.
std::optional<uint64_t> parseUnsigned(std::string_view text) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// groupType is a signed 32-bit value in the directory ("-2147483646").
std::optional<uint32_t> parseBits(std::string_view text) {
  // Parses into 64 bits first so that both spellings of the same bits are accepted. "-2147483646"
  // and "2147483650" both come out as 0x80000002; anything below INT32_MIN or above UINT32_MAX is
  // rejected rather than truncated.
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Lets a unique_ptr own a search result, so each page is released on every return path of
// search().
struct MessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, MessageFree>;

// The exact text matters beyond display: enumerateGroupMembers compares a search error with
// "search: " plus this string to recognise a missing object.
std::string ldapError(int rc) { return ldap_err2string(rc); }

bool isLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// One connection to a domain's server; unbinds when it dies.
class Connection {
public:
  Connection() = default;
  // The destructor unbinds the handle, so a copy would release the same handle twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // Unbinding also frees the handle. It runs after a failed open() as well, once ldap_initialize
    // has produced a handle, so the error returns there need no cleanup of their own.
    if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  }

  // Opens (no network traffic yet for ldap_initialize) and applies the
  // options: LDAPv3, no referral chasing, timeouts, TLS with a hard check.
  Status open(const Domain& domain) {
    // Call this once per Connection and before bind() or search(): it stores a new handle in ld_
    // without releasing an earlier one, and the other methods use ld_ unchecked.
    LDAPURLDesc* desc = nullptr;
    if (ldap_url_parse(domain.url.c_str(), &desc) != LDAP_URL_SUCCESS)
      return failed("invalid directory URL for domain " + domain.name);
    // Scheme and host are copied out before the descriptor is freed, because lud_scheme and
    // lud_host point into it. Either may be null, which becomes an empty string.
    std::string scheme = desc->lud_scheme ? lower(desc->lud_scheme) : "";
    std::string host = desc->lud_host ? desc->lud_host : "";
    ldap_free_urldesc(desc);
    // Decided from the URL alone, before a handle exists, so a refused configuration never sends a
    // password in clear text. Loopback hosts are exempt, and so are ldaps and ldapi, which don't
    // reach this test.
    if (scheme == "ldap" && !domain.startTls && !isLoopbackHost(host))
      return failed("plain ldap:// without StartTLS is refused for domain " + domain.name);
    if (scheme != "ldap" && scheme != "ldaps" && scheme != "ldapi")
      return failed("unsupported directory URL scheme for domain " + domain.name);

    int rc = ldap_initialize(&ld_, domain.url.c_str());
    if (rc != LDAP_SUCCESS) return failed("ldap_initialize: " + ldapError(rc));
    int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    // By default libldap follows referrals with an anonymous bind, so a chased search would run
    // with other rights than the account bound here.
    ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // A configured timeout of 0 or less is raised to 1 second. For example, -5 gives {1, 0}, and
    // 30 gives {30, 0}.
    timeval tv{std::max(1, domain.timeoutSeconds), 0};
    ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv);
    // Kept because search() passes a time limit with each request as well.
    timeout_ = tv;
    int hard = LDAP_OPT_X_TLS_HARD;
    ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &hard);
    if (!domain.caFile.empty()) ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, domain.caFile.c_str());
    int isServer = 0;
    // Creates the TLS context from the settings made so far, so it has to follow the certificate
    // check and the CA file and precede StartTLS. The value 0 asks for a client context.
    ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &isServer);
    if (domain.startTls) {
      // Must finish before bind(), which would otherwise send the password over the unencrypted
      // connection. A failure ends open() instead of going on in plain text.
      rc = ldap_start_tls_s(ld_, nullptr, nullptr);
      if (rc != LDAP_SUCCESS) return failed("StartTLS: " + ldapError(rc));
    }
    return Status{true, {}};
  }

  // Simple bind. An empty DN with an empty password is an anonymous bind;
  // a DN with an empty password is refused here, before anything is sent.
  Status bind(const std::string& dn, std::string_view password) {
    // LDAP treats a simple bind with a DN and no password as unauthenticated, and a server may
    // answer it with success. Without this test such an answer would look like a correct password.
    if (!dn.empty() && password.empty()) return failed("empty password refused");
    // The password is passed by pointer and length, so it needs no terminating zero. The
    // const_cast is there because berval holds a non-const pointer; the bytes aren't modified.
    berval cred{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    int rc = ldap_sasl_bind_s(ld_, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return failed("bind: " + ldapError(rc));
    return Status{true, {}};
  }

  // Searches with the paged-results control when pageSize > 0 and hands
  // every entry to `each` (false stops). Entries delivered before a failure stay delivered.
  Status search(const std::string& base, int scope, const std::string& filter,
                const std::vector<std::string>& attrs, int pageSize, int sizeLimit,
                const std::function<bool(Entry&&)>& each) {
    // Empty names stand for attributes the domain doesn't map and are left out. The pointers refer
    // to the strings in attrs, which outlive the call, and the list must end in a null pointer.
    std::vector<char*> attrPtrs;
    for (const auto& a : attrs)
      if (!a.empty()) attrPtrs.push_back(const_cast<char*>(a.c_str()));
    attrPtrs.push_back(nullptr);

    // The cookie is the server's bookmark between pages; null asks for the first page. The guard
    // holds the address of the variable, not its value, so it frees whichever cookie is current on
    // any return.
    berval* cookie = nullptr;
    struct CookieFree {
      berval** c;
      ~CookieFree() {
        if (*c) ber_bvfree(*c);
      }
    } cookieGuard{&cookie};

    // One round per page. With pageSize 0 the loop body runs once. With pageSize 500 and 1200
    // matches, a server that fills its pages sends 500, 500 and 200 entries, and the empty cookie
    // after the third ends the loop.
    for (;;) {
      LDAPControl* pageControl = nullptr;
      if (pageSize > 0) {
        int rc = ldap_create_page_control(ld_, pageSize, cookie, 0, &pageControl);
        if (rc != LDAP_SUCCESS) return failed("paged results: " + ldapError(rc));
      }
      LDAPControl* serverControls[] = {pageControl, nullptr};
      LDAPMessage* raw = nullptr;
      timeval tv = timeout_;
      int rc = ldap_search_ext_s(ld_, base.c_str(), scope, filter.c_str(), attrPtrs.data(), 0,
                                 pageControl ? serverControls : nullptr, nullptr, &tv, sizeLimit, &raw);
      if (pageControl) ldap_control_free(pageControl);
      MessagePtr result(raw);
      // Entries are handed out before rc is looked at, because a search cut short by the size
      // limit returns an error together with the entries found so far. The lookups that ask for at
      // most two entries depend on this.
      if (result) {
        for (LDAPMessage* e = ldap_first_entry(ld_, result.get()); e; e = ldap_next_entry(ld_, e)) {
          // A stop requested by the callback counts as success, so callers that need to know about
          // it must keep their own flag, as enumerateGroupMembers does with `go`.
          if (!each(readEntry(e))) return Status{true, {}};
        }
      }
      if (rc != LDAP_SUCCESS) return failed("search: " + ldapError(rc));
      if (pageSize <= 0 || !result) return Status{true, {}};

      int code = LDAP_SUCCESS;
      LDAPControl** controls = nullptr;
      // The final 0 keeps the message alive, since `result` still owns it and frees it at the end
      // of the round. A non-zero value would free it twice.
      rc = ldap_parse_result(ld_, result.get(), &code, nullptr, nullptr, nullptr, &controls, 0);
      if (rc != LDAP_SUCCESS) return failed("search result: " + ldapError(rc));
      if (code != LDAP_SUCCESS) {
        if (controls) ldap_controls_free(controls);
        return failed("search: " + ldapError(code));
      }
      // The old cookie has already been sent with this page's request. It is freed and reset here
      // so that the next one can take its place without a leak, and so that the guard finds null
      // if there is none.
      if (cookie) {
        ber_bvfree(cookie);
        cookie = nullptr;
      }
      LDAPControl* response = controls ? ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr) : nullptr;
      bool more = false;
      if (response) {
        ber_int_t estimate = 0;
        berval next{0, nullptr};
        // An empty cookie is the server's sign that this was the last page. A missing or
        // unreadable response control ends the search in the same way, with success.
        if (ldap_parse_pageresponse_control(ld_, response, &estimate, &next) == LDAP_SUCCESS && next.bv_len > 0) {
          // Duplicated so that the cookie can be released with ber_bvfree like any other, while
          // the parsed buffer below is freed separately, even when its length is 0.
          cookie = ber_bvdup(&next);
          more = cookie != nullptr;
        }
        if (next.bv_val) ber_memfree(next.bv_val);
      }
      if (controls) ldap_controls_free(controls);
      if (!more) return Status{true, {}};
    }
  }

private:
  // Copies everything out of the message, so the Entry stays valid after the page is freed. A DN
  // that can't be read is left empty, and an attribute without values is kept with an empty list.
  Entry readEntry(LDAPMessage* e) {
    Entry entry;
    if (char* dn = ldap_get_dn(ld_, e)) {
      entry.dn = dn;
      ldap_memfree(dn);
    }
    BerElement* ber = nullptr;
    for (char* name = ldap_first_attribute(ld_, e, &ber); name; name = ldap_next_attribute(ld_, e, ber)) {
      std::vector<std::string> values;
      if (berval** vals = ldap_get_values_len(ld_, e, name)) {
        // Built from pointer and length because a value may be binary and contain zero bytes.
        for (berval** v = vals; *v; ++v) values.emplace_back((*v)->bv_val, (*v)->bv_len);
        ldap_value_free_len(vals);
      }
      entry.attributes.emplace_back(name, std::move(values));
      ldap_memfree(name);
    }
    // The 0 frees just the cursor; the buffer it walks belongs to the message.
    if (ber) ber_free(ber, 0);
    return entry;
  }

  LDAP* ld_ = nullptr;
  timeval timeout_{10, 0};
};

// Entries of the map may be empty strings when a directory has no such attribute; search() drops
// them from the request.
std::vector<std::string> userAttributes(const AttributeMap& m) {
  return {m.loginName, m.principalName, m.fullName, m.description, m.memberOf,
          m.accountControl, m.lockoutTime, m.passwordLastSet, m.passwordReset};
}

std::vector<std::string> groupAttributes(const AttributeMap& m) {
  return {m.groupName, m.fullName, m.description, m.groupType};
}

// The search filter for the typed account name. "name@domain" of the
// domain itself is the login name "name" or the principal in full; any other
// text is matched as it is against both attributes.
std::string userFilterFor(const Domain& domain, std::string_view user) {
  const AttributeMap& m = domain.attributes;
  std::string login(user);
  std::string principal(user);
  if (auto at = user.rfind('@'); at != std::string_view::npos) {
    if (equalsIgnoreCase(user.substr(at + 1), domain.name)) login = std::string(user.substr(0, at));
  } else {
    principal = std::string(user) + "@" + domain.name;
  }
  // The typed text is escaped, so a name such as "a*" matches just that literal name. The
  // configured filter and attribute names go in unescaped and must already be valid filter syntax,
  // with userFilter in its own parentheses.
  std::string match = "(" + m.loginName + "=" + escapeFilterValue(login) + ")";
  if (!m.principalName.empty()) match = "(|" + match + "(" + m.principalName + "=" + escapeFilterValue(principal) + "))";
  return "(&" + m.userFilter + match + ")";
}

// Opens a connection bound as the domain's service account.
Status openService(const Domain& domain, Connection& conn) {
  // An empty bindDn sends no bind at all, and the connection then works with whatever rights the
  // server grants anonymously. The prefix on a bind error tells it apart from a wrong user
  // password.
  if (Status s = conn.open(domain); !s) return s;
  if (domain.bindDn.empty()) return Status{true, {}};  // anonymous lookups
  Status s = conn.bind(domain.bindDn, domain.bindPassword);
  if (!s) s.error = "service account " + s.error;
  return s;
}

Result<Entry> findUserEntry(const Domain& domain, Connection& conn, std::string_view user) {
  // Asks for at most two entries, which is enough to tell a unique match from an ambiguous one
  // without reading them all.
  std::vector<Entry> found;
  Status s = conn.search(domain.baseDn, LDAP_SCOPE_SUBTREE, userFilterFor(domain, user),
                         userAttributes(domain.attributes), 0, 2, [&](Entry&& e) {
                           found.push_back(std::move(e));
                           return true;
                         });
  // With three matches the server may return two entries plus a size-limit error. That error is
  // passed over here so the caller gets "ambiguous" below; with fewer than two entries the error
  // is a real failure and is reported.
  if (!s && found.size() < 2) return failure<Entry>(s.error);
  if (found.empty()) return failure<Entry>("user not found");
  if (found.size() > 1) return failure<Entry>("user name is ambiguous");
  return Result<Entry>{std::move(found.front()), {}};
}

// The user's groups: memberOf first, then groups naming the user as a member.
Status addGroupsByMember(const Domain& domain, Connection& conn, UserInfo& info) {
  const AttributeMap& m = domain.attributes;
  // Without both attribute names no filter can be built, so the groups from memberOf stand as they
  // are.
  if (m.member.empty() || m.groupName.empty()) return Status{true, {}};
  // Seeded with the names already found through memberOf, so a group seen from both sides is
  // listed once, in the spelling met first.
  std::set<std::string> seen;
  for (const auto& g : info.groups) seen.insert(lower(g));
  // The DN is a filter value here and needs filter escaping: a backslash in it, as in "cn=Smith\,
  // Ann", becomes \5c.
  std::string filter = "(&" + m.groupFilter + "(" + m.member + "=" + escapeFilterValue(info.dn) + "))";
  return conn.search(domain.baseDn, LDAP_SCOPE_SUBTREE, filter, {m.groupName}, domain.pageSize, 0, [&](Entry&& e) {
    std::string name = e.first(m.groupName);
    if (!name.empty() && seen.insert(lower(name)).second) info.groups.push_back(name);
    return true;
  });
}

// Turns the entry into a UserInfo and completes its groups. If the group search fails the whole
// result fails, so a caller never receives a partial group list as if it were complete.
Result<UserInfo> readUser(const Domain& domain, Connection& service, Entry entry) {
  UserInfo info = userInfoFromEntry(entry, domain.attributes);
  if (Status s = addGroupsByMember(domain, service, info); !s) return failure<UserInfo>(s.error);
  return Result<UserInfo>{std::move(info), {}};
}

}  // namespace

// The filters are complete, parenthesised expressions because the searches join them with further
// conditions as "(&" + filter + "(...)" + ")".
AttributeMap AttributeMap::activeDirectory() {
  AttributeMap m;
  m.userFilter = "(&(objectCategory=person)(objectClass=user))";
  m.groupFilter = "(objectClass=group)";
  m.loginName = "sAMAccountName";
  m.principalName = "userPrincipalName";
  m.fullName = "displayName";
  m.description = "description";
  m.groupName = "sAMAccountName";
  m.memberOf = "memberOf";
  m.member = "member";
  m.accountControl = "userAccountControl";
  m.lockoutTime = "lockoutTime";
  m.passwordLastSet = "pwdLastSet";
  m.groupType = "groupType";
  return m;
}

AttributeMap AttributeMap::openLdap() {
  AttributeMap m;
  m.userFilter = "(objectClass=inetOrgPerson)";
  m.groupFilter = "(objectClass=groupOfNames)";
  m.loginName = "uid";
  m.principalName = "mail";
  m.fullName = "cn";
  m.description = "description";
  m.groupName = "cn";
  m.memberOf = "memberOf";
  m.member = "member";
  m.lockoutTime = "pwdAccountLockedTime";
  m.passwordReset = "pwdReset";
  // Compared as a whole string with the lockout attribute in userInfoFromEntry. An account
  // carrying it is reported as disabled and also as locked out, since it isn't a plain number.
  m.disabledLockoutValue = "000001010000Z";
  return m;
}

// Every profile other than OpenLdap gets the Active Directory map, which a newly added profile
// would also get until it is handled here.
AttributeMap AttributeMap::forProfile(Profile profile) {
  return profile == Profile::OpenLdap ? openLdap() : activeDirectory();
}

// Returns a pointer into `domains`, valid as long as that list isn't changed. If two names differ
// just in case, the first one wins.
const Domain* Config::find(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& d : domains)
    if (equalsIgnoreCase(d.name, name)) return &d;
  return nullptr;
}

// LDAP attribute names ignore case, and a server may answer in another spelling than was asked
// for. An empty name yields null, so an unmapped attribute reads as absent.
const std::vector<std::string>* Entry::find(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& [n, v] : attributes)
    if (equalsIgnoreCase(n, name)) return &v;
  return nullptr;
}

// Gives "" for a missing attribute, for one without values and for an empty first value alike. Use
// find() where the difference matters.
std::string Entry::first(std::string_view name) const {
  const auto* v = find(name);
  return v && !v->empty() ? v->front() : std::string();
}

UserInfo userInfoFromEntry(const Entry& entry, const AttributeMap& map) {
  UserInfo info;
  info.dn = entry.dn;
  info.loginName = entry.first(map.loginName);
  info.fullName = entry.first(map.fullName);
  info.description = entry.first(map.description);

  // A missing or malformed value skips the block and leaves the flags at their defaults. The
  // lockout and password attributes below can then still set them, but never clear them.
  if (auto bits = parseBits(entry.first(map.accountControl))) {
    info.disabled = (*bits & uacAccountDisable) != 0;
    info.lockedOut = (*bits & uacLockout) != 0;
    info.cannotChangePassword = (*bits & uacPasswordCantChange) != 0;
    info.passwordNeverExpires = (*bits & uacDontExpirePassword) != 0;
    info.passwordExpired = (*bits & uacPasswordExpired) != 0;
  }
  // A count of 100 ns intervals (0 = not locked), or a generalized time
  // whose mere presence means locked.
  if (std::string lockout = entry.first(map.lockoutTime); !lockout.empty()) {
    // "0" leaves the flag as the account bits set it, "133500000000000000" sets it, and text that
    // isn't a whole number, such as "20240101120000Z", sets it by being present.
    if (auto n = parseUnsigned(lockout))
      info.lockedOut = info.lockedOut || *n > 0;
    else
      info.lockedOut = true;
    if (!map.disabledLockoutValue.empty() && lockout == map.disabledLockoutValue) info.disabled = true;
  }
  // pwdLastSet 0 means the user must set a new password before logging in.
  if (const auto* v = entry.find(map.passwordLastSet); v && !v->empty() && v->front() == "0")
    info.passwordExpired = true;
  if (equalsIgnoreCase(entry.first(map.passwordReset), "TRUE")) info.passwordExpired = true;

  std::set<std::string> seen;
  if (const auto* groups = entry.find(map.memberOf)) {
    for (const auto& dn : *groups) {
      // memberOf holds group DNs; the value of the first component serves as the name, so
      // "cn=Staff,ou=Groups,dc=example" gives "Staff". DNs that can't be parsed give "" and are
      // skipped.
      std::string name = firstRdnValue(dn);
      if (!name.empty() && seen.insert(lower(name)).second) info.groups.push_back(name);
    }
  }
  return info;
}

// Expects an entry read with the attribute list for the same kind; attributes that weren't
// requested come out empty. An unreadable groupType leaves the field without a value.
DirectoryObject objectFromEntry(const Entry& entry, ObjectKind kind, const AttributeMap& map) {
  DirectoryObject o;
  o.kind = kind;
  o.dn = entry.dn;
  o.name = entry.first(kind == ObjectKind::User ? map.loginName : map.groupName);
  o.fullName = entry.first(map.fullName);
  o.description = entry.first(map.description);
  if (kind == ObjectKind::Group) o.groupType = parseBits(entry.first(map.groupType));
  return o;
}

std::string escapeFilterValue(std::string_view value) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Replaces filter metacharacters, the zero byte and all non-ASCII bytes by a backslash and two
    // hex digits. "a*b" becomes "a\2ab", and a UTF-8 "é" becomes "\c3\a9".
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0 || c >= 0x80) {
      out += '\\';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string escapeDnValue(std::string_view value) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char ch = value[i];
    auto c = static_cast<unsigned char>(ch);
    bool edgeSpace = ch == ' ' && (i == 0 || i + 1 == value.size());
    if (c == 0) {
      out += "\\00";
    } else if (std::string_view(",+\"\\<>;=").find(ch) != std::string_view::npos || edgeSpace ||
               (i == 0 && ch == '#')) {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      out += '\\';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string firstRdnValue(std::string_view dn) {
  // The parser needs a terminated string, which a string_view doesn't promise, hence the copy.
  std::string text(dn);
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(text.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed) return {};
  std::string value;
  // The parsed DN is an array of components, each an array of attribute-value pairs; both levels
  // are checked for being empty. Of "cn=A+uid=b,dc=x" one pair is used, the first that libldap
  // lists. Escapes are already resolved, and the value is copied before the DN is freed.
  if (parsed[0] && parsed[0][0]) value.assign(parsed[0][0]->la_value.bv_val, parsed[0][0]->la_value.bv_len);
  ldap_dnfree(parsed);
  return value;
}

Result<UserInfo> Directory::authenticate(std::string_view domainName, std::string_view user,
                                         std::string_view password) const {
  const Domain* domain = config_.find(domainName);
  if (!domain) return failure<UserInfo>("domain is not configured: " + std::string(domainName));
  if (user.empty()) return failure<UserInfo>("empty user name");
  // Checked before any connection is opened, so an empty password fails without a lookup; bind()
  // applies the same rule again.
  if (password.empty()) return failure<UserInfo>("empty password refused");

  Connection service;
  if (Status s = openService(*domain, service); !s) return failure<UserInfo>(s.error);
  Result<Entry> entry = findUserEntry(*domain, service, user);
  if (!entry) return failure<UserInfo>(entry.error);

  // The password is tested on a second connection, so the service connection keeps its own
  // identity. Binding the user there would make the group search in readUser run with the user's
  // rights.
  Connection asUser;
  if (Status s = asUser.open(*domain); !s) return failure<UserInfo>(s.error);
  // Binds with the DN found in the directory, not with the typed name. Success here is the proof
  // of the password; the details are read afterwards.
  if (Status s = asUser.bind(entry.value->dn, password); !s) return failure<UserInfo>(s.error);
  return readUser(*domain, service, std::move(*entry.value));
}

Result<UserInfo> Directory::lookupUser(std::string_view domainName, std::string_view user) const {
  const Domain* domain = config_.find(domainName);
  if (!domain) return failure<UserInfo>("domain is not configured: " + std::string(domainName));
  if (user.empty()) return failure<UserInfo>("empty user name");
  Connection service;
  if (Status s = openService(*domain, service); !s) return failure<UserInfo>(s.error);
  Result<Entry> entry = findUserEntry(*domain, service, user);
  if (!entry) return failure<UserInfo>(entry.error);
  return readUser(*domain, service, std::move(*entry.value));
}

Status Directory::enumerateUsers(std::string_view domainName, const ObjectCallback& callback) const {
  const Domain* domain = config_.find(domainName);
  if (!domain) return failed("domain is not configured: " + std::string(domainName));
  Connection conn;
  if (Status s = openService(*domain, conn); !s) return s;
  const AttributeMap& m = domain->attributes;
  // Objects are passed on page by page as they arrive, so on an error the callback may already
  // have seen some of them. Size limit 0 asks for no limit on the client's side.
  return conn.search(domain->baseDn, LDAP_SCOPE_SUBTREE, m.userFilter, userAttributes(m), domain->pageSize, 0,
                     [&](Entry&& e) { return callback(objectFromEntry(e, ObjectKind::User, m)); });
}

Status Directory::enumerateGroups(std::string_view domainName, const ObjectCallback& callback) const {
  const Domain* domain = config_.find(domainName);
  if (!domain) return failed("domain is not configured: " + std::string(domainName));
  Connection conn;
  if (Status s = openService(*domain, conn); !s) return s;
  const AttributeMap& m = domain->attributes;
  return conn.search(domain->baseDn, LDAP_SCOPE_SUBTREE, m.groupFilter, groupAttributes(m), domain->pageSize, 0,
                     [&](Entry&& e) { return callback(objectFromEntry(e, ObjectKind::Group, m)); });
}

Status Directory::enumerateGroupMembers(std::string_view domainName, std::string_view group,
                                        const ObjectCallback& callback) const {
  const Domain* domain = config_.find(domainName);
  if (!domain) return failed("domain is not configured: " + std::string(domainName));
  if (group.empty()) return failed("empty group name");
  Connection conn;
  if (Status s = openService(*domain, conn); !s) return s;
  const AttributeMap& m = domain->attributes;

  std::vector<Entry> groups;
  std::string groupFilter = "(&" + m.groupFilter + "(" + m.groupName + "=" + escapeFilterValue(group) + "))";
  std::vector<std::string> attrs = groupAttributes(m);
  // The member list is requested along with the group, so the loop below needs no second read of
  // the group.
  attrs.push_back(m.member);
  Status s = conn.search(domain->baseDn, LDAP_SCOPE_SUBTREE, groupFilter, attrs, 0, 2, [&](Entry&& e) {
    groups.push_back(std::move(e));
    return true;
  });
  // Same reading of the two-entry limit as in findUserEntry: two entries mean an ambiguous name
  // even if the server also reports an error.
  if (!s && groups.size() < 2) return s;
  if (groups.empty()) return failed("group not found");
  if (groups.size() > 1) return failed("group name is ambiguous");
  const Entry& groupEntry = groups.front();

  std::set<std::string> seen;
  bool go = true;
  auto deliver = [&](const DirectoryObject& o) {
    // A DN is handed out once, compared without case, because a user may appear both in the member
    // list and through memberOf. A repeated DN returns the current `go` and doesn't reach the
    // callback again.
    if (seen.insert(lower(o.dn)).second) go = callback(o);
    return go;
  };
  // Named members: each DN read on its own, as a user or as a nested group.
  if (const auto* members = groupEntry.find(m.member)) {
    for (const auto& dn : *members) {
      // search() reports a stop as success, so `go` is what ends the walk over the remaining
      // members.
      if (!go) return Status{true, {}};
      bool isUser = false;
      // A base-scope search reads exactly the object at this DN, and the filter decides whether it
      // is a user. No match is an empty success, after which the group filter is tried.
      Status r = conn.search(dn, LDAP_SCOPE_BASE, m.userFilter, userAttributes(m), 0, 1, [&](Entry&& e) {
        isUser = true;
        return deliver(objectFromEntry(e, ObjectKind::User, m));
      });
      // A member DN may point to an object that is gone, which mustn't end the listing. The test
      // compares the whole message, so it depends on the "search: " prefix written in search();
      // change both together.
      if (!r && r.error != "search: " + ldapError(LDAP_NO_SUCH_OBJECT)) return r;
      if (isUser || !go) continue;
      r = conn.search(dn, LDAP_SCOPE_BASE, m.groupFilter, groupAttributes(m), 0, 1,
                      [&](Entry&& e) { return deliver(objectFromEntry(e, ObjectKind::Group, m)); });
      if (!r && r.error != "search: " + ldapError(LDAP_NO_SUCH_OBJECT)) return r;
    }
  }
  if (!go || m.memberOf.empty()) return Status{true, {}};
  // Users that name the group in their memberOf (directories that keep it there only).
  std::string byMemberOf = "(&" + m.userFilter + "(" + m.memberOf + "=" + escapeFilterValue(groupEntry.dn) + "))";
  return conn.search(domain->baseDn, LDAP_SCOPE_SUBTREE, byMemberOf, userAttributes(m), domain->pageSize, 0,
                     [&](Entry&& e) { return deliver(objectFromEntry(e, ObjectKind::User, m)); });
}

}  // namespace directory
