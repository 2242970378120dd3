#include "printjob/gcode_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/c_locale_format.h"
#include "printjob/gcode_line_check.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kMinimumHeadSpeed_mm_per_s = 0.7f;
constexpr float kDeciRpmPerERate = 555.55554f;
constexpr int kXyDecimals = 3;  // of X and Y in a move line

// True when every line end of `text` already is "\r\n": each "\n" follows a "\r" and each "\r" is followed
// by a "\n". The normalisation leaves such a text as it is.
bool has_crlf_line_ends_only(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        if (p == begin || p[-1] != '\r') return false;
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)))); ++p)
        if (p + 1 == end || p[1] != '\n') return false;
    return true;
}

// Every "\r" becomes "\n", then each "\n\n" becomes "\n" (one pass), then every "\n" becomes "\r\n". Returns
// `in` itself when that changes nothing, else the text normalised into `out`.
std::string_view normalize_to_crlf(std::string_view in, std::string& out) {
    if (has_crlf_line_ends_only(in)) return in;
    out.clear();
    out.reserve(in.size() + 2);
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = in[i];
        if (c != '\r' && c != '\n') {
            out.push_back(c);
            continue;
        }
        out.append("\r\n", 2);
        if (i + 1 < n && (in[i + 1] == '\r' || in[i + 1] == '\n')) ++i;
    }
    return out;
}

// Keeps what stands before the first ";" of each line; drops lines that are empty afterwards.
// `in` is normalised: every line ends in "\r\n" except possibly the last.
void strip_comments(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    const char* p = in.data();
    const char* const end = p + in.size();
    while (p != end) {
        const char* line_end = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* const next = line_end == nullptr ? end : line_end + 1;
        // The line without its "\r\n" (a last line without one is taken whole).
        line_end = line_end == nullptr ? end : line_end - 1;
        const char* const semicolon = static_cast<const char*>(std::memchr(p, ';', size_t(line_end - p)));
        const char* const code_end = semicolon == nullptr ? line_end : semicolon;
        if (code_end != p) {
            out.append(p, size_t(code_end - p));
            out.append("\r\n", 2);
        }
        p = next;
    }
}

// Keeps the first written point of a path that lies beyond the bed.
void check_on_bed(GcodeMotionState& state, float x, float y, float z) {
    if (!state.bed_checked || state.path_type < 0 || state.off_bed || state.bed.holds(x, y)) return;
    state.off_bed = OffBedExtrusion{state.path_type, x, y, z, state.bed};
}

}  // namespace

GcodeOutput::GcodeOutput(std::FILE* file, bool add_comments) : file_(file), strip_comments_(!add_comments) {}

size_t GcodeOutput::printable_length(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 2;
        if (plainly_printable_gcode_line(line)) continue;
        std::string reason = unprintable_gcode_number(line);
        if (!reason.empty()) {
            refusal_ = RefusedGcodeLine{std::string(line), std::move(reason)};
            return static_cast<size_t>(line.data() - text.data());
        }
    }
    return text.size();
}

void GcodeOutput::write_normalized(std::string_view normalized) {
    std::string_view to_write = normalized;
    if (strip_comments_) {
        strip_comments(normalized, stripped_);
        to_write = stripped_;
    }
    // Nothing more is written after a refused line.
    if (refusal_) return;
    to_write = to_write.substr(0, printable_length(to_write));
    if (!to_write.empty()) std::fwrite(to_write.data(), 1, to_write.size(), file_);
}

std::string_view GcodeOutput::write_vformat(const char* format, std::va_list args) {
    if (!file_ || !format) return {};
    formatted_.clear();
    append_c_vformat(formatted_, format, args);
    return write_text(formatted_);
}

std::string_view GcodeOutput::write_text(std::string_view text) {
    if (!file_) return {};
    const std::string_view normalized = normalize_to_crlf(text, normalized_);
    write_normalized(normalized);
    return normalized;
}

bool WrittenBedArea::holds(float x_mm, float y_mm) const {
    // A thousandth of a millimetre for the rounding of the written numbers, as the models' own check.
    constexpr float kTolerance_mm = 0.001f;
    const float dx = x_mm - centre_x_mm, dy = y_mm - centre_y_mm;
    if (round) {
        // The ellipse `half_x_mm` by `half_y_mm` around the centre (a circle when they are equal).
        const double u = double(dx) / (double(half_x_mm) + kTolerance_mm);
        const double v = double(dy) / (double(half_y_mm) + kTolerance_mm);
        return u * u + v * v <= 1.0;
    }
    return std::fabs(dx) <= half_x_mm + kTolerance_mm && std::fabs(dy) <= half_y_mm + kTolerance_mm;
}

std::string_view write_gcode_block(GcodeOutput& output, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string_view written = output.write_vformat(format, args);
    va_end(args);
    return written;
}

std::string_view write_gcode_text(GcodeOutput& output, std::string_view text) {
    return output.write_text(text);
}

std::string format_to_string(const char* format, ...) {
    std::string out;
    if (!format) return out;
    std::va_list args;
    va_start(args, format);
    append_c_vformat(out, format, args);
    va_end(args);
    return out;
}

namespace {

constexpr int kQuickMaxDecimals = 9;
constexpr double kQuickPowersOfTen[kQuickMaxDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                             1e5, 1e6, 1e7, 1e8, 1e9};
// Room for the widest trimmed number: a double in fixed notation with 20 decimals.
constexpr size_t kNumberRoom = 400;

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `digits` with a point before its last `decimals` digits, written backwards so that it ends at `end`;
// returns where it starts.
template <typename Whole>
char* write_fixed_backwards(char* end, Whole digits, int decimals) {
    char* p = end;
    const auto pair = [&p](Whole two_digits) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * two_digits, 2);
    };
    int left = decimals;
    for (; left >= 2; left -= 2, digits /= 100) pair(digits % 100);
    if (left == 1) {
        *--p = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    if (decimals > 0) *--p = '.';
    for (; digits >= 100; digits /= 100) pair(digits % 100);
    if (digits >= 10) {
        pair(digits);
    } else {
        *--p = static_cast<char>('0' + digits);
    }
    return p;
}

// The whole number that |value| x 10^decimals rounds to, as the text of `value` with `decimals` decimals
// reads without its point; false when the rounding cannot be decided that way and the exact conversion
// must decide it. value x 10^decimals is computed with one rounding, so below 2^40 it is off by less than
// 2^-13; unless its fraction lies within a thousandth of one half, it rounds to the same whole number as
// the exact value.
bool quick_rounded_digits(double value, int decimals, uint64_t& digits) {
    if (decimals > kQuickMaxDecimals) return false;
    const double scaled = std::fabs(value) * kQuickPowersOfTen[decimals];
    if (!(scaled < 0x1p40)) return false;  // also not a number
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-3) return false;
    digits = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

// The trimmed text of `value` with `decimals` fixed decimals, written from integers at `at`; returns its
// length, or 0 when the rounding cannot be decided that way and the exact conversion must write it.
size_t quick_trimmed_number(char* at, double value, int decimals) {
    uint64_t digits = 0;
    if (!quick_rounded_digits(value, decimals, digits)) return 0;
    if (digits == 0) {
        *at = '0';  // also what "-0.000" becomes
        return 1;
    }
    char text[32];
    char* const end = text + sizeof text;
    char* start = digits <= UINT32_MAX ? write_fixed_backwards(end, static_cast<uint32_t>(digits), decimals)
                                       : write_fixed_backwards(end, digits, decimals);
    // Trailing zeros of the decimals go, and the point with them when no decimal is left.
    const char* last = end;
    if (decimals > 0) {
        while (last[-1] == '0') --last;
        if (last[-1] == '.') --last;
    }
    if (value < 0) *--start = '-';
    const size_t length = static_cast<size_t>(last - start);
    std::memcpy(at, start, length);
    return length;
}

// The trimmed text of `value` written at `at`, which has `kNumberRoom` bytes; returns its length.
size_t write_trimmed_number(char* at, double value, int decimals) {
    decimals = std::clamp(decimals, 0, 20);
    const size_t quick = quick_trimmed_number(at, value, decimals);
    if (quick > 0) return quick;
    const std::to_chars_result result =
        std::to_chars(at, at + kNumberRoom, value, std::chars_format::fixed, decimals);
    size_t length = result.ec == std::errc() ? size_t(result.ptr - at) : 0;
    if (decimals > 0 && std::memchr(at, '.', length)) {
        while (length > 0 && at[length - 1] == '0') --length;
        if (length > 0 && at[length - 1] == '.') --length;
    }
    if (length == 0 || (length == 2 && at[0] == '-' && at[1] == '0')) {
        at[0] = '0';
        return 1;
    }
    return length;
}

// A G-code text built in a buffer on the stack and appended to `out` in pieces as large as the buffer, so
// that a move line costs one append.
class LineBuilder {
  public:
    explicit LineBuilder(std::string& out) : out_(out) {}
    ~LineBuilder() { flush(); }
    LineBuilder(const LineBuilder&) = delete;
    LineBuilder& operator=(const LineBuilder&) = delete;

    void text(std::string_view text) {
        make_room(text.size());
        std::memcpy(buffer_ + length_, text.data(), text.size());
        length_ += text.size();
    }
    void letter(char c) {
        make_room(1);
        buffer_[length_++] = c;
    }
    // Appends the trimmed number and returns its text (valid until the next call).
    std::string_view number(double value, int decimals) {
        make_room(kNumberRoom);
        char* const at = buffer_ + length_;
        const size_t length = write_trimmed_number(at, value, decimals);
        length_ += length;
        return {at, length};
    }
    void whole_number(long value) {
        make_room(24);
        length_ = static_cast<size_t>(std::to_chars(buffer_ + length_, buffer_ + sizeof buffer_, value).ptr -
                                      buffer_);
    }
    void flush() {
        out_.append(buffer_, length_);
        length_ = 0;
    }

  private:
    void make_room(size_t bytes) {
        if (length_ + bytes > sizeof buffer_) flush();
    }

    std::string& out_;
    char buffer_[4 * kNumberRoom];
    size_t length_ = 0;
};

}  // namespace

void append_trimmed_number(std::string& out, double value, int decimals) {
    char buffer[kNumberRoom];
    out.append(buffer, write_trimmed_number(buffer, value, decimals));
}

std::string format_trimmed_number(double value, int decimals) {
    std::string out;
    append_trimmed_number(out, value, decimals);
    return out;
}

double parse_double(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

namespace {

// Where the printer goes for a point of the object's own frame: rotated, placed and scaled by the gains.
struct Placement {
    float cos_a, sin_a, offset_x_mm, offset_y_mm, gain_x, gain_y;

    explicit Placement(const GcodeMotionState& state)
        : cos_a(std::cos(state.rotation_degrees * kDegreesToRadians)),
          sin_a(std::sin(state.rotation_degrees * kDegreesToRadians)),
          offset_x_mm(state.bed_offset_x_mm),
          offset_y_mm(state.bed_offset_y_mm),
          gain_x(state.gain_x),
          gain_y(state.gain_y) {}
    float x(float x_mm, float y_mm) const { return (x_mm * cos_a - y_mm * sin_a + offset_x_mm) * gain_x; }
    float y(float x_mm, float y_mm) const { return (x_mm * sin_a + y_mm * cos_a + offset_y_mm) * gain_y; }
};

// A coordinate as a move line prints it (3 decimals), in whole micrometres.
int64_t written_um(float value_mm) {
    uint64_t digits = 0;
    if (!quick_rounded_digits(value_mm, kXyDecimals, digits)) {
        char text[kNumberRoom];
        const double read = parse_double({text, write_trimmed_number(text, value_mm, kXyDecimals)});
        return std::llround(read * 1000.0);
    }
    const int64_t um = static_cast<int64_t>(digits);
    return value_mm < 0 ? -um : um;
}

}  // namespace

bool written_points(const GcodeMotionState& motion, const std::vector<float>& points_mm,
                    std::vector<WrittenXy>& written) {
    const Placement placement(motion);
    const size_t n = points_mm.size() / 2;
    written.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const float x = placement.x(points_mm[2 * k], points_mm[2 * k + 1]);
        const float y = placement.y(points_mm[2 * k], points_mm[2 * k + 1]);
        // Beyond any machine, and beyond what whole micrometres hold: no place to be written at.
        if (!(std::fabs(x) <= 1e9f && std::fabs(y) <= 1e9f)) return false;
        written[k] = {written_um(x), written_um(y)};
    }
    return true;
}

void append_move_line(std::string& out, GcodeMotionState& state, const MoveExtruder& extruder, float x_mm,
                      float y_mm, float z_mm, float head_speed_mm_per_s, float e_rate_per_s, double e_end) {
    const int firmware_type = extruder.firmware_type;
    double* const e_target = extruder.e_target;
    double* const e_written = extruder.e_written;
    const Placement placement(state);
    const float x = placement.x(x_mm, y_mm), y = placement.y(x_mm, y_mm);
    const float z = z_mm * state.gain_z;
    const float speed = std::max(head_speed_mm_per_s, kMinimumHeadSpeed_mm_per_s);
    LineBuilder line(out);

    if (firmware_type != FirmwareType::ExtruderSpeed) {
        const float dx = x - state.last_x_mm, dy = y - state.last_y_mm, dz = z - state.last_z_mm;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float move_time_s = distance / speed;
        double target = e_target ? *e_target : 0.0;
        double written = e_written ? *e_written : 0.0;
        target = e_end > 0 ? e_end : target + double(e_rate_per_s) * double(move_time_s);

        line.text("G1 X");
        line.number(x, kXyDecimals);
        line.text(" Y");
        line.number(y, kXyDecimals);
        if (std::fabs(z - state.last_z_mm) > 0.00001f) {
            line.text(" Z");
            line.number(z, 4);
        }
        line.letter(' ');
        line.letter(extruder.axis_letter);
        if (firmware_type == FirmwareType::RelativeE) {
            // The written amount is read back from its text, so that rounding never accumulates.
            written += parse_double(line.number(target - written, 5));
        } else {
            line.number(target, 5);
            written = target;
        }
        if (speed != state.last_feed_mm_per_s) {
            line.text(" F");
            line.number(60.0f * speed, 1);
        }
        if (e_target) *e_target = target;
        if (e_written) *e_written = written;
    } else {
        const float rpm_tenths = kDeciRpmPerERate * e_rate_per_s;
        long rounded = std::isfinite(rpm_tenths) ? std::lround(rpm_tenths) : 0;
        if (rpm_tenths > 0 && rounded <= 0) rounded = 1;
        if (rounded != state.last_extruder_speed) {
            line.letter('M');
            line.whole_number(std::clamp(extruder.extruder, 0, 3) + 1);
            line.text("08 S");
            line.whole_number(rounded);
            line.text("\r\n");
            state.last_extruder_speed = int(rounded);
        }
        // The feed rate follows the rounded extruder speed, so the ratio of extrusion to travel is kept.
        const float feed = (rpm_tenths > 0 ? float(rounded) * speed / rpm_tenths : speed) * 60.0f;
        line.text("G1 X");
        line.number(x, kXyDecimals);
        line.text(" Y");
        line.number(y, kXyDecimals);
        line.text(" Z");
        line.number(z, 4);
        line.text(" F");
        line.number(feed, 1);
    }
    line.text("\r\n");
    line.flush();
    check_on_bed(state, state.last_x_mm, state.last_y_mm, state.last_z_mm);
    check_on_bed(state, x, y, z);
    state.last_x_mm = x;
    state.last_y_mm = y;
    state.last_z_mm = z;
    state.last_feed_mm_per_s = speed;
}

std::string format_move_line(GcodeMotionState& motion, const MoveExtruder& extruder, float x_mm, float y_mm,
                             float z_mm, float head_speed_mm_per_s, float e_rate_per_s, double e_end) {
    std::string out;
    append_move_line(out, motion, extruder, x_mm, y_mm, z_mm, head_speed_mm_per_s, e_rate_per_s, e_end);
    return out;
}
