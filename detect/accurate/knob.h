// DEV ONLY, not to be committed.
#ifndef RECTIFIER_DETECT_ACCURATE_KNOB_H_
#define RECTIFIER_DETECT_ACCURATE_KNOB_H_
#include <cstdlib>
#include <string>
namespace rectifier {
namespace accurate {
inline double Knob(const char* name, double def) {
  const char* v = std::getenv((std::string("K_") + name).c_str());
  return v ? std::atof(v) : def;
}
#define KNOB(name, def) ([] { static const double k = ::rectifier::accurate::Knob(name, def); return k; }())
}  // namespace accurate
}  // namespace rectifier
#endif
