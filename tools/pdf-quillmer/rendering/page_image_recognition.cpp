/*
 * Decides from content bytes and matrices whether a page is just one image that can be shown
 * directly, and where it lands. Content is split into tokens; scanSimpleImagePaint follows the
 * graphics state through them and yields the image's name and matrix. Such a matrix can then be
 * tested by axisAlignedImageBox for a right angle or by smallPageImageSkew for a slight tilt, and
 * displayImageFractions places the resulting box on the rotated page. Whatever does not fit the
 * rules gives an empty result. No state is kept between calls.
 */
#include "rendering/page_image_recognition.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace tarvex::rendering {
namespace {

constexpr double kTolerance = 0.001;
constexpr double kMinSidePt = 1.0;
constexpr double kPerpendicularShare = 0.04;
constexpr double kMinSkewDeg = 0.02;
constexpr double kMaxSkewDeg = 12.5;
constexpr double kLargeImageShare = 0.8;
constexpr double kMaxShiftPt = 0.8;

// Takes an unsigned char because 0x85 and 0xA0 would be negative in a signed char and never match.
bool isContentWhite(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0x85 ||
         c == 0xA0;
}

bool startsComposite(char c) {
  return c == '(' || c == '<' || c == '[' || c == '{';
}

// Operators that only set graphics state, with the number of numeric operands each takes;
// -1 for the ones that take one name.
int stateOperandCount(std::string_view op) {
  if (op == "q" || op == "Q") return 0;
  if (op == "cm") return 6;
  if (op == "w" || op == "J" || op == "j" || op == "M" || op == "i" || op == "G" || op == "g") {
    return 1;
  }
  if (op == "RG" || op == "rg") return 3;
  if (op == "K" || op == "k") return 4;
  if (op == "gs" || op == "cs" || op == "CS") return -1;
  // Any other operator, such as one for paths or text, gets -2, which makes scanSimpleImagePaint
  // give up.
  return -2;
}

}  // namespace

std::optional<double> parsePDFNumber(std::string_view token) {
  if (token.empty() || token == "+" || token == "-" || token == ".") return std::nullopt;
  std::string_view digits = token;
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole token must be used up: "12pt" and "1.2.3" are not numbers.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The tokens are views into `content`, so they are valid only as long as its bytes are.
std::optional<std::vector<std::string_view>> tokenizePDFContent(std::string_view content) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  const size_t n = content.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(content[i]);
    if (isContentWhite(c)) {
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < n && content[i] != '\n' && content[i] != '\r') ++i;
      continue;
    }
    const size_t start = i;
    // A "%" ends a token even without a space before it, so "Q%end" gives the token "Q" and then a
    // comment.
    while (i < n && !isContentWhite(static_cast<unsigned char>(content[i])) && content[i] != '%') {
      ++i;
    }
    std::string_view token = content.substr(start, i - start);
    if (startsComposite(token.front())) return std::nullopt;
    tokens.push_back(token);
  }
  return tokens;
}

// Runs a small interpreter with a current matrix and a q/Q stack. For "q 612 0 0 792 0 0 cm /Im0
// Do Q" it returns "/Im0" with the matrix 612 0 0 792 0 0, taken at the Do, so the later Q does
// not change it.
std::optional<SimpleImagePaint> scanSimpleImagePaint(std::string_view content) {
  auto tokens = tokenizePDFContent(content);
  if (!tokens || tokens->empty()) return std::nullopt;
  PdfMatrix current;
  std::vector<PdfMatrix> saved;
  std::vector<double> numbers;
  std::string_view name;
  std::optional<SimpleImagePaint> paint;
  for (std::string_view token : *tokens) {
    if (auto number = parsePDFNumber(token)) {
      numbers.push_back(*number);
      // A number after a name discards that name, so "/Im0 5 Do" is refused.
      name = {};
      continue;
    }
    if (token.front() == '/') {
      name = token;
      continue;
    }
    if (token == "Do") {
      // A second Do ends the scan with nothing, even if it paints the same image again.
      if (name.empty() || !numbers.empty() || paint) return std::nullopt;
      paint = SimpleImagePaint{std::string(name), current};
    } else {
      const int wanted = stateOperandCount(token);
      if (wanted == -2) return std::nullopt;
      if (wanted == -1) {
        if (name.empty() || !numbers.empty()) return std::nullopt;
      } else {
        // The operand count must be exact; this also guards the reads of numbers[0] to numbers[5]
        // for cm.
        if (!name.empty() || static_cast<int>(numbers.size()) != wanted) return std::nullopt;
        if (token == "q") {
          saved.push_back(current);
        } else if (token == "Q") {
          if (saved.empty()) return std::nullopt;
          current = saved.back();
          saved.pop_back();
        } else if (token == "cm") {
          // In PDF the new matrix applies before the current one, so the order of the factors
          // matters as soon as two cm operators follow each other.
          current =
              PdfMatrix{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]} *
              current;
        }
      }
    }
    numbers.clear();
    name = {};
  }
  // Operands left over with no operator mean the content is cut off or not understood.
  if (!paint || !numbers.empty() || !name.empty()) return std::nullopt;
  return paint;
}

bool contentStreamNeedsCompositor(std::string_view content) {
  auto tokens = tokenizePDFContent(content);
  if (!tokens || tokens->empty()) {
    // With no tokens, only blank content needs no compositor. Content holding nothing but a
    // comment also answers true.
    return !std::ranges::all_of(
        content, [](char c) { return isContentWhite(static_cast<unsigned char>(c)); });
  }
  std::vector<double> numbers;
  for (std::string_view token : *tokens) {
    if (auto number = parsePDFNumber(token)) {
      numbers.push_back(*number);
      continue;
    }
    if (token.front() == '/') continue;
    // Only the last six numbers are used. Each cm is judged by itself, not multiplied with earlier
    // ones: a plain scale passes, while "1 0 0 1 10 0 cm" answers true because its shift of 10
    // exceeds 0.8.
    if (token == "cm" && numbers.size() >= 6) {
      const double* m = numbers.data() + numbers.size() - 6;
      const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
      if (std::abs(b) > kTolerance || std::abs(c) > kTolerance || a < -kTolerance ||
          d < -kTolerance || std::abs(e) > kMaxShiftPt || std::abs(f) > kMaxShiftPt) {
        return true;
      }
    }
    numbers.clear();
  }
  return false;
}

// A match inside a string or a comment counts too, so true does not prove that text is shown.
bool contentShowsText(std::string_view content) {
  return content.find(" BT") != std::string_view::npos ||
         content.find("BT ") != std::string_view::npos ||
         content.find("Tj") != std::string_view::npos ||
         content.find("TJ") != std::string_view::npos;
}

std::optional<AxisAlignedBox> axisAlignedImageBox(const PdfMatrix& m) {
  // A mirrored image has a negative determinant and a collapsed one a determinant near zero; both
  // are refused here.
  if (m.determinant() <= kTolerance) return std::nullopt;
  const auto small = [](double v) { return std::abs(v) < kTolerance; };
  const auto large = [](double v) { return std::abs(v) > kTolerance; };
  int rotation = -1;
  if (small(m.b) && small(m.c) && large(m.a) && large(m.d)) {
    if (m.a > 0 && m.d > 0) rotation = 0;
    if (m.a < 0 && m.d < 0) rotation = 180;
  } else if (small(m.a) && small(m.d) && large(m.b) && large(m.c)) {
    // The image's bottom edge points down the page, a clockwise quarter turn. The matrix 0 -792
    // 612 0 0 792 gives rotation 90 and a box from (0, 0) to (612, 792).
    if (m.b < 0 && m.c > 0) rotation = 90;
    if (m.b > 0 && m.c < 0) rotation = 270;
  }
  if (rotation < 0) return std::nullopt;
  const PdfPoint corners[] = {m.apply({0, 0}), m.apply({1, 0}), m.apply({0, 1}), m.apply({1, 1})};
  AxisAlignedBox box{rotation, corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const PdfPoint& p : corners) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  if (box.maxX - box.minX < kMinSidePt || box.maxY - box.minY < kMinSidePt) return std::nullopt;
  return box;
}

std::optional<SmallSkew> smallPageImageSkew(const PdfMatrix& m, double pageWidth,
                                            double pageHeight) {
  if (m.determinant() <= kTolerance) return std::nullopt;
  const double w = std::hypot(m.a, m.b);
  const double h = std::hypot(m.c, m.d);
  if (w < kMinSidePt || h < kMinSidePt) return std::nullopt;
  // The left side is w * h times the cosine of the angle between the sides, so the test does not
  // depend on the image's size.
  if (std::abs(m.a * m.c + m.b * m.d) > kPerpendicularShare * w * h) return std::nullopt;
  // Page space has y upwards, where atan2 counts counterclockwise; the minus sign makes clockwise
  // positive.
  const double angle = -std::atan2(m.b, m.a) * 180.0 / std::numbers::pi;
  // Splits the angle into quarter turns and a rest: 92 degrees gives k = 1 and a residual of 2,
  // and -92 gives k = -1 and -2.
  const double k = std::round(angle / 90.0);  // half away from zero
  const double residual = angle - 90.0 * k;
  if (std::abs(residual) < kMinSkewDeg || std::abs(residual) > kMaxSkewDeg) return std::nullopt;
  const double side = std::max(pageWidth, pageHeight);
  // On a 612 x 792 page the image's longer side must reach 0.8 * 792 = 633.6. A page size of 1 or
  // less skips this test.
  if (side > 1 && std::max(w, h) < kLargeImageShare * side) return std::nullopt;
  int rotation = static_cast<int>(k) * 90 % 360;
  // k runs from -2 to 2, so -90 becomes 270 and -180 becomes 180.
  if (rotation < 0) rotation += 360;
  return SmallSkew{rotation, residual};
}

std::optional<PlaceFractions> displayImageFractions(int pageRotation, double width, double height,
                                                    double llx, double lly,
                                                    const AxisAlignedBox& box) {
  // Also keeps the divisions at the end away from zero.
  if (width < 1 || height < 1) return std::nullopt;
  // `width` and `height` are those of the unrotated page; a quarter turn swaps them on screen.
  // Rotations other than 90, 180 and 270 are treated as 0, so the caller must pass a normalised
  // value.
  const bool turned = pageRotation == 90 || pageRotation == 270;
  const double shownW = turned ? height : width;
  const double shownH = turned ? width : height;
  const auto map = [&](double px, double py) -> PdfPoint {
    const double x = px - llx;
    const double y = py - lly;
    switch (pageRotation) {
      case 90:
        // On a 600 x 800 page turned by 90, the point (0, 0) goes to (0, 600), the top left of the
        // 800 x 600 view.
        return {y, width - x};
      case 180:
        return {width - x, height - y};
      case 270:
        return {height - y, x};
      default:
        return {x, y};
    }
  };
  const PdfPoint corners[] = {map(box.minX, box.minY), map(box.maxX, box.minY),
                              map(box.minX, box.maxY), map(box.maxX, box.maxY)};
  // Turning exchanges which corner is lowest or leftmost, so the extremes are found again. They
  // are not clamped: a box reaching past the page gives fractions below 0 or above 1.
  double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const PdfPoint& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return PlaceFractions{minX / shownW, minY / shownH, maxX / shownW, maxY / shownH};
}

}  // namespace tarvex::rendering
