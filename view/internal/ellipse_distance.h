// How far a point lies inside an axis-aligned ellipse centred on the origin: the distance to the nearest
// point of its boundary, negative outside. Used to keep packed copies, grown by their margin, on a
// round bed.
#pragma once

// Signed distance (mm) from (x, y) to the boundary of the ellipse with half axes a and b: positive inside,
// negative outside. Half axes that are not above 0 (or not numbers) make every point lie outside.
double ellipse_inside_distance(double x, double y, double a, double b);
