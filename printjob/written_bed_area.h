// The bed as written G-code coordinates see it, and a written point of a printed path beyond it: what the
// G-code writer's check of every written point and the check before slicing (printjob/bed_reach.h) hold
// and report.
#pragma once

// The bed as the written coordinates of the extruder being written see it (its nozzle offset and the
// printer's bed offset included): a written point lies on the bed when it is within `half_x_mm` and
// `half_y_mm` of the centre, or, on a round bed, inside the ellipse of those half axes around it (a circle
// when they are equal).
struct WrittenBedArea {
    bool round = false;
    float centre_x_mm = 0, centre_y_mm = 0;
    float half_x_mm = 0, half_y_mm = 0;

    bool holds(float x_mm, float y_mm) const;
};

// A point of a printed path beyond the bed: the first that the formatter wrote, or one that a path will
// certainly pass, found before slicing (its height then not known: NaN).
struct OffBedExtrusion {
    int path_type = -1;                  // slicing/tool_path.h `PathType`
    float x_mm = 0, y_mm = 0, z_mm = 0;  // as written
    WrittenBedArea bed;
};
