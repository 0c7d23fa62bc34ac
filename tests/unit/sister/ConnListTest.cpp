// The linked-database list text: the older form as stored lists hold it, the
// escaped versioned form the program writes, round trips of texts with ","
// and "|" in them, and lists that cannot be read (reported, not cut short).
#include "integration/SisterLinks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

// Fills just the fields a file connection uses. The others keep the defaults of TdbConnectionList,
// which matters where whole entries are compared after a round trip.
TdbConnectionList fileEntry(int id, std::string file, std::string name) {
  TdbConnectionList e;
  e.ID = id;
  e.IsAccess = true;
  e.AccessDBName = std::move(file);
  e.ConnName = std::move(name);
  return e;
}

// The parameters run server, database, user, password, while the list text puts user and password
// before the database. Take care when checking a text against a call.
TdbConnectionList serverEntry(int id, std::string server, std::string database, std::string user, std::string pass) {
  TdbConnectionList e;
  e.ID = id;
  e.IsSQLServer = true;
  e.SQLServerName = std::move(server);
  e.SQLDBName = std::move(database);
  e.SQLUserName = std::move(user);
  e.SQLPass = std::move(pass);
  return e;
}

TEST(ConnListTest, LegacyTextsReadAsStoredListsHoldThem) {
  struct Case {
    const char* label;
    const char* text;
    std::size_t entries;
    bool ok;
  };
  const Case cases[] = {
      {"empty text", "", 0, true},
      {"one file entry and one server entry",
       "1,-1,D:\\Data\\Branch1.mdb,0,0,0,0,0,0,0,Branch 1,0| 2,0,0,0,-1,SRV1,0,0,Stock2019,0,Main store,0", 2, true},
      {"a bar and spaces after the last entry", "1,-1,a.db,0,0,0,0,0,0,0,A,0|  ", 1, true},
      {"two bars with only spaces between", "1,-1,a.db,0,0,0,0,0,0,0,A,0|  | 2,-1,b.db,0,0,0,0,0,0,0,B,0", 2, true},
      {"flags as True and False", "3,True,a.db,0,False,0,0,0,0,0,A,0", 1, true},
      {"a short entry ends inside its flags", "5,-1,C:\\x.mdb", 1, false},
      {"a flag that is no flag stops the list, reported", "1,-1,a.db,0,0,0,0,0,0,0,A,0| 2,yes,b.db", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An entry that breaks off still counts in the list: "5,-1,C:\x.mdb" gives one entry with ok
    // false, and the bad flag "yes" in the second entry gives two. The size alone therefore does
    // not tell a good read from a failed one.
    const ConnListRead read = ReadConnList(c.text);
    EXPECT_EQ(read.list.ConList.size(), c.entries);
    EXPECT_EQ(read.ok, c.ok);
    // The error text is empty exactly when ok is true, so a caller may test either.
    EXPECT_EQ(read.error.empty(), c.ok);
  }
}

TEST(ConnListTest, LegacyFieldsTakeTheirPlacesAndFlagsFollowTheNames) {
  // The twelve fields in order are ID, file flag, file name, one field not checked here, server
  // flag, server, user, password, database, hotel number, connection name and hotel password.
  const dbConLsts list = ParseConnList(
      "1,-1,D:\\Data\\Branch1.mdb,0,0,0,0,0,0,0,Branch 1,0| 2,-1,0,0,0,SRV1,sa,pw,Stock2019,7,Main store,hp");
  ASSERT_EQ(list.ConList.size(), 2u);
  const TdbConnectionList& a = list.ConList[0];
  EXPECT_EQ(a.ID, 1);
  EXPECT_TRUE(a.IsAccess);
  EXPECT_EQ(a.AccessDBName, "D:\\Data\\Branch1.mdb");
  EXPECT_EQ(a.ConnName, "Branch 1");
  EXPECT_FALSE(a.IsSQLServer);
  // The file flag says yes but the name is "0": the server named wins.
  const TdbConnectionList& b = list.ConList[1];
  EXPECT_EQ(b.ID, 2);
  // Field two of this entry is -1 and field five is 0, the reverse of what is expected here. The
  // names decide: "0" as a file name counts as no file, and "SRV1" names a server.
  EXPECT_FALSE(b.IsAccess);
  EXPECT_TRUE(b.IsSQLServer);
  EXPECT_EQ(b.SQLServerName, "SRV1");
  EXPECT_EQ(b.SQLUserName, "sa");
  EXPECT_EQ(b.SQLPass, "pw");
  EXPECT_EQ(b.SQLDBName, "Stock2019");
  EXPECT_EQ(b.Hotel_ID, 7);
  EXPECT_EQ(b.ConnName, "Main store");
  EXPECT_EQ(b.HotelPass, "hp");
}

TEST(ConnListTest, WrittenListsReadBackWhateverTheirTextsHold) {
  struct Case {
    const char* label;
    dbConLsts list;
  };
  // The password holds the field separator, the entry separator and the escape character together.
  // Written without escapes, its comma would shift the fields after it and its bar would start a
  // new entry.
  TdbConnectionList hotel = serverEntry(4, "db.example:5433", "hotels", "poster", "p,a|s\\s");
  hotel.Hotel_ID = 2;
  hotel.ConnName = "Hotel, east | wing";
  hotel.HotelPass = "|";
  // An entry with no engine and no texts. The older form writes "0" for a missing text; here an
  // empty text has to come back empty and not as "0".
  TdbConnectionList blank = fileEntry(9, "", "");
  blank.IsAccess = false;
  const Case cases[] = {
      {"empty list", {}},
      {"a file entry", {{fileEntry(1, "branch1.db", "Branch 1")}}},
      {"commas, bars and backslashes in every text", {{hotel}}},
      {"empty texts stay empty", {{blank}}},
      {"Arabic names", {{fileEntry(3, "فرع.db", "الفرع الأول"), fileEntry(4, "b.db", "ب")}}},
      {"a text ending in a backslash", {{fileEntry(5, "folder\\", "x\\")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = ConnListToText(c.list);
    // The prefix sets the versioned form apart from the older one, so even the empty list must
    // carry it.
    EXPECT_TRUE(text.starts_with(ConnListPrefix));
    const ConnListRead read = ReadConnList(text);
    EXPECT_TRUE(read.ok) << read.error;
    // Whole lists are compared, so a field added to the entry and to its comparison is covered
    // without a change here.
    EXPECT_EQ(read.list, c.list);
  }
}

TEST(ConnListTest, DamagedVersionedTextsAreReportedNotCutShort) {
  // A sound text of two entries, from which the last two cases are made by adding a lone backslash
  // or cutting three characters off the end.
  const std::string good = ConnListToText({{fileEntry(1, "a.db", "A"), fileEntry(2, "b.db", "B")}});
  struct Case {
    const char* label;
    std::string text;
  };
  // A versioned entry needs exactly twelve fields. The first text stops after the name, at eleven,
  // and the second adds "x" as a thirteenth; each of the next two spoils one field of a text with
  // the right count.
  const Case cases[] = {
      {"a field short", std::string(ConnListPrefix) + "1,-1,a.db,,0,,,,,0,A"},
      {"a field too many", std::string(ConnListPrefix) + "1,-1,a.db,,0,,,,,0,A,,x"},
      {"an ID that is no number", std::string(ConnListPrefix) + "one,-1,a.db,,0,,,,,0,A,"},
      {"a flag that is not -1 or 0", std::string(ConnListPrefix) + "1,yes,a.db,,0,,,,,0,A,"},
      {"the text ends inside an escape", good + "\\"},
      {"the second entry damaged", good.substr(0, good.size() - 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ConnListRead read = ReadConnList(c.text);
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.error.empty());
  }
}

TEST(ConnListTest, NewEntriesTakeTheHighestIdPlusOneAndIdsMustBeUnique) {
  dbConLsts list{{fileEntry(1, "a.db", "A"), fileEntry(2, "b.db", "B")}};
  // An empty list starts the numbering at 1, since 0 is not a valid ID.
  EXPECT_EQ(NextConnID({}), 1);
  EXPECT_EQ(NextConnID(list), 3);
  // Deleting the first and adding one gives 3, never a second 2.
  list.ConList.erase(list.ConList.begin());
  EXPECT_EQ(NextConnID(list), 3);
  EXPECT_EQ(CheckConnIDs(list), "");
  // The list now holds the IDs 2 and 2, which must be reported.
  list.ConList.push_back(fileEntry(2, "c.db", "C"));
  EXPECT_NE(CheckConnIDs(list), "");
  // The IDs are now 2 and 0. They differ, so this failure comes from the 0 itself and not from a
  // duplicate.
  list.ConList.back().ID = 0;
  EXPECT_NE(CheckConnIDs(list), "");
}

TEST(ConnListTest, NextTokenSetCutsOneTokenAndLeavesItsSeparator) {
  std::string text = "|ab,c|d";
  // The text is cut in place. The leading bar is skipped, "ab,c" is returned and "|d" stays. The
  // next call skips that bar in turn, so repeated calls walk the list. The comma is not in the
  // separator set and stays in the token.
  EXPECT_EQ(NextTokenSet(text, "|"), "ab,c");
  EXPECT_EQ(text, "|d");
  EXPECT_EQ(NextTokenSet(text, "|"), "d");
  EXPECT_EQ(text, "");
}

TEST(ConnListTest, EntriesBecomeConnectionParameters) {
  // The entries name their files relative to this folder. "in.db" has to exist in it beforehand,
  // because a missing file is refused.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallorix-connlist-test";
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "in.db") << ""; }
  struct Case {
    const char* label;
    TdbConnectionList entry;
    bool opens;
    // Compared for server entries alone. The match is exact, so an unwanted key such as an empty
    // "password" fails as well. "srv:5433" splits into host and port, while plain "srv" gives no
    // port key.
    std::map<std::string, std::string> pg;
  };
  const Case cases[] = {
      {"a file inside the folder", fileEntry(1, "in.db", "A"), true, {}},
      {"a file outside the folder", fileEntry(1, "../../etc/passwd", "A"), false, {}},
      {"a file that does not exist (never created)", fileEntry(1, "missing.db", "A"), false, {}},
      {"user and password 0: the client's defaults", serverEntry(1, "srv:5433", "stock", "0", "0"), true,
       {{"host", "srv"}, {"port", "5433"}, {"dbname", "stock"}, {"connect_timeout", "10"}}},
      {"a user with password 0: no password", serverEntry(1, "srv", "stock", "poster", "0"), true,
       {{"host", "srv"}, {"dbname", "stock"}, {"user", "poster"}, {"connect_timeout", "10"}}},
      {"a user and a password", serverEntry(1, "srv", "stock", "poster", "pw"), true,
       {{"host", "srv"}, {"dbname", "stock"}, {"user", "poster"}, {"password", "pw"}, {"connect_timeout", "10"}}},
      {"no engine", TdbConnectionList{}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    const std::optional<db::ConnectParams> p = SisterConnectParams(c.entry, folder, &why);
    EXPECT_EQ(p.has_value(), c.opens) << why;
    // A refusal must give its reason. The loop then moves on, as there are no parameters to look
    // at.
    if (!p) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    if (c.entry.IsAccess) {
      EXPECT_EQ(p->engine, db::Engine::SQLite);
      // SQLite can create a database that is missing, which would turn a mistyped name into an
      // empty one. The parameters must rule that out.
      EXPECT_FALSE(p->create);
    } else {
      EXPECT_EQ(p->engine, db::Engine::PostgreSQL);
      EXPECT_EQ(p->pg, c.pg);
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
