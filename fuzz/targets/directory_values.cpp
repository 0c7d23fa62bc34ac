// Values a directory server sends (user and group entries: bit masks,
// numbers, DNs) and the values that go into filters and DNs: entries read
// without failing under both attribute maps, and the escapes keep every
// value one value.
#include <cctype>
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/directory/Directory.h"

namespace fuzzdirectory {

// Inputs: the DN, then attribute names and their values (one per line).
directory::Entry entryOf(fuzz::Input& in) {
  directory::Entry e;
  e.dn = std::string(in.part());
  // The input gives name and value list in turn until it runs out, so a repeated name becomes a
  // second attribute entry and isn't merged with the first.
  while (!in.empty()) {
    const std::string name(in.part());
    std::vector<std::string> values;
    std::string_view list = in.part();
    // Each line is one value, and a last newline adds none: "a\n\nb" gives "a", "" and "b", while
    // "a\n" gives only "a". An empty list leaves the attribute with no values.
    while (!list.empty()) {
      const std::size_t nl = list.find('\n');
      values.emplace_back(list.substr(0, nl));
      list = nl == std::string_view::npos ? std::string_view{} : list.substr(nl + 1);
    }
    e.attributes.emplace_back(name, std::move(values));
  }
  return e;
}

}  // namespace fuzzdirectory

TALLORIX_FUZZ_TARGET(directory_values) {
  using namespace fuzzdirectory;
  fuzz::Input in(data, size);
  const directory::Entry entry = entryOf(in);

  // The same entry is read under both maps, so attributes meant for one kind of server also meet
  // the other's mapping.
  for (directory::Profile profile : {directory::Profile::ActiveDirectory, directory::Profile::OpenLdap}) {
    const directory::AttributeMap map = directory::AttributeMap::forProfile(profile);
    const directory::UserInfo user = directory::userInfoFromEntry(entry, map);
    for (std::size_t i = 0; i < user.groups.size(); ++i) {
      FUZZ_CHECK(!user.groups[i].empty(), "an empty group name from " + fuzz::shown(entry.dn));
      // Compares each name with those before it, byte for byte, so names that differ only in case
      // count as two groups.
      for (std::size_t j = 0; j < i; ++j)
        FUZZ_CHECK(user.groups[i] != user.groups[j], "group listed twice: " + fuzz::shown(user.groups[i]));
    }
    const directory::DirectoryObject group = directory::objectFromEntry(entry, directory::ObjectKind::Group, map);
    const directory::DirectoryObject person = directory::objectFromEntry(entry, directory::ObjectKind::User, map);
    FUZZ_CHECK(!person.groupType && person.dn == entry.dn, "a user object with a group type");
    (void)group.isSecurityGroup();
  }

  // Every value, escaped, stays one value.
  std::vector<std::string> values{entry.dn};
  for (const auto& [name, list] : entry.attributes) {
    values.push_back(name);
    values.insert(values.end(), list.begin(), list.end());
  }
  for (const std::string& v : values) {
    const std::string filter = directory::escapeFilterValue(v);
    for (std::size_t i = 0; i < filter.size(); ++i) {
      const auto c = static_cast<unsigned char>(filter[i]);
      // Bytes from 0x80 up must be escaped too, not just the filter's own signs. A backslash
      // passes here because the next check requires it to start an escape.
      FUZZ_CHECK(c != '*' && c != '(' && c != ')' && c != 0 && c < 0x80, "filter escape left a special byte in " + fuzz::shown(v));
      if (c == '\\') {
        FUZZ_CHECK(i + 2 < filter.size() && std::isxdigit(static_cast<unsigned char>(filter[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(filter[i + 2])),
                   "filter escape without two hex digits in " + fuzz::shown(v));
        // Steps over the two digits: for "\2a" at 0, i becomes 2 and the loop moves it to 3.
        i += 2;
      }
    }
    (void)directory::firstRdnValue(v);
    if (fuzz::isUtf8(v, false)) {
      // The fixed tail puts real separators after the value, so a comma left bare in v would cut
      // it short and fail the comparison.
      const std::string dn = "cn=" + directory::escapeDnValue(v) + ",ou=Groups,dc=example,dc=com";
      const std::string back = directory::firstRdnValue(dn);
      FUZZ_CHECK(back == v, "DN value " + fuzz::shown(v) + " came back as " + fuzz::shown(back) + " from " + fuzz::shown(dn));
    }
  }
  return 0;
}
