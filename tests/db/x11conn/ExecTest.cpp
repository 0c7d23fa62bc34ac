// Exec on both engines: a script split at ";" only where the ";" is code
// (not inside a literal or a comment), blank pieces skipped, stopped at the
// first failure with the earlier statements kept and the failure's text
// (without its statement) in ErrorMessage.
#include "tests/db/x11conn/X11ConnFixture.h"
#include "tests/support/BooksDb.h"

#include <map>
#include <vector>

namespace {

using x11test::X11ConnTest;

class X11ExecTest : public X11ConnTest {
protected:
  bool withSchema() const override { return false; }

  std::map<std::int64_t, std::string> notes() {
    std::map<std::int64_t, std::string> out;
    for (auto row : db().queryRaw("SELECT Id, Txt FROM Notes"))
      out[row[0].asInt()] = row[1].isNull() ? "<null>" : row[1].asText();
    return out;
  }
};
TEST_ON_BOTH_ENGINES(X11ExecTest);

TEST_P(X11ExecTest, ScriptsSplitOnlyAtSemicolonsInCode) {
  struct Case {
    const char* label;
    std::string script;
    bool ok;
    std::map<std::int64_t, std::string> rows;
  };
  const std::vector<Case> cases = {
      {"statements with a blank piece between them",
       "INSERT INTO Notes VALUES (1, 'a'); ;INSERT INTO Notes VALUES (2, 'b');", true, {{1, "a"}, {2, "b"}}},
      {"a ; inside a literal", "INSERT INTO Notes VALUES (1, 'x;y'); INSERT INTO Notes VALUES (2, 'z')", true,
       {{1, "x;y"}, {2, "z"}}},
      {"a doubled quote and a ; inside a literal", "INSERT INTO Notes VALUES (1, 'it''s; fine')", true,
       {{1, "it's; fine"}}},
      {"a ; inside comments",
       "-- first; second\nINSERT INTO Notes VALUES (1, 'a'); /* skip; this */ INSERT INTO Notes VALUES (2, 'b')",
       true, {{1, "a"}, {2, "b"}}},
      {"a colon is no parameter", "INSERT INTO Notes VALUES (1, 'at 10:30')", true, {{1, "at 10:30"}}},
      {"an empty script", "", true, {}},
      {"only blanks and separators", "  ;\n ;\t", true, {}},
      {"a comment alone", "-- nothing to do;", true, {}},
      {"the first failure stops the script, earlier statements stay",
       "INSERT INTO Notes VALUES (1, 'a'); INSERT INTO NoSuchTable VALUES (1); INSERT INTO Notes VALUES (3, 'c')",
       false, {{1, "a"}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    run("CREATE TABLE Notes (Id INTEGER, Txt VARCHAR(50))");
    provokeFailure();
    EXPECT_EQ(conn().Exec(tc.script), tc.ok);
    EXPECT_EQ(notes(), tc.rows);
    if (tc.ok) {
      EXPECT_EQ(conn().ErrorMessage(), "");
    } else {
      std::string lower = db::toLowerAscii(conn().ErrorMessage());
      EXPECT_NE(lower.find("nosuchtable"), std::string::npos) << conn().ErrorMessage();
      EXPECT_EQ(lower.find("insert"), std::string::npos) << "the text comes without the statement";
    }
    run("DROP TABLE Notes");
  }
}

// Exec opens no transaction of its own: inside the caller's, a failing
// script gives false and the caller decides; its own earlier pieces stay.
TEST_P(X11ExecTest, InsideTheCallersTransactionAFailingScriptLeavesItUsable) {
  run("CREATE TABLE Notes (Id INTEGER, Txt VARCHAR(50))");
  {
    db::Transaction tx(db());
    EXPECT_FALSE(conn().Exec("INSERT INTO Notes VALUES (1, 'a'); INSERT INTO NoSuchTable VALUES (1)"));
    EXPECT_TRUE(conn().Exec("INSERT INTO Notes VALUES (2, 'b')"));
    tx.commit();
  }
  EXPECT_EQ(notes(), (std::map<std::int64_t, std::string>{{1, "a"}, {2, "b"}}));
}

}  // namespace
