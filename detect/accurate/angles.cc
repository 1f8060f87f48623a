#include "detect/accurate/angles.h"

namespace rectifier {
namespace accurate {
namespace {

// sin and cos by their series: the same bits everywhere, unlike a libm.
void SinCos(double x, double* s, double* c) {
  double term_s = x, term_c = 1, sum_s = x, sum_c = 1;
  for (int k = 1; k < 30; ++k) {
    term_c *= -x * x / ((2 * k - 1) * (2 * k));
    term_s *= -x * x / ((2 * k) * (2 * k + 1));
    sum_c += term_c;
    sum_s += term_s;
  }
  *s = sum_s;
  *c = sum_c;
}

AngleTable MakeAngleTable() {
  AngleTable t;
  for (int k = 0; k < kAngleBins; ++k) {
    SinCos((k + 0.5) * kPi / 180, &t.sin_mid[k], &t.cos_mid[k]);
    SinCos(k * kPi / 180, &t.sin_low[k], &t.cos_low[k]);
  }
  return t;
}

}  // namespace

const AngleTable& Angles() {
  static const AngleTable table = MakeAngleTable();
  return table;
}

int AngleBin(int gx, int gy) {
  if (gy < 0 || (gy == 0 && gx < 0)) {
    gx = -gx;
    gy = -gy;
  }
  const AngleTable& a = Angles();
  int lo = 0, hi = kAngleBins - 1;  // the largest k with angle >= k degrees
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (a.cos_low[mid] * gy - a.sin_low[mid] * gx >= 0) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace accurate
}  // namespace rectifier
