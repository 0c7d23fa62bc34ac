// Expressions of memo texts: the grammar, its errors, and evaluation.
#include "platform/report/Expression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace report;

// Fields and names from fixed tables; aggregates are not part of these tests.
class TableContext : public EvalContext {
public:
  // Keys are stored in lower case because fieldValue lowers the name before the lookup. Money
  // units count ten-thousandths, so 12507500 is 1250.75. The entry "db.missing" exists but holds
  // an empty Value, which ISNULL can see; a key that is absent from the map throws instead.
  std::map<std::string, Value> fields{{"db.debits", Value::moneyUnits(12507500)},
                                      {"db.credits", Value::moneyUnits(0)},
                                      {"db.name", Value::text("Al Noor [x]")},
                                      {"db.missing", Value()}};
  // The firm name holds quotes and a bracketed name on purpose: a value that comes back from the
  // context must be used as it is and not be parsed again.
  std::map<std::string, Value> names{{"firmname", Value::text("'quoted' [FirmName]")}, {"page", Value::integer(3)}};

  Value fieldValue(const Expr& e) override {
    // Both halves are joined and lowered, so db.Debits and DB."debits" reach the same entry.
    auto it = fields.find(lowerName(e.name + "." + e.field));
    if (it == fields.end()) throw ReportError("no field " + e.field);
    return it->second;
  }
  Value nameValue(const Expr& e) override {
    auto it = names.find(lowerName(e.name));
    if (it == names.end()) throw ReportError("unknown name " + e.name);
    return it->second;
  }
  Value aggregateValue(const Expr&) override { throw ReportError("no aggregates here"); }
};

// Each call builds a fresh context. The parsed tree is a temporary that lives until evaluate
// returns, and an exception from either step passes to the caller.
Value eval(const char* text) {
  TableContext ctx;
  return evaluate(*parseExpression(text), ctx);
}

TEST(ReportExpression, Evaluates) {
  struct Case {
    const char* text;
    Value expected;
  };
  // Some rows pin rules that are easy to lose. 1 / 3 is cut to 3333 units, so times 3 it gives
  // 9999 and not 10000. IIF(True, 1, 1 / 0) yields 1 although 1 / 0 alone throws, so the branch
  // not chosen must stay unevaluated. "not 1 = 2" reads as not (1 = 2), because not binds more
  // loosely than a comparison.
  const Case cases[] = {
      {"1 + 2 * 3", Value::integer(7)},
      {"(1 + 2) * 3", Value::integer(9)},
      {"-2 * 3", Value::integer(-6)},
      {"10 - 4 - 3", Value::integer(3)},
      {"1.5 + 1", Value::moneyUnits(25000)},
      {"db.\"Debits\"", Value::moneyUnits(12507500)},
      {"<db.\"Debits\">", Value::moneyUnits(12507500)},
      {"db.Debits - db.Credits", Value::moneyUnits(12507500)},
      {"DB.\"debits\" = 1250.75", Value::boolean(true)},
      {"IIF(db.Debits > 0, 'D', 'C')", Value::text("D")},
      {"iif(db.Credits <> 0, 'D', 'C')", Value::text("C")},
      {"IIF(True, 1, 1 / 0)", Value::integer(1)},
      {"1 < 2 and 2 < 3", Value::boolean(true)},
      {"1 > 2 or not 2 >= 3", Value::boolean(true)},
      {"not 1 = 2", Value::boolean(true)},
      {"'it''s' + ' ' + 'fine'", Value::text("it's fine")},
      {"'Page ' + Page", Value::text("Page 3")},
      {"FirmName", Value::text("'quoted' [FirmName]")},
      {"db.Name + '!'", Value::text("Al Noor [x]!")},
      {"ABS(0 - db.Debits)", Value::moneyUnits(12507500)},
      {"ISNULL(db.Missing)", Value::boolean(true)},
      {"ISNULL(db.Credits)", Value::boolean(false)},
      {"FormatNumber(db.Debits, '#,##0.00')", Value::text("1,250.75")},
      {"FormatDate(20240305, 'dd/mm/yyyy')", Value::text("05/03/2024")},
      {"1 / 3 * 3", Value::moneyUnits(9999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(eval(c.text), c.expected);
  }
}

TEST(ReportExpression, SyntaxErrorsNameTheirPlace) {
  struct Case {
    const char* text;
    // Counted from zero. An operand that is missing at the end is reported at the text's length,
    // as in "1 +" with 3, while a wrong argument is reported at the start of its function's name,
    // as in SUM with 0.
    std::size_t offset;
    // Only a fragment of the message, so the rest of its wording may change.
    const char* reason;
  };
  const Case cases[] = {
      {"1 +", 3, "missing"},
      {"IIF(1, 2)", 0, "IIF takes 3"},
      {"Foo(1)", 0, "unknown function \"Foo\""},
      {"db.", 3, "field name"},
      {"'abc", 0, "closing quote"},
      {"(1", 2, "missing \")\""},
      {"SUM(db.x, 1 + 2)", 0, "name of a data band"},
      {"\"text\"", 0, "single quotes"},
      {"1 2", 2, "after the expression"},
      {"1 # 2", 2, "unexpected character"},
      {"FormatNumber(1, 'abc')", 0, "digit placeholders"},
      {"<db.x", 5, "\">\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseExpression(c.text);
      // Reached only when the bad text was accepted. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "parsed";
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(ReportExpression, TooDeepOrTooLongIsRefusedNotACrash) {
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* label;
    std::string text;
    const char* reason;
  };
  // The first four texts nest one level for each repetition, 20000 deep, and must be stopped
  // before the recursion exhausts the stack. The last one has no nesting in its text, so a depth
  // limit on brackets alone would miss it; it is refused for its length.
  const Case cases[] = {
      {"parentheses", repeat("(", 20000) + "1" + repeat(")", 20000), "nested too deeply"},
      {"not", repeat("not ", 20000) + "true", "nested too deeply"},
      {"unary minus", repeat("-", 20000) + "1", "nested too deeply"},
      {"function arguments", repeat("ABS(", 20000) + "1" + repeat(")", 20000), "nested too deeply"},
      {"a long chain of operators", "1" + repeat(" + 1", 20000), "too long"},
  };
  for (const auto& c : cases) {
    try {
      parseExpression(c.text);
      ADD_FAILURE() << c.label << ": parsed";
    } catch (const ExpressionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.label << ": " << e.what();
      // The exact place where a limit is reached is left open; it only has to lie within the text,
      // its end included.
      EXPECT_LE(e.offset(), c.text.size()) << c.label;
    }
  }
  // What real memos write stays well inside the limits.
  EXPECT_NO_THROW(parseExpression(repeat("(", 30) + "1" + repeat(" + db.Amount", 200) + repeat(")", 30)));
  // The limits must hold for expressions inside memo brackets too. The parentheses are never
  // closed, so whichever rule trips first is accepted.
  EXPECT_THROW(parseMemoText("[" + repeat("(", 5000) + "]"), ExpressionError);
}

TEST(ReportExpression, AggregatesKeepTheirBandApart) {
  // The arguments are value, band and condition. The band goes into the node's name, so the band
  // is not looked up as a variable and only the value and the condition are subexpressions.
  auto e = parseExpression("SUM(db.Debits, MasterData1, db.Debits > 0)");
  ASSERT_EQ(e->op, ExprOp::Sum);
  EXPECT_EQ(e->name, "MasterData1");
  ASSERT_NE(e->aggregateValue(), nullptr);
  EXPECT_EQ(e->aggregateValue()->op, ExprOp::Field);
  ASSERT_NE(e->aggregateCondition(), nullptr);
  EXPECT_EQ(e->aggregateCondition()->op, ExprOp::Gt);

  // With the band as its single argument, COUNT has neither value nor condition. Both accessors
  // return null, which code that walks the tree has to expect.
  auto c = parseExpression("COUNT(DetailData1)");
  EXPECT_EQ(c->name, "DetailData1");
  EXPECT_EQ(c->aggregateValue(), nullptr);
  EXPECT_EQ(c->aggregateCondition(), nullptr);
}

TEST(ReportExpression, MemoTextSplitsIntoLiteralsAndExpressions) {
  // A doubled opening bracket stands for one literal bracket, and the lone closing bracket after
  // "all" is plain text, so both stay in the third part together with the words around them.
  auto parts = parseMemoText("Total [1 + 1] of [[all] ['a]b']");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].literal, "Total ");
  ASSERT_TRUE(parts[1].expr);
  EXPECT_EQ(parts[2].literal, " of [all] ");
  ASSERT_TRUE(parts[3].expr);
  TableContext ctx;
  EXPECT_EQ(evaluate(*parts[3].expr, ctx), Value::text("a]b")) << "a bracket inside quotes does not end the expression";

  EXPECT_TRUE(parseMemoText("").empty());
  // An unmatched closing bracket is no error. The call to at(0) throws if the list is empty, where
  // an index would read past its end.
  EXPECT_EQ(parseMemoText("no brackets ]").at(0).literal, "no brackets ]");

  struct Bad {
    const char* text;
    std::size_t offset;
  };
  // Offsets count from the start of the memo, not of the expression. In "a [1 +] b" the expression
  // starts at 3 and its own error is at 3, which gives 6. An unclosed bracket is reported at the
  // bracket itself.
  const Bad bad[] = {{"Page [Page", 5}, {"x []", 3}, {"a [1 +] b", 6}};
  for (const auto& b : bad) {
    try {
      parseMemoText(b.text);
      ADD_FAILURE() << b.text;
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.offset(), b.offset) << b.text << ": " << e.what();
    }
  }
}

TEST(ReportExpression, TypeErrorsStopEvaluation) {
  // These texts fail for different reasons: wrong operand types, a condition that is not boolean,
  // division by zero, and a name that nameValue rejects by throwing through evaluate.
  const char* texts[] = {"'a' - 1", "IIF('yes', 1, 2)", "db.Name > 1", "1 / 0", "Unknown + 1"};
  for (const char* t : texts) EXPECT_THROW(eval(t), ReportError) << t;
}

}  // namespace
