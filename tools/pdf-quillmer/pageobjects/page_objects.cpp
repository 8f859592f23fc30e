#include "pageobjects/page_objects.hpp"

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
  EditMatrix operator()(const objectEditMatrix& k) const {
    return single(k.A, 0, 0, k.D, k.E, k.F);
  }
  EditMatrix operator()(const objectEditAffine& k) const {
    return single(k.A, k.B, k.C, k.D, k.E, k.F);
  }
};

}  // namespace

EditMatrix objectEditAction::matrix() const {
  return std::visit(MatrixOf{}, kind_);
}

}  // namespace tarvex::pageobjects
