#include "rectify/page_size.h"

#include <cmath>

#include "util/float_to_int.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

struct Vec3d {
  double x;
  double y;
  double z;
};

// Corner differences are taken in float, as the corners are, then widened.
Vec2d Difference(const Point2f& a, const Point2f& b) {
  return {static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y)};
}

Vec2d Negated(const Vec2d& v) { return {-v.x, -v.y}; }

double Dot(const Vec2d& a, const Vec2d& b) { return a.x * b.x + a.y * b.y; }

double Length(const Vec2d& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double Distance(const Vec3d& a, const Vec3d& b) {
  const Vec3d d{a.x - b.x, a.y - b.y, a.z - b.z};
  return std::sqrt(Dot(d, d));
}

// The cosine of the angle between a and b, unclamped.
double Cosine(const Vec2d& a, const Vec2d& b) { return (Dot(a, b) / Length(a)) / Length(b); }

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vanishing point of two opposite sides, the first side from corner p0 to
// p1 with side vector e_first, the other from q0 to q1 with side vector
// e_second (running the other way round). Sides closer to parallel than the
// threshold, or of zero length, give the direction in which they run, a point
// at infinity (*finite = 0).
Vec2d VanishingPoint(const Vec2d& p0, const Vec2d& p1, const Vec2d& q0, const Vec2d& q1,
                     const Vec2d& e_first, const Vec2d& e_second, double* finite) {
  Vec2d vp;
  if (ExceedsParallelThreshold(e_first, Negated(e_second))) {
    IntersectLines(p0, p1, q0, q1, &vp);
    *finite = 1.0;
  } else {
    vp = {e_first.x - e_second.x, e_first.y - e_second.y};
    *finite = 0.0;
  }
  return vp;
}

}  // namespace

double AngleBetween(const Vec2d& a, const Vec2d& b) { return std::fabs(std::acos(Cosine(a, b))); }

bool ExceedsParallelThreshold(const Vec2d& a, const Vec2d& b) {
  // acos is decreasing and NaN outside [-1, 1]; NaN fails both comparisons.
  const double cosine = Cosine(a, b);
  return cosine >= -1.0 && cosine <= kParallelCosine;
}

void IntersectLines(const Vec2d& a, const Vec2d& b, const Vec2d& c, const Vec2d& d,
                    Vec2d* out) {
  const double den = (a.x - b.x) * (c.y - d.y) - (a.y - b.y) * (c.x - d.x);
  const double p = a.x * b.y - b.x * a.y;
  const double q = c.x * d.y - d.x * c.y;
  out->x = (p * (c.x - d.x) - (a.x - b.x) * q) / den;
  out->y = (p * (c.y - d.y) - (a.y - b.y) * q) / den;
}

double EstimateAspectRatio(const Quad& corners, int32_t image_width, int32_t image_height,
                           double field_of_view) {
  const Point2f centre{static_cast<float>(image_width) * 0.5f,
                       static_cast<float>(image_height) * 0.5f};
  Vec2d a[4];  // corners relative to the image centre
  Vec2d e[4];  // e[k]: from corner k - 1 to corner k
  for (int k = 0; k < 4; ++k) {
    a[k] = Difference(corners[k], centre);
    e[k] = Difference(corners[k], corners[(k + 3) % 4]);
  }
  double w1;
  double w2;
  // Sides c3c0 and c1c2, then c0c1 and c2c3.
  const Vec2d vp1 = VanishingPoint(a[1], a[2], a[0], a[3], e[0], e[2], &w1);
  const Vec2d vp2 = VanishingPoint(a[0], a[1], a[2], a[3], e[1], e[3], &w2);

  const double cx = centre.x;
  const double cy = centre.y;
  const double default_focal = std::sqrt(cx * cx + cy * cy) / util::Tan(field_of_view * 0.5);
  // The vanishing points of two perpendicular directions satisfy vp1.vp2 = -f^2.
  const double vp_dot = Dot(vp1, vp2);
  const double focal =
      (w1 == 1.0 && w2 == 1.0 && vp_dot < 0) ? std::sqrt(-vp_dot) : default_focal;

  const Vec3d n = Cross({vp1.x, vp1.y, focal * w1}, {vp2.x, vp2.y, focal * w2});
  const double n_length = std::sqrt(Dot(n, n));
  const Vec3d normal{n.x / n_length, n.y / n_length, n.z / n_length};

  // Each corner's viewing ray, scaled to meet the plane at distance 1.
  Vec3d p[4];
  for (int k = 0; k < 4; ++k) {
    const Vec3d ray{a[k].x, a[k].y, focal};
    const double s = -1.0 / Dot(normal, ray);
    p[k] = {s * ray.x, s * ray.y, s * ray.z};
  }
  return (Distance(p[0], p[3]) + Distance(p[1], p[2])) /
         (Distance(p[0], p[1]) + Distance(p[2], p[3]));
}

void ComputeRectifiedSize(const Quad& corners, double ratio, int32_t* width,
                          int32_t* height) {
  const double diagonal = (Length(Difference(corners[0], corners[2])) +
                           Length(Difference(corners[1], corners[3]))) /
                          2;
  const double h = diagonal / std::sqrt(1 + ratio * ratio);
  *width = util::TruncateToInt<int32_t>(h * ratio + 0.5);
  *height = util::TruncateToInt<int32_t>(h + 0.5);
}

}  // namespace rectifier
