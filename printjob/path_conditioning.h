// Point conditioning of one path: merging points that lie closer together than the printer's minimum
// segment length, so that the firmware is not sent more moves per second than it can take. (Splitting
// long segments is `ToolPath::split_long_segments`, which slicing uses too.)
//
// All work in place on the path's (x, y) list, in the path's own units, in double precision. The merging
// operations leave the unsupported flags as they are; their caller rebuilds them.
#pragma once

#include "slicing/tool_path.h"

// Number of segments shorter than `length` (squared lengths in single precision, strictly); 0 for a
// path of fewer than two points.
int count_short_segments(const ToolPath& path, float length);

// Walks the path once from its first point and drops the points within `distance` of the last point
// kept, with a cut point where the path leaves that circle again. The first and last points stay.
// Returns the number of points dropped by the distance test; the list changes only when it is above 0.
int merge_close_points(ToolPath& path, float distance);

// `merge_close_points` forwards and, while short segments remain, backwards; returns the number of
// short segments left.
int merge_close_points_both_ways(ToolPath& path, float distance);
