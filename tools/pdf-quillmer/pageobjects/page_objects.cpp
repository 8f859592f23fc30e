/*
 * Reduces an edit of page objects to one affine matrix, with the flag left unset for a deletion,
 * and prepares rotations by folding the angle and building a turn about a pivot.
 */
#include "pageobjects/page_objects.hpp"

#include <cmath>
#include <numbers>

namespace tarvex::pageobjects {
namespace {

EditMatrix single(double a, double b, double c, double d, double e, double f) {
  return {{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
           static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)},
          true};
}

struct MatrixOf {
  EditMatrix operator()(const objectEditMove& k) const {
    return single(1, 0, 0, 1, k.dxPt, k.dyPt);
  }
  EditMatrix operator()(const objectEditDelete&) const { return {}; }
  EditMatrix operator()(const PdfMatrix& k) const { return single(k.a, k.b, k.c, k.d, k.e, k.f); }
};

}  // namespace

EditMatrix objectEditAction::matrix() const {
  return std::visit(MatrixOf{}, kind_);
}

namespace {
constexpr double kMaxRotateDegrees = 36000;
constexpr double kMinRotateDegrees = 0.099999;
}  // namespace

Result<double> normalizeObjectRotateAngle(double degrees) {
  if (!std::isfinite(degrees) || std::abs(degrees) > kMaxRotateDegrees)
    return fail(ErrorKind::invalidArgument, std::string(kMsgAngleRange));
  // fmod keeps the input's sign and lands strictly inside ±360, so one correction is enough: -190
  // becomes 170.
  double r = std::fmod(degrees, 360.0);
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  if (std::abs(r) < kMinRotateDegrees)
    return fail(ErrorKind::invalidArgument, std::string(kMsgAngleTooSmall));
  return r;
}

PdfMatrix clockwisePageMatrix(double degrees, double cx, double cy) {
  const double rad = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(rad);
  const double s = std::sin(rad);
  // The offsets keep the centre fixed: 90 degrees about (50, 40) gives (0, -1, 1, 0, 10, 90),
  // which takes (60, 40) to (50, 30).
  return {c, -s, s, c, cx - c * cx - s * cy, cy + s * cx - c * cy};
}

}  // namespace tarvex::pageobjects
