// Linked-database lists: see SisterLinks.h.
#include "integration/SisterLinks.h"

#include "components/LogFile.h"
#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "core/session/Settings.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

namespace {

// Converts the linked-database lists between text and entries, and turns an entry into an open
// connection. ReadConnList picks the reader by the prefix: readVersioned undoes the escapes
// through splitEscaped, while readLegacy cuts the text with NextTokenSet. ConnListToText writes
// the versioned form alone, so an older text that is read and stored back changes form.
// OpenLinkConnection lets SisterConnectParams check the entry and build the parameters before it
// opens anything. Reading reports a failure in its result, opening reports it as false with the
// text in module.LastError.
std::string trimmedText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The whole trimmed text must be one number that fits 32 bits: " 12 " gives 12, while "12a", an
// empty text and "3000000000" give nullopt.
std::optional<std::int32_t> intOf(std::string_view s) {
  const std::string t = trimmedText(s);
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// The older form's Boolean texts: "0" false, any other number true, "True"/"False".
std::optional<bool> legacyBool(std::string_view s) {
  const std::string t = trimmedText(s);
  std::string lower = t;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (lower == "true") return true;
  if (lower == "false") return false;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // An empty or half-numeric text is neither true nor false, so the caller can refuse it; "-1"
  // passes and counts as true.
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v != 0;
}

// Both an empty text and "0" mean "no value", because the older form writes "0" for an empty text.
bool named(const std::string& s) {
  const std::string t = trimmedText(s);
  return !t.empty() && t != "0";
}

// The file name decides IsAccess in both directions, but a server name can only raise IsSQLServer:
// a flag read as true stays true without a name.
void recomputeFlags(TdbConnectionList& e) {
  e.IsAccess = named(e.AccessDBName);
  if (named(e.SQLServerName)) e.IsSQLServer = true;
}

// The older form: no escaping, "| " between entries, "0" for empty texts.
ConnListRead readLegacy(std::string_view text) {
  ConnListRead out;
  std::string rest(text);
  while (!trimmedText(rest).empty()) {
    // Each call shortens a non-empty text, so the loop ends. The separator "| " leaves a space at
    // the front of the next entry, which the number reading trims, and a blank piece after the
    // last "|" is skipped.
    std::string token = NextTokenSet(rest, "|");
    if (trimmedText(token).empty()) continue;
    // The entry joins the list before its fields are read, so after a failure the list still holds
    // it, filled up to the bad flag.
    TdbConnectionList& e = out.list.ConList.emplace_back();
    const int position = static_cast<int>(out.list.ConList.size());
    auto fail = [&](std::string_view field) {
      out.ok = false;
      out.error = "entry " + std::to_string(position) + ": the field " + std::string(field) + " is not a flag";
      return out;
    };
    auto textField = [&](std::string& into) {
      into = NextTokenSet(token, ",");
      // Restores the older form's mark for an empty text, which named() and the password test in
      // SisterConnectParams read as no value.
      if (into.empty()) into = "0";
    };
    // An unreadable ID does not fail the reading; it becomes 0, which CheckConnIDs refuses.
    e.ID = intOf(NextTokenSet(token, ",")).value_or(0);
    std::optional<bool> access = legacyBool(NextTokenSet(token, ","));
    // An entry cut short before this flag, such as "5" alone, yields an empty text here and is
    // refused.
    if (!access) return fail("IsAccess");
    e.IsAccess = *access;
    textField(e.AccessDBName);
    textField(e.AccessDBPass);
    std::optional<bool> server = legacyBool(NextTokenSet(token, ","));
    if (!server) return fail("IsSQLServer");
    e.IsSQLServer = *server;
    textField(e.SQLServerName);
    textField(e.SQLUserName);
    textField(e.SQLPass);
    textField(e.SQLDBName);
    e.Hotel_ID = intOf(NextTokenSet(token, ",")).value_or(0);
    textField(e.ConnName);
    textField(e.HotelPass);
    recomputeFlags(e);
  }
  return out;
}

// Escapes the backslash as well as the two separators, otherwise a field ending in a backslash
// would swallow the separator after it.
void putEscaped(std::string& out, std::string_view field) {
  for (char c : field) {
    if (c == '\\' || c == ',' || c == '|') out += '\\';
    out += c;
  }
}

// Splits the versioned form into entries of fields, undoing the escapes;
// false on a dangling escape.
bool splitEscaped(std::string_view text, std::vector<std::vector<std::string>>& entries) {
  // Starts with one entry of one empty field, so there is always a field to append to. The text
  // a\,b,c|d gives the entry "a,b", "c" and the entry "d"; empty fields keep their place.
  entries.assign(1, std::vector<std::string>(1));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      // Takes the character after the backslash as it is and steps over it, so an escaped comma or
      // bar never reaches the separator tests.
      entries.back().back() += text[++i];
    } else if (c == ',') {
      entries.back().emplace_back();
    } else if (c == '|') {
      entries.emplace_back(1);
    } else {
      entries.back().back() += c;
    }
  }
  return true;
}

ConnListRead readVersioned(std::string_view text) {
  ConnListRead out;
  // The prefix alone is a valid empty list. Without this return, splitEscaped would give one entry
  // with one empty field, and the field count would refuse it.
  if (text.empty()) return out;
  std::vector<std::vector<std::string>> entries;
  if (!splitEscaped(text, entries)) {
    out.ok = false;
    out.error = "the list ends inside an escape";
    return out;
  }
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const std::vector<std::string>& f = entries[n];
    const std::string where = "entry " + std::to_string(n + 1) + ": ";
    auto fail = [&](const std::string& why) {
      out.ok = false;
      out.error = where + why;
      return out;
    };
    // Checked before any index is used, as the reads below reach up to f[11]. A trailing "|" is
    // refused here too, since it opens an entry of one field.
    if (f.size() != 12) return fail("has " + std::to_string(f.size()) + " fields instead of 12");
    auto flag = [](const std::string& s) -> std::optional<bool> {
      if (s == "-1") return true;
      if (s == "0") return false;
      return std::nullopt;
    };
    TdbConnectionList e;
    std::optional<std::int32_t> id = intOf(f[0]), hotel = intOf(f[9]);
    std::optional<bool> access = flag(f[1]), server = flag(f[4]);
    if (!id || !hotel) return fail("a number field is not a number");
    if (!access || !server) return fail("a flag field is not -1 or 0");
    e.ID = *id;
    e.IsAccess = *access;
    e.AccessDBName = f[2];
    e.AccessDBPass = f[3];
    e.IsSQLServer = *server;
    e.SQLServerName = f[5];
    e.SQLUserName = f[6];
    e.SQLPass = f[7];
    e.SQLDBName = f[8];
    e.Hotel_ID = *hotel;
    e.ConnName = f[10];
    e.HotelPass = f[11];
    // Reached only when the entry passed its checks, so after a failure the list holds just the
    // entries before the bad one.
    out.list.ConList.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::string NextTokenSet(std::string& text, std::string_view separators) {
  auto isSeparator = [&](char c) { return separators.find(c) != std::string_view::npos; };
  // Drops one leading separator at most, which keeps empty fields in place: "5,,x" gives "5", then
  // an empty token, then "x".
  std::size_t start = (!text.empty() && isSeparator(text.front())) ? 1 : 0;
  std::size_t end = start;
  while (end < text.size() && !isSeparator(text[end])) ++end;
  std::string token = text.substr(start, end - start);
  text.erase(0, end);
  return token;
}

ConnListRead ReadConnList(std::string_view text) {
  if (text.starts_with(ConnListPrefix)) return readVersioned(text.substr(ConnListPrefix.size()));
  return readLegacy(text);
}

dbConLsts ParseConnList(std::string_view text) { return ReadConnList(text).list; }

std::string ConnListToText(const dbConLsts& list) {
  std::string out(ConnListPrefix);
  bool first = true;
  for (const TdbConnectionList& e : list.ConList) {
    if (!first) out += '|';
    first = false;
    // The order must match the field indexes in readVersioned, and the flags must stay "-1" and
    // "0", the two texts it accepts.
    const std::string fields[12] = {std::to_string(e.ID), e.IsAccess ? "-1" : "0", e.AccessDBName, e.AccessDBPass,
                                    e.IsSQLServer ? "-1" : "0", e.SQLServerName, e.SQLUserName, e.SQLPass,
                                    e.SQLDBName, std::to_string(e.Hotel_ID), e.ConnName, e.HotelPass};
    for (int i = 0; i < 12; ++i) {
      if (i > 0) out += ',';
      putEscaped(out, fields[i]);
    }
  }
  return out;
}

std::int32_t NextConnID(const dbConLsts& list) {
  // Starting from 0 gives 1 for an empty list; IDs 3 and 7 give 8, so the gaps between IDs are not
  // filled.
  std::int32_t highest = 0;
  for (const TdbConnectionList& e : list.ConList) highest = std::max(highest, e.ID);
  return highest + 1;
}

std::string CheckConnIDs(const dbConLsts& list) {
  std::set<std::int32_t> seen;
  for (const TdbConnectionList& e : list.ConList) {
    if (e.ID <= 0) return "the entry \"" + e.ConnName + "\" has no ID above 0";
    // insert reports false when the ID was already in the set, so the second entry with that ID
    // ends the check.
    if (!seen.insert(e.ID).second) return "the ID " + std::to_string(e.ID) + " is used twice";
  }
  return {};
}

const std::string& LinkListText(const TSetupDataRec& setup, SisterSystem system) {
  switch (system) {
    case SisterSystem::Hotel: return setup.LinkToHotelConnStr;
    case SisterSystem::Stock: return setup.LinkTostockConnStr;
    // Leaves the switch for the return below it, so the function returns a text on every path.
    case SisterSystem::Pharmacy: break;
  }
  return setup.LinkToPharmacyConnStr;
}

std::string& LinkListText(TSetupDataRec& setup, SisterSystem system) {
  // Reuses the const overload so the choice of field stands in one place; the cast is valid
  // because the record came in as non-const.
  return const_cast<std::string&>(LinkListText(std::as_const(setup), system));
}

std::optional<db::ConnectParams> SisterConnectParams(const TdbConnectionList& entry,
                                                     const std::filesystem::path& fileFolder, std::string* why) {
  auto refuse = [&](std::string text) -> std::optional<db::ConnectParams> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  db::ConnectParams p;
  // The file branch comes first and always returns, so an entry with both flags set is opened as a
  // file.
  if (entry.IsAccess) {
    if (!named(entry.AccessDBName)) return refuse("EmptyDBConnection string ");
    if (fileFolder.empty()) return refuse("no folder is configured for database files");
    std::string name = entry.AccessDBName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::error_code ec;
    // Folder and file are both resolved before they are compared, so a link or a ".." in the name
    // cannot hide where the file really lies.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(fileFolder, ec);
    std::filesystem::path file(name);
    if (file.is_relative()) file = fileFolder / file;
    file = std::filesystem::weakly_canonical(file, ec);
    if (ec) return refuse("the database file cannot be resolved");
    const auto rel = file.lexically_relative(folder);
    // For a file inside the folder the relative path starts with a name, as in "sub/shop.db";
    // "../other/shop.db" is refused, and so is an empty result, which means no relative path
    // exists.
    if (rel.empty() || rel.native().starts_with("..")) return refuse("the database file lies outside the data folder");
    // Also refuses a directory, such as the data folder itself, whose relative path "." passes the
    // test above.
    if (!std::filesystem::is_regular_file(file, ec)) return refuse("the database file does not exist");
    p.engine = db::Engine::SQLite;
    p.file = file;
    // A file that vanishes after the check above must give an error rather than a new, empty
    // database.
    p.create = false;
    p.trustedSchema = false;
    p.defensive = true;
    return p;
  }
  if (entry.IsSQLServer) {
    const std::string server = trimmedText(entry.SQLServerName);
    if (!named(server) || !named(entry.SQLDBName)) return refuse("EmptyDBConnection string ");
    p.engine = db::Engine::PostgreSQL;
    const std::size_t colon = server.rfind(':');
    // "db1:5433" gives host db1 and port 5433; without a colon no port is set and the client
    // library's default applies.
    if (colon != std::string::npos) {
      p.pg["host"] = server.substr(0, colon);
      p.pg["port"] = server.substr(colon + 1);
    } else {
      p.pg["host"] = server;
    }
    p.pg["dbname"] = entry.SQLDBName;
    if (named(entry.SQLUserName)) p.pg["user"] = entry.SQLUserName;
    if (!entry.SQLPass.empty() && entry.SQLPass != "0") p.pg["password"] = entry.SQLPass;
    // The client library counts this in seconds; it bounds the wait for a server that does not
    // answer.
    p.pg["connect_timeout"] = "10";
    return p;
  }
  return refuse("EmptyDBConnection string ");
}

std::string SisterDatabaseIdentity(const db::ConnectParams& params) {
  if (params.engine == db::Engine::SQLite) return "file:" + params.file.generic_string();
  auto get = [&](const char* key) {
    auto it = params.pg.find(key);
    return it == params.pg.end() ? std::string() : it->second;
  };
  // User and password stay out of the text, so a changed login keeps the same identity:
  // "pg:db1:5433/books".
  return "pg:" + get("host") + ":" + get("port") + "/" + get("dbname");
}

bool OpenLinkConnection(TUniMainModule& module, const TdbConnectionList& entry,
                        std::unique_ptr<Tx11AdoConnection>& connection) {
  // Closed before anything else: a refused entry must not leave the field
  // pointing at the database of the entry before it.
  if (connection) connection->Close();
  std::string why;
  std::optional<db::ConnectParams> params = SisterConnectParams(entry, module.DataFolder, &why);
  auto fail = [&](const std::string& text) {
    module.LastError = text;
    try {
      AppendLogLine(module.CoreLogFile(), "GetVelmoDB:" + EscapeLogText(text));
    } catch (const std::exception&) {
    }
    return false;
  };
  if (!params) return fail(why);
  try {
    // The object is made for the first entry that yields parameters and then reused, so this
    // function never replaces one the caller already holds.
    if (!connection) connection = std::make_unique<Tx11AdoConnection>("LinkConn");
    connection->SetConnectParams(std::move(*params));
    connection->Open();
    return true;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
