// Arithmetic built-ins: numbers in, one number out.
#include <cmath>
#include <cstdint>

#include "core/random.h"
#include "core/names.h"
#include "core/trig_tables.h"
#include "script/builtins.h"
#include "script/script_machine.h"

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

// Integer division of thousandths, truncating. The thousandths saturate at the 64-bit limits, and the
// one quotient that does not fit (the lowest value divided by -1) saturates too.
bool Quotient(int argc, const MValue* args, int64_t* q) {
  int64_t a = RoundHalfAway(Arg(argc, args, 0) * 1000.0);
  int64_t b = RoundHalfAway(Arg(argc, args, 1) * 1000.0);
  if (b == 0) return false;
  *q = (a == INT64_MIN && b == -1) ? INT64_MAX : a / b;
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

// The coordinates that get_angle and get_distance read: an element gives its x and y, a number one
// coordinate. False for any other argument, or when more than four coordinates come together.
bool Coordinates(MScriptMachine& m, int argc, const MValue* args, double out[4], int* count) {
  static MName* const kX = InternPermanent("x");
  static MName* const kY = InternPermanent("y");
  *count = 0;
  for (int i = 0; i < argc; ++i) {
    if (args[i].IsNumber()) {
      if (*count >= 4) return false;
      out[(*count)++] = args[i].number;
    } else if (args[i].Tag() == kTagElement) {
      if (*count > 2) return false;
      MValue x, y;
      MScriptHost& host = m.System()->Host();
      if (!host.ObjectMember(m.script, args[i], kX, 0, &x) || !host.ObjectMember(m.script, args[i], kY, 0, &y)) return false;
      out[(*count)++] = ToNumber(x);
      out[(*count)++] = ToNumber(y);
    } else {
      return false;
    }
  }
  return *count == 2 || *count == 4;
}

// The vector from the first point to the second: (x2 - x1, y2 - y1), or (x, y) from the origin.
bool Vector(MScriptMachine& m, int argc, const MValue* args, double* dx, double* dy) {
  double c[4];
  int count;
  if (!Coordinates(m, argc, args, c, &count)) return false;
  *dx = count == 4 ? c[2] - c[0] : c[0];
  *dy = count == 4 ? c[3] - c[1] : c[1];
  return true;
}

// Screen y grows downwards, so the angle is negated to count counter-clockwise on screen.
void GetAngle(MScriptMachine& m, int argc, const MValue* args) {
  double dx, dy;
  m.Push(MakeNumber(Vector(m, argc, args, &dx, &dy) ? -std::atan2(dy, dx) * 180.0 / 3.14159265358979323846 : 0.0));
}

void GetDistance(MScriptMachine& m, int argc, const MValue* args) {
  double dx, dy;
  m.Push(MakeNumber(Vector(m, argc, args, &dx, &dy) ? std::sqrt(dx * dx + dy * dy) : 0.0));
}

}  // namespace

const MBuiltinEntry kMathBuiltins[] = {
    {"add", Add, 2},   {"sub", Sub, 2},   {"mul", Mul, 2},     {"div", Div, 2},
    {"idiv", Idiv, 2}, {"imod", Imod, 2}, {"abs", Abs, 1},     {"sqrt", Sqrt, 1},
    {"pow", Pow, 1},   {"round", Round, 1}, {"sin", Sin, 1},   {"cos", Cos, 1},
    {"get_random", GetRandom, 1}, {"get_angle", GetAngle, 1}, {"get_distance", GetDistance, 1},
};
const size_t kMathBuiltinCount = sizeof kMathBuiltins / sizeof kMathBuiltins[0];
