// Arithmetic built-ins: numbers in, one number out.
#include <cmath>
#include <cstdint>

#include "core/random.h"
#include "core/trig_tables.h"
#include "script/builtins.h"

namespace {

double Arg(int argc, const MValue* args, int i) { return i < argc ? ToNumber(args[i]) : 0.0; }

void Add(MScriptMachine& m, int argc, const MValue* args) {
  double r = Arg(argc, args, 0);
  for (int i = 1; i < argc; ++i) r += ToNumber(args[i]);
  m.Push(MakeNumber(r));
}

void Sub(MScriptMachine& m, int argc, const MValue* args) {
  double r = Arg(argc, args, 0);
  for (int i = 1; i < argc; ++i) r -= ToNumber(args[i]);
  m.Push(MakeNumber(r));
}

void Mul(MScriptMachine& m, int argc, const MValue* args) {
  double r = Arg(argc, args, 0);
  for (int i = 1; i < argc; ++i) r *= ToNumber(args[i]);
  m.Push(MakeNumber(r));
}

void Div(MScriptMachine& m, int argc, const MValue* args) {
  double r = Arg(argc, args, 0);
  for (int i = 1; i < argc; ++i) {
    double d = ToNumber(args[i]);
    r = std::fabs(d) < 0.0001 ? 0.0 : r / d;
  }
  m.Push(MakeNumber(r));
}

// Integer division of thousandths, truncating.
bool Quotient(int argc, const MValue* args, int64_t* q) {
  int64_t a = RoundHalfAway(Arg(argc, args, 0) * 1000.0);
  int64_t b = RoundHalfAway(Arg(argc, args, 1) * 1000.0);
  if (b == 0) return false;
  *q = a / b;
  return true;
}

void Idiv(MScriptMachine& m, int argc, const MValue* args) {
  int64_t q;
  m.Push(MakeNumber(Quotient(argc, args, &q) ? static_cast<double>(q) : 0.0));
}

void Imod(MScriptMachine& m, int argc, const MValue* args) {
  int64_t q;
  m.Push(MakeNumber(Quotient(argc, args, &q) ? Arg(argc, args, 0) - Arg(argc, args, 1) * static_cast<double>(q) : 0.0));
}

void Abs(MScriptMachine& m, int argc, const MValue* args) { m.Push(MakeNumber(std::fabs(Arg(argc, args, 0)))); }
void Sqrt(MScriptMachine& m, int argc, const MValue* args) {
  double x = Arg(argc, args, 0);
  m.Push(MakeNumber(x > 0 ? std::sqrt(x) : 0.0));
}
void Pow(MScriptMachine& m, int argc, const MValue* args) {
  m.Push(MakeNumber(std::pow(Arg(argc, args, 0), Arg(argc, args, 1))));
}
void Round(MScriptMachine& m, int argc, const MValue* args) {
  m.Push(MakeNumber(static_cast<double>(RoundHalfAway(Arg(argc, args, 0)))));
}
void Sin(MScriptMachine& m, int argc, const MValue* args) {
  m.Push(MakeNumber(SinDegrees(argc > 0 ? ToNumber(args[0]) : 0.0)));
}
void Cos(MScriptMachine& m, int argc, const MValue* args) {
  m.Push(MakeNumber(argc > 0 ? CosDegrees(ToNumber(args[0])) : 1.0));
}

// get_random min max [unused] [state]: xorshift64* over a four-slot state array when one is given.
void GetRandom(MScriptMachine& m, int argc, const MValue* args) {
  const double lo = static_cast<double>(RoundHalfAway(Arg(argc, args, 0)));
  const double hi = static_cast<double>(RoundHalfAway(Arg(argc, args, 1)));
  double u;
  if (argc > 3 && args[3].Tag() == kTagArray) {
    MArray* state = args[3].As<MArray>();
    uint64_t x = 0;
    for (int i = 0; i < 4; ++i) x |= (static_cast<uint64_t>(ToInteger(state->Get(i + 1))) & 0xFFFF) << (16 * i);
    if (x == 0) {
      for (int i = 0; i < 4; ++i) x |= (static_cast<uint64_t>(Rng().NextDouble() * 65536.0) & 0xFFFF) << (16 * i);
    }
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    uint64_t p = x * 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 4; ++i) {
      if (MValue* slot = ArraySlot(state, i + 1, true)) *slot = MakeNumber(static_cast<double>((p >> (16 * i)) & 0xFFFF));
    }
    u = static_cast<double>(p >> 32) / 4294967296.0;
  } else {
    u = Rng().NextDouble();
  }
  m.Push(MakeNumber(std::trunc((hi - lo + 0.999) * u + lo)));
}

}  // namespace

const MBuiltinEntry kMathBuiltins[] = {
    {"add", Add, 2},   {"sub", Sub, 2},   {"mul", Mul, 2},     {"div", Div, 2},
    {"idiv", Idiv, 2}, {"imod", Imod, 2}, {"abs", Abs, 1},     {"sqrt", Sqrt, 1},
    {"pow", Pow, 1},   {"round", Round, 1}, {"sin", Sin, 1},   {"cos", Cos, 1},
    {"get_random", GetRandom, 1},
};
const size_t kMathBuiltinCount = sizeof kMathBuiltins / sizeof kMathBuiltins[0];
