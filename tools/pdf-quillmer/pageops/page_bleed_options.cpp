/*
 * Checks the bleed settings of a page, turns them into four insets in millimetres and lays out the
 * copies that fill the band. Settings arrive through JSON; resolveBleedInsets then picks the sides
 * and the amount, either fixed or derived from a target size, and returns zero insets for a page
 * to skip. bleedFormPlacesInsets converts such insets to points and combines three cells across
 * with three down. It does not check its input, so insets go through resolveBleedInsets first.
 */
#include "pageops/page_bleed_options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include <fmt/printf.h>

#include "base/units.hpp"
#include "pageops/option_fields.hpp"

namespace tarvex::pageops {
namespace {

constexpr const char* kSideInvalid = "확장 방향을 확인하세요";
constexpr const char* kNoSide = "확장할 방향을 하나 이상 선택하세요";
constexpr const char* kPageSizeInvalid = "원래 페이지 크기를 확인하세요";
constexpr const char* kTargetInvalid = "완성 가로·세로는 0보다 크고 %.0f mm 이하로 입력하세요";
constexpr const char* kTargetNeedsSide = "목표 크기로 늘릴 가로·세로 방향을 선택하세요";
constexpr const char* kAmountInvalid = "도련은 0.1~100 mm로 입력하세요";
constexpr const char* kNoRoom = "원래 페이지보다 작은 폭으로 도련을 추가할 공간이 있어야 합니다";
constexpr const char* kTooLarge = "도련 포함 크기가 PDF 최대 크기를 초과합니다";

// Differences below this count as "already the target size".
constexpr double kTargetToleranceMM = 0.01;
constexpr double kGrowEpsilonMM = 0.000001;
constexpr double kMinInsetSumMM = 0.001;

struct Sides {
  bool left = false, top = false, right = false, bottom = false;
};

// Names only set flags, so a repeated side counts once and order does not matter. An absent list
// means four sides, while a present but empty one ends in kNoSide.
Result<Sides> chosenSides(const std::optional<std::vector<std::string>>& given) {
  if (!given) return Sides{true, true, true, true};
  Sides s;
  for (const std::string& side : *given) {
    if (side == "left") {
      s.left = true;
    } else if (side == "top") {
      s.top = true;
    } else if (side == "right") {
      s.right = true;
    } else if (side == "bottom") {
      s.bottom = true;
    } else {
      return fail(ErrorKind::invalidArgument, kSideInvalid);
    }
  }
  if (!s.left && !s.top && !s.right && !s.bottom) return fail(ErrorKind::invalidArgument, kNoSide);
  return s;
}

}  // namespace

void from_json(const nlohmann::json& j, PageBleedOptions& options) {
  const OptionFields f(j, "PageBleedOptions");
  f.read("method", options.method);
  f.read("sizeMode", options.sizeMode);
  f.read("bleedMM", options.bleedMM);
  f.read("targetWidthMM", options.targetWidthMM);
  f.read("targetHeightMM", options.targetHeightMM);
  f.read("aiProvider", options.aiProvider);
  f.read("aiComposition", options.aiComposition);
  // Cleared first so that a reused object does not keep an older list. Absent and null both leave
  // it unset, which chosenSides reads as all four sides.
  options.sides.reset();
  if (j.is_object()) {
    const auto it = j.find("sides");
    if (it != j.end() && !it->is_null()) {
      if (!it->is_array())
        throw std::invalid_argument("PageBleedOptions.sides 값이 목록이 아닙니다");
      std::vector<std::string> sides;
      for (const nlohmann::json& side : *it) {
        if (!side.is_string()) {
          throw std::invalid_argument("PageBleedOptions.sides 항목이 문자열이 아닙니다");
        }
        sides.push_back(side.get<std::string>());
      }
      options.sides = std::move(sides);
    }
  }
}

void to_json(nlohmann::json& j, const PageBleedOptions& options) {
  j = nlohmann::json{{"method", options.method},
                     {"sizeMode", options.sizeMode},
                     {"bleedMM", options.bleedMM},
                     {"targetWidthMM", options.targetWidthMM},
                     {"targetHeightMM", options.targetHeightMM},
                     {"aiProvider", options.aiProvider},
                     {"aiComposition", options.aiComposition}};
  // Null and an empty list stay distinct here, because from_json reads them back as all sides and
  // as no side.
  j["sides"] = options.sides ? nlohmann::json(*options.sides) : nlohmann::json(nullptr);
}

Result<std::string> normalizedBleedMethod(const std::string& method) {
  const std::string m = method.empty() ? "stretch" : method;
  if (m != "mirror" && m != "symmetric" && m != "stretch" && m != "ai") {
    return fail(ErrorKind::invalidArgument, kBleedMethodInvalid);
  }
  return m;
}

Result<std::string> normalizedBleedComposition(const std::string& composition) {
  const std::string c = composition.empty() ? "overlay" : composition;
  if (c != "overlay" && c != "full")
    return fail(ErrorKind::invalidArgument, kBleedCompositionInvalid);
  return c;
}

Result<BleedInsets> resolveBleedInsets(double W, double H, const PageBleedOptions& options) {
  auto sides = chosenSides(options.sides);
  if (!sides) return std::unexpected(sides.error());
  if (!std::isfinite(W) || !std::isfinite(H) || W <= 0 || H <= 0) {
    return fail(ErrorKind::invalidArgument, kPageSizeInvalid);
  }
  double dx = 0, dy = 0;
  if (options.sizeMode == "target") {
    const double tw = options.targetWidthMM, th = options.targetHeightMM;
    const auto usable = [](double v) {
      return std::isfinite(v) && v > 0 && v <= units::kMaxPageSideMM;
    };
    if (!usable(tw) || !usable(th)) {
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kTargetInvalid, units::kMaxPageSideMM));
    }
    // A page already past the target in either direction keeps its size: growing only the
    // other side would give a sheet of neither the page's nor the target's shape.
    if (W > tw + kTargetToleranceMM || H > th + kTargetToleranceMM) return BleedInsets{};
    dx = std::max(0.0, tw - W);
    dy = std::max(0.0, th - H);
    // Growth up to the tolerance becomes exactly zero, so a 210 mm page with a 210.005 mm target
    // gets no sliver of bleed and needs no horizontal side.
    if (dx <= kTargetToleranceMM) dx = 0;
    if (dy <= kTargetToleranceMM) dy = 0;
    if (dx == 0 && dy == 0) return BleedInsets{};
    const int nh = int{sides->left} + int{sides->right};
    const int nv = int{sides->top} + int{sides->bottom};
    if ((dx > kGrowEpsilonMM && nh == 0) || (dy > kGrowEpsilonMM && nv == 0)) {
      return fail(ErrorKind::invalidArgument, kTargetNeedsSide);
    }
    // The growth is shared by the chosen sides: 210 to 216 mm gives 6, so 3 on each of two sides
    // or 6 on one. With no side chosen the growth is zero by now, and the test avoids dividing by
    // zero.
    if (nh > 0) dx /= nh;
    if (nv > 0) dy /= nv;
  } else {
    const double b = options.bleedMM;
    // NaN passes both range comparisons, so only isfinite rejects it.
    if (!std::isfinite(b) || b < kMinBleedMM || b > kMaxBleedMM) {
      return fail(ErrorKind::invalidArgument, kAmountInvalid);
    }
    dx = dy = b;
  }
  BleedInsets in;
  in.left = sides->left ? dx : 0;
  in.right = sides->right ? dx : 0;
  in.top = sides->top ? dy : 0;
  in.bottom = sides->bottom ? dy : 0;
  // An inset has to stay smaller than the page along its axis, because a mirrored copy is one page
  // long and cannot fill a wider band.
  if (W <= in.left || W <= in.right || H <= in.top || H <= in.bottom || in.sum() < kMinInsetSumMM) {
    return fail(ErrorKind::invalidArgument, kNoRoom);
  }
  // The limit holds for the finished sheet: a 5000 mm page fits, but with 50 mm on both sides it
  // makes 5100 and fails.
  if (W + in.left + in.right > units::kMaxPageSideMM ||
      H + in.top + in.bottom > units::kMaxPageSideMM) {
    return fail(ErrorKind::invalidArgument, kTooLarge);
  }
  return in;
}

namespace {

// One axis of the nine-cell grid: the three cell spans and, per cell, where the copy of the
// page lies along that axis.
struct AxisCells {
  // Index 0 is the cell before the page, 1 the page's own span and 2 the cell after it.
  std::array<double, 3> start{}, length{};
  std::array<double, 3> copyPos{}, copySize{};
};

// Each copy keeps its size and touches the page's edge. With 3 mm before a 210 mm page the first
// copy runs from -207 to 3; flipped, it shows the page's first 3 mm in the cell.
AxisCells mirrorAxis(double before, double page, double after) {
  AxisCells a;
  a.start = {0, before, before + page};
  a.length = {before, page, after};
  a.copyPos = {before - page, before, before + page};
  a.copySize = {page, page, page};
  return a;
}

// The source span [t, t + u] lands exactly on the cell span [c, c + l].
AxisCells stretchAxis(double before, double page, double after, double strip) {
  AxisCells a;
  a.start = {0, before, before + page};
  a.length = {before, page, after};
  const std::array<double, 3> takenFrom = {0, 0, page - strip};
  const std::array<double, 3> taken = {strip, page, strip};
  for (size_t k = 0; k < 3; ++k) {
    // For a 3 mm band and a 0.25 mm strip the scale is 12, so the copy is 2520 mm long. With a 210
    // mm page the last cell starts at 213, and 213 - 209.75 * 12 puts that copy at -2304, its
    // strip exactly on the cell.
    const double scale = taken[k] > 0 ? a.length[k] / taken[k] : 1;
    a.copyPos[k] = a.start[k] - takenFrom[k] * scale;
    a.copySize[k] = page * scale;
  }
  return a;
}

}  // namespace

std::vector<pageimport::formPlace> bleedFormPlacesInsets(const std::string& path, int pageNo,
                                                         const std::string& method, double widthMM,
                                                         double heightMM,
                                                         const BleedInsets& insets) {
  const double W = units::mmToPt(widthMM), H = units::mmToPt(heightMM);
  const double l = units::mmToPt(insets.left), r = units::mmToPt(insets.right);
  const double t = units::mmToPt(insets.top), b = units::mmToPt(insets.bottom);
  const bool mirror = method == "mirror" || method == "symmetric";
  // Both axes use the same strip, limited by the shorter side, so that the first and last strips
  // do not overlap on a very small page.
  const double strip = units::mmToPt(std::min(kStretchStripMM, std::min(widthMM, heightMM) / 2));
  const AxisCells xs = mirror ? mirrorAxis(l, W, r) : stretchAxis(l, W, r, strip);
  const AxisCells ys = mirror ? mirrorAxis(t, H, b) : stretchAxis(t, H, b, strip);

  std::vector<pageimport::formPlace> places;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t col = 0; col < 3; ++col) {
      if (row == 1 && col == 1) continue;
      // A side without bleed has zero length, so its whole row or column drops out, corners
      // included.
      if (xs.length[col] <= 0 || ys.length[row] <= 0) continue;
      pageimport::formPlace p;
      p.path = path;
      p.pageNo = pageNo;
      p.x = xs.copyPos[col];
      p.y = ys.copyPos[row];
      p.w = xs.copySize[col];
      p.h = ys.copySize[row];
      p.hasClip = true;
      p.clipX = xs.start[col];
      p.clipY = ys.start[row];
      p.clipW = xs.length[col];
      p.clipH = ys.length[row];
      // A copy is flipped only along the axis on which it leaves the page, so corners are flipped
      // both ways.
      p.mirrorX = mirror && col != 1;
      p.mirrorY = mirror && row != 1;
      places.push_back(p);
    }
  }
  pageimport::formPlace self;
  self.path = path;
  self.pageNo = pageNo;
  self.x = l;
  self.y = t;
  self.w = W;
  self.h = H;
  self.hasClip = true;
  self.clipX = l;
  self.clipY = t;
  self.clipW = W;
  self.clipH = H;
  places.push_back(self);
  return places;
}

}  // namespace tarvex::pageops
