// STL readers and writers, and the loading of STL files into a model.
#include "geometry/stl_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

#include "geometry/mesh_progress.h"
#include "geometry/model_geometry.h"
#include "geometry/vector3d.h"
#include "platform/regular_file.h"
#include "platform/user_interface.h"
#include "profiles/text_helpers.h"

namespace {

static_assert(std::endian::native == std::endian::little, "binary STL numbers are copied as little-endian");

constexpr int64_t kBinaryHeaderBytes = 84;  // 80-byte header + uint32 facet count
constexpr int64_t kBinaryFacetBytes = 50;   // normal, three corners, attribute count
constexpr int64_t kShortestBinaryBytes = 284;
constexpr uint32_t kFewestFacets = 4;
constexpr uint32_t kMostFacets = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
constexpr int64_t kProgressFacets = 25000;       // binary files with more facets show a window
constexpr int64_t kProgressTextBytes = 6250000;  // ASCII files longer than this show a window
constexpr int64_t kTextProgressSteps = 50;       // ASCII bar refreshes per file
constexpr size_t kWriteBufferBytes = 1 << 20;

// ---- Files in memory ----

// Opens a file for binary reading and measures it; null when it cannot be opened or measured. Only
// regular files count: a folder claims an absurd length, and a named pipe would never end.
std::FILE* open_measured(const std::string& name, int64_t& length_bytes) {
    std::FILE* file = open_regular_file(name).file.release();
    if (!file) return nullptr;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    length_bytes = length;
    return file;
}

// Reads `count` bytes into a fresh buffer; null when memory or the read fails.
std::unique_ptr<char[]> read_block(std::FILE* file, int64_t count) {
    if (count < 0 || static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max()) return nullptr;
    std::unique_ptr<char[]> block(new (std::nothrow) char[count > 0 ? static_cast<size_t>(count) : 1]);
    if (!block) return nullptr;
    if (std::fread(block.get(), 1, static_cast<size_t>(count), file) != static_cast<size_t>(count))
        return nullptr;
    return block;
}

// A whole file in memory.
struct FileBytes {
    std::unique_ptr<char[]> data;
    int64_t length_bytes = 0;
};

bool read_whole_file(const std::string& name, FileBytes& bytes) {
    int64_t length = 0;
    std::FILE* file = open_measured(name, length);
    if (!file) return false;
    bytes.data = read_block(file, length);
    bytes.length_bytes = length;
    std::fclose(file);
    return bytes.data != nullptr;
}

// ---- Progress ----

// The readers' "Loading :" window, opened only for large files, and the event processing around a read:
// once when the read starts and once when it ends, window or not.
class LoadingProgress {
  public:
    LoadingProgress(bool open_window, double maximum) {
        if (open_window) {
            ProgressStyle style;
            style.title = "Loading :";
            style.maximum = maximum;
            style.background_colour = 56;  // black
            style.bar_colour = 88;         // red
            window_ = user_interface().open_progress(style);
        }
        user_interface().process_events();
    }
    ~LoadingProgress() {
        window_.reset();
        user_interface().process_events();
    }
    LoadingProgress(const LoadingProgress&) = delete;
    LoadingProgress& operator=(const LoadingProgress&) = delete;

    bool shown() const { return window_ != nullptr; }
    void show(double value) {
        if (!window_) return;
        window_->set_value(value);
        user_interface().process_events();
    }

  private:
    std::unique_ptr<ProgressWindow> window_;
};

// ---- Facets ----

bool is_finite_bits(float value) {
    return (std::bit_cast<uint32_t>(value) & 0x7f800000u) != 0x7f800000u;
}

bool facet_is_finite(const float* corners) {
    bool finite = true;
    for (int i = 0; i < 9; ++i) finite &= is_finite_bits(corners[i]);
    return finite;
}

// ---- Binary reading ----

// The facet count of a binary file of `length_bytes` whose first 84 bytes are `header`, or 0 when the
// count does not fit the length (or is too small or too large to be a model).
uint32_t binary_facet_count(const char* header, int64_t length_bytes) {
    if (length_bytes < kShortestBinaryBytes) return 0;
    uint32_t count = 0;
    std::memcpy(&count, header + 80, sizeof count);
    if (count < kFewestFacets || count > kMostFacets) return 0;
    if (length_bytes < kBinaryHeaderBytes + kBinaryFacetBytes * static_cast<int64_t>(count)) return 0;
    return count;
}

// Appends the corners of `count` facet records starting at `records` and returns how many were appended.
int32_t append_binary_facets(const char* records, uint32_t count, std::vector<float>& soup,
                             bool show_progress, int32_t& dropped) {
    LoadingProgress progress(show_progress && count > kProgressFacets, count);
    const uint64_t mask = progress_interval_mask(count);
    const size_t start = soup.size();
    soup.resize(start + 9 * static_cast<size_t>(count));
    float* out = soup.data() + start;
    int32_t appended = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out, records + kBinaryFacetBytes * static_cast<int64_t>(i) + 12, 9 * sizeof(float));
        if (facet_is_finite(out)) {
            out += 9;
            ++appended;
        } else {
            ++dropped;
        }
        if (progress.shown() && ((i + 1) & mask) == 0) progress.show(i + 1);
    }
    soup.resize(start + 9 * static_cast<size_t>(appended));
    return appended;
}

// Binary reading of a file already in memory.
int32_t parse_stl_binary(const FileBytes& bytes, std::vector<float>& soup, bool show_progress,
                         int32_t& dropped) {
    const uint32_t count = binary_facet_count(bytes.data.get(), bytes.length_bytes);
    if (count == 0) return 0;
    return append_binary_facets(bytes.data.get() + kBinaryHeaderBytes, count, soup, show_progress, dropped);
}

// ---- ASCII reading ----

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a number that `from_chars` found out of float range: the float nearest to it (zero or
// infinity with its sign when even a double cannot hold it).
float out_of_range_value(const char* first, const char* last) {
    double wide = 0.0;
    if (std::from_chars(first, last, wide).ec == std::errc()) return static_cast<float>(wide);
    const bool negative = *first == '-';
    const char* exponent = first;
    while (exponent != last && *exponent != 'e' && *exponent != 'E') ++exponent;
    const bool underflow = exponent + 1 < last && exponent[1] == '-';
    const float magnitude = underflow ? 0.0f : std::numeric_limits<float>::infinity();
    return negative ? -magnitude : magnitude;
}

// Reads one number after optional white space as a C-locale stream reads a float (sign, digits, point,
// exponent; "inf" and "nan" are taken too, so that such facets can be dropped). Returns the position
// after the number, or null when no number starts there.
const char* read_number(const char* p, const char* end, float& value) {
    while (p != end && is_space(*p)) ++p;
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-') return nullptr;
    }
    const auto [next, error] = std::from_chars(p, end, value);
    if (error == std::errc()) return next;
    if (error == std::errc::result_out_of_range) {
        value = out_of_range_value(p, next);
        return next;
    }
    return nullptr;
}

// Walks the words of an ASCII STL text and appends its triangles; see `read_stl_ascii`.
int32_t parse_stl_ascii(const FileBytes& bytes, std::vector<float>& soup, bool show_progress,
                        int32_t& dropped) {
    const char* const text = bytes.data.get();
    const char* const zero =
        static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(bytes.length_bytes)));
    const char* const end = zero ? zero : text + bytes.length_bytes;
    const int64_t length = end - text;

    LoadingProgress progress(show_progress && bytes.length_bytes > kProgressTextBytes,
                             static_cast<double>(length));
    const int64_t report_step = length / kTextProgressSteps + 1;
    const char* next_report = text + report_step;

    float corners[12];  // up to four corners: a triangle, and the newest corner of a longer loop
    int stored = 0;     // floats of `corners` in use
    int32_t appended = 0;
    auto append_triangle = [&]() {
        if (!facet_is_finite(corners)) {
            ++dropped;
            return;
        }
        soup.insert(soup.end(), corners, corners + 9);
        ++appended;
    };

    const char* p = text;
    for (;;) {
        while (p != end && is_space(*p)) ++p;
        if (p == end) break;
        const char* word = p;
        while (p != end && !is_space(*p)) ++p;
        const size_t word_length = static_cast<size_t>(p - word);
        if (word_length == 5 && std::memcmp(word, "outer", 5) == 0) {
            stored = 0;
        } else if (word_length == 6 && std::memcmp(word, "vertex", 6) == 0) {
            for (int axis = 0; axis < 3 && p; ++axis) p = read_number(p, end, corners[stored + axis]);
            if (!p) break;
            if (stored + 3 < 9) {
                stored += 3;
            } else if (stored + 3 == 9) {
                stored = 9;
                append_triangle();
            } else {
                // A fourth or later corner: fan around the loop's first corner.
                std::memcpy(corners + 3, corners + 6, 3 * sizeof(float));
                std::memcpy(corners + 6, corners + 9, 3 * sizeof(float));
                append_triangle();
            }
        }
        if (progress.shown() && p >= next_report) {
            progress.show(static_cast<double>(p - text));
            next_report = p + report_step;
        }
    }
    return appended;
}

// ---- Writing ----

// Output gathered in a memory buffer and written in blocks through a replacement file, so a failed write
// never leaves a half-written file behind.
class BufferedOutput {
  public:
    explicit BufferedOutput(const std::string& name) : file_(name) { buffer_.reserve(kWriteBufferBytes); }
    bool opened() const { return file_.file() != nullptr; }

    void append(const void* data, size_t count) {
        const char* bytes = static_cast<const char*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        if (buffer_.size() >= kWriteBufferBytes) flush();
    }
    void append(std::string_view text) { append(text.data(), text.size()); }

    // Writes what is left and puts the file in place; 1 on success, 0 on any failure.
    int32_t finish() {
        flush();
        return ok_ && file_.commit() ? 1 : 0;
    }

  private:
    void flush() {
        if (!buffer_.empty() && ok_ && file_.file()) {
            ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_.file()) == buffer_.size();
        }
        buffer_.clear();
    }

    FileReplacement file_;
    std::vector<char> buffer_;
    bool ok_ = true;
};

// Unit normal of a facet by the right-hand rule, (P0 - P2) x (P1 - P2); zero for a degenerate facet.
Vector3d facet_normal(const float* corners) {
    const Vector3d p0(corners[0], corners[1], corners[2]);
    const Vector3d p1(corners[3], corners[4], corners[5]);
    const Vector3d p2(corners[6], corners[7], corners[8]);
    Vector3d normal = (p0 - p2).cross(p1 - p2);
    normal.normalize();
    return normal;
}

// "x y z" of three floats, six significant digits each.
void append_triple(BufferedOutput& out, float x, float y, float z) {
    out.append(format_float_text(x));
    out.append(" ");
    out.append(format_float_text(y));
    out.append(" ");
    out.append(format_float_text(z));
}

// Reads one file for a model: as ASCII, and as binary when that gives fewer than four triangles.
// Appends to `soup` and returns the count only when one of the two gives four or more; otherwise `soup`
// is left as it was and the result is 0. The file is read from the disk once for both attempts.
int32_t read_model_file(const std::string& name, std::vector<float>& soup, bool show_progress,
                        int32_t& dropped) {
    FileBytes bytes;
    if (!read_whole_file(name, bytes)) return 0;
    const size_t start = soup.size();
    using Parser = int32_t (*)(const FileBytes&, std::vector<float>&, bool, int32_t&);
    for (const Parser parse : {parse_stl_ascii, parse_stl_binary}) {
        int32_t parser_dropped = 0;
        const int32_t count = parse(bytes, soup, show_progress, parser_dropped);
        if (count >= static_cast<int32_t>(kFewestFacets)) {
            dropped += parser_dropped;
            return count;
        }
        soup.resize(start);
    }
    return 0;
}

}  // namespace

int32_t read_stl_ascii(const std::string& name, std::vector<float>& soup, bool show_progress,
                       int32_t* dropped_facets) {
    int32_t dropped = 0;
    FileBytes bytes;
    const int32_t appended =
        read_whole_file(name, bytes) ? parse_stl_ascii(bytes, soup, show_progress, dropped) : 0;
    if (dropped_facets) *dropped_facets = dropped;
    return appended;
}

int32_t read_stl_binary(const std::string& name, std::vector<float>& soup, bool show_progress,
                        int32_t* dropped_facets) {
    if (dropped_facets) *dropped_facets = 0;
    int64_t length = 0;
    std::FILE* file = open_measured(name, length);
    if (!file) return 0;
    // The count is checked against the length before anything is allocated for the facets.
    char header[kBinaryHeaderBytes];
    uint32_t count = 0;
    if (length >= kShortestBinaryBytes && std::fread(header, 1, sizeof header, file) == sizeof header) {
        count = binary_facet_count(header, length);
    }
    std::unique_ptr<char[]> records;
    if (count > 0) records = read_block(file, kBinaryFacetBytes * static_cast<int64_t>(count));
    std::fclose(file);
    if (!records) return 0;
    int32_t dropped = 0;
    const int32_t appended = append_binary_facets(records.get(), count, soup, show_progress, dropped);
    if (dropped_facets) *dropped_facets = dropped;
    return appended;
}

int32_t write_stl_binary(const std::string& name, const std::vector<float>& soup) {
    const size_t facets = soup.size() / 9;
    if (facets > std::numeric_limits<uint32_t>::max()) return 0;
    BufferedOutput out(name);
    if (!out.opened()) return 0;

    char header[80];
    std::memset(header, ' ', sizeof header);
    const std::string title = "Plyvander " + version_text();
    const size_t title_length = std::min(title.size(), sizeof header - 1);
    std::memcpy(header, title.data(), title_length);
    header[title_length] = '\0';
    out.append(header, sizeof header);
    const uint32_t count = static_cast<uint32_t>(facets);
    out.append(&count, sizeof count);

    for (size_t i = 0; i < facets; ++i) {
        const float* corners = soup.data() + 9 * i;
        const Vector3d normal = facet_normal(corners);
        const float record_normal[3] = {static_cast<float>(normal.x), static_cast<float>(normal.y),
                                        static_cast<float>(normal.z)};
        out.append(record_normal, sizeof record_normal);
        out.append(corners, 9 * sizeof(float));
        const uint16_t attribute_count = 0;
        out.append(&attribute_count, sizeof attribute_count);
    }
    return out.finish();
}

int32_t write_stl_ascii(const std::string& name, const std::vector<float>& soup) {
    BufferedOutput out(name);
    if (!out.opened()) return 0;
    out.append("solid Plyvander\r\n");
    for (size_t i = 0; i + 9 <= soup.size(); i += 9) {
        const float* corners = soup.data() + i;
        const Vector3d normal = facet_normal(corners);
        out.append("facet normal ");
        append_triple(out, static_cast<float>(normal.x), static_cast<float>(normal.y),
                      static_cast<float>(normal.z));
        out.append("\nouter loop\n");
        for (int corner = 0; corner < 3; ++corner) {
            out.append("vertex ");
            append_triple(out, corners[3 * corner], corners[3 * corner + 1], corners[3 * corner + 2]);
            out.append("\n");
        }
        out.append("endloop\nendfacet\n");
    }
    out.append("endsolid Plyvander\r\n");
    return out.finish();
}

int32_t write_svg_outline(const std::string& name, const std::vector<std::vector<float>>& polygons) {
    if (name.empty() || polygons.empty()) return 0;
    float min_x = std::numeric_limits<float>::max(), min_y = min_x;
    float max_x = std::numeric_limits<float>::lowest(), max_y = max_x;
    for (const std::vector<float>& polygon : polygons) {
        for (size_t i = 0; i + 2 <= polygon.size(); i += 2) {
            min_x = std::min(min_x, polygon[i]);
            max_x = std::max(max_x, polygon[i]);
            min_y = std::min(min_y, polygon[i + 1]);
            max_y = std::max(max_y, polygon[i + 1]);
        }
    }
    if (!(min_x < max_x) || !(min_y < max_y)) return 0;

    BufferedOutput out(name);
    if (!out.opened()) return 0;
    const std::string width = format_float_text(max_x - min_x);
    const std::string height = format_float_text(max_y - min_y);
    out.append("<?xml version=\"1.0\" standalone=\"no\"?>\r\n");
    out.append(
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\r\n");
    out.append("<svg width=\"" + width + "mm\" height=\"" + height + "mm\" viewBox=\"0 0 " + width + " " +
               height + "\" xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">\r\n");
    out.append("<title>Plyvander-SVG</title>\r\n");
    out.append("<desc>Trial DLP Output</desc>\r\n");
    for (const std::vector<float>& polygon : polygons) {
        if (polygon.size() < 2) continue;  // a path needs at least one point
        out.append("<path fill=\"red\" d=\"\r\n");
        for (size_t i = 0; i + 2 <= polygon.size(); i += 2) {
            out.append(i == 0 ? "M" : " L");
            out.append(format_float_text(polygon[i] - min_x));
            out.append(",");
            out.append(format_float_text(polygon[i + 1] - min_y));
            out.append("\r\n");
        }
        out.append(" z\" />\r\n");
    }
    out.append("</svg>\r\n");
    return out.finish();
}

// ---- Loading files into a model ----

float ModelGeometry::load_files(const std::vector<std::string>& names, bool show_progress,
                                int32_t* dropped_facets) {
    file_names = names;
    std::vector<float> soup;
    std::vector<uint32_t> ends;
    int32_t dropped = 0;
    file_loads.clear();
    for (const std::string& name : names) {
        const size_t start = soup.size();
        FileLoad load;
        load.facets = read_model_file(name, soup, show_progress, load.dropped_facets);
        dropped += load.dropped_facets;
        if (soup.size() > std::numeric_limits<uint32_t>::max()) {
            soup.resize(start);  // beyond the counts' range
            load.facets = 0;
        }
        file_loads.push_back(load);
        // A file that fails still gets its (empty) range, so the file index of every later file's shells
        // stays its position in `file_names`.
        ends.push_back(static_cast<uint32_t>(soup.size()));
    }
    if (dropped_facets) *dropped_facets = dropped;
    return build_mesh(soup, ends, show_progress, -1.0f, 1, 0.0f);
}

float ModelGeometry::load_file(const std::string& name, bool show_progress, int32_t* dropped_facets) {
    std::vector<float> soup;
    int32_t dropped = 0;
    read_model_file(name, soup, show_progress, dropped);
    if (dropped_facets) *dropped_facets = dropped;
    if (soup.size() > std::numeric_limits<uint32_t>::max()) soup.clear();
    const std::vector<uint32_t> ends = {static_cast<uint32_t>(soup.size())};
    return build_mesh(soup, ends, show_progress, -1.0f, 1, 0.0f);
}
