#include "detect/accurate/accurate_detector.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "detect/accurate/analysis.h"
#include "detect/accurate/constants.h"
#include "detect/accurate/edges.h"
#include "detect/accurate/lines.h"
#include "detect/accurate/planes.h"
#include "detect/accurate/profiles.h"
#include "detect/accurate/rerank.h"
#include "detect/accurate/search.h"

namespace rectifier {
namespace {

using accurate::Analysis;
using accurate::AnalysisLine;
using accurate::Candidate;
using accurate::Planes;

// The default detection's answer for a picture without a page: the frame.
void NothingFound(int width, int height, DocumentDetection* detection) {
  for (auto& list : detection->sides) list.clear();
  for (int k = 0; k < 4; ++k) detection->sides[k].push_back(BorderLine(k, width, height));
  detection->score = 0;
  detection->found = false;
}

struct Choice {
  std::vector<AnalysisLine> lines;
  std::vector<int> tb, lr;  // the two families, indices into lines
  Candidate chosen;
};

// The families by each line's own angle: the `size` strongest of each
// (a line near 45 degrees may be in both), and the borders; no bar's edge.
void Families(const std::vector<AnalysisLine>& lines, int size, std::vector<int>* tb,
              std::vector<int>* lr) {
  std::vector<int> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int i, int j) { return lines[i].strength > lines[j].strength; });
  int ntb = 0, nlr = 0;
  for (int i : order) {
    const AnalysisLine& l = lines[i];
    if (l.border >= 0) {
      (l.border % 2 == 0 ? tb : lr)->push_back(i);
      continue;
    }
    if (l.bar) continue;
    if (l.phantom) {
      // Beside the family, not in its places: it only ever joins its two
      // lines.
      if (std::fabs(l.ny) >= accurate::kCosFamily) tb->push_back(i);
      if (std::fabs(l.nx) >= accurate::kCosFamily) lr->push_back(i);
      continue;
    }
    if (std::fabs(l.ny) >= accurate::kCosFamily && ntb < size) {
      tb->push_back(i);
      ++ntb;
    }
    if (std::fabs(l.nx) >= accurate::kCosFamily && nlr < size) {
      lr->push_back(i);
      ++nlr;
    }
  }
}

// The best combination of `lines` and the frame's borders, after the page
// likeness terms; false when none reaches kAccept.
bool Choose(const Analysis& a, const Planes& p, std::vector<AnalysisLine> lines, Choice* choice,
            int pass, std::vector<AccurateCandidate>* record) {
  const auto note = [&](const std::vector<Candidate>& found, const std::vector<double>& terms,
                        int which) {
    if (!record) return;
    for (size_t n = 0; n < found.size(); ++n) {
      AccurateCandidate r;
      r.pass = which;
      r.score = found[n].score;
      r.rank = found[n].rank;
      for (int k = 0; k < 4; ++k) {
        r.corner[k][0] = found[n].corner[k][0];
        r.corner[k][1] = found[n].corner[k][1];
      }
      const auto first = terms.begin() + n * accurate::kRankTerms;
      r.terms.assign(first, first + accurate::kRankTerms);
      record->push_back(std::move(r));
    }
  };
  for (AnalysisLine& l : lines) {
    if (l.visible.empty()) accurate::Profile(a, &l);
  }
  accurate::AddBorderLines(a, &lines);
  std::vector<int> tb, lr;
  Families(lines, accurate::kFamilySize, &tb, &lr);
  std::vector<Candidate> best = accurate::SearchQuads(a, lines, tb, lr, accurate::kReranked);
  std::vector<double> terms;
  if (!best.empty()) accurate::Rerank(a, p, lines, &best, record ? &terms : nullptr);
  note(best, terms, 2 * pass);
  // A weak best gets a second search with every line: the short sides of a
  // receipt lose the family's places to long desk lines.
  if (best.empty() || best.front().score < accurate::kWideBelow) {
    std::vector<int> tb2, lr2;
    Families(lines, accurate::kWideFamilySize, &tb2, &lr2);
    std::vector<Candidate> wide = accurate::SearchQuads(a, lines, tb2, lr2, accurate::kReranked);
    if (!wide.empty()) {
      terms.clear();
      accurate::Rerank(a, p, lines, &wide, record ? &terms : nullptr);
      note(wide, terms, 2 * pass + 1);
      if (best.empty() || wide.front().rank > best.front().rank) {
        best = std::move(wide);
        tb = std::move(tb2);
        lr = std::move(lr2);
      }
    }
  }
  if (best.empty()) return false;
  if (!(best.front().score >= accurate::kAccept)) return false;
  choice->chosen = best.front();
  choice->lines = std::move(lines);
  choice->tb = std::move(tb);
  choice->lr = std::move(lr);
  return true;
}

// The chosen sides in DetectDocument's form: each list led by the chosen
// side, then the other candidates of its family.
void WriteSides(const Analysis& a, const Choice& choice, int width, int height,
                DocumentSides* sides) {
  for (int k = 0; k < 4; ++k) {
    std::vector<Line>& out = (*sides)[k];
    out.clear();
    out.push_back(accurate::ToPicture(a, choice.lines[choice.chosen.side[k]], k, width, height));
    const std::vector<int>& family = k % 2 == 0 ? choice.tb : choice.lr;
    for (int i : family) {
      if (i == choice.chosen.side[k]) continue;
      out.push_back(accurate::ToPicture(a, choice.lines[i], k, width, height));
    }
  }
}

void Detect(ImageView<uint8_t> luma, const Planes& planes, DocumentDetection* detection,
            std::vector<AccurateCandidate>* record) {
  const int width = luma.width, height = luma.height;
  if (planes.w < accurate::kMinSide || planes.h < accurate::kMinSide) {
    NothingFound(width, height, detection);
    return;
  }
  Analysis a;
  accurate::AnalyseEdges(planes, &a);
  if (a.pixels.size() < accurate::kMinEdgePixels) {
    // Nothing that could be a page's edges (a uniform picture): the default
    // detection's dense edge maps would only spend time on it.
    NothingFound(width, height, detection);
    return;
  }
  // The default detection's sides join the candidates (its result stands
  // when nothing is accepted): on lined desks the vote's strongest lines
  // can all be the desk's.
  DetectDocument(luma, detection);
  std::vector<AnalysisLine> from_default;
  if (detection->sides[0].size() > 1) {
    for (int k = 0; k < 4; ++k) {
      AnalysisLine l;
      if (accurate::FromPicture(a, detection->sides[k][0], k % 2 == 1, width, height, &l)) {
        // Refitted to our own edges: the default detection's sides come from
        // a coarser picture and miss the page's edge by a pixel or two.
        accurate::RefitToEdges(a, &l);
        from_default.push_back(std::move(l));
      }
    }
  }
  std::vector<AnalysisLine> lines = accurate::FindLines(a, planes.y);
  lines.insert(lines.end(), from_default.begin(), from_default.end());
  Choice choice;
  bool chosen = Choose(a, planes, std::move(lines), &choice, 0, record);
  // A weak or missing answer gets another vote with fewer votes a line:
  // a faint receipt's short sides.
  if (!chosen || choice.chosen.score < accurate::kWideBelow) {
    std::vector<AnalysisLine> more = accurate::FindLines(a, planes.y, accurate::kWeakMinVotes);
    more.insert(more.end(), from_default.begin(), from_default.end());
    Choice other;
    if (Choose(a, planes, std::move(more), &other, 1, record) &&
        (!chosen || other.chosen.rank > choice.chosen.rank)) {
      choice = std::move(other);
      chosen = true;
    }
  }
  if (record) {
    // In the frame's pixels.
    for (AccurateCandidate& r : *record) {
      for (auto& corner : r.corner) {
        corner[0] *= static_cast<double>(width) / a.w;
        corner[1] *= static_cast<double>(height) / a.h;
      }
    }
  }
  if (!chosen) return;
  WriteSides(a, choice, width, height, &detection->sides);
  detection->score = static_cast<float>(choice.chosen.score);
  detection->found = accurate::SteppedSides(planes, choice.chosen) >= 2;
}

}  // namespace

void DetectDocumentAccurate(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                            DocumentDetection* detection) {
  Planes p;
  accurate::FramePlanes(luma, vu, &p);
  Detect(luma, p, detection, nullptr);
}

void DetectDocumentAccurate(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                            DocumentDetection* detection, std::vector<AccurateCandidate>* record) {
  record->clear();
  Planes p;
  accurate::FramePlanes(luma, vu, &p);
  Detect(luma, p, detection, record);
}

void DetectDocumentAccurate(ImageView<RgbPixel> rgb, DocumentDetection* detection) {
  Image<uint8_t> gray;
  Planes p;
  accurate::ColourPlanes(rgb, &gray, &p);
  // A view without pixels gets the frame of its stated size, as a luma
  // plane without pixels does.
  const ImageView<uint8_t> luma = rgb.data != nullptr
                                      ? ImageView<uint8_t>(gray)
                                      : ImageView<uint8_t>(nullptr, rgb.width, rgb.height, rgb.width);
  Detect(luma, p, detection, nullptr);
}

}  // namespace rectifier
