/*
 * Compiles an expression into a postfix program and measures the stack it needs, so that it can be
 * run repeatedly without being parsed again. The nested compiler walks the text once with one
 * token of look-ahead: each grammar rule starts with its first token current, appends its code to
 * the owner and returns with the token after it current. The first error is kept and the rules
 * above it return without emitting more. Compile then checks the finished code, discards it if
 * there was an error and sizes the stack; EvaluateCompiled must come after it.
 */
#include "data/language/ExpressionParser.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <random>
#include <system_error>

namespace qv {

namespace {

// The texts users see for each error code, kept as they have always read.
constexpr std::string_view kErrorTexts[] = {
    "No Syntax Error",        "Syntax Error",      "Unbalanced Parentheses", "No Expression Present",
    "Equal Sign Expected",    "Variable Not Found", "Divide By Zero",        "Missing Value",
};

// Fixed to ASCII, as are the three functions below, so the process locale does not change how an
// expression is read.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that end a name or a number.
bool IsDelimiter(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '^':
    case '=': case '(': case ')': case '<': case '>':
      return true;
    default:
      return IsSpace(c);
  }
}

// Joins two 32-bit draws into one 64-bit seed, so that separate parsers do not share a random
// sequence by design.
std::uint64_t UnpredictableSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

// Recursive-descent compiler from text to a postfix program. Each rule emits the code
// that leaves its value on the evaluation stack. The first error found stops the
// compilation.
class ExpressionParser::Compiler {
 public:
  Compiler(ExpressionParser& owner, std::string_view text) : owner_(owner), text_(text) {}

  // Text that is empty or holds only white space is reported as no expression, apart from a syntax
  // error.
  void Run() {
    Next();
    if (token_.kind == Kind::kEnd) {
      Fail(kNoExpression, token_.position);
      return;
    }
    Expression(0);
    if (failed_) return;
    if (token_.kind != Kind::kEnd) {
      // Text after a complete expression: a stray ")" is a parenthesis without its
      // opening one; anything else cannot follow an expression.
      Fail(IsOperator(')') ? kUnbalancedParentheses : kSyntaxError, token_.position);
    }
  }

 private:
  enum class Kind { kEnd, kOperator, kName, kNumber, kFunction, kInvalid };
  // Operators are identified by their character; the two-character ones by these.
  static constexpr char kLessEqual = 'l';
  // A letter cannot clash with a one-character operator, because Next takes a letter as the start
  // of a name.
  static constexpr char kGreaterEqual = 'g';
  static constexpr char kNotEqual = 'n';

  struct Token {
    Kind kind = Kind::kEnd;
    char op = 0;
    std::uint8_t function = kOpConstant;
    double number = 0;
    std::string name;  // lower-cased
    // Byte offset in the text, used for error positions. It is the token's first character, except
    // that ReadNumber moves it to the character that spoils a number.
    std::size_t position = 0;
  };

  bool IsOperator(char op) const { return token_.kind == Kind::kOperator && token_.op == op; }
  bool IsSign() const { return IsOperator('+') || IsOperator('-'); }
  bool IsRelation() const {
    if (token_.kind != Kind::kOperator) return false;
    switch (token_.op) {
      case '<': case '>': case '=': case kLessEqual: case kGreaterEqual: case kNotEqual:
        return true;
      default:
        return false;
    }
  }

  // Later calls are ignored, so the position reported is that of the earliest error and not of one
  // that follows from it.
  void Fail(int code, std::size_t position) {
    if (failed_) return;
    failed_ = true;
    owner_.compileError_ = code;
    owner_.compileErrorPosition_ = position;
  }

  // --- Tokens ------------------------------------------------------------------------------

  void Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    // The fresh token has the kind kEnd, which stands when the text is used up.
    token_ = Token{};
    token_.position = pos_;
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    token_.kind = Kind::kOperator;
    // The two-character operators are tested first; otherwise <= would be cut into < and =. They
    // must be written without a space and in this order.
    if (c == '<' && next == '>') {
      token_.op = kNotEqual;
      pos_ += 2;
    } else if (c == '<' && next == '=') {
      token_.op = kLessEqual;
      pos_ += 2;
    } else if (c == '>' && next == '=') {
      token_.op = kGreaterEqual;
      pos_ += 2;
    } else if (IsDelimiter(c)) {
      token_.op = c;
      ++pos_;
    } else if (IsLetter(c) || c == '_') {
      ReadName();
    } else if (IsDigit(c) || c == '.') {
      ReadNumber();
    } else {
      // The position does not advance, but no rule accepts this kind, so compilation fails instead
      // of looping.
      token_.kind = Kind::kInvalid;  // a character the language does not know
    }
  }

  // A name runs up to the next delimiter and may contain digits, points and other characters. Thus
  // log10 is one name and not log followed by 10. The four function names are reserved in whatever
  // case they are written, so a variable with such a name cannot be reached.
  void ReadName() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsDelimiter(text_[pos_])) ++pos_;
    token_.name.resize(pos_ - start);
    std::transform(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   token_.name.begin(), ToLower);
    token_.kind = Kind::kName;
    if (token_.name == "not_missing") {
      token_.kind = Kind::kFunction;
      token_.function = kOpNotMissing;
    } else if (token_.name == "log") {
      token_.kind = Kind::kFunction;
      token_.function = kOpLog;
    } else if (token_.name == "log10") {
      token_.kind = Kind::kFunction;
      token_.function = kOpLog10;
    } else if (token_.name == "rand") {
      token_.kind = Kind::kFunction;
      token_.function = kOpRand;
    }
  }

  // digits [. digits] [(e|E) [+|-] digits], starting with a digit or a point.
  void ReadNumber() {
    const std::size_t start = pos_;
    auto digits = [&] {
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    };
    digits();
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      digits();
    }
    bool negativeExponent = false;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      // Looks ahead without moving pos_: the e belongs to the number only if a digit follows. In
      // 1e-3 all of it is read; in 1e the position stays on the e, which is then reported.
      std::size_t p = pos_ + 1;
      if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
        negativeExponent = text_[p] == '-';
        ++p;
      }
      if (p < text_.size() && IsDigit(text_[p])) {
        pos_ = p;
        digits();
      }
    }
    if (pos_ < text_.size() && !IsDelimiter(text_[pos_])) {
      // A number runs into letters or other characters ("12abc", "1.2.3", "1e").
      token_.kind = Kind::kInvalid;
      token_.position = pos_;
      return;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    double value = 0;
    // from_chars ignores the locale and leaves value unchanged when the number is out of range, so
    // the exponent's sign decides: 1e999 becomes infinity and 1e-999 becomes 0.
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
      value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || ptr != last) {
      token_.kind = Kind::kInvalid;  // a lone "."
      return;
    }
    token_.kind = Kind::kNumber;
    token_.number = value;
  }

  // --- Code ------------------------------------------------------------------------------

  void Emit(std::uint8_t op, std::size_t position = 0, double value = 0, int slot = 0) {
    Instruction in{};
    in.op = op;
    in.slot = slot;
    // Held at the upper bound, since a plain cast of a longer offset would wrap round to a wrong
    // place.
    in.position = static_cast<std::uint32_t>(std::min<std::size_t>(position, UINT32_MAX - 1));
    in.value = value;
    owner_.code_.push_back(in);
  }

  // A binary operator. In postfix code an operand that is a single constant or name is
  // the last instruction before the operator, and a left operand that is one too comes
  // just before it (a longer operand always ends in an operator), so such operands are
  // folded into the operator's instruction.
  void EmitBinary(char op, std::size_t position) {
    const Binary b = BinaryOf(op);
    auto& code = owner_.code_;
    const std::size_t n = code.size();
    // Tested first, because the next test would match as well. For x + 2 the name and the constant
    // become one instruction; for 3 - x only the name is folded and the 3 stays on the stack; for
    // x * -2 the code ends in a negation, so nothing is folded.
    if (n >= 2 && code[n - 1].op == kOpConstant && code[n - 2].op == kOpName) {
      const double value = code[n - 1].value;
      const int slot = code[n - 2].slot;
      code.resize(n - 2);
      Emit(BinaryOp(b, kNameAndConstant), position, value, slot);
    } else if (n >= 1 && code[n - 1].op == kOpConstant) {
      const double value = code[n - 1].value;
      code.pop_back();
      Emit(BinaryOp(b, kRightConstant), position, value);
    } else if (n >= 1 && code[n - 1].op == kOpName) {
      const int slot = code[n - 1].slot;
      code.pop_back();
      Emit(BinaryOp(b, kRightName), position, 0, slot);
    } else {
      Emit(BinaryOp(b, kOnStack), position);
    }
  }

  static Binary BinaryOf(char op) {
    switch (op) {
      case '+': return Binary::kAdd;
      case '-': return Binary::kSubtract;
      case '*': return Binary::kMultiply;
      case '/': return Binary::kDivide;
      case '%': return Binary::kRemainder;
      case '^': return Binary::kPower;
      case '<': return Binary::kLess;
      case '>': return Binary::kGreater;
      case '=': return Binary::kEqual;
      case kLessEqual: return Binary::kLessEqual;
      case kGreaterEqual: return Binary::kGreaterEqual;
      // Stands for kNotEqual, the one operator character without a case above.
      default: return Binary::kNotEqual;
    }
  }

  // Limits the recursion, so deeply nested text ends in a syntax error and not in an exhausted
  // call stack. Expression and Power call it because the nesting level grows only on entry to
  // these two.
  bool Enter(int nesting) {
    if (nesting > kMaxNesting) {
      Fail(kSyntaxError, token_.position);
      return false;
    }
    return true;
  }

  // --- Grammar ------------------------------------------------------------------------------

  // expression := sum [ relation expression ]
  void Expression(int nesting) {
    if (!Enter(nesting)) return;
    Sum(nesting);
    if (failed_ || !IsRelation()) return;
    const char op = token_.op;
    const std::size_t at = token_.position;
    // Set by a relation at any depth, including one inside parentheses.
    owner_.programRelational_ = true;
    Next();
    // The recursion groups relations from the right: a < b < c is a < (b < c).
    Expression(nesting + 1);
    if (!failed_) EmitBinary(op, at);
  }

  // sum := term { (+|-) term }
  void Sum(int nesting) {
    Term(nesting);
    // The loop groups from the left: 10 - 4 - 3 is 6 - 3, which is 3.
    while (!failed_ && IsSign()) {
      const char op = token_.op;
      const std::size_t at = token_.position;
      Next();
      Term(nesting);
      if (!failed_) EmitBinary(op, at);
    }
  }

  // term := first-factor [ ^ power ] { (*|/|%) [sign] operand [ ^ power ] }
  void Term(int nesting) {
    // The sign binds before the power here too: -3^2 is (-3)^2, or 9, whereas in 0 - 3^2 the minus
    // is the operator of a sum and the result is -9.
    SignedFactor(nesting);
    if (!failed_ && IsOperator('^')) Exponent(nesting);
    while (!failed_ && (IsOperator('*') || IsOperator('/') || IsOperator('%'))) {
      const char op = token_.op;
      const std::size_t at = token_.position;
      Next();
      bool negate = false;
      if (IsSign()) {
        negate = token_.op == '-';
        Next();
      }
      FunctionOfPrimary(nesting);
      if (failed_) return;
      if (negate) Emit(kOpNegate);  // the sign binds before the power: 2 * -3^2 is 18
      if (IsOperator('^')) Exponent(nesting);
      if (!failed_) EmitBinary(op, at);
    }
  }

  // "^" power, applied to the value already on the stack.
  void Exponent(int nesting) {
    const std::size_t at = token_.position;
    Next();
    // The operator is emitted only after its right operand, including further powers, which makes
    // 2^3^2 group from the right.
    Power(nesting + 1);
    if (!failed_) EmitBinary('^', at);
  }

  // first-factor := [sign] [function] primary; the function applies first: -log x is
  // -(log x).
  void SignedFactor(int nesting) {
    bool negate = false;
    // Takes one sign at most; in --3 the second minus reaches Primary and is a syntax error. A
    // plus emits no code.
    if (IsSign()) {
      negate = token_.op == '-';
      Next();
    }
    FunctionOfPrimary(nesting);
    if (!failed_ && negate) Emit(kOpNegate);
  }

  // power := [sign] [function] primary [ ^ power ], right to left: 2^3^2 is 2^9.
  void Power(int nesting) {
    if (!Enter(nesting)) return;
    SignedFactor(nesting);
    if (!failed_ && IsOperator('^')) Exponent(nesting);
  }

  // operand := [function] primary
  void FunctionOfPrimary(int nesting) {
    if (token_.kind == Kind::kFunction) {
      const std::uint8_t function = token_.function;
      if (function == kOpRand) owner_.drawsRandom_ = true;
      Next();
      // The operand is a primary and not another function or a power: log x^2 is (log x)^2, and
      // log log x needs parentheses as log (log x). rand takes an operand like the others.
      Primary(nesting);
      if (!failed_) Emit(function);
      return;
    }
    Primary(nesting);
  }

  // primary := ( expression ) | name | number
  void Primary(int nesting) {
    switch (token_.kind) {
      case Kind::kNumber:
        Emit(kOpConstant, token_.position, token_.number);
        Next();
        return;
      case Kind::kName: {
        // The name is resolved while compiling and the program keeps only its slot; a negative
        // slot means an unknown name.
        const int slot = owner_.LookUpName(token_.name);
        if (slot < 0) {
          Fail(kVariableNotFound, token_.position);
          return;
        }
        owner_.readsNames_ = true;
        Emit(kOpName, token_.position, 0, slot);
        Next();
        return;
      }
      case Kind::kOperator:
        if (token_.op == '(') {
          // Kept so that a missing ")" is reported at the parenthesis left open and not where the
          // search for it ended.
          const std::size_t open = token_.position;
          Next();
          Expression(nesting + 1);
          if (failed_) return;
          if (!IsOperator(')')) {
            Fail(kUnbalancedParentheses, open);
            return;
          }
          Next();
          return;
        }
        break;
      default:
        break;
    }
    // Reached when no operand can start here: at the end of the text after "2 +", at an operator
    // other than "(", at a second function or at an unknown character.
    Fail(kSyntaxError, token_.position);
  }

  ExpressionParser& owner_;
  // A view of the owner's text_, which must not change while the compiler runs.
  std::string_view text_;
  std::size_t pos_ = 0;
  Token token_;
  bool failed_ = false;
};

ExpressionParser::ExpressionParser() : random_(UnpredictableSeed()) {}

ExpressionParser::~ExpressionParser() = default;

std::string_view ExpressionParser::ErrorText(int code) {
  // The code is the index into the table of texts, so their order must follow the numbering of the
  // error codes.
  if (code < 0 || code >= static_cast<int>(std::size(kErrorTexts))) return {};
  return kErrorTexts[code];
}

// Replays only the effect of each instruction on the stack height and returns the greatest height,
// or 0 for code that takes a value that is not there or does not end with exactly one. For
// (x+1)*(y+2) the heights are 1, 2 and 1, so the result is 2.
std::size_t ExpressionParser::StackDepthOf(const std::vector<Instruction>& code) {
  // Relies on kNotEqual being the last enumerator of Binary; an operator added after it would be
  // rejected here.
  constexpr int kBinaryCount = static_cast<int>(Binary::kNotEqual) + 1;
  std::size_t depth = 0;
  std::size_t deepest = 0;
  for (const Instruction& in : code) {
    switch (in.op) {
      case kOpConstant:
      case kOpName:
        ++depth;
        break;
      case kOpNegate:
      case kOpNotMissing:
      case kOpLog:
      case kOpLog10:
      case kOpRand:
        if (depth < 1) return 0;
        break;
      default: {
        const int k = in.op - kOpFirstBinary;
        if (k < 0 || k >= 4 * kBinaryCount) return 0;
        // The remainder by 4 is the operand form, which alone decides the change in height: two
        // stack operands leave one value, a folded right operand replaces the top, and a name with
        // a constant pushes a new value.
        switch (static_cast<Form>(k % 4)) {
          case kOnStack:
            if (depth < 2) return 0;
            --depth;
            break;
          case kRightConstant:
          case kRightName:
            if (depth < 1) return 0;
            break;
          case kNameAndConstant:
            ++depth;
            break;
        }
        break;
      }
    }
    deepest = std::max(deepest, depth);
  }
  return depth == 1 ? deepest : 0;
}

bool ExpressionParser::Compile(std::string_view text) {
  // The parser keeps its own copy, which the compiler reads, so the caller's text need not outlive
  // the call. It has to be assigned before the compiler is created.
  text_.assign(text);
  code_.clear();
  compiled_ = true;
  readsNames_ = false;
  drawsRandom_ = false;
  programRelational_ = false;
  compileError_ = kNoError;
  compileErrorPosition_ = kNoPosition;
  Compiler compiler(*this, text_);
  compiler.Run();
  std::size_t depth = 1;
  if (compileError_ == kNoError) {
    // The evaluators trust the stack to be deep enough: the code itself is measured
    // rather than the parser's count, and code that does not add up is not run.
    depth = StackDepthOf(code_);
    if (depth == 0) {
      compileError_ = kSyntaxError;
      compileErrorPosition_ = 0;
      // Keeps one slot in the stack even when there is no program.
      depth = 1;
    }
  }
  // The rules emit code as they go, so an error can leave half a program, which must not be run.
  if (compileError_ != kNoError) code_.clear();
  maxDepth_ = depth;
  stack_.assign(maxDepth_, 0.0);
  errorCode_ = compileError_;
  errorPosition_ = compileErrorPosition_;
  relational_ = programRelational_;
  return compileError_ == kNoError;
}

double ExpressionParser::EvaluateCompiled() {
  return Run([this](int slot) { return GetVariableValue(slot); }, [this](double x) { return NotMissing(x); });
}

double ExpressionParser::Evaluate(std::string_view text) {
  // The result is not tested: a failed compilation leaves an empty program, and its error stays in
  // compileError_.
  Compile(text);
  return EvaluateCompiled();
}

}  // namespace qv
