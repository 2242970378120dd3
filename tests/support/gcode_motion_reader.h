// Reads a G-code file back as a printer would run it, independently of the writer's code: the time its
// motion lines take at the feeds they carry (length over feed, E-only moves at their feed, G4 dwells),
// the extrusion written below half of the head speed that each path comment announces, and per-layer
// totals of the extrusion and of the moves themselves (without feeds and heights), so that two files
// can be compared for everything but their speeds. Per layer it also sums the extrusion of each kind of
// path the comments name, so that a test reads the width a path was written at from its E per mm.
//
// Understands G0/G1 (X Y Z E F), G4 (P in milliseconds unless the comment before it says seconds; S in
// seconds), G90/G91, M82/M83, G92 E and G28 (back to 0). Heating waits and other commands take no time.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

// The number of a word such as "X12.5" (or "Z+10") in a command line without its comment; false when the
// letter does not start a word or no number follows it.
bool gcode_word(const std::string& command, char letter, double& value);

// The extruding moves of one kind of path in a layer: those after a path comment naming it.
struct GcodePathMotion {
    double extruded_mm = 0;       // their XY length
    double extruded_e = 0;        // and their E, so that E per mm is the one over the other
    double fastest_mm_per_s = 0;  // the highest feed they are written at
    double lo_x_mm = 1e300, lo_y_mm = 1e300, hi_x_mm = -1e300, hi_y_mm = -1e300;  // where they reach
};

// One layer, from a "; BEGIN_LAYER_..." comment to the next.
struct GcodeLayerMotion {
    double z_mm = 0;          // the z= of the BEGIN line
    double thickness_mm = 0;  // its z_thickness=
    bool raft = false;        // a "; BEGIN_LAYER_RAFT" layer
    double extruded_e = 0;    // E of the moves that extrude while the head moves in X or Y
    double e_only = 0;        // E of the moves without X or Y (destring suck and prime), signed
    long xy_moves = 0;        // moves with X or Y words
    uint64_t moves_hash = 0;  // the X, Y and E words of every move in order (no F, no Z)
    double implied_s = 0;     // time of the moves and dwells of the layer
    // By the name the path comment gives ("Raft Path", "Support Interface Path", ...).
    std::map<std::string, GcodePathMotion> paths;
};

// One move that extrudes with X or Y words and no change of Z: its written XY length (0 when it repeats
// the position, an extrusion on the spot), its E, the printed path it belongs to (an index into
// `written_paths`) and its line in the file (from 1). Moves that extrude while Z changes (a pillar's
// plunge) are not listed.
struct GcodeExtrudingMove {
    double xy_mm = 0;
    double e = 0;
    size_t path = 0;
    long line = 0;
};

// A printed path as written: from a path comment to the next (a path without a name gathers the moves
// before the first comment), with the XY length of its extruding moves and how far they reach from where
// the first of them starts.
struct GcodeWrittenPath {
    std::string name;
    double extruded_mm = 0;
    double start_x_mm = 0, start_y_mm = 0;
    double reach_mm = 0;
};

struct GcodeMotion {
    double implied_s = 0;         // every move at its feed, plus the dwells
    double dwell_s = 0;           // of which G4 dwells
    double announced_min = -1;    // "Estimated Build Time", -1 when the file has none
    double extruded_mm = 0;       // XY length of the extruding moves that follow a path comment
    double extruded_s = 0;        // and their time at the written feeds
    double slow_mm = 0;           // of those, the length written below half the announced head speed
    double slow_s = 0;            // and its time
    double extruded_e = 0;        // E of every extruding XY move
    long moves_without_feed = 0;  // moves before any F: they take no time here
    std::vector<GcodeLayerMotion> layers;
    std::vector<GcodeExtrudingMove> extruding_moves;  // every one, in file order
    std::vector<GcodeWrittenPath> written_paths;
};

GcodeMotion read_gcode_motion(std::istream& in);
// The same, from the text of a whole file.
GcodeMotion read_gcode_motion_text(const std::string& text);
