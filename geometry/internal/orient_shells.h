// The orientation repair with an adjustable shell limit, so the refusal of models with too many shells
// can be exercised without building a million pieces. ModelGeometry::orient_shells passes max_shell_id.
#pragma once

#include <cstdint>

class ModelGeometry;

// ModelGeometry::orient_shells with at most `max_shells` shells (capped at max_shell_id): returns the
// shell count, or -1 when the mesh falls into more pieces than that.
int32_t orient_shells_with_limit(ModelGeometry& model, uint32_t max_shells);
