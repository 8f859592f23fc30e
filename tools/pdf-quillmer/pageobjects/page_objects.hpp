// An edit of page objects, as every edit route understands it.
//
// One action per request: move by an offset, delete, scale with an offset, or any affine map. The
// matrix is built in page space (points, y upwards) and applied after each object's own
// transformation; routes that edit inside a form apply it in that form's space. The matrix is
// handed out in single precision, the precision the edit routes write.
//
// Thread rules: plain values, copied freely.
#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"

namespace tarvex::pageobjects {

struct objectEditMove {
  double dxPt = 0;
  double dyPt = 0;
};
struct objectEditDelete {};
// The edit's matrix rounded to single precision, the form the content writers print: every
// writer of one edit then places the objects at the same spot.
struct EditMatrix {
  std::array<float, 6> m{};  // a b c d e f
  bool ok = false;
};

class objectEditAction {
 public:
  using Kind = std::variant<objectEditMove, objectEditDelete, PdfMatrix>;

  explicit objectEditAction(Kind kind) : kind_(kind) {}

  bool isDelete() const { return std::holds_alternative<objectEditDelete>(kind_); }
  EditMatrix matrix() const;
  const Kind& kind() const { return kind_; }

 private:
  Kind kind_;
};

inline constexpr std::string_view kMsgAngleRange = "회전 각도는 -36000~36000도 범위로 입력하세요";
inline constexpr std::string_view kMsgAngleTooSmall = "회전 각도는 0.1도 이상이어야 합니다";

// The angle folded into [-180, 180]. Errors: NaN, infinite or beyond ±36000 (kMsgAngleRange), a
// folded angle below 0.1 degree (kMsgAngleTooSmall).
[[nodiscard]] Result<double> normalizeObjectRotateAngle(double degrees);

// a b c d e f of the turn by `degrees` clockwise as the page shows (PDF y points up) about
// (cx, cy) in pt.
PdfMatrix clockwisePageMatrix(double degrees, double cx, double cy);

}  // namespace tarvex::pageobjects
