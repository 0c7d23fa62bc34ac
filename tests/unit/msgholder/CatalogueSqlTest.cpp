// Catalogue statements: "@" slots in code become bound parameters (or take a
// fragment that code built); "@" in literals, quoted names and comments is
// text. Run against a real SQLite database to show that a value with a quote
// is data, not SQL.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/MsgHolder.h"
#include "platform/db/Connection.h"
#include "tests/support/TempDir.h"

namespace {

// Follows a catalogue statement from its item number to SQL text with parameters, and finally into
// SQLite. GetSql gives each @ slot the next argument: a value leaves a ? in the text and joins the
// positional values, while an SqlFragment is written into the text itself. Named markers such as
// :Firm_id pass through and must be set on the returned params before the statement is run. The
// values are compared as text, so the integer 3 is expected as "3".
std::vector<std::string> positionalTexts(const db::Params& params) {
  std::vector<std::string> out;
  for (const auto& v : params.positionalValues()) out.push_back(v.toText());
  return out;
}

// Slot detection has to follow SQL's own syntax: in 'it''s @' the doubled quote does not close the
// literal, so that @ stays text and only the one after the comma takes a value.
TEST(CatalogueSql, AtSlotsInCodeBecomeMarkersAndTheRestStaysText) {
  struct Case {
    const char* label;
    const char* statement;
    std::vector<SqlArg> args;
    const char* sql;
    std::vector<std::string> values;
  } cases[] = {
      {"one value", "Select * From Firms Where Firm_id = @", {3}, "Select * From Firms Where Firm_id = ?", {"3"}},
      {"two values in order", "Where Acc_id Between @ And @", {10, 20}, "Where Acc_id Between ? And ?", {"10", "20"}},
      {"@ inside a literal is text", "Select 'a@b' As Mail, @ As N", {7}, "Select 'a@b' As Mail, ? As N", {"7"}},
      {"@ inside a doubled-quote literal", "Select 'it''s @', @", {1}, "Select 'it''s @', ?", {"1"}},
      {"@ in a quoted name and comments", "Select \"x@y\" /* @ */ From T -- @\nWhere a = @", {2},
       "Select \"x@y\" /* @ */ From T -- @\nWhere a = ?", {"2"}},
      {"@@ is left alone", "Select @@Version", {}, "Select @@Version", {}},
      {"named markers stay for the caller", "Where Firm_id = :Firm_id And User_id = @", {5},
       "Where Firm_id = :Firm_id And User_id = ?", {"5"}},
      {"a fragment is written in", "Where Posted = 1 And @ Order By 1",
       {SqlFragment("(Journal_date Between 20240101 And 20241231)")},
       "Where Posted = 1 And (Journal_date Between 20240101 And 20241231) Order By 1", {}},
      {"fragment and values mixed", "Where Acc_id = @ And @ And Notes = @",
       {1, SqlFragment("Year_id = :Year_id"), "n"}, "Where Acc_id = ? And Year_id = :Year_id And Notes = ?",
       {"1", "n"}},
      {"no slots", "Select Count(*) From Accounts", {}, "Select Count(*) From Accounts", {}},
  };
  for (auto& c : cases) {
    const MsgItem table[] = {{900, "", c.statement, MsgTexts::Sql}};
    Tx60MsgHolder msg("Msg", "TestForm", table);
    std::initializer_list<SqlArg> none;
    CatalogueSql q = [&] {
      // GetSql takes a braced list, whose length is fixed in the source, so the vector is spread
      // out by its size. The default branch passes three arguments; a longer row needs a case of
      // its own.
      switch (c.args.size()) {
        case 0: return msg.GetSql(900, none);
        case 1: return msg.GetSql(900, {c.args[0]});
        case 2: return msg.GetSql(900, {c.args[0], c.args[1]});
        default: return msg.GetSql(900, {c.args[0], c.args[1], c.args[2]});
      }
    }();
    EXPECT_EQ(q.sql, c.sql) << c.label;
    EXPECT_EQ(positionalTexts(q.params), c.values) << c.label;
    // GetSql leaves named markers in the text without entering them here; setting them is the
    // caller's step.
    EXPECT_TRUE(q.params.named().empty()) << c.label;
  }
}

// The number of arguments must match the slots exactly. A fragment has to be complete SQL without
// slots: one with its own @ or ? would upset the pairing of values with markers, and an open
// literal would swallow the code after it. These mistakes raise std::logic_error, unlike an
// unknown item number, which abandons the event.
TEST(CatalogueSql, MisfitArgumentsAreTheScreensFault) {
  constexpr MsgItem table[] = {
      {900, "", "Select * From T Where a = @ And b = @", MsgTexts::Sql},
      {901, "", "Select * From T Where a = ?", MsgTexts::Sql},
      {902, "", "Select * From T Where a = '@", MsgTexts::Sql},
      {903, "", "Select * From T Where @", MsgTexts::Sql},
  };
  Tx60MsgHolder msg("Msg", "TestForm", table);
  struct Case {
    const char* label;
    // Holding each call as a function delays it until EXPECT_THROW runs it.
    std::function<void()> call;
  } cases[] = {
      {"too few arguments", [&] { msg.GetSql(900, {1}); }},
      {"too many arguments", [&] { msg.GetSql(900, {1, 2, 3}); }},
      {"a ? slot in the statement", [&] { msg.GetSql(901, {}); }},
      {"an unclosed literal", [&] { msg.GetSql(902, {1}); }},
      {"a fragment with a slot of its own", [&] { msg.GetSql(903, {SqlFragment("a = @")}); }},
      {"a fragment with a ? slot", [&] { msg.GetSql(903, {SqlFragment("a = ?")}); }},
      {"a fragment with an open literal", [&] { msg.GetSql(903, {SqlFragment("a = 'x")}); }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.call(), std::logic_error) << c.label;
}

// A value with quotes and an "@" of its own goes in and comes out unchanged,
// and matches only its own row.
TEST(CatalogueSql, AValueWithAQuoteIsBoundNotWrittenIntoTheStatement) {
  // Declared before the connection, so it is destroyed after it.
  testsupport::TempDir dir;
  db::ConnectParams params;
  params.engine = db::Engine::SQLite;
  params.file = dir.path() / "msg.db";
  params.create = true;
  auto conn = db::Connection::open(params);
  conn->execRaw("Create Table Vendors (Vendor_id Integer Primary Key, Name_a Text, Firm_id Integer)");

  constexpr MsgItem table[] = {
      {900, "", "Insert Into Vendors (Vendor_id, Name_a, Firm_id) Values (@, @, :Firm_id)", MsgTexts::Sql},
      {901, "", "Select Vendor_id, Name_a From Vendors Where Name_a = @ And Firm_id = :Firm_id", MsgTexts::Sql},
      {902, "", "Select Count(*) From Vendors Where Name_a Like '%@%'", MsgTexts::Sql},
  };
  Tx60MsgHolder msg("Msg", "TestForm", table);

  // Pasted between quotes, this name would end its literal at O' and the rest would be read as
  // SQL. The @ in it checks that a value is not searched for slots.
  const std::string tricky = "O'Brien' Or '1'='1 @x";
  for (auto [id, name] : {std::pair{1, std::string("Plain")}, std::pair{2, tricky}}) {
    // Two slots are filled by position here and :Firm_id by name on the next line, so one
    // statement mixes both kinds of parameter.
    CatalogueSql ins = msg.GetSql(900, {id, name});
    ins.params.set("Firm_id", 1);
    EXPECT_EQ(conn->exec(ins.sql, ins.params), 1);
  }

  CatalogueSql sel = msg.GetSql(901, {tricky});
  sel.params.set("Firm_id", 1);
  // The name must be absent from the statement text, having travelled in the parameters.
  EXPECT_EQ(sel.sql.find("O'Brien"), std::string::npos);
  db::RecordSet rows = conn->query(sel.sql, sel.params);
  // Ends the test unless exactly one row came back, since the next lines read row 0.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.value(0, "Vendor_id").asInt(), 2);
  EXPECT_EQ(rows.value(0, "Name_a").asText(), tricky);

  // The "@" inside the literal is text: it matches the stored "@x" only.
  CatalogueSql like = msg.GetSql(902);
  // Of the two stored names, only the tricky one contains @, so the count is 1. Were the @ taken
  // for a slot, GetSql without arguments would already have thrown.
  EXPECT_EQ(conn->query(like.sql, like.params).scalar().asInt(), 1);
}

}  // namespace
