#include "util/portable_math.h"

#include <cmath>
#include <limits>
#include <utility>

namespace util {
namespace {

// A double-double: the unevaluated sum hi + lo, |lo| at most half an ulp of
// hi. Each step below is a correctly rounded IEEE operation, which the build
// never fuses into multiply-adds (-ffp-contract=off), so that the sums and
// products come out alike on every target.
struct Dd {
  double hi;
  double lo;
};

// s + e == a + b exactly.
Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// The same when |a| >= |b| or a == 0.
Dd QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// p + e == a * b exactly (Dekker's product), for |a| and |b| below 2^995.
Dd TwoProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1: halves of 26 and 27 bits
  const double p = a * b;
  const double ta = kSplitter * a;
  const double ah = ta - (ta - a);
  const double al = a - ah;
  const double tb = kSplitter * b;
  const double bh = tb - (tb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}

Dd Negate(Dd a) { return {-a.hi, -a.lo}; }

Dd Mul(Dd a, Dd b) {
  const Dd p = TwoProduct(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd Div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  Dd r = Add(a, Negate(Mul(b, {q1, 0})));
  const double q2 = r.hi / b.hi;
  r = Add(r, Negate(Mul(b, {q2, 0})));
  const double q3 = r.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), {q3, 0});
}

// For a > 0: one Newton step from the correctly rounded root of a.hi.
Dd Sqrt(Dd a) {
  const double x = std::sqrt(a.hi);
  const Dd r = Add(a, Negate(TwoProduct(x, x)));
  return QuickTwoSum(x, r.hi / (2 * x));
}

// pi / 2 to 160 bits, in three doubles: kPi / 2 (exact) and the two doubles
// nearest the rest.
constexpr double kHalfPi1 = kPi / 2;
constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;

// Below this, tan(x) and atan(x) round to x: x^3 / 3 is under half an ulp.
constexpr double kTiny = 0x1p-27;

// atan(x) for |x| <= 1. Four halvings, atan(x) = 2 atan(x / (1 + sqrt(1 +
// x^2))), leave |x| <= tan(pi / 64) < 0.05, where 14 terms of the series
// reach 2^-110.
Dd AtanOfAtMostOne(Dd x) {
  constexpr int kHalvings = 4;
  constexpr int kTerms = 14;
  const Dd one{1, 0};
  for (int i = 0; i < kHalvings; ++i) {
    x = Div(x, Add(one, Sqrt(Add(one, Mul(x, x)))));
  }
  const Dd minus_x2 = Negate(Mul(x, x));
  Dd power = x;
  Dd sum = x;
  for (int k = 1; k <= kTerms; ++k) {
    power = Mul(power, minus_x2);
    sum = Add(sum, Div(power, {static_cast<double>(2 * k + 1), 0}));
  }
  constexpr double kScale = 1 << kHalvings;
  return {sum.hi * kScale, sum.lo * kScale};
}

}  // namespace

double Hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
  if (std::isnan(x) || std::isnan(y)) return x + y;
  x = std::fabs(x);
  y = std::fabs(y);
  if (x < y) std::swap(x, y);
  if (y == 0) return x;
  // The larger into [1, 2), exactly: the squares neither overflow nor lose
  // bits, and the sum and the root are those of the scaled values.
  int exponent;
  std::frexp(x, &exponent);
  const double xs = std::ldexp(x, 1 - exponent);
  const double ys = std::ldexp(y, 1 - exponent);
  const Dd root = Sqrt(Add(TwoProduct(xs, xs), TwoProduct(ys, ys)));
  return std::ldexp(root.hi, exponent - 1);
}

double Tan(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(x) < kTiny) return x;
  if (std::fabs(x) > 0x1p50) x = std::fmod(x, 2 * kPi);  // exact
  // x = k pi / 2 + r, |r| about pi / 4 at most, in double-double.
  const double k = std::round(x * (1 / kHalfPi1));
  Dd r = Add({x, 0}, Negate(TwoProduct(k, kHalfPi1)));
  r = Add(r, Negate(TwoProduct(k, kHalfPi2)));
  r = Add(r, {-k * kHalfPi3, 0});
  // sin r and cos r by their series: for |r| < 0.8, 16 terms reach 2^-110.
  constexpr int kTerms = 16;
  const Dd minus_r2 = Negate(Mul(r, r));
  Dd sin_term = r, sin = r;
  Dd cos_term{1, 0}, cos{1, 0};
  for (int n = 1; n <= kTerms; ++n) {
    cos_term = Div(Mul(cos_term, minus_r2), {static_cast<double>((2 * n - 1) * (2 * n)), 0});
    cos = Add(cos, cos_term);
    sin_term = Div(Mul(sin_term, minus_r2), {static_cast<double>((2 * n) * (2 * n + 1)), 0});
    sin = Add(sin, sin_term);
  }
  // tan(r + pi / 2) = -cos r / sin r.
  const bool odd = std::fmod(k, 2) != 0;
  return odd ? -Div(cos, sin).hi : Div(sin, cos).hi;
}

double Atan(double x) {
  if (std::isnan(x)) return x;
  const double magnitude = std::fabs(x);
  if (magnitude < kTiny) return x;
  // Beyond 2^60, 1 / x is under a hundredth of an ulp of pi / 2, whose
  // double is below it by more than a quarter of an ulp: atan rounds to it.
  if (magnitude > 0x1p60) return x < 0 ? -kHalfPi1 : kHalfPi1;
  const Dd half_pi{kHalfPi1, kHalfPi2};
  // atan(x) = pi / 2 - atan(1 / x) for x > 1.
  const Dd result = magnitude <= 1
                        ? AtanOfAtMostOne({magnitude, 0})
                        : Add(half_pi, Negate(AtanOfAtMostOne(Div({1, 0}, {magnitude, 0}))));
  return x < 0 ? -result.hi : result.hi;
}

}  // namespace util
