// Perimeter-loop join: merges each perimeter with the loop next to it in its region's shell list (after
// the seams are aligned), so that the nozzle runs from the loop into the perimeter and out again without
// a separate start and stop at the seam. The joined perimeter borrows the loop's ends as lead-in and
// lead-out and records in `span_start` / `span_end` where its own part lies along the joined path (arc
// length, path units); the print job reads that span.
//
// Coordinates are coarse grid cells. Brim loops (sort key at most -0.5) never join.
#pragma once

#include "slicing/tool_path.h"

// Join modes (the style's `join_perimeter_loop`).
enum PerimeterJoinMode : int {
    kJoinOff = 0,         // the lists stay as they are
    kJoinBorrowEnds = 1,  // the perimeter borrows the loop's ends; the rest of the loop stays a path
    kJoinAbsorbLoop = 2,  // (and above) the whole loop becomes part of the perimeter
};

// Rebuilds one region's shell list with every joinable perimeter-loop neighbour pair merged. A pair is
// joined when both seam gaps between the two paths are shorter than `seam_gap_scaler` + 1.75 cells.
// `oversampling` (fine cells per coarse cell, below 1 counts as 1) sets how many points are borrowed.
// A loop too short to spare its ends is used up by the lead-in and lead-out and never printed again.
// Mode 0 or below leaves the list unchanged.
void join_perimeter_loops(PathList& paths, int mode, float seam_gap_scaler, int oversampling);
