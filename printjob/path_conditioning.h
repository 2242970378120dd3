// Point conditioning of one path: merging points that lie closer together than the printer's minimum
// segment length, so that the firmware is not sent more moves per second than it can take, and choosing
// the points whose moves, as written, are long enough. (Splitting long segments is
// `ToolPath::split_long_segments`, which slicing uses too.)
//
// All work in place on the path's (x, y) list, in the path's own units, in double precision. The merging
// operations leave the unsupported flags as they are; their caller rebuilds them.
#pragma once

#include <vector>

#include "printjob/gcode_format.h"
#include "slicing/tool_path.h"

// Number of segments shorter than `length` (squared lengths in single precision, strictly); 0 for a
// path of fewer than two points.
int count_short_segments(const ToolPath& path, float length);

// Walks the path once from its first point and drops the points within `distance` of the last point
// kept, with a cut point where the path leaves that circle again. The first and last points stay.
// Returns the number of points dropped by the distance test; the list changes only when it is above 0,
// and not at all (0 returned) when only the two ends would be left and they coincide: a loop that
// small is not shrunk to nothing.
// `along`, when given with one value per point (such as the arc length of the path before merging), is
// carried with the points: a kept point keeps its value, a cut point takes the value interpolated along
// its segment.
int merge_close_points(ToolPath& path, float distance, std::vector<double>* along = nullptr);

// `merge_close_points` forwards and, while short segments remain, backwards; returns the number of
// short segments left.
int merge_close_points_both_ways(ToolPath& path, float distance, std::vector<double>* along = nullptr);

// The points of a path to write (their indices, in order) so that no move between them is shorter than
// `min_length_um`, nor of no length at all, where `written` puts the points (one per point, as the move
// lines print them). Walking from the first point, a point too close to the last one kept is left out;
// the last point always stays, and the kept points before it that lie too close to it are left out in
// its stead (never the first point), so the path keeps both ends. A move of `min_length_um` as written
// counts as long enough. A path that stays within that length of its first point comes back as its two
// ends, or, when they are written in one place (a loop that small), as its ends and its farthest point.
std::vector<size_t> points_for_written_moves(const std::vector<WrittenXy>& written, double min_length_um);
