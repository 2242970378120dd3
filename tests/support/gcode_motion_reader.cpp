/*
 * Replays a G-code text line by line and fills a GcodeMotion. read_gcode_motion strips each line's
 * comment and hands it to MotionReading::read_comment first, then dispatches the command to the
 * mode switches, read_dwell or read_move. MotionReading carries the position, feed, relative
 * modes, the current layer and the last announced path between lines. Comment effects therefore
 * apply to the command on the same line and to the lines after it. Times come only from distances
 * over the written feeds.
 */
#include "support/gcode_motion_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// gcode_word, also giving the word's text.
bool word(const std::string& line, char letter, double& value, std::string* text) {
    // A letter counts only at the start of the line or right after a space. For example, in "G1
    // X12.5" the X at index 3 parses as 12.5, while the X inside another word is skipped.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != letter || (i > 0 && line[i - 1] != ' ')) continue;
        const char* start = line.data() + i + 1;
        // from_chars rejects a leading '+', so it is stepped over; "Z+10" gives 10.
        if (start < line.data() + line.size() && *start == '+') ++start;  // "Z+10"
        const auto [stop, error] = std::from_chars(start, line.data() + line.size(), value);
        // The first matching letter decides: if no number follows it, the search stops with false
        // instead of looking further.
        if (error != std::errc() || stop == start) return false;
        // The text runs from the letter to the end of the number, e.g. "X12.5", keeping the digits
        // exactly as written.
        if (text) *text = line.substr(i, size_t(stop - (line.data() + i)));
        return true;
    }
    return false;
}

// Each byte is XORed in and then multiplied, so the result depends on the order of the bytes as
// well as their values.
void hash_text(uint64_t& hash, const std::string& text) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
}

// The head speed a path comment announces ("; 'Perimeter Path', 0.7 [feed mm/s], 15.0 [head mm/s]"),
// and the path's name into `name`; -1 when the line is no path comment.
double announced_head_speed(const std::string& line, std::string& name) {
    // Only comments starting with "; '" qualify.
    if (line.rfind("; '", 0) != 0) return -1;
    const size_t unit = line.find(" [head mm/s]");
    if (unit == std::string::npos) return -1;
    // With "; 'Perimeter Path', 0.7 [feed mm/s], 15.0 [head mm/s]", the last ", " before the unit
    // precedes "15.0", so 15.0 is read. The name between the quotes becomes "Perimeter Path".
    const size_t comma = line.rfind(", ", unit);
    if (comma == std::string::npos) return -1;
    double value = -1;
    // A failed parse leaves value at -1, so the line is reported as no path comment and `name` is
    // left unchanged.
    std::from_chars(line.data() + comma + 2, line.data() + unit, value);
    const size_t quote = line.find('\'', 3);
    if (value >= 0 && quote != std::string::npos) name = line.substr(3, quote - 3);
    return value;
}

// A number after `key` ("z=") in a comment; false when there is none.
bool number_after(const std::string& comment, const char* key, double& value) {
    const size_t at = comment.find(key);
    if (at == std::string::npos) return false;
    const char* start = comment.data() + at + std::char_traits<char>::length(key);
    // True only when a number parses right after the key; on failure `value` is left unchanged.
    return std::from_chars(start, comment.data() + comment.size(), value).ec == std::errc();
}

void add_path_move(GcodePathMotion& path, double xy_mm, double de, double feed_mm_per_min, double x0,
                   double y0, double x1, double y1) {
    path.extruded_mm += xy_mm;
    path.extruded_e += de;
    path.fastest_mm_per_s = std::max(path.fastest_mm_per_s, feed_mm_per_min / 60.0);
    // The box starts at ±1e300, so the first move sets it from both of its end points.
    path.lo_x_mm = std::min({path.lo_x_mm, x0, x1});
    path.lo_y_mm = std::min({path.lo_y_mm, y0, y1});
    path.hi_x_mm = std::max({path.hi_x_mm, x0, x1});
    path.hi_y_mm = std::max({path.hi_y_mm, y0, y1});
}

}  // namespace

bool gcode_word(const std::string& command, char letter, double& value) {
    return word(command, letter, value, nullptr);
}

namespace {

// The reading of a G-code file from its first line to its last: what the lines so far have set.
struct MotionReading {
    GcodeMotion motion;
    // Taken again after each emplace_back, which is the only place that layers grows, so it always
    // points at the last layer; it stays null before the first BEGIN_LAYER comment.
    GcodeLayerMotion* layer = nullptr;
    double x = 0, y = 0, z = 0, e = 0, feed_mm_per_min = 0;
    bool relative_xyz = false, relative_e = false, dwell_in_seconds = false;
    double head_speed = 0;   // announced by the last path comment
    std::string path_name;   // named by it
    long line_number = 0;    // of the line being read
    bool path_open = false;  // a path comment came since the last extruding move was filed

    // Files an extruding move from (x, y) to (nx, ny) under the path it belongs to.
    void file_extruding_move(double nx, double ny, double de) {
        // A new written path starts at the current position when none exists yet or a path comment
        // came since the last filed move. Moves before any comment therefore gather under an empty
        // name.
        if (motion.written_paths.empty() || path_open)
            motion.written_paths.push_back({path_name, 0, x, y, 0});
        path_open = false;
        GcodeWrittenPath& path = motion.written_paths.back();
        const double xy_mm = std::hypot(nx - x, ny - y);
        path.extruded_mm += xy_mm;
        // The reach is the largest straight distance from the path's first point, not the length
        // travelled.
        path.reach_mm = std::max(path.reach_mm, std::hypot(nx - path.start_x_mm, ny - path.start_y_mm));
        motion.extruding_moves.push_back({xy_mm, de, motion.written_paths.size() - 1, line_number});
    }

    // A line's comment (from its ";"): layer starts, the announced time, dwells' units, path comments.
    void read_comment(const std::string& comment) {
        if (comment.rfind("; BEGIN_LAYER_", 0) == 0) {
            motion.layers.emplace_back();
            layer = &motion.layers.back();
            // Each layer's hash starts from this fixed seed, so hashes of equal move sequences
            // match across files.
            layer->moves_hash = 14695981039346656037ull;
            layer->raft = comment.rfind("; BEGIN_LAYER_RAFT", 0) == 0;
            number_after(comment, " z=", layer->z_mm);
            number_after(comment, " z_thickness=", layer->thickness_mm);
        } else if (comment.rfind("; Estimated Build Time:", 0) == 0) {
            // 23 is the length of "; Estimated Build Time:", so the stream starts at the number.
            std::istringstream number(comment.substr(23));
            number >> motion.announced_min;
        } else if (comment.find("Dwell") != std::string::npos) {
            dwell_in_seconds = comment.find("[seconds]") != std::string::npos;
        }
        // Checked for every comment, BEGIN_LAYER lines included, since it sits outside the else-if
        // chain.
        const double announced = announced_head_speed(comment, path_name);
        if (announced >= 0) {
            head_speed = announced;
            path_open = true;
        }
    }

    // A dwell line (G4).
    void read_dwell(const std::string& line) {
        double value = 0, seconds = 0;
        // S takes precedence over P. A P value is in milliseconds unless a "[seconds]" comment
        // came first, so P500 is 0.5 s.
        if (gcode_word(line, 'S', value))
            seconds = value;
        else if (gcode_word(line, 'P', value))
            seconds = dwell_in_seconds ? value : value / 1000.0;
        // The unit comment applies to one dwell only.
        dwell_in_seconds = false;
        motion.dwell_s += seconds;
        motion.implied_s += seconds;
        if (layer) layer->implied_s += seconds;
    }

    // A move line (G0 or G1).
    void read_move(const std::string& line) {
        double value = 0;
        double nx = x, ny = y, nz = z, ne = e;
        std::string x_text, y_text, e_text;
        const bool has_x = word(line, 'X', value, &x_text);
        if (has_x) nx = relative_xyz ? x + value : value;
        const bool has_y = word(line, 'Y', value, &y_text);
        if (has_y) ny = relative_xyz ? y + value : value;
        if (gcode_word(line, 'Z', value)) nz = relative_xyz ? z + value : value;
        const bool has_e = word(line, 'E', value, &e_text);
        if (has_e) ne = relative_e ? e + value : value;
        if (gcode_word(line, 'F', value)) feed_mm_per_min = value;

        const double dx = nx - x, dy = ny - y, dz = nz - z, de = ne - e;
        const double xy_mm = std::sqrt(dx * dx + dy * dy);
        const double path_mm = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A move without XY or Z length is timed by its E, so a retraction of E-1 at F1800 (30
        // mm/s) takes 1/30 s.
        const double distance = path_mm > 0 ? path_mm : std::fabs(de);
        double seconds = 0;
        if (feed_mm_per_min > 0)
            seconds = distance / (feed_mm_per_min / 60.0);
        else if (distance > 0)
            ++motion.moves_without_feed;
        motion.implied_s += seconds;

        const bool extruding = de > 1e-9 && xy_mm > 0;
        // Filing needs X or Y words and no Z change but allows zero XY length, so a move to the
        // same spot is listed. Such a move still does not count as extruding below, since that
        // needs xy_mm > 0.
        if (de > 1e-9 && (has_x || has_y) && dz == 0) file_extruding_move(nx, ny, de);
        if (extruding) {
            motion.extruded_e += de;
            if (head_speed > 0) {
                motion.extruded_mm += xy_mm;
                motion.extruded_s += seconds;
                // With an announced head speed of 15 mm/s, moves below 7.5 mm/s (F450) count as
                // slow.
                if (feed_mm_per_min / 60.0 < 0.5 * head_speed) {
                    motion.slow_mm += xy_mm;
                    motion.slow_s += seconds;
                }
            }
        }
        if (layer) {
            layer->implied_s += seconds;
            if (extruding) {
                layer->extruded_e += de;
                if (!path_name.empty())
                    add_path_move(layer->paths[path_name], xy_mm, de, feed_mm_per_min, x, y, nx, ny);
            }
            if (has_x || has_y)
                ++layer->xy_moves;
            else
                layer->e_only += de;
            // Missing words hash as empty text, and the written digits matter: "X1" and "X1.0"
            // hash differently.
            hash_text(layer->moves_hash, x_text + " " + y_text + " " + e_text + ";");
        }
        // The position is updated last, because the deltas and the filed move above use the old
        // position.
        x = nx;
        y = ny;
        z = nz;
        e = ne;
    }
};

}  // namespace

GcodeMotion read_gcode_motion(std::istream& in) {
    MotionReading reading;
    std::string raw;
    while (std::getline(in, raw)) {
        ++reading.line_number;
        // A trailing '\r' is removed, so files with CRLF line ends read the same.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const size_t semicolon = raw.find(';');
        // The comment is read before the command, so a "Dwell ... [seconds]" comment on a G4 line
        // already sets the unit for that dwell.
        if (semicolon != std::string::npos) reading.read_comment(raw.substr(semicolon));
        std::string line = raw.substr(0, semicolon);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) continue;
        // Commands are matched by their whole first word, so only these exact spellings are
        // recognised.
        const std::string command = line.substr(0, line.find(' '));
        double value = 0;
        if (command == "G90") reading.relative_xyz = false;
        if (command == "G91") reading.relative_xyz = true;
        if (command == "M82") reading.relative_e = false;
        if (command == "M83") reading.relative_e = true;
        if (command == "G92" && gcode_word(line, 'E', value)) reading.e = value;
        // Homing zeroes X, Y and Z but leaves E as it was.
        if (command == "G28") reading.x = reading.y = reading.z = 0;
        if (command == "G4") reading.read_dwell(line);
        if (command == "G1" || command == "G0") reading.read_move(line);
    }
    return reading.motion;
}

GcodeMotion read_gcode_motion_text(const std::string& text) {
    std::istringstream in(text);
    return read_gcode_motion(in);
}
