#include "slicing/support_passes.h"

#include "geometry/model_geometry.h"

void plan_support_paths(const ModelGeometry& /*model*/, SupportPassInput& /*input*/, PathList& /*out*/) {}
