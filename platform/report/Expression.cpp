// Expression parsing and evaluation; see Expression.h.
#include "platform/report/Expression.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace report {

namespace {

// Quoted is double-quoted text, which names a field; String is single-quoted text, a literal.
// Keywords and function names arrive as Ident, and the parser tells them apart.
enum class Tok { End, Number, String, Quoted, Ident, Op, LParen, RParen, Comma, Dot };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, operator, string contents, number text
  std::size_t offset = 0;
};

// Bytes from 0x80 up count as letters, which keeps the bytes of a multi-byte UTF-8 character
// together in one identifier.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identChar(unsigned char c) { return identStart(c) || std::isdigit(c); }

// Limits that keep parsing, evaluating and freeing a tree within the stack of
// any thread: the tokens of one expression bound its nodes and the depth of
// its operator chains, the nesting bounds the parser's recursion. Real memo
// expressions use a few dozen tokens.
constexpr std::size_t kMaxTokens = 1000;
// The outermost parseOr() already uses one level, so 31 pairs of parentheses around a number are
// accepted and the 32nd is refused.
constexpr int kMaxNesting = 32;

// Works with one token of lookahead: tok_ is the next token, already read, and pos_ stands just
// behind it. A bad character therefore throws from the constructor or from the take() of the token
// before it. The text is viewed, not copied, so it must outlive the lexer.
class Lexer {
public:
  explicit Lexer(std::string_view s) : s_(s) { advance(); }
  const Token& peek() const { return tok_; }
  Token take() {
    if (++taken_ > kMaxTokens) throw ExpressionError(tok_.offset, "the expression is too long");
    Token t = tok_;
    advance();
    return t;
  }

private:
  void advance() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
    tok_ = Token{};
    tok_.offset = pos_;
    if (pos_ >= s_.size()) return;
    unsigned char c = static_cast<unsigned char>(s_[pos_]);
    if (std::isdigit(c)) {
      std::size_t b = pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      if (pos_ + 1 < s_.size() && s_[pos_] == '.' && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
        ++pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      }
      tok_.kind = Tok::Number;
      tok_.text = std::string(s_.substr(b, pos_ - b));
      return;
    }
    if (identStart(c)) {
      std::size_t b = pos_;
      while (pos_ < s_.size() && identChar(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      tok_.kind = Tok::Ident;
      tok_.text = std::string(s_.substr(b, pos_ - b));
      return;
    }
    if (c == '\'' || c == '"') {
      char q = static_cast<char>(c);
      ++pos_;
      std::string out;
      for (;;) {
        if (pos_ >= s_.size()) throw ExpressionError(tok_.offset, "text without its closing quote");
        if (s_[pos_] == q) {
          // Only single-quoted text can hold its own quote, by doubling it: 'it''s' yields it's.
          // In double quotes the next double quote ends the token.
          if (q == '\'' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            out.push_back('\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        out.push_back(s_[pos_++]);
      }
      tok_.kind = q == '\'' ? Tok::String : Tok::Quoted;
      tok_.text = std::move(out);
      return;
    }
    ++pos_;
    switch (c) {
      case '(': tok_.kind = Tok::LParen; return;
      case ')': tok_.kind = Tok::RParen; return;
      case ',': tok_.kind = Tok::Comma; return;
      case '.': tok_.kind = Tok::Dot; return;
      case '+': case '-': case '*': case '/': case '=':
        tok_.kind = Tok::Op;
        tok_.text = std::string(1, static_cast<char>(c));
        return;
      case '<':
      case '>':
        tok_.kind = Tok::Op;
        tok_.text = std::string(1, static_cast<char>(c));
        // Takes the longer operator where there is one: "<=", "<>" and ">=" are single tokens,
        // whereas "<<" stays two, which lets a "<" comparison be followed directly by a field in
        // angle brackets.
        if (pos_ < s_.size() && (s_[pos_] == '=' || (c == '<' && s_[pos_] == '>'))) tok_.text.push_back(s_[pos_++]);
        return;
      default:
        throw ExpressionError(tok_.offset, std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  Token tok_;
  std::size_t taken_ = 0;
};

ExprPtr node(ExprOp op) {
  auto e = std::make_unique<Expr>();
  e->op = op;
  return e;
}

ExprPtr binary(ExprOp op, ExprPtr l, ExprPtr r) {
  auto e = node(op);
  e->args.push_back(std::move(l));
  e->args.push_back(std::move(r));
  return e;
}

struct FunctionInfo {
  const char* name;
  ExprOp op;
  std::size_t minArgs, maxArgs;
};

constexpr FunctionInfo kFunctions[] = {
    {"iif", ExprOp::Iif, 3, 3},
    {"abs", ExprOp::Abs, 1, 1},
    {"isnull", ExprOp::IsNull, 1, 1},
    {"formatnumber", ExprOp::FormatNumber, 2, 2},
    {"formatdate", ExprOp::FormatDate, 2, 2},
    {"sum", ExprOp::Sum, 2, 3},
    {"count", ExprOp::Count, 1, 2},
    {"runsum", ExprOp::RunSum, 2, 3},
};

// Recursive descent with one method per precedence level, from parseOr() as the loosest to
// parsePrimary() as the tightest; each level gets its operands from the next. A method stops at
// the first token it cannot use and leaves it in the lexer for its caller to judge.
class Parser {
public:
  explicit Parser(std::string_view s) : lex_(s) {}

  ExprPtr parseAll() {
    auto e = parseOr();
    if (lex_.peek().kind != Tok::End) throw ExpressionError(lex_.peek().offset, "unexpected text after the expression");
    return e;
  }

private:
  // Entered for every nested sub-expression: parentheses, arguments, "not"
  // and unary minus.
  class Nesting {
  public:
    // The count goes back down when a level returns, so it measures depth and not the number of
    // sub-expressions: "abs(a) + abs(b)" reaches 2, not 3.
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting) throw ExpressionError(p_.lex_.peek().offset, "the expression is nested too deeply");
    }
    ~Nesting() { --p_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    Parser& p_;
  };

  bool isKeyword(const char* kw) const {
    return lex_.peek().kind == Tok::Ident && sameName(lex_.peek().text, kw);
  }
  bool isOp(const char* op) const { return lex_.peek().kind == Tok::Op && lex_.peek().text == op; }

  ExprPtr parseOr() {
    Nesting nested(*this);
    auto l = parseAnd();
    // Each round makes the tree so far the left operand, so "a or b or c" becomes (a or b) or c.
    // The loop adds no parser recursion, but the tree deepens by one per operator, and the token
    // limit is what bounds that.
    while (isKeyword("or")) {
      lex_.take();
      l = binary(ExprOp::Or, std::move(l), parseAnd());
    }
    return l;
  }
  ExprPtr parseAnd() {
    auto l = parseNot();
    while (isKeyword("and")) {
      lex_.take();
      l = binary(ExprOp::And, std::move(l), parseNot());
    }
    return l;
  }
  // "not" binds looser than a comparison and tighter than "and": "not a = 1 and b" is read as (not
  // (a = 1)) and b.
  ExprPtr parseNot() {
    if (isKeyword("not")) {
      Nesting nested(*this);
      lex_.take();
      auto e = node(ExprOp::Not);
      e->args.push_back(parseNot());
      return e;
    }
    return parseCompare();
  }
  ExprPtr parseCompare() {
    auto l = parseSum();
    static const std::pair<const char*, ExprOp> ops[] = {{"=", ExprOp::Eq}, {"<>", ExprOp::Ne}, {"<", ExprOp::Lt},
                                                         {"<=", ExprOp::Le}, {">", ExprOp::Gt}, {">=", ExprOp::Ge}};
    // At most one comparison is taken, so comparisons do not chain. isOp() matches the whole
    // operator text, so the order of the table does not matter.
    for (auto& [text, op] : ops) {
      if (isOp(text)) {
        lex_.take();
        return binary(op, std::move(l), parseSum());
      }
    }
    return l;
  }
  // Groups from the left, as subtraction requires: "10 - 4 - 3" becomes (10 - 4) - 3 = 3, where
  // grouping from the right would give 9.
  ExprPtr parseSum() {
    auto l = parseProduct();
    for (;;) {
      if (isOp("+")) {
        lex_.take();
        l = binary(ExprOp::Add, std::move(l), parseProduct());
      } else if (isOp("-")) {
        lex_.take();
        l = binary(ExprOp::Sub, std::move(l), parseProduct());
      } else {
        return l;
      }
    }
  }
  ExprPtr parseProduct() {
    auto l = parseUnary();
    for (;;) {
      if (isOp("*")) {
        lex_.take();
        l = binary(ExprOp::Mul, std::move(l), parseUnary());
      } else if (isOp("/")) {
        lex_.take();
        l = binary(ExprOp::Div, std::move(l), parseUnary());
      } else {
        return l;
      }
    }
  }
  // Number tokens carry no sign, so "-5" is a Neg node over the literal 5. The minus binds tighter
  // than "*" and "/": "-a * b" is (-a) * b.
  ExprPtr parseUnary() {
    if (isOp("-")) {
      Nesting nested(*this);
      lex_.take();
      auto e = node(ExprOp::Neg);
      e->args.push_back(parseUnary());
      return e;
    }
    return parsePrimary();
  }

  ExprPtr parseFieldAfterDataSet(Token dataSet) {
    Token f = lex_.take();
    if (f.kind != Tok::Ident && f.kind != Tok::Quoted)
      throw ExpressionError(f.offset, "a field name must follow \"" + dataSet.text + ".\"");
    auto e = node(ExprOp::Field);
    e->name = dataSet.text;
    e->field = f.text;
    return e;
  }

  ExprPtr parsePrimary() {
    Token t = lex_.take();
    switch (t.kind) {
      case Tok::Number: {
        auto e = node(ExprOp::Literal);
        // Digits alone make an integer. A number with a decimal point becomes money when
        // moneyFromText() accepts it, which keeps it out of binary floating point, and a float
        // otherwise.
        if (t.text.find('.') == std::string::npos) {
          std::int64_t i = 0;
          auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), i);
          if (r.ec != std::errc()) throw ExpressionError(t.offset, "number too large");
          e->literal = Value::integer(i);
        } else if (auto m = Value::moneyFromText(t.text)) {
          e->literal = *m;
        } else {
          e->literal = Value::floating(std::strtod(t.text.c_str(), nullptr));
        }
        return e;
      }
      case Tok::String: {
        auto e = node(ExprOp::Literal);
        e->literal = Value::text(t.text);
        return e;
      }
      case Tok::Quoted: throw ExpressionError(t.offset, "double quotes are for field names; write text in single quotes");
      case Tok::LParen: {
        auto e = parseOr();
        if (lex_.peek().kind != Tok::RParen) throw ExpressionError(lex_.peek().offset, "missing \")\"");
        lex_.take();
        return e;
      }
      case Tok::Op:
        // parseCompare() consumes the "<" of a comparison before it parses the right operand, so a
        // "<" arriving here opens a bracketed field such as <db.Name>.
        if (t.text == "<" && lex_.peek().kind == Tok::Ident) {
          Token ds = lex_.take();
          if (lex_.peek().kind != Tok::Dot) throw ExpressionError(lex_.peek().offset, "expected \".\" after a dataset name");
          lex_.take();
          auto e = parseFieldAfterDataSet(ds);
          if (!isOp(">")) throw ExpressionError(lex_.peek().offset, "missing \">\" after a field");
          lex_.take();
          return e;
        }
        throw ExpressionError(t.offset, "unexpected \"" + t.text + "\"");
      case Tok::Ident: {
        if (sameName(t.text, "true") || sameName(t.text, "false")) {
          auto e = node(ExprOp::Literal);
          e->literal = Value::boolean(sameName(t.text, "true"));
          return e;
        }
        if (sameName(t.text, "and") || sameName(t.text, "or") || sameName(t.text, "not"))
          throw ExpressionError(t.offset, "unexpected \"" + t.text + "\"");
        if (lex_.peek().kind == Tok::Dot) {
          lex_.take();
          return parseFieldAfterDataSet(t);
        }
        if (lex_.peek().kind == Tok::LParen) return parseCall(t);
        auto e = node(ExprOp::Name);
        e->name = t.text;
        return e;
      }
      case Tok::End: throw ExpressionError(t.offset, "an expression is missing");
      default: throw ExpressionError(t.offset, "unexpected symbol");
    }
  }

  ExprPtr parseCall(const Token& fn) {
    const FunctionInfo* info = nullptr;
    for (const auto& f : kFunctions)
      if (sameName(fn.text, f.name)) info = &f;
    if (!info) throw ExpressionError(fn.offset, "unknown function \"" + fn.text + "\"");
    lex_.take();  // (
    auto e = node(info->op);
    if (lex_.peek().kind != Tok::RParen) {
      for (;;) {
        e->args.push_back(parseOr());
        if (lex_.peek().kind == Tok::Comma) {
          lex_.take();
          continue;
        }
        break;
      }
    }
    if (lex_.peek().kind != Tok::RParen) throw ExpressionError(lex_.peek().offset, "missing \")\" of " + fn.text);
    lex_.take();
    // Has to precede the band and format steps below, which index args without a check of their
    // own.
    if (e->args.size() < info->minArgs || e->args.size() > info->maxArgs)
      throw ExpressionError(fn.offset, fn.text + " takes " + std::to_string(info->minArgs) +
                                           (info->maxArgs != info->minArgs ? " to " + std::to_string(info->maxArgs) : "") +
                                           " arguments");
    if (e->isAggregate()) {
      // The band argument is a plain band name; keep it as the node's name.
      std::size_t bandArg = e->op == ExprOp::Count ? 0 : 1;
      if (e->args[bandArg]->op != ExprOp::Name)
        throw ExpressionError(fn.offset, fn.text + " needs the name of a data band as argument " + std::to_string(bandArg + 1));
      // With the band gone, SUM(amount, Band, cond) keeps the args {amount, cond} and COUNT(Band,
      // cond) keeps {cond}, the positions that aggregateValue() and aggregateCondition() read.
      e->name = e->args[bandArg]->name;
      e->args.erase(e->args.begin() + static_cast<long>(bandArg));
    }
    // A literal pattern can be checked now; a computed one has no value until evaluate() runs.
    // `why` stays empty when the literal is not text, which selects the general message.
    if ((e->op == ExprOp::FormatNumber || e->op == ExprOp::FormatDate) && e->args[1]->op == ExprOp::Literal) {
      std::string why;
      const Value& p = e->args[1]->literal;
      bool ok = p.kind() == Value::Kind::Text &&
                (e->op == ExprOp::FormatNumber ? checkNumberPattern(p.asText(), &why) : checkDatePattern(p.asText(), &why));
      if (!ok) throw ExpressionError(fn.offset, why.empty() ? "the format must be text" : why);
    }
    return e;
  }

  Lexer lex_;
  int nesting_ = 0;
};

// Exact numbers for arithmetic: kind and value scaled to ten-thousandths.
enum class NumKind { Integer, Money, Float };

// Null ranks as an integer, the narrowest kind, so it does not change the kind of the other
// operand: null + 2 is the integer 2.
NumKind numKind(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Integer: return NumKind::Integer;
    case Value::Kind::Money: return NumKind::Money;
    case Value::Kind::Float: return NumKind::Float;
    default: throw ReportError("a number was expected");
  }
}

std::int64_t intOf(const Value& v) { return v.isNull() ? 0 : v.asInteger(); }

// The product is formed in 128 bits because a 64-bit integer times 10000 may not fit in 64. Float
// has no case here: callers take their Float branch first.
__int128 unitsOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Integer: return static_cast<__int128>(v.asInteger()) * 10000;
    case Value::Kind::Money: return v.asMoney().units;
    default: throw ReportError("a number was expected");
  }
}

double floatOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Integer: return static_cast<double>(v.asInteger());
    case Value::Kind::Money: return static_cast<double>(v.asMoney().units) / 10000.0;
    case Value::Kind::Float: return v.asFloat();
    default: throw ReportError("a number was expected");
  }
}

// Callers compute in 128 bits and bring the finished result here, so overflow is found by
// comparison and reported instead of wrapping around.
Value moneyChecked(__int128 units) {
  if (units > std::numeric_limits<std::int64_t>::max() || units < std::numeric_limits<std::int64_t>::min())
    throw ReportError("amount out of range");
  return Value::moneyUnits(static_cast<std::int64_t>(units));
}

Value integerChecked(__int128 v) {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
    throw ReportError("integer out of range");
  return Value::integer(static_cast<std::int64_t>(v));
}

// a / b rounded half to even; b != 0.
__int128 divHalfEven(__int128 a, __int128 b) {
  // Moving the sign to a makes its sign that of the quotient. The rounding step needs this, since
  // a q of 0 has lost its sign: -7 / 10 truncates to 0 and must go to -1.
  if (b < 0) a = -a, b = -b;
  __int128 q = a / b, r = a % b;
  if (r < 0) r = -r;
  __int128 twice = r * 2;
  // Ties go to the even neighbour: 25 / 10 gives 2 with remainder 5, a tie, and stays 2; 35 / 10
  // gives 3 and moves to 4.
  if (twice > b || (twice == b && (q % 2 != 0))) q += a < 0 ? -1 : 1;
  return q;
}

// Relies on the order of the NumKind enumerators, narrowest first.
NumKind widest(NumKind a, NumKind b) { return a > b ? a : b; }

void requireNumbers(const Value& a, const Value& b, const char* what) {
  bool okA = a.isNumber() || a.isNull();
  bool okB = b.isNumber() || b.isNull();
  if (!okA || !okB) throw ReportError(std::string("cannot ") + what + " these values");
}

bool isDateKind(const Value& v) { return v.kind() == Value::Kind::DateTime || v.kind() == Value::Kind::IntDate; }

}  // namespace

const Expr* Expr::aggregateCondition() const {
  std::size_t idx = op == ExprOp::Count ? 0 : 1;
  return args.size() > idx ? args[idx].get() : nullptr;
}

ExprPtr parseExpression(std::string_view text) { return Parser(text).parseAll(); }

std::vector<TextPart> parseMemoText(std::string_view text) {
  std::vector<TextPart> parts;
  std::string lit;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '[') {
      lit.push_back(text[i++]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      lit.push_back('[');
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    // Tracks the open quote so that a "]" inside quoted text does not end the expression. A
    // doubled '' closes and reopens at once, which leaves the state right.
    char quote = 0;
    for (; j < text.size(); ++j) {
      if (quote) {
        if (text[j] == quote) quote = 0;
      } else if (text[j] == '\'' || text[j] == '"') {
        quote = text[j];
      } else if (text[j] == ']') {
        break;
      }
    }
    if (j >= text.size()) throw ExpressionError(i, "\"[\" without its \"]\" (write \"[[\" for a bracket)");
    if (!lit.empty()) {
      parts.push_back(TextPart{std::move(lit), nullptr});
      // A moved-from string has an unspecified value, so it is emptied explicitly before the next
      // run.
      lit.clear();
    }
    try {
      parts.push_back(TextPart{{}, parseExpression(text.substr(i + 1, j - i - 1))});
    } catch (const ExpressionError& e) {
      // Shifts the offset from the expression to the whole memo text: in "Sum: [1 +]" the bracket
      // is at 5 and the operand is missing at 3 of "1 +", which gives 5 + 1 + 3 = 9.
      throw ExpressionError(i + 1 + e.offset(), e.what());
    }
    i = j + 1;
  }
  if (!lit.empty()) parts.push_back(TextPart{std::move(lit), nullptr});
  return parts;
}

Value addValues(const Value& a, const Value& b) {
  // Tested before the number check, so that text can join with a value that is not a number, in
  // its display form.
  if (a.kind() == Value::Kind::Text || b.kind() == Value::Kind::Text) return Value::text(displayText(a) + displayText(b));
  if (a.isNull() && b.isNull()) return Value();
  requireNumbers(a, b, "add");
  switch (widest(numKind(a), numKind(b))) {
    case NumKind::Integer: return integerChecked(static_cast<__int128>(intOf(a)) + intOf(b));
    case NumKind::Money: return moneyChecked(unitsOf(a) + unitsOf(b));
    case NumKind::Float: return Value::floating(floatOf(a) + floatOf(b));
  }
  return {};
}

Value subtractValues(const Value& a, const Value& b) {
  if (a.isNull() && b.isNull()) return Value();
  requireNumbers(a, b, "subtract");
  switch (widest(numKind(a), numKind(b))) {
    case NumKind::Integer: return integerChecked(static_cast<__int128>(intOf(a)) - intOf(b));
    case NumKind::Money: return moneyChecked(unitsOf(a) - unitsOf(b));
    case NumKind::Float: return Value::floating(floatOf(a) - floatOf(b));
  }
  return {};
}

Value multiplyValues(const Value& a, const Value& b) {
  if (a.isNull() && b.isNull()) return Value();
  requireNumbers(a, b, "multiply");
  NumKind ka = numKind(a), kb = numKind(b);
  switch (widest(ka, kb)) {
    case NumKind::Integer: return integerChecked(static_cast<__int128>(intOf(a)) * intOf(b));
    case NumKind::Money:
      // Units times a whole number are still units. Money times money carries the factor 10000
      // twice, so one is divided out: 1.50 * 2.25 is 15000 * 22500 / 10000 = 33750 units, or
      // 3.375.
      if (ka == NumKind::Integer) return moneyChecked(unitsOf(b) * intOf(a));
      if (kb == NumKind::Integer) return moneyChecked(unitsOf(a) * intOf(b));
      return moneyChecked(divHalfEven(unitsOf(a) * unitsOf(b), 10000));
    case NumKind::Float: return Value::floating(floatOf(a) * floatOf(b));
  }
  return {};
}

Value divideValues(const Value& a, const Value& b) {
  if (a.isNull() && b.isNull()) return Value();
  requireNumbers(a, b, "divide");
  if (widest(numKind(a), numKind(b)) == NumKind::Float) {
    double d = floatOf(b);
    if (d == 0) throw ReportError("division by zero");
    return Value::floating(floatOf(a) / d);
  }
  // Two integers also divide as money, to four decimals: 7 / 2 is 70000 * 10000 / 20000 = 35000
  // units, or 3.5. The extra factor 10000 restores the scale that the division cancels. A null
  // divisor counts as 0 and throws.
  __int128 den = unitsOf(b);
  if (den == 0) throw ReportError("division by zero");
  return moneyChecked(divHalfEven(unitsOf(a) * 10000, den));
}

// Tries text, booleans and dates before plain numbers. Null takes the empty value of the other
// side, "" for text and 0 for dates and numbers, while null against a boolean is refused.
int compareValues(const Value& a, const Value& b) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.isNull() && b.isNull()) return 0;
  bool textA = a.kind() == Value::Kind::Text, textB = b.kind() == Value::Kind::Text;
  if (textA || textB) {
    if ((textA || a.isNull()) && (textB || b.isNull())) return sign(displayText(a), displayText(b));
    throw ReportError("cannot compare text with a value that is not text");
  }
  if (a.kind() == Value::Kind::Bool && b.kind() == Value::Kind::Bool) return sign(a.asBool(), b.asBool());
  if (isDateKind(a) || isDateKind(b)) {
    // Dates compare by day number, then by milliseconds. A date without a time counts as
    // millisecond 0, so a DateTime later on the same day is greater than it, not equal.
    auto key = [](const Value& v) -> std::pair<std::int64_t, std::int32_t> {
      switch (v.kind()) {
        case Value::Kind::DateTime: return {v.asDateTime().date, v.asDateTime().millis};
        case Value::Kind::IntDate: return {v.asIntDate().value, 0};
        case Value::Kind::Integer: return {v.asInteger(), 0};
        case Value::Kind::Null: return {0, 0};
        default: throw ReportError("cannot compare a date with this value");
      }
    };
    return sign(key(a), key(b));
  }
  requireNumbers(a, b, "compare");
  if (widest(numKind(a), numKind(b)) == NumKind::Float) return sign(floatOf(a), floatOf(b));
  // Units let integers and money compare exactly: 2 and 2.00 are both 20000.
  return sign(unitsOf(a), unitsOf(b));
}

bool isTrue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return false;
    case Value::Kind::Bool: return v.asBool();
    case Value::Kind::Integer: return v.asInteger() != 0;
    case Value::Kind::Money: return v.asMoney().units != 0;
    case Value::Kind::Float: return v.asFloat() != 0;
    default: throw ReportError("a condition must give true or false");
  }
}

// Walks the tree recursively; `arg` evaluates a child at the moment it is called. Where both
// operands are arguments of one call, C++ does not fix which is evaluated first, so a context must
// not depend on the order of its lookups.
Value evaluate(const Expr& e, EvalContext& ctx) {
  auto arg = [&](std::size_t i) { return evaluate(*e.args[i], ctx); };
  switch (e.op) {
    case ExprOp::Literal: return e.literal;
    case ExprOp::Field: return ctx.fieldValue(e);
    case ExprOp::Name: return ctx.nameValue(e);
    case ExprOp::Neg: {
      Value v = arg(0);
      // Null is returned as it is, because subtracting it from 0 would give 0. The subtraction
      // keeps the kind of number and reports the one integer whose negative does not fit.
      if (v.isNull()) return v;
      return subtractValues(Value::integer(0), v);
    }
    case ExprOp::Not: return Value::boolean(!isTrue(arg(0)));
    case ExprOp::Add: return addValues(arg(0), arg(1));
    case ExprOp::Sub: return subtractValues(arg(0), arg(1));
    case ExprOp::Mul: return multiplyValues(arg(0), arg(1));
    case ExprOp::Div: return divideValues(arg(0), arg(1));
    case ExprOp::Eq: return Value::boolean(compareValues(arg(0), arg(1)) == 0);
    case ExprOp::Ne: return Value::boolean(compareValues(arg(0), arg(1)) != 0);
    case ExprOp::Lt: return Value::boolean(compareValues(arg(0), arg(1)) < 0);
    case ExprOp::Le: return Value::boolean(compareValues(arg(0), arg(1)) <= 0);
    case ExprOp::Gt: return Value::boolean(compareValues(arg(0), arg(1)) > 0);
    case ExprOp::Ge: return Value::boolean(compareValues(arg(0), arg(1)) >= 0);
    // The right side is evaluated only when the left is true (for Or: false), so "qty <> 0 and 10
    // / qty > 1" does not divide by zero.
    case ExprOp::And: return Value::boolean(isTrue(arg(0)) && isTrue(arg(1)));
    case ExprOp::Or: return Value::boolean(isTrue(arg(0)) || isTrue(arg(1)));
    // Evaluates only the chosen branch, so iif(qty = 0, 0, 10 / qty) does not throw for 0.
    case ExprOp::Iif: return isTrue(arg(0)) ? arg(1) : arg(2);
    case ExprOp::Abs: {
      Value v = arg(0);
      if (v.isNull()) return v;
      return compareValues(v, Value::integer(0)) < 0 ? subtractValues(Value::integer(0), v) : v;
    }
    case ExprOp::IsNull: return Value::boolean(arg(0).isNull());
    case ExprOp::FormatNumber: {
      Value p = arg(1);
      if (p.kind() != Value::Kind::Text) throw ReportError("FormatNumber needs a text format");
      return Value::text(formatNumber(arg(0), p.asText()));
    }
    case ExprOp::FormatDate: {
      Value p = arg(1);
      if (p.kind() != Value::Kind::Text) throw ReportError("FormatDate needs a text format");
      return Value::text(formatDate(arg(0), p.asText()));
    }
    // The node is passed whole, with its arguments not yet evaluated, so the context can evaluate
    // the expression and the condition as often as it needs.
    case ExprOp::Sum:
    case ExprOp::Count:
    case ExprOp::RunSum: return ctx.aggregateValue(e);
  }
  return {};
}

}  // namespace report
