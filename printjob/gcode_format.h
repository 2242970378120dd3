// Move lines and G-code text output. Every piece of G-code text passes through `write_gcode_block`, which
// normalises line ends to CR LF and drops comments when the printer's `add_comments` is off; every motion
// line comes from `format_move_line`, which applies the object's rotation and placement, the anti-shrink
// gains, feed-rate suppression and the E bookkeeping of the printer's firmware family.
//
// Numbers are always written in the "C" locale. Texts are built in buffers that grow as needed, so no
// user text can overflow them. What lives across one file, the motion state and the text output, belongs
// to the writer of that file, which hands it to what writes the file's parts.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printjob/written_bed_area.h"

// The printer's `firmware_type`: the G-code dialect.
struct FirmwareType {
    enum Code : int {
        ExtruderSpeed = 0,     // 3D Systems: M<n>08 extruder speed lines, no E axis
        RelativeE = 1,         // 5D, relative E
        AbsoluteE = 2,         // 5D, absolute E, reset with G92 at layers and tool changes
        AbsoluteENoReset = 3,  // 5D, absolute E, never reset
    };
};

// The printer's `add_m101_g10`: how paths are marked for the firmware (types 1 to 3).
struct PathMarks {
    enum Code : int { None = 0, M101M103 = 1, G11G10 = 2 };
};

// What the move formatter keeps from move to move within one file. A new state is the state at the start
// of a file: feed rate, position, bed offsets and rotation 0, no bed check, gains 1. Owned by the writer
// of the file.
struct GcodeMotionState {
    float last_feed_mm_per_s = 0;  // the F written last; -1, or any value no speed equals, forces the next F
    float last_x_mm = 0, last_y_mm = 0, last_z_mm = 0;  // as written
    float bed_offset_x_mm = 0, bed_offset_y_mm = 0;
    float rotation_degrees = 0;
    int last_extruder_speed = 0;               // last S of an M<n>08 line (deci-RPM)
    float gain_x = 1, gain_y = 1, gain_z = 1;  // anti-shrink gains
    // Where the moves of a path must stay: every point a path's moves pass (each move's start and end, as
    // the bed is convex) lies on the bed, or the first one that does not is kept in `off_bed`. No check
    // while `bed` is unset or between paths (`path_type` -1: travel and lifts between paths).
    bool bed_checked = false;
    WrittenBedArea bed;
    int path_type = -1;
    std::optional<OffBedExtrusion> off_bed;  // the first point of a path written beyond the bed

    // Makes the next move write its F again.
    void forget_feed_rate() { last_feed_mm_per_s = -1; }
};

// A line that the text output refused to write (printjob/gcode_line_check.h) and why.
struct RefusedGcodeLine {
    std::string line;    // without its line end
    std::string reason;  // "E = -nan is not a number"
};

// Where the G-code text of one file goes: each block is stripped of its comments when the printer's
// `add_comments` is off, checked and written to the file as it comes (see `write_gcode_block`). Owned by
// the writer of the file, which hands it to what writes the file's parts.
class GcodeOutput {
  public:
    // Blocks written to `file` (null: nothing is written), with their comments or without.
    explicit GcodeOutput(std::FILE* file, bool add_comments = true);
    GcodeOutput(const GcodeOutput&) = delete;
    GcodeOutput& operator=(const GcodeOutput&) = delete;

    std::FILE* file() const { return file_; }
    // Nothing more is written (the file is given up or done).
    void close() { file_ = nullptr; }

    // What `write_gcode_block` and `write_gcode_text` do.
    std::string_view write_vformat(const char* format, std::va_list args);
    std::string_view write_text(std::string_view text);

    // The first line refused, or null. Once a line is refused, the lines before it in its block are
    // written and nothing after it, so the file ends just before it.
    const RefusedGcodeLine* refused_line() const { return refusal_ ? &*refusal_ : nullptr; }

  private:
    // Writes a block whose line ends are CR LF already: without its comments when they are off, and only
    // up to a refused line.
    void write_normalized(std::string_view normalized);
    // How many bytes of `text` (normalised) may be written: all of it, or the lines before the first line
    // that holds an unprintable number, which is then recorded.
    size_t printable_length(std::string_view text);

    std::FILE* file_;
    bool strip_comments_;
    std::optional<RefusedGcodeLine> refusal_;
    // Scratch texts of the writes, reused so that a block allocates nothing once warm.
    std::string formatted_, normalized_, stripped_;
};

// Formats a printf block in the "C" locale, normalises its line ends to CR LF, strips comments when the
// output says so and writes what is left to `output`, unless a line of it holds a number that is not
// finite or that no printer can take (see `GcodeOutput::refused_line`). Returns the normalised text
// before stripping; the view stays valid until the next write to `output` (for `write_gcode_text`, no
// longer than the given text either: a text already normalised is returned itself). An output without a
// file writes nothing and returns "".
std::string_view write_gcode_block(GcodeOutput& output, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same for a text that must not be read as a format (expanded templates, user texts).
std::string_view write_gcode_text(GcodeOutput& output, std::string_view text);

// Formats a printf text in the "C" locale (no normalisation, no stripping).
std::string format_to_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `value` with `decimals` fixed decimals; with decimals above 0 trailing zeros and then a trailing point
// are removed; "-0" becomes "0". (1.5, 3) -> "1.5", (2, 3) -> "2", (-0.00001, 3) -> "0", (120, 0) -> "120".
std::string format_trimmed_number(double value, int decimals);
// Appends the same text to `out` without allocating.
void append_trimmed_number(std::string& out, double value, int decimals);

// The extruder a move line drives: its number, the G-code dialect and E-axis letter, and its E counters
// since the last reset (null: not kept).
struct MoveExtruder {
    int extruder = 0;  // 0..3
    int firmware_type = FirmwareType::RelativeE;
    char axis_letter = 'E';
    double* e_target = nullptr;   // E as planned
    double* e_written = nullptr;  // E as written
};

// One move of `extruder` to (x, y) in the object's own frame at height z, as a line ending in CR LF (for
// the extruder-speed dialect possibly preceded by an M<n>08 line), appended to `out`. The E target grows
// by `e_rate` x move time, or becomes `e_end` when that is above 0; the E written follows the dialect.
// Updates `motion` (last position, feed rate, extruder speed, a point beyond the bed).
void append_move_line(std::string& out, GcodeMotionState& motion, const MoveExtruder& extruder, float x_mm,
                      float y_mm, float z_mm, float head_speed_mm_per_s, float e_rate_per_s,
                      double e_end = 0);
// The same, returned as a new text.
std::string format_move_line(GcodeMotionState& motion, const MoveExtruder& extruder, float x_mm, float y_mm,
                             float z_mm, float head_speed_mm_per_s, float e_rate_per_s, double e_end = 0);

// Where a move line puts a point: its X and Y as the line prints them, in whole micrometres.
struct WrittenXy {
    int64_t x_um = 0, y_um = 0;
    bool operator==(const WrittenXy&) const = default;
};

// The X and Y that moves to `points_mm` (x, y pairs in the object's own frame) write with `motion` as it
// stands (rotation, placement, gains, rounding to the written decimals), one per point into `written`;
// false when a point is written at no finite place within a billion millimetres.
bool written_points(const GcodeMotionState& motion, const std::vector<float>& points_mm,
                    std::vector<WrittenXy>& written);

// A decimal number read in the "C" locale; 0 when the text does not start with one.
double parse_double(std::string_view text);

// Fixed firmware snippets (comment line and command, CR LF); those with arguments are printf formats.
constexpr const char* kGcodeDisableAutoDestring = "; disable auto-destring\r\nM228\r\n";
constexpr const char* kGcodeEnableAutoDestring = "; enable auto-destring\r\nM227 S%i P%i\r\n";
constexpr const char* kGcodePause = "; pause\r\nM226\r\n";
constexpr const char* kGcodeExtruderDeciRpm = "; extruder deciRPM\r\nM%i08 S%s\r\n";
constexpr const char* kGcodeFanOff = "; fan off\r\n%s\r\n";
constexpr const char* kGcodeFanPwm = "; fan %%*255\r\n%s S%i\r\n";
constexpr const char* kGcodeFanOn = "; fan on\r\n%s\r\n";
constexpr const char* kGcodeExtrudersOff = "; extruder(s) off\r\nM103\r\n";
constexpr const char* kGcodeExtruderOn = "; extruder on\r\nM%i01\r\n";
constexpr const char* kGcodeTriggerPrime = "; trigger prime\r\nG11\r\n";
constexpr const char* kGcodeTriggerRetract = "; trigger retract\r\nG10\r\n";
