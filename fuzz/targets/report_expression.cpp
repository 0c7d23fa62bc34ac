// The expressions inside report memos and group conditions: any text parses
// or is refused with an offset inside the text, and a parsed expression
// evaluates to a value or a report error over any data.
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/report/Expression.h"

namespace fuzzexpression {

// Fields, names and aggregates answer from a few fixed values.
class FixedContext : public report::EvalContext {
public:
  report::Value fieldValue(const report::Expr& node) override { return pick(node.field.size()); }
  report::Value nameValue(const report::Expr& node) override { return pick(node.name.size() + 1); }
  report::Value aggregateValue(const report::Expr& node) override { return pick(node.args.size() + 2); }

private:
  static report::Value pick(std::size_t n) {
    switch (n % 7) {
      case 0: return report::Value::integer(INT64_MAX);
      case 1: return report::Value::text("نص");
      case 2: return report::Value::money(report::Money{-12345});
      case 3: return report::Value::floating(1e308);
      case 4: return report::Value::intDate(20240229);
      case 5: return report::Value::dateTime(report::DateTime{20240305, 3600000});
      default: return report::Value();
    }
  }
};

void evaluateAll(const report::Expr& e) {
  FixedContext context;
  try {
    (void)report::evaluate(e, context);
  } catch (const report::ReportError&) {
  }
}

}  // namespace fuzzexpression

TALLORIX_FUZZ_TARGET(report_expression) {
  using namespace fuzzexpression;
  fuzz::Input in(data, size);
  const std::string_view memo = in.part();
  const std::string_view condition = in.part();

  try {
    for (const report::TextPart& part : report::parseMemoText(memo))
      if (part.expr) evaluateAll(*part.expr);
  } catch (const report::ExpressionError& e) {
    FUZZ_CHECK(e.offset() <= memo.size(), "error offset outside the memo text");
  }
  try {
    const report::ExprPtr e = report::parseExpression(condition);
    FUZZ_CHECK(e != nullptr, "no tree for " + fuzz::shown(condition));
    evaluateAll(*e);
  } catch (const report::ExpressionError& e) {
    FUZZ_CHECK(e.offset() <= condition.size(), "error offset outside the condition");
  }
  return 0;
}
