// Measures which-way-up by content on pages of real text rendered with fonts
// (bench/make_text_pages.sh), each in all four turns, at three scan
// resolutions, clean and after photo-like damage. Not a test: a table for
// people.
//
//   upright_eval DIR [--tesseract] [--pages N] [--jobs N]
//     DIR holds page_NNN.pgm, upright at 300 dpi. With --tesseract, the same
//     pages also go to Tesseract's orientation detection (`tesseract FILE
//     stdout --psm 0 --dpi D`, one thread), the peer.
//
// Columns: the quarter-turn decision's accuracy (lines across or down); the
// half-turn decision's accuracy where it was taken, and how often it was
// taken; how often an upright page was turned; the time per page.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "enhance/page_orientation.h"
#include "image/image.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace {

// Measures FindTextOrientation on pages whose turn is known. Each page is degraded at three
// scales, with and without photo damage, then turned four ways, and each answer is compared with
// the clockwise quarter turns that would bring the page upright. Worker threads take page indices
// from an atomic counter and add to shared tallies under one mutex; the tables are printed after
// they are joined. Tesseract, if asked for, gets the same pixels through a temporary file. Random
// draws are seeded by page index, so the damage does not depend on the number of workers.
bool ReadPgm(const std::string& path, Image<uint8_t>* image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte ends the header. Skipping whitespace with >> instead could swallow
  // dark pixels whose values look like spaces or line breaks.
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0 || max != 255) return false;
  image->Allocate(w, h);
  in.read(reinterpret_cast<char*>(image->data), int64_t{w} * h);
  // A file with too few pixels fails the read and gives false, though the image has been allocated
  // by then.
  return static_cast<bool>(in);
}

bool WritePgm(const Image<uint8_t>& image, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P5\n%d %d\n255\n", image.width, image.height);
  const size_t n = static_cast<size_t>(image.width) * image.height;
  const bool ok = std::fwrite(image.data, 1, n, f) == n;
  // The file is closed even after a short write, and an error that only shows when the buffer is
  // flushed counts as a failure too.
  return std::fclose(f) == 0 && ok;
}

// The page turned clockwise by `turns` quarter turns, exactly.
Image<uint8_t> Turn(const Image<uint8_t>& src, int turns) {
  const int w = src.width, h = src.height;
  const bool swap = turns % 2 == 1;
  Image<uint8_t> out(swap ? h : w, swap ? w : h);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx, sy;
      // Each output pixel looks up its source. For one turn of a 3 x 2 page the output is 2 x 3:
      // its pixel (0, 0) comes from (0, 1), the bottom left, and (1, 0) from (0, 0), so the old
      // top left lands at the top right.
      switch (turns) {
        case 1: sx = y; sy = h - 1 - x; break;
        case 2: sx = w - 1 - x; sy = h - 1 - y; break;
        case 3: sx = w - 1 - y; sy = x; break;
        default: sx = x; sy = y; break;
      }
      out.At(x, y) = src.At(sx, sy);
    }
  }
  return out;
}

// Scale and skew apply to every page; the fields after them are read only when photo is set. The
// light's angle is in radians.
struct Damage {
  bool photo = false;
  double scale = 1;        // output pixels per input pixel
  double skew_deg = 0;
  double blur = 0;         // box radius, output pixels
  double light = 0;        // darkening across the page, 0 ... 1
  double light_angle = 0;
  double noise = 0;        // gray levels
  int jpeg_quality = 0;    // 0: none
};

// The page scaled (area-sampled) and turned by the skew about its centre,
// then blurred, lit unevenly, noised and compressed as a phone's would be.
Image<uint8_t> Degrade(const Image<uint8_t>& src, const Damage& d, uint32_t seed,
                       const std::string& temp) {
  const int w = std::max(1, static_cast<int>(std::lround(src.width * d.scale)));
  const int h = std::max(1, static_cast<int>(std::lround(src.height * d.scale)));
  Image<uint8_t> out(w, h);
  const double a = d.skew_deg * M_PI / 180;
  // The mapping runs from output to input, hence the division: at scale 0.5 without skew, one step
  // in the output is two pixels in the input.
  const double c = std::cos(a) / d.scale, s = std::sin(a) / d.scale;
  const double cx = w / 2.0, cy = h / 2.0, scx = src.width / 2.0, scy = src.height / 2.0;
  // Shrinking needs more than one sample per pixel or thin strokes drop out. At scale 0.5 the two
  // taps per axis lie one input pixel apart.
  const int taps = d.scale < 0.75 ? 2 : 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int ty = 0; ty < taps; ++ty) {
        for (int tx = 0; tx < taps; ++tx) {
          const double ox = x + (tx + 0.5) / taps - cx, oy = y + (ty + 0.5) / taps - cy;
          // The halves convert between pixel centres and indices. At scale 1 without skew u and v
          // come out as x and y, so a clean 300 dpi page is copied unchanged.
          const double u = c * ox - s * oy + scx - 0.5, v = s * ox + c * oy + scy - 0.5;
          const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
          const double fu = u - u0, fv = v - v0;
          auto at = [&](int px, int py) -> double {
            // Beyond the page is white, so the corners a skew uncovers look like paper.
            if (px < 0 || py < 0 || px >= src.width || py >= src.height) return 255;
            return src.At(px, py);
          };
          sum += (1 - fv) * ((1 - fu) * at(u0, v0) + fu * at(u0 + 1, v0)) +
                 fv * ((1 - fu) * at(u0, v0 + 1) + fu * at(u0 + 1, v0 + 1));
        }
      }
      out.At(x, y) = static_cast<uint8_t>(std::lround(sum / (taps * taps)));
    }
  }
  if (!d.photo) return out;

  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, 1);
  // The radius is rounded to whole pixels, so a blur below 0.5 does nothing.
  const int r = static_cast<int>(std::lround(d.blur));
  if (r > 0) {
    // A square box blur in two passes, rows into tmp and then columns back. Writing rows in place
    // would feed blurred pixels into their neighbours' sums. The window is cut at the borders and
    // n counts what is left, so edges do not darken; n is at least 1, since k = 0 is inside.
    Image<uint8_t> tmp(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0, n = 0;
        for (int k = -r; k <= r; ++k) {
          if (x + k >= 0 && x + k < w) sum += out.At(x + k, y), ++n;
        }
        tmp.At(x, y) = static_cast<uint8_t>(sum / n);
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0, n = 0;
        for (int k = -r; k <= r; ++k) {
          if (y + k >= 0 && y + k < h) sum += tmp.At(x, y + k), ++n;
        }
        out.At(x, y) = static_cast<uint8_t>(sum / n);
      }
    }
  }
  const double lx = std::cos(d.light_angle), ly = std::sin(d.light_angle);
  // The page's extent along the light's direction, so that t runs from about 0 at one corner to 1
  // at the opposite one. With light 0.4, white falls from 255 * 0.92 = 235 to 255 * 0.6 * 0.92 =
  // 141 before noise.
  const double reach = std::abs(lx) * w + std::abs(ly) * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double t = ((x - w / 2.0) * lx + (y - h / 2.0) * ly) / reach + 0.5;
      const double v = out.At(x, y) * (1 - d.light * t) * 0.92 + d.noise * gauss(rng);
      // Noise can push a value outside 0 ... 255, where the cast alone would turn near-white into
      // black.
      out.At(x, y) = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  if (d.jpeg_quality > 0) {
    Image<uint8_t> back;
    // If the file cannot be written or read back, the page stays as it was before compression.
    if (WriteJpegFile(ImageView<uint8_t>(out), temp.c_str(), d.jpeg_quality).ok() &&
        ReadJpeg(temp.c_str(), 1, nullptr, &back)) {
      out = std::move(back);
    }
    std::remove(temp.c_str());
  }
  return out;
}

// The turn is clockwise, in quarter turns, and makes the page upright. Without flip_decided only
// its parity is judged, lines across or down.
struct Answer {
  int quarter_turns = 0;
  bool flip_decided = false;
  double seconds = 0;
  bool failed = false;
};

// Tesseract's answer: "Rotate: N" is the clockwise turn that makes the page
// upright, in degrees.
Answer AskTesseract(const Image<uint8_t>& page, int dpi, const std::string& temp) {
  Answer answer;
  if (!WritePgm(page, temp)) {
    answer.failed = true;
    return answer;
  }
  const std::string command =
      "OMP_THREAD_LIMIT=1 tesseract '" + temp + "' stdout --psm 0 --dpi " + std::to_string(dpi) +
      " 2>/dev/null";
  // The time covers starting the process and its reading of the file, but not writing it;
  // FindTextOrientation is timed as a bare call.
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  if (pipe != nullptr) {
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(temp.c_str());
  const size_t at = text.find("Rotate: ");
  if (at == std::string::npos) {
    answer.failed = true;  // too little text for it: no answer, no turn
    return answer;
  }
  // The label is eight characters long, hence the 8. "Rotate: 270" gives 270 / 90 = 3 quarter
  // turns.
  answer.quarter_turns = (std::atoi(text.c_str() + at + 8) / 90) % 4;
  answer.flip_decided = true;
  return answer;
}

// A failed answer still counts as a page, with its default of no turn, so it scores as right on
// the quarter turn when the truth is 0 or 2.
struct Tally {
  int pages = 0;
  int quarter_right = 0;
  int flip_decided = 0;
  int flip_right = 0;
  int upright = 0;
  int upright_turned = 0;
  int no_answer = 0;
  double seconds = 0;

  void Add(const Answer& a, int truth) {
    ++pages;
    seconds += a.seconds;
    if (a.failed) ++no_answer;
    // Parity separates lines across from lines down: answer 1 for truth 3 has the quarter turn
    // right and only the half turn wrong.
    const bool quarter_ok = a.quarter_turns % 2 == truth % 2;
    quarter_right += quarter_ok;
    // The half turn is judged only when the quarter turn is right; an answer 90 degrees off says
    // nothing about it.
    if (quarter_ok && a.flip_decided) {
      ++flip_decided;
      flip_right += a.quarter_turns == truth;
    }
    if (truth == 0) {
      ++upright;
      upright_turned += a.quarter_turns != 0;
    }
  }
};

// Each percentage has its own base. Of 200 pages with 190 quarter turns right, 152 half turns
// decided and 150 of those right, the row shows 95.00 %, then 98.68 % of 80.0 %. Empty bases print
// 0; pages is at least 1, because a tally is created just before its first Add.
void PrintRow(const char* who, const std::string& what, const Tally& t) {
  std::printf("%-10s %-14s %6d  %7.2f %%  %7.2f %% of %5.1f %%  %6.2f %%  %9.2f ms  %d\n", who,
              what.c_str(), t.pages, 100.0 * t.quarter_right / t.pages,
              t.flip_decided ? 100.0 * t.flip_right / t.flip_decided : 0.0,
              t.quarter_right ? 100.0 * t.flip_decided / t.quarter_right : 0.0,
              t.upright ? 100.0 * t.upright_turned / t.upright : 0.0, 1000 * t.seconds / t.pages,
              t.no_answer);
}

}  // namespace
}  // namespace rectifier

int main(int argc, char** argv) {
  using namespace rectifier;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [--tesseract] [--pages N] [--jobs N]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool tesseract = false;
  int max_pages = 1 << 30, jobs = 4;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tesseract") == 0) tesseract = true;
    if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) max_pages = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) jobs = std::atoi(argv[++i]);
  }
  std::vector<std::string> pages;
  for (int i = 0; i < max_pages; ++i) {
    char name[64];
    std::snprintf(name, sizeof(name), "/page_%03d.pgm", i);
    // Pages must be numbered from 000 without gaps, as the first unreadable name ends the list.
    if (access((dir + name).c_str(), R_OK) != 0) break;
    pages.push_back(dir + name);
  }
  if (pages.empty()) {
    std::fprintf(stderr, "%s: no page_000.pgm\n", dir.c_str());
    return 1;
  }

  // Relative to the 300 dpi originals, and in the same order as kDpi, since one index picks from
  // both.
  const double kScales[] = {1.0, 200.0 / 300, 0.5};
  const char* kDpi[] = {"300", "200", "150"};
  std::mutex mutex;
  std::map<std::string, Tally> ours, peer;
  std::atomic<size_t> next{0};
  std::vector<std::string> wrong;
  // The half-turn evidence as it bears on the truth (> 0: for the right
  // answer), in steps of 0.05, for pages whose quarter turn was right.
  std::map<int, int> evidence;
  auto work = [&](int worker) {
    // Process id and worker number keep parallel workers and parallel runs from overwriting each
    // other's files.
    const std::string temp = "/tmp/upright_eval_" + std::to_string(getpid()) + "_" +
                             std::to_string(worker);
    for (size_t i; (i = next.fetch_add(1)) < pages.size();) {
      Image<uint8_t> upright;
      if (!ReadPgm(pages[i], &upright)) continue;
      // The draws below must keep their number and order: one more or one fewer changes the damage
      // of every later variant of the page, and results stop being comparable with earlier runs.
      std::mt19937 rng(static_cast<uint32_t>(1000 + i));
      std::uniform_real_distribution<double> unit(0, 1);
      for (int s = 0; s < 3; ++s) {
        for (int photo = 0; photo < 2; ++photo) {
          Damage d;
          d.scale = kScales[s];
          d.photo = photo == 1;
          d.skew_deg = photo ? (unit(rng) * 6 - 3) : 0;
          // The random part shrinks with the scale, so blur stays similar relative to the letters;
          // scale must be set before this.
          d.blur = photo ? unit(rng) * 2 * d.scale + 0.3 : 0;
          d.light = photo ? 0.2 + 0.4 * unit(rng) : 0;
          d.light_angle = unit(rng) * 2 * M_PI;
          d.noise = photo ? 3 + 5 * unit(rng) : 0;
          d.jpeg_quality = photo ? 50 + static_cast<int>(unit(rng) * 40) : 0;
          // Damage comes before turning, so all four turns hold the same pixels and differ in
          // nothing but direction.
          const Image<uint8_t> page = Degrade(upright, d, rng(), temp + ".jpg");
          const std::string what = std::string(kDpi[s]) + (photo ? " photo" : " clean");
          for (int turn = 0; turn < 4; ++turn) {
            const Image<uint8_t> turned = Turn(page, turn);
            // The turn that undoes the one applied: a page turned once needs three more, an
            // unturned one none.
            const int truth = (4 - turn) % 4;
            const auto start = std::chrono::steady_clock::now();
            const TextOrientation found = FindTextOrientation(turned);
            Answer a;
            a.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            a.quarter_turns = found.quarter_turns;
            a.flip_decided = found.flip_decided;
            Answer t;
            if (tesseract) t = AskTesseract(turned, std::atoi(kDpi[s]), temp + ".pgm");
            // Taken only after both answers are in, so that waiting for the lock is not timed and
            // workers detect in parallel.
            std::lock_guard<std::mutex> lock(mutex);
            if (a.quarter_turns % 2 == truth % 2) {
              // The evidence speaks for "no flip" of the quarter-turned lines.
              const bool should_flip = truth != (found.sideways ? 1 : 0);
              const double e = should_flip ? -found.flip_evidence : found.flip_evidence;
              // Rounding down keeps the bins even across zero: 0.12 falls in bin 2, printed as
              // +0.10 ... +0.15, and -0.02 in bin -1 rather than 0.
              ++evidence[static_cast<int>(std::floor(e / 0.05))];
            }
            ours[what].Add(a, truth);
            ours["all"].Add(a, truth);
            if (tesseract) {
              peer[what].Add(t, truth);
              peer["all"].Add(t, truth);
            }
            // An undecided half turn is not listed as wrong, only a wrong quarter turn or a wrong
            // decision.
            if (a.quarter_turns % 2 != truth % 2 ||
                (a.flip_decided && a.quarter_turns != truth)) {
              char line[256];
              std::snprintf(line, sizeof(line),
                            "%s %s turn %d: got %d (lines %.3f, flip %.3f of %d lines)",
                            pages[i].c_str(), what.c_str(), turn, a.quarter_turns,
                            found.line_evidence, found.flip_evidence, found.lines);
              wrong.push_back(line);
            }
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int k = 0; k < std::max(1, jobs); ++k) threads.emplace_back(work, k);
  // The tallies are read below without the mutex, which needs every worker to have ended.
  for (std::thread& t : threads) t.join();

  std::printf("%zu pages x 4 turns x 3 resolutions x clean/photo\n\n", pages.size());
  std::printf("%-10s %-14s %6s  %9s  %20s  %8s  %12s  %s\n", "who", "pages", "count", "90 right",
              "180 right where set", "upright turned", "time/page", "no answer");
  for (const auto& [what, t] : ours) PrintRow("ours", what, t);
  for (const auto& [what, t] : peer) PrintRow("tesseract", what, t);
  std::printf("\nhalf-turn evidence for the right answer (ours), pages per step of 0.05:\n");
  for (const auto& [bin, count] : evidence) {
    std::printf("  %+.2f ... %+.2f  %d\n", bin * 0.05, (bin + 1) * 0.05, count);
  }
  if (std::getenv("UPRIGHT_EVAL_WRONG") != nullptr) {
    // Workers add lines in whatever order they finish; sorting makes the lists of two runs
    // comparable.
    std::sort(wrong.begin(), wrong.end());
    for (const std::string& w : wrong) std::printf("wrong: %s\n", w.c_str());
  }
  return 0;
}
