// Which way up a page of text is, from its content alone.
//
// First whether its text lines run across the page or down it: in strips
// narrow enough that a slightly skewed line stays within a few rows, the ink
// profile across the lines alternates sharply between lines and the gaps
// between them, while the profile along them is smooth. Then, with the lines
// across, whether it is upside down: a line of Latin text has more ink above
// its x-height band (ascenders, capitals, dots) than below it (descenders).
// The second decision is taken only where that evidence is strong.
#ifndef RECTIFIER_ENHANCE_PAGE_ORIENTATION_H_
#define RECTIFIER_ENHANCE_PAGE_ORIENTATION_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

struct TextOrientation {
  // Clockwise quarter turns that bring the text upright, 0 ... 3.
  int quarter_turns = 0;
  // The lines run down the page (quarter_turns is then odd).
  bool sideways = false;
  // Whether the upside-down question was decided; when it was not, a page
  // whose lines run across keeps its turn and a sideways one is given the
  // clockwise quarter turn.
  bool flip_decided = false;
  // The evidence: log of the across / down structure ratio (> 0 across), and
  // the ascender-over-descender balance of the lines as they lie after the
  // quarter turn, -1 ... 1 (> 0 upright).
  float line_evidence = 0;
  float flip_evidence = 0;
  // Text line segments that the flip evidence came from.
  int32_t lines = 0;
};

// Any size of page; a large one is looked at reduced, to a long side of about
// 1000 pixels. A page without text (blank, a photo) gets no turn.
TextOrientation FindTextOrientation(ImageView<uint8_t> page);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_PAGE_ORIENTATION_H_
