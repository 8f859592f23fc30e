// The deleter that hands a GObject reference back, so a std::unique_ptr owns the reference it
// was given (g_object_ref, or a constructor's result).
//
// Thread rules: as the object's own.
#pragma once

#include <glib-object.h>

namespace tarvex::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace tarvex::shell
