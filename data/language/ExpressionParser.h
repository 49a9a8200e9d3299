#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Random.h"

namespace qv {

// The arithmetic and relational expressions users write over variable names: new
// variables, observation selections, the filter of an analysis database.
//
// The language, precedence highest first:
//   function application to the following primary: not_missing, log, log10, rand
//   unary sign
//   ^          right to left; a sign after ^ belongs to the exponent (2^-1 is 0.5), and a
//              leading sign to the base (-2^2 is 4)
//   * / %      left to right; % truncates both sides and keeps the dividend's sign
//   + -        left to right
//   < <= > >= = <>   right to left (a < b < c is a < (b < c)); each gives 1 or 0
// Primaries are numbers (1, .5, 2.5e-3), names and parenthesised expressions. Every
// operator and function gives the missing value DBL_MAX when an operand is missing.
// Names and function names are case-insensitive.
//
// A text is compiled once into a program that can then be evaluated any number of times
// (once per record). Compiling finds every syntax error and unknown name, and reports the
// first with its byte offset in the text; a text that compiled with an error evaluates
// to DBL_MAX. Evaluation can only meet a division by zero, which gives DBL_MAX for that
// evaluation.
//
// A subclass gives names their meaning: it binds each name to a slot when the text is
// compiled and gives the slot's value when the program runs.
class ExpressionParser {
 public:
  enum ErrorCode : int {
    kNoError = 0,
    kSyntaxError = 1,
    kUnbalancedParentheses = 2,
    kNoExpression = 3,
    kEqualSignExpected = 4,  // kept for the table; the language itself never sets it
    kVariableNotFound = 5,
    kDivideByZero = 6,
    kMissingValueCode = 7,  // a subclass may set it while a value is read; it is not an error
  };
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
  // Parentheses, exponent chains and relation chains may nest this deep; deeper text is
  // a syntax error rather than a risk to the stack.
  static constexpr int kMaxNesting = 256;

  ExpressionParser();
  ExpressionParser(const ExpressionParser&) = delete;
  ExpressionParser& operator=(const ExpressionParser&) = delete;
  virtual ~ExpressionParser();

  // Compiles the text and evaluates it once. The result is DBL_MAX when an error was
  // met, except for a text without any token: error 3 and the result 0.
  double Evaluate(std::string_view text);

  // Compiles the text in place of the previous program. False when it holds a syntax
  // error or an unknown name (error codes 1 to 5), true otherwise.
  bool Compile(std::string_view text);
  // Evaluates the compiled program once, reading names through GetVariableValue.
  double EvaluateCompiled();
  bool IsCompiled() const { return compiled_; }
  const std::string& GetCompiledText() const { return text_; }

  // The error of the latest compilation or evaluation, and where it lies in the text
  // (kNoPosition when a subclass set it).
  int GetErrorCode() const { return errorCode_; }
  std::size_t GetErrorPosition() const { return errorPosition_; }
  // The text of the current error code, and of any code ("" outside 0 to 7).
  std::string_view GetErrorText() const { return ErrorText(errorCode_); }
  static std::string_view ErrorText(int code);
  // Whether the compiled text holds a relational operator, that is, whether it is a
  // condition.
  bool IsRelational() const { return relational_; }
  // Whether the compiled program reads any name, and whether it draws random numbers.
  bool ReadsNames() const { return readsNames_; }
  bool DrawsRandomNumbers() const { return drawsRandom_; }

  void SetError(int code) {
    errorCode_ = code;
    errorPosition_ = kNoPosition;
  }
  // Clears the error and the relational flag; the compiled program stays.
  void Reset() {
    errorCode_ = kNoError;
    errorPosition_ = kNoPosition;
    relational_ = false;
  }

  // rand() draws from this evaluator's own generator, seeded unpredictably when the
  // evaluator is made; seed it to repeat a sequence of draws.
  void SeedRandom(std::uint64_t seed) { random_.Seed(seed); }

 protected:
  // The slot of a name (given lower-cased), or -1 when the name means nothing.
  virtual int LookUpName(std::string_view name) = 0;
  // The value of a bound slot for the current evaluation.
  virtual double GetVariableValue(int slot) = 0;
  // The result of not_missing for a present value.
  virtual double NotMissing(double value) = 0;

  // Runs the compiled program with `load(slot)` giving the value of a slot and
  // `notMissing(x)` the result of not_missing; sets the error code. Subclasses call it
  // with inlined loaders so that a per-record loop makes no virtual call per value.
  template <class Load, class NotMissingFn>
  double Run(Load&& load, NotMissingFn&& notMissing);

  // Runs the compiled program for n consecutive evaluations (records) at once, one
  // instruction over all n before the next, and writes the n results to out. n is at
  // most kBlockSize. `loadColumn(slot, values)` fills the slot's n values. Each result
  // is what Run would give for that evaluation; the error code afterwards is the first
  // division by zero met, if any. The instruction dispatch, the missing checks and the
  // value reads then run in tight loops. A program that draws random numbers must use
  // Run, so that its draws come in evaluation order.
  static constexpr std::size_t kBlockSize = 256;
  template <class LoadColumn, class NotMissingFn>
  void RunBlock(std::size_t n, LoadColumn&& loadColumn, NotMissingFn&& notMissing, double* out);

 private:
  // The program is postfix code over a stack of doubles. Binary operators come in four
  // forms by where they find their operands, so that the common "name op constant" of a
  // filter is one instruction rather than three.
  enum class Binary : std::uint8_t {
    kAdd, kSubtract, kMultiply, kDivide, kRemainder, kPower,
    kLess, kLessEqual, kGreater, kGreaterEqual, kEqual, kNotEqual,
  };
  enum Form : std::uint8_t {
    kOnStack,          // both operands on the stack
    kRightConstant,    // left on the stack, right the instruction's constant
    kRightName,        // left on the stack, right the instruction's name
    kNameAndConstant,  // left the instruction's name, right its constant
  };
  enum Op : std::uint8_t {
    kOpConstant, kOpName, kOpNegate, kOpNotMissing, kOpLog, kOpLog10, kOpRand,
    kOpFirstBinary,  // then four codes, one per form, for each binary operator in turn
  };
  static constexpr std::uint8_t BinaryOp(Binary b, Form f) {
    return static_cast<std::uint8_t>(kOpFirstBinary + 4 * static_cast<int>(b) + f);
  }
  struct Instruction {
    std::uint8_t op;
    std::int32_t slot;         // a name's slot
    std::uint32_t position;    // byte offset of the operator, for a division by zero
    double value;              // a constant
  };

  // The depth of stack the program needs, from the stack effect of each instruction; 0
  // when an instruction would take more values than the stack holds, an opcode is
  // unknown, or the program does not end with exactly one value. Run and RunBlock index
  // their stacks without checks, so Compile sizes them by this count and refuses a
  // program it rejects.
  static std::size_t StackDepthOf(const std::vector<Instruction>& code);

  template <Binary B>
  static double Apply(double a, double b, std::uint32_t position, std::uint32_t& divisionByZeroAt) {
    if (a == kMissingResult || b == kMissingResult) return kMissingResult;
    if constexpr (B == Binary::kAdd) {
      return a + b;
    } else if constexpr (B == Binary::kSubtract) {
      return a - b;
    } else if constexpr (B == Binary::kMultiply) {
      return a * b;
    } else if constexpr (B == Binary::kDivide) {
      if (b == 0) {
        if (divisionByZeroAt == UINT32_MAX) divisionByZeroAt = position;
        return 0;
      }
      return a / b;
    } else if constexpr (B == Binary::kRemainder) {
      // Both sides truncated; the remainder keeps the dividend's sign, as the integer
      // remainder does, and fmod has no range to overflow.
      const double d = std::trunc(b);
      if (d == 0) {
        if (divisionByZeroAt == UINT32_MAX) divisionByZeroAt = position;
        return 0;
      }
      return std::fmod(std::trunc(a), d);
    } else if constexpr (B == Binary::kPower) {
      return std::pow(a, b);
    } else if constexpr (B == Binary::kLess) {
      return a < b ? 1.0 : 0.0;
    } else if constexpr (B == Binary::kLessEqual) {
      return a <= b ? 1.0 : 0.0;
    } else if constexpr (B == Binary::kGreater) {
      return a > b ? 1.0 : 0.0;
    } else if constexpr (B == Binary::kGreaterEqual) {
      return a >= b ? 1.0 : 0.0;
    } else if constexpr (B == Binary::kEqual) {
      return a == b ? 1.0 : 0.0;
    } else {
      return a != b ? 1.0 : 0.0;
    }
  }

  class Compiler;
  friend class Compiler;

  static constexpr double kMissingResult = DBL_MAX;

  std::string text_;
  std::vector<Instruction> code_;
  std::vector<double> stack_;
  bool compiled_ = false;
  bool readsNames_ = false;
  bool drawsRandom_ = false;
  std::vector<double> blockStack_;  // maxDepth rows of kBlockSize values, then one row of scratch
  std::size_t maxDepth_ = 1;
  bool programRelational_ = false;
  int compileError_ = kNoError;
  std::size_t compileErrorPosition_ = kNoPosition;

  int errorCode_ = kNoError;
  std::size_t errorPosition_ = kNoPosition;
  bool relational_ = false;
  RandomSource random_;
};

template <class Load, class NotMissingFn>
double ExpressionParser::Run(Load&& load, NotMissingFn&& notMissing) {
  errorCode_ = compileError_;
  errorPosition_ = compileErrorPosition_;
  relational_ = programRelational_;
  if (!compiled_) {
    errorCode_ = kNoExpression;
    return 0.0;
  }
  if (compileError_ != kNoError) return compileError_ == kNoExpression ? 0.0 : kMissingResult;

  double* const base = stack_.data();
  double* top = base;  // one past the top value
  std::uint32_t divisionByZeroAt = UINT32_MAX;
  const Instruction* const end = code_.data() + code_.size();
  for (const Instruction* ip = code_.data(); ip != end; ++ip) {
    switch (ip->op) {
      case kOpConstant:
        *top++ = ip->value;
        break;
      case kOpName:
        *top++ = load(ip->slot);
        break;
      case kOpNegate:
        if (top[-1] != kMissingResult) top[-1] = -top[-1];
        break;
      case kOpNotMissing:
        if (top[-1] != kMissingResult) top[-1] = notMissing(top[-1]);
        break;
      case kOpLog:
        if (top[-1] != kMissingResult) top[-1] = std::log(top[-1]);
        break;
      case kOpLog10:
        if (top[-1] != kMissingResult) top[-1] = std::log10(top[-1]);
        break;
      case kOpRand:
        if (top[-1] != kMissingResult) top[-1] = random_.Unit();
        break;
// The four forms of one binary operator.
#define QV_EXPRESSION_BINARY_CASES(B)                                                          \
  case BinaryOp(B, kOnStack): {                                                                \
    const double right = *--top;                                                               \
    top[-1] = Apply<B>(top[-1], right, ip->position, divisionByZeroAt);                        \
    break;                                                                                     \
  }                                                                                            \
  case BinaryOp(B, kRightConstant):                                                            \
    top[-1] = Apply<B>(top[-1], ip->value, ip->position, divisionByZeroAt);                    \
    break;                                                                                     \
  case BinaryOp(B, kRightName):                                                                \
    top[-1] = Apply<B>(top[-1], load(ip->slot), ip->position, divisionByZeroAt);               \
    break;                                                                                     \
  case BinaryOp(B, kNameAndConstant):                                                          \
    *top++ = Apply<B>(load(ip->slot), ip->value, ip->position, divisionByZeroAt);              \
    break;
      QV_EXPRESSION_BINARY_CASES(Binary::kAdd)
      QV_EXPRESSION_BINARY_CASES(Binary::kSubtract)
      QV_EXPRESSION_BINARY_CASES(Binary::kMultiply)
      QV_EXPRESSION_BINARY_CASES(Binary::kDivide)
      QV_EXPRESSION_BINARY_CASES(Binary::kRemainder)
      QV_EXPRESSION_BINARY_CASES(Binary::kPower)
      QV_EXPRESSION_BINARY_CASES(Binary::kLess)
      QV_EXPRESSION_BINARY_CASES(Binary::kLessEqual)
      QV_EXPRESSION_BINARY_CASES(Binary::kGreater)
      QV_EXPRESSION_BINARY_CASES(Binary::kGreaterEqual)
      QV_EXPRESSION_BINARY_CASES(Binary::kEqual)
      QV_EXPRESSION_BINARY_CASES(Binary::kNotEqual)
#undef QV_EXPRESSION_BINARY_CASES
      default:
        break;
    }
  }
  const double result = base[0];
  if (divisionByZeroAt != UINT32_MAX && errorCode_ == kNoError) {
    errorCode_ = kDivideByZero;
    errorPosition_ = divisionByZeroAt;
  }
  if (errorCode_ == kMissingValueCode) errorCode_ = kNoError;
  return errorCode_ != kNoError ? kMissingResult : result;
}

template <class LoadColumn, class NotMissingFn>
void ExpressionParser::RunBlock(std::size_t n, LoadColumn&& loadColumn, NotMissingFn&& notMissing, double* out) {
  errorCode_ = compileError_;
  errorPosition_ = compileErrorPosition_;
  relational_ = programRelational_;
  if (!compiled_ || compileError_ != kNoError) {
    const double value = (!compiled_ || compileError_ == kNoExpression) ? 0.0 : kMissingResult;
    if (!compiled_) errorCode_ = kNoExpression;
    for (std::size_t i = 0; i < n; ++i) out[i] = value;
    return;
  }
  constexpr std::size_t kRow = kBlockSize;
  if (blockStack_.size() < (maxDepth_ + 1) * kRow) blockStack_.assign((maxDepth_ + 1) * kRow, 0.0);
  double* const scratch = blockStack_.data() + maxDepth_ * kRow;
  double* top = blockStack_.data();  // the row above the top row
  // Per evaluation: where its first division by zero lies (UINT32_MAX: none).
  std::uint32_t zeroAt[kRow];
  std::fill_n(zeroAt, n, UINT32_MAX);
  const Instruction* const end = code_.data() + code_.size();
  for (const Instruction* ip = code_.data(); ip != end; ++ip) {
    switch (ip->op) {
      case kOpConstant:
        std::fill_n(top, n, ip->value);
        top += kRow;
        break;
      case kOpName:
        loadColumn(ip->slot, top);
        top += kRow;
        break;
      case kOpNegate: {
        double* a = top - kRow;
        for (std::size_t i = 0; i < n; ++i) a[i] = a[i] != kMissingResult ? -a[i] : a[i];
        break;
      }
      case kOpNotMissing: {
        double* a = top - kRow;
        for (std::size_t i = 0; i < n; ++i) {
          if (a[i] != kMissingResult) a[i] = notMissing(a[i]);
        }
        break;
      }
      case kOpLog: {
        double* a = top - kRow;
        for (std::size_t i = 0; i < n; ++i) {
          if (a[i] != kMissingResult) a[i] = std::log(a[i]);
        }
        break;
      }
      case kOpLog10: {
        double* a = top - kRow;
        for (std::size_t i = 0; i < n; ++i) {
          if (a[i] != kMissingResult) a[i] = std::log10(a[i]);
        }
        break;
      }
// The four forms of one binary operator, each over the whole block.
#define QV_EXPRESSION_BLOCK_CASES(B)                                                           \
  case BinaryOp(B, kOnStack): {                                                                \
    top -= kRow;                                                                               \
    double* a = top - kRow;                                                                    \
    for (std::size_t i = 0; i < n; ++i) a[i] = Apply<B>(a[i], top[i], ip->position, zeroAt[i]); \
    break;                                                                                     \
  }                                                                                            \
  case BinaryOp(B, kRightConstant): {                                                          \
    double* a = top - kRow;                                                                    \
    const double b = ip->value;                                                                \
    for (std::size_t i = 0; i < n; ++i) a[i] = Apply<B>(a[i], b, ip->position, zeroAt[i]);     \
    break;                                                                                     \
  }                                                                                            \
  case BinaryOp(B, kRightName): {                                                              \
    double* a = top - kRow;                                                                    \
    loadColumn(ip->slot, scratch);                                                             \
    for (std::size_t i = 0; i < n; ++i) a[i] = Apply<B>(a[i], scratch[i], ip->position, zeroAt[i]); \
    break;                                                                                     \
  }                                                                                            \
  case BinaryOp(B, kNameAndConstant): {                                                        \
    loadColumn(ip->slot, top);                                                                 \
    const double b = ip->value;                                                                \
    for (std::size_t i = 0; i < n; ++i) top[i] = Apply<B>(top[i], b, ip->position, zeroAt[i]); \
    top += kRow;                                                                               \
    break;                                                                                     \
  }
      QV_EXPRESSION_BLOCK_CASES(Binary::kAdd)
      QV_EXPRESSION_BLOCK_CASES(Binary::kSubtract)
      QV_EXPRESSION_BLOCK_CASES(Binary::kMultiply)
      QV_EXPRESSION_BLOCK_CASES(Binary::kDivide)
      QV_EXPRESSION_BLOCK_CASES(Binary::kRemainder)
      QV_EXPRESSION_BLOCK_CASES(Binary::kPower)
      QV_EXPRESSION_BLOCK_CASES(Binary::kLess)
      QV_EXPRESSION_BLOCK_CASES(Binary::kLessEqual)
      QV_EXPRESSION_BLOCK_CASES(Binary::kGreater)
      QV_EXPRESSION_BLOCK_CASES(Binary::kGreaterEqual)
      QV_EXPRESSION_BLOCK_CASES(Binary::kEqual)
      QV_EXPRESSION_BLOCK_CASES(Binary::kNotEqual)
#undef QV_EXPRESSION_BLOCK_CASES
      default:  // kOpRand: such programs run through Run
        break;
    }
  }
  const double* result = blockStack_.data();
  std::uint32_t firstZero = UINT32_MAX;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = zeroAt[i] == UINT32_MAX ? result[i] : kMissingResult;
    if (firstZero == UINT32_MAX) firstZero = zeroAt[i];
  }
  if (firstZero != UINT32_MAX) {
    errorCode_ = kDivideByZero;
    errorPosition_ = firstZero;
  }
}

}  // namespace qv
