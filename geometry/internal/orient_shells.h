// The orientation repair with an adjustable shell limit, so the refusal of models with too many shells
// can be exercised without building a million pieces. ModelGeometry::orient_shells passes kMaxShellId.
#pragma once

#include <cstdint>

class BuildPoll;
class ModelGeometry;

// The result of a repair that `poll` stopped (the mesh is then half repaired; mesh building empties it).
inline constexpr int32_t kOrientCanceled = -2;

// ModelGeometry::orient_shells with at most `max_shells` shells (capped at kMaxShellId): returns the
// shell count, or -1 when the mesh falls into more pieces than that. With `poll`, every step looks at it
// as it goes and the repair ends with kOrientCanceled once it says to stop. With `release_building_tables`,
// the building's tables and records go back as soon as the repair has read them for the last time (before
// the height indexes are made), as mesh building wants; otherwise they stay.
int32_t orient_shells_with_limit(ModelGeometry& model, uint32_t max_shells, BuildPoll* poll = nullptr,
                                 bool release_building_tables = false);
