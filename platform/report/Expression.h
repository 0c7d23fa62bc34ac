// Expressions of memo texts ("Total: [SUM(db."Debits", MasterData1)]") and of
// group conditions: parsing into a tree, and evaluation against a context that
// the report supplies (dataset fields, names, aggregates).
//
// Grammar (keywords and function names in any letter case):
//   expr    := or
//   or      := and { "or" and }
//   and     := not { "and" not }
//   not     := "not" not | compare
//   compare := sum [ ("=" | "<>" | "<" | "<=" | ">" | ">=") sum ]
//   sum     := product { ("+" | "-") product }
//   product := unary { ("*" | "/") unary }
//   unary   := "-" unary | primary
//   primary := number | 'text' | "true" | "false" | field | name
//            | function "(" args ")" | "(" expr ")"
//   field   := dataset "." (name | "Quoted Field") | "<" dataset "." ... ">"
//
// Invariants:
//   1. Text from data, variables or callbacks is a Value and is never fed back
//      to the parser.
//   2. Function names and their argument counts are checked when parsing, so a
//      template with a misspelt function is refused when it is loaded.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Value.h"

namespace report {

// A syntax error at a byte offset of the parsed text.
class ExpressionError : public std::runtime_error {
public:
  ExpressionError(std::size_t offset, const std::string& message)
      : std::runtime_error(message), offset_(offset) {}
  std::size_t offset() const { return offset_; }

private:
  std::size_t offset_;
};

enum class ExprOp {
  Literal,
  Field,  // dataSet.field
  Name,   // a variable, a built-in name (Page, TotalPages, Line, Date, Now) or the callback's
  Neg,
  Not,
  Add,
  Sub,
  Mul,
  Div,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  And,
  Or,
  Iif,
  Abs,
  IsNull,
  FormatNumber,
  FormatDate,
  Sum,     // SUM(expr, Band [, condition])
  Count,   // COUNT(Band [, condition])
  RunSum,  // RUNSUM(expr, Band [, condition])
};

struct Expr {
  ExprOp op = ExprOp::Literal;
  Value literal;
  std::string name;   // Field: the dataset; Name: the name; aggregates: the band
  std::string field;  // Field: the field
  std::vector<std::unique_ptr<Expr>> args;
  // Filled by the report that binds the expression (meaning is the report's).
  long binding = -1;
  long binding2 = -1;

  bool isAggregate() const { return op == ExprOp::Sum || op == ExprOp::Count || op == ExprOp::RunSum; }
  // For aggregates: the summed expression (null for COUNT) and the condition (or null).
  const Expr* aggregateValue() const { return op == ExprOp::Count ? nullptr : args[0].get(); }
  const Expr* aggregateCondition() const;
};

using ExprPtr = std::unique_ptr<Expr>;

// Parses one expression; throws ExpressionError.
ExprPtr parseExpression(std::string_view text);

// A memo text split into literal runs and [expressions]; "[[" stands for "[".
struct TextPart {
  std::string literal;  // when expr is null
  ExprPtr expr;
};
// Throws ExpressionError (offset into `text`) for a "[" without its "]" or a
// bad expression.
std::vector<TextPart> parseMemoText(std::string_view text);

// Calls f(node) for `e` and every node below it, parents first.
template <typename F>
void forEachNode(Expr& e, F&& f) {
  f(e);
  for (auto& a : e.args) forEachNode(*a, f);
}
template <typename F>
void forEachNode(const Expr& e, F&& f) {
  f(e);
  for (const auto& a : e.args) forEachNode(static_cast<const Expr&>(*a), f);
}

// What evaluation needs from its surroundings.
class EvalContext {
public:
  virtual ~EvalContext() = default;
  virtual Value fieldValue(const Expr& node) = 0;
  virtual Value nameValue(const Expr& node) = 0;
  virtual Value aggregateValue(const Expr& node) = 0;
};

// Evaluates `e`; throws ReportError for type errors, overflow and division by
// zero, and whatever the context throws.
Value evaluate(const Expr& e, EvalContext& ctx);

// The arithmetic of expressions, shared with the aggregates. Null counts as 0
// beside a number and as "" beside text; "+" joins when either side is text.
Value addValues(const Value& a, const Value& b);
Value subtractValues(const Value& a, const Value& b);
Value multiplyValues(const Value& a, const Value& b);
Value divideValues(const Value& a, const Value& b);
// -1, 0 or 1; throws ReportError for values that cannot be compared.
int compareValues(const Value& a, const Value& b);
// Truth of a condition: booleans, numbers other than 0; null is false.
bool isTrue(const Value& v);

}  // namespace report
