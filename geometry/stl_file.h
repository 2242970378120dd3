// STL files: reading ASCII and binary STL into a triangle soup, and writing soups back as binary or
// ASCII STL, plus a small SVG writer for 2-D outlines.
//
// A triangle soup is a flat vector of floats, nine per triangle: x, y, z of corner 0, 1 and 2, in
// millimetres. Readers append to the caller's soup and never report to the user themselves; the caller
// decides what to say. Facets holding a NaN or infinite coordinate, or one farther than
// kFarthestCornerMm from the file's origin, are dropped (never appended) and counted, so no such number
// reaches a mesh. Numbers in text files are read and written independently
// of the process locale. During long reads the readers show a "Loading :" progress window and let the
// toolkit handle events through platform/user_interface.h when asked to.
//
// Loading files into a model is `ModelGeometry::load_files` (geometry/model_geometry.h), defined in
// stl_file.cpp beside these readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The farthest a facet's corner may lie from the file's origin, in millimetres along any axis: a hundred
// times the largest bed a printer takes. No printable part reaches it, and a float there holds a position
// no finer than about 0.06 mm. Beside a part near the origin, one corner that far would stretch the model
// so wide that the part's own corners could no longer be told apart.
inline constexpr float kFarthestCornerMm = 1.0e6f;

// Why a reader did not use the whole of a file it read triangles from.
enum class StlStop : uint8_t {
    none,               // every byte was read
    unreadable_vertex,  // ASCII: a "vertex" not followed by three numbers, each ending at white space
                        // or the text's end; reading stopped there
    zero_byte,          // ASCII: the text ends at a zero byte, and bytes other than zeros follow it
    cut_inside_facet,   // ASCII: the text ends inside a facet (an open loop, or fewer than three corners)
    missing_endsolid,   // ASCII: the text begins with "solid" and ends without "endsolid" after its facets
    beyond_count,       // binary: whole facet records follow the facets its count declares (not used)
    trailing_bytes,     // binary: fewer bytes than one facet follow the declared facets (nothing lost)
    cut_short,          // binary: the file ends before the facets its count declares; its whole facets
                        // were read
};

// What a reader made of one file, for telling the user what was left out.
struct StlReadReport {
    bool binary = false;           // read as binary STL (else as ASCII, or not at all)
    int32_t facets = 0;            // triangles appended
    int32_t dropped_facets = 0;    // facets left out for a NaN or infinite corner
    int32_t far_facets = 0;        // facets left out for a corner farther than kFarthestCornerMm
    int32_t short_facets = 0;      // ASCII: facets of one or two corners, left out (one at the end is a cut)
    int32_t fanned_facets = 0;     // ASCII: facets of more than three corners, each read as a fan
    int64_t first_fan_line = 0;    // ASCII: line (from 1) of the fourth corner of the first of them
    StlStop stop = StlStop::none;  // where and why reading ended before the file's end
    int64_t stop_line = 0;         // ASCII: line (from 1) of the stop: the "vertex", the zero byte, the end
    int64_t length_bytes = 0;      // the file's length
    int64_t unread_bytes = 0;      // bytes after the stop (ASCII), after the declared facets or, in a
                                   // file cut short, after its last whole facet (binary)
    int64_t counted_facets = 0;    // binary: the facet count of the header
    int64_t whole_facets = 0;      // binary cut short: the whole facet records the file holds

    // Triangles were left out: the reading stopped early or the file holds facets it did not use.
    bool read_in_part() const { return stop != StlStop::none && stop != StlStop::trailing_bytes; }
};

// Reads an ASCII STL file and appends its triangles to `soup`. Only the words "outer" (starts a corner
// list) and "vertex" (followed by x y z) matter, in any case of their letters; a loop of n corners gives a
// fan of n - 2 triangles. Reading stops at the end of the text, its first zero byte, or the first "vertex"
// not followed by three numbers (a number followed by anything but white space, as "10,5", is none);
// triangles read before that stay. Returns the number of triangles appended, 0 when the file
// cannot be opened. `dropped_facets`, when given, receives the number of facets left out for their corners
// (not finite, or beyond kFarthestCornerMm; a number beyond the float range counts as beyond).
int32_t read_stl_ascii(const std::string& name, std::vector<float>& soup, bool show_progress,
                       int32_t* dropped_facets = nullptr);

// Reads a binary STL file and appends the corners of its N facets to `soup`. Refuses the whole file
// (returns 0, appends nothing, allocates nothing) when it cannot be opened, is 283 bytes or shorter,
// declares N <= 3, or is shorter than 84 + 50 N bytes. Returns the number of triangles appended (N less
// the facets left out for their corners, whose count goes to `dropped_facets` when given). (Loading a
// model reads a file cut short as far as it goes, and says so: ModelGeometry::load_files.)
int32_t read_stl_binary(const std::string& name, std::vector<float>& soup, bool show_progress,
                        int32_t* dropped_facets = nullptr);

// Writes the whole facets of `soup` (a trailing partial facet is ignored) as binary STL with the header
// "Plyvander <version>". Returns 1 when written, 0 when the file cannot be created or written (a file
// that failed half-way is removed).
int32_t write_stl_binary(const std::string& name, const std::vector<float>& soup);

// Writes the whole facets of `soup` as ASCII STL ("solid Plyvander" ... "endsolid Plyvander"), numbers
// with six significant digits. Returns 1 when written, 0 on failure (a half-written file is removed).
int32_t write_stl_ascii(const std::string& name, const std::vector<float>& soup);

// Writes closed polygons (each a list of x, y pairs in millimetres) as red filled SVG paths, shifted so
// the bounding box starts at (0, 0). Returns 1 when written; 0 for an empty name, no polygons, a box with
// no width or no height, or a file that cannot be written.
int32_t write_svg_outline(const std::string& name, const std::vector<std::vector<float>>& polygons);
