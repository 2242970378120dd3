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
#include <system_error>
#include <utility>

#include "geometry/internal/build_poll.h"
#include "geometry/mesh_progress.h"
#include "geometry/model_geometry.h"
#include "geometry/vector3d.h"
#include "platform/regular_file.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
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
constexpr uint32_t kRecordsPerRead = 1 << 14;   // binary facets read (and the cancel looked at) at a time
constexpr int64_t kTextBytesPerLook = 1 << 20;  // ASCII text walked between two looks at the cancel
constexpr int64_t kHeadBytes = 1 << 16;         // read first: a binary file's header and its whole text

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

// What a facet's corners allow.
enum class FacetCorners : uint8_t { usable, not_finite, too_far };

// The bits of a float's magnitude order as its value, and those of infinity and NaN lie above every
// number's: the largest of the nine decides, without a branch per coordinate.
FacetCorners facet_corners(const float* corners) {
    uint32_t largest = 0;
    for (int i = 0; i < 9; ++i)
        largest = std::max(largest, std::bit_cast<uint32_t>(corners[i]) & 0x7fffffffu);
    if (largest >= 0x7f800000u) return FacetCorners::not_finite;
    if (largest > std::bit_cast<uint32_t>(kFarthestCornerMm)) return FacetCorners::too_far;
    return FacetCorners::usable;
}

// Whether a facet is kept; one that is not is counted in `report` by its reason.
bool keep_facet(const float* corners, StlReadReport& report) {
    switch (facet_corners(corners)) {
        case FacetCorners::usable:
            return true;
        case FacetCorners::not_finite:
            ++report.dropped_facets;
            return false;
        case FacetCorners::too_far:
            ++report.far_facets;
            return false;
    }
    return false;
}

// ---- Binary reading ----

// The facets a binary file of `length_bytes` whose first 84 bytes are `header` holds. A count that fits
// the length is read as it is (what follows the counted facets is judged after them); a file that ends
// before its counted facets is cut short, and its whole facet records are read. Nothing is read from a
// file without a whole facet record, nor for a count that fits but is too small or too large to be a model
// (or in a file shorter than four facets).
struct BinaryFacets {
    uint32_t counted = 0;  // the header's count
    uint32_t to_read = 0;  // the facet records to read: 0 when the file is not read as binary
    bool cut_short = false;
};

BinaryFacets binary_facets(const char* header, int64_t length_bytes) {
    BinaryFacets facets;
    const int64_t whole = (length_bytes - kBinaryHeaderBytes) / kBinaryFacetBytes;
    if (length_bytes < kBinaryHeaderBytes || whole < 1) return facets;
    std::memcpy(&facets.counted, header + 80, sizeof facets.counted);
    if (facets.counted > whole) {
        // (Fewer than four whole facets make no model, but tell why the file gave none.)
        facets.to_read = static_cast<uint32_t>(std::min<int64_t>(whole, kMostFacets));
        facets.cut_short = true;
    } else if (facets.counted >= kFewestFacets && facets.counted <= kMostFacets &&
               length_bytes >= kShortestBinaryBytes) {
        facets.to_read = facets.counted;
    }
    return facets;
}

// Appends the corners of `count` facet records, which `records(n)` hands over n at a time in file order
// (null when they cannot be read). Returns how many triangles were appended, or -1 with the soup as it
// was when the records could not be read or the poll stopped the reading.
// Facets left out for their corners are counted in `report`.
template <class Records>
int32_t append_binary_facets(uint32_t count, Records records, std::vector<float>& soup, bool show_progress,
                             BuildPoll& poll, StlReadReport& report) {
    LoadingProgress progress(show_progress && count > kProgressFacets, count);
    const uint64_t mask = progress_interval_mask(count);
    const size_t start = soup.size();
    // Room for every facet at once, filled a block at a time (a stop comes after the first block, not after
    // the whole soup was cleared).
    reserve_for_filling(soup, start + 9 * static_cast<size_t>(count));
    int32_t appended = 0;
    for (uint32_t first = 0; first < count; first += kRecordsPerRead) {
        const uint32_t n = std::min(kRecordsPerRead, count - first);
        const char* block = records(n);
        poll.count_items(uint64_t{n} * kBinaryFacetBytes);
        if (!block || poll.look()) {
            soup.resize(start);
            return -1;
        }
        soup.resize(start + 9 * (static_cast<size_t>(appended) + n));
        float* out = soup.data() + start + 9 * static_cast<size_t>(appended);
        for (uint32_t k = 0; k < n; ++k) {
            std::memcpy(out, block + kBinaryFacetBytes * static_cast<int64_t>(k) + 12, 9 * sizeof(float));
            if (keep_facet(out, report)) {
                out += 9;
                ++appended;
            }
            const uint32_t i = first + k;
            if (progress.shown() && ((i + 1) & mask) == 0) progress.show(i + 1);
        }
    }
    soup.resize(start + 9 * static_cast<size_t>(appended));
    return appended;
}

// Facet records read from an open file, from its current position, through one buffer.
class FileRecords {
  public:
    explicit FileRecords(std::FILE* file) : file_(file) {}
    const char* operator()(uint32_t n) {
        const size_t bytes = static_cast<size_t>(kBinaryFacetBytes) * n;
        if (buffer_.size() < bytes) buffer_.resize(bytes);
        return std::fread(buffer_.data(), 1, bytes, file_) == bytes ? buffer_.data() : nullptr;
    }

  private:
    std::FILE* file_;
    std::vector<char> buffer_;
};

// Facet records of a file already in memory.
class MemoryRecords {
  public:
    explicit MemoryRecords(const char* first) : next_(first) {}
    const char* operator()(uint32_t n) {
        const char* block = next_;
        next_ += kBinaryFacetBytes * static_cast<int64_t>(n);
        return block;
    }

  private:
    const char* next_;
};

// What follows the declared facets of a binary file of `length_bytes` with `count` facets.
void note_bytes_beyond_count(uint32_t count, int64_t length_bytes, StlReadReport& report) {
    report.counted_facets = count;
    report.unread_bytes = length_bytes - kBinaryHeaderBytes - kBinaryFacetBytes * static_cast<int64_t>(count);
    if (report.unread_bytes >= kBinaryFacetBytes) {
        report.stop = StlStop::beyond_count;
    } else if (report.unread_bytes > 0) {
        report.stop = StlStop::trailing_bytes;
    }
}

// ---- ASCII reading ----

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The line (from 1) of position `at` in `text`.
int64_t line_of(const char* text, const char* at) {
    return 1 + std::count(text, at, '\n');
}

// The value of a number that `from_chars` found out of float range: the float nearest to a tiny one (zero
// with its sign when even a double cannot hold it), and for one too large the largest float with its sign
// (a number, which leaves its facet out as too far).
float out_of_range_value(const char* first, const char* last) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    double wide = 0.0;
    if (std::from_chars(first, last, wide).ec == std::errc())
        return static_cast<float>(std::clamp(wide, -kLargest, kLargest));
    const bool negative = *first == '-';
    const char* exponent = first;
    while (exponent != last && *exponent != 'e' && *exponent != 'E') ++exponent;
    const bool underflow = exponent + 1 < last && exponent[1] == '-';
    const float magnitude = underflow ? 0.0f : std::numeric_limits<float>::max();
    return negative ? -magnitude : magnitude;
}

// Reads one number after optional white space as a C-locale stream reads a float (sign, digits, point,
// exponent; "inf" and "nan" are taken too, so that such facets can be dropped). Returns the position
// after the number, or null when no number starts there or the number does not end at white space or the
// text's end: "10,5" (a decimal comma) and "20.0abc" are no numbers, not 10 and 20.
const char* read_number(const char* p, const char* end, float& value) {
    while (p != end && is_space(*p)) ++p;
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-') return nullptr;
    }
    const auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc() && error != std::errc::result_out_of_range) return nullptr;
    if (next != end && !is_space(*next)) return nullptr;
    if (error == std::errc::result_out_of_range) value = out_of_range_value(p, next);
    return next;
}

// A keyword of ASCII STL, in small letters, its bytes packed into one number (the first in the lowest
// byte) for comparing words without regard to case.
struct Keyword {
    uint64_t letters = 0;
    size_t length = 0;

    template <size_t N>
    consteval Keyword(const char (&text)[N]) : length(N - 1) {
        static_assert(N - 1 >= 1 && N - 1 <= 8);
        for (size_t i = 0; i < length; ++i)
            letters |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
};

// Whether `word` is `keyword` in any case of its letters: exporters write "FACET NORMAL" and "VERTEX" as
// well as "facet normal" and "vertex". Setting bit 5 of every byte turns a capital letter into its small
// one and no other byte into a small letter; the word's bytes are compared in one step.
bool is_keyword(const char* word, size_t length, Keyword keyword) {
    if (length != keyword.length) return false;
    uint64_t letters = 0;
    std::memcpy(&letters, word, length);
    const uint64_t small = 0x2020202020202020ull >> (8 * (8 - length));
    return (letters | small) == keyword.letters;
}

// The corner list of the facet being read, and what the walk has seen of the words that open and close
// facets and solids (for telling a file cut short from a whole one).
struct AsciiWalk {
    float corners[12];           // up to four corners: a triangle, and the newest corner of a longer loop
    int stored = 0;              // floats of `corners` in use
    bool in_loop = false;        // after "outer", before "endloop"
    bool closes_loops = false;   // the text uses "endloop"
    bool in_facet = false;       // after "facet", before "endfacet"
    bool closes_facets = false;  // the text uses "endfacet"
    bool starts_with_solid = false;
    bool solid_closed = false;    // an "endsolid" follows the last "vertex"
    bool ends_in_corner = false;  // the text ends among the numbers of a corner
    bool fanned = false;          // the loop being read has more than three corners

    bool short_loop() const { return stored == 3 || stored == 6; }
};

// Why a walk that reached the end of its text (or a zero byte) says the text is incomplete, if it does.
void note_text_end(const AsciiWalk& walk, int32_t appended, StlReadReport& report) {
    if (walk.ends_in_corner || walk.short_loop() || (walk.in_loop && walk.closes_loops) ||
        (walk.in_facet && walk.closes_facets)) {
        report.stop = StlStop::cut_inside_facet;
    } else if (walk.starts_with_solid && !walk.solid_closed && appended > 0) {
        report.stop = StlStop::missing_endsolid;
    }
}

// Walks the words of an ASCII STL text (the bytes of `bytes` up to the first zero byte) and appends its
// triangles; see `read_stl_ascii`. `report` learns where and why the walk stopped before the text's end
// and the facets it left out; the caller judges what follows a zero byte.
int32_t parse_stl_ascii(const FileBytes& bytes, std::vector<float>& soup, bool show_progress, BuildPoll& poll,
                        StlReadReport& report) {
    const char* const text = bytes.data.get();
    const char* const zero =
        static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(bytes.length_bytes)));
    const char* const end = zero ? zero : text + bytes.length_bytes;
    const int64_t length = end - text;

    LoadingProgress progress(show_progress && report.length_bytes > kProgressTextBytes,
                             static_cast<double>(length));
    const int64_t report_step = length / kTextProgressSteps + 1;
    const char* next_report = text + report_step;
    const int64_t look_step = std::min(report_step, kTextBytesPerLook);
    const char* next_look = text + look_step;

    AsciiWalk walk;
    int32_t appended = 0;
    auto append_triangle = [&]() {
        if (!keep_facet(walk.corners, report)) return;
        soup.insert(soup.end(), walk.corners, walk.corners + 9);
        ++appended;
    };

    const char* p = text;
    const char* unreadable = nullptr;  // the "vertex" whose numbers could not be read
    const char* first_fan = nullptr;   // the fourth "vertex" of the first loop of more than three corners
    for (bool first_word = true;; first_word = false) {
        while (p != end && is_space(*p)) ++p;
        if (p == end) break;
        const char* word = p;
        while (p != end && !is_space(*p)) ++p;
        const size_t word_length = static_cast<size_t>(p - word);
        if (is_keyword(word, word_length, "vertex")) {
            int axis = 0;
            for (const char* next = p;
                 axis < 3 && (next = read_number(p, end, walk.corners[walk.stored + axis])); ++axis)
                p = next;
            if (axis < 3) {
                // A text that ends among a corner's numbers was cut there; anything else is unreadable.
                while (p != end && is_space(*p)) ++p;
                if (p != end) unreadable = word;
                walk.ends_in_corner = true;
                break;
            }
            walk.solid_closed = false;
            if (walk.stored + 3 < 9) {
                walk.stored += 3;
            } else if (walk.stored + 3 == 9) {
                walk.stored = 9;
                append_triangle();
            } else {
                // A fourth or later corner: fan around the loop's first corner. STL facets are triangles
                // and the fan is only a guess at what a longer loop means, so such loops are counted.
                if (!walk.fanned) {
                    walk.fanned = true;
                    if (report.fanned_facets++ == 0) first_fan = word;
                }
                std::memcpy(walk.corners + 3, walk.corners + 6, 3 * sizeof(float));
                std::memcpy(walk.corners + 6, walk.corners + 9, 3 * sizeof(float));
                append_triangle();
            }
        } else if (is_keyword(word, word_length, "outer")) {
            if (walk.short_loop()) ++report.short_facets;
            walk.stored = 0;
            walk.fanned = false;
            walk.in_loop = true;
        } else if (is_keyword(word, word_length, "endloop")) {
            walk.in_loop = false;
            walk.closes_loops = true;
        } else if (is_keyword(word, word_length, "facet")) {
            walk.in_facet = true;
        } else if (is_keyword(word, word_length, "endfacet")) {
            walk.in_facet = false;
            walk.closes_facets = true;
        } else if (is_keyword(word, word_length, "endsolid")) {
            walk.solid_closed = true;
        } else if (first_word && is_keyword(word, word_length, "solid")) {
            walk.starts_with_solid = true;
        }
        if (p >= next_look) {
            if (progress.shown() && p >= next_report) {
                progress.show(static_cast<double>(p - text));
                next_report = p + report_step;
            }
            poll.count_items(static_cast<uint64_t>(p - (next_look - look_step)));
            if (poll.look()) return appended;
            next_look = p + look_step;
        }
    }
    report.facets = appended;
    if (first_fan) report.first_fan_line = line_of(text, first_fan);
    if (unreadable) {
        report.stop = StlStop::unreadable_vertex;
        report.stop_line = line_of(text, unreadable);
        report.unread_bytes = report.length_bytes - (unreadable - text);
        return appended;
    }
    note_text_end(walk, appended, report);
    // The text's last line (the one its last byte is on, a closing line end included).
    if (report.stop != StlStop::none) report.stop_line = line_of(text, end > text ? end - 1 : end);
    return appended;
}

// Whether anything besides zero bytes and white space lies in `bytes`.
bool holds_text(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0 && !is_space(bytes[i])) return true;
    }
    return false;
}

// An ASCII text that ends at a zero byte at `zero_at` (a position of the file) leaves the rest of the file
// unread: said when the rest holds more than zero bytes and white space. `in_memory` holds the file from
// its start up to `in_memory_bytes`; the rest, if any, is read from `file` in blocks.
void note_text_after_zero(int64_t zero_at, const char* in_memory, int64_t in_memory_bytes, std::FILE* file,
                          BuildPoll& poll, StlReadReport& report) {
    const int64_t length = report.length_bytes;
    if (zero_at + 1 >= length) return;
    bool more = holds_text(in_memory + zero_at, static_cast<size_t>(in_memory_bytes - zero_at));
    if (!more && in_memory_bytes < length &&
        std::fseek(file, static_cast<long>(in_memory_bytes), SEEK_SET) == 0) {
        std::vector<char> block(static_cast<size_t>(kTextBytesPerLook));
        size_t got = 0;
        while (!more && !poll.look() && (got = std::fread(block.data(), 1, block.size(), file)) > 0)
            more = holds_text(block.data(), got);
    }
    if (!more) return;
    report.stop = StlStop::zero_byte;
    report.stop_line = line_of(in_memory, in_memory + zero_at);
    report.unread_bytes = length - zero_at;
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

// Closes a file when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads the facet records `layout` names from a binary file whose first `bytes.length_bytes` bytes are in
// `bytes` (all of it, or its head: the rest is read from `file`), appending them to `soup`. Returns how many
// triangles were appended, with `report` telling what the file holds besides; -1 with the soup as it was
// when the records could not be read, the poll stopped the reading, or a file cut short holds no more
// usable facets than unusable ones (noise, or text, rather than a binary file that lost its end).
int32_t read_binary_facets(std::FILE* file, FileBytes& bytes, const BinaryFacets& layout,
                           std::vector<float>& soup, bool show_progress, BuildPoll& poll,
                           StlReadReport& report) {
    const int64_t length = report.length_bytes;
    report.binary = true;
    int32_t count = -1;
    if (bytes.length_bytes == length) {
        count = append_binary_facets(layout.to_read, MemoryRecords(bytes.data.get() + kBinaryHeaderBytes),
                                     soup, show_progress, poll, report);
    } else if (std::fseek(file, kBinaryHeaderBytes, SEEK_SET) == 0) {
        bytes.data.reset();
        count = append_binary_facets(layout.to_read, FileRecords(file), soup, show_progress, poll, report);
    }
    if (count < 0) return -1;
    if (!layout.cut_short) {
        note_bytes_beyond_count(layout.counted, length, report);
        return count;
    }
    if (2 * int64_t{count} <= int64_t{layout.to_read}) {
        soup.resize(soup.size() - 9 * static_cast<size_t>(count));
        return -1;
    }
    report.stop = StlStop::cut_short;
    report.counted_facets = layout.counted;
    report.whole_facets = layout.to_read;
    report.unread_bytes = length - kBinaryHeaderBytes - kBinaryFacetBytes * int64_t{layout.to_read};
    return count;
}

// Whether the text reading met facets: the file is text, even when too few of them were whole.
bool met_facets(const StlReadReport& ascii) {
    return ascii.facets + ascii.dropped_facets + ascii.far_facets + ascii.short_facets > 0;
}

// What a file that gave no mesh tells of why: the binary reading when it applied to the file, else the
// text reading when it met facets, else a binary count too small for a model before facet records that
// were not read, else a text that stopped at a "vertex" without three numbers before its first facet (a
// file written with decimal commas). Nothing was kept (`facets` 0); the rest says what was left out.
StlReadReport refused_reading(const BinaryFacets& layout, const StlReadReport& binary, int32_t binary_count,
                              const StlReadReport& ascii) {
    StlReadReport why;
    if (binary_count >= 0) {
        why = binary;
    } else if (met_facets(ascii)) {
        why = ascii;
    } else if (layout.to_read == 0 && binary.length_bytes >= kBinaryHeaderBytes + kBinaryFacetBytes) {
        why = binary;
        why.binary = true;
        note_bytes_beyond_count(layout.counted, binary.length_bytes, why);
    } else if (ascii.stop == StlStop::unreadable_vertex) {
        why = ascii;
    }
    why.facets = 0;
    return why;
}

// Reads one file for a model: as ASCII, and as binary when that gives fewer than four triangles.
// Appends to `soup` and returns the count only when one of the two gives four or more; otherwise `soup`
// is left as it was and the result is 0 (also when the poll stopped the reading). `report` tells what the
// accepted reading left out, or for a file that gave no mesh what its reading met (facets 0). A binary
// file's header is checked before its facets are read, in blocks; a text file is read whole, as the ASCII
// reader reads it.
int32_t read_model_file(const std::string& name, std::vector<float>& soup, bool show_progress,
                        BuildPoll& poll, StlReadReport& report) {
    int64_t length = 0;
    const OpenFile file(open_measured(name, length));
    if (!file) return 0;
    // The first bytes hold the binary header and, for a binary file, all its text (which ends at its
    // first zero byte); a file without a zero byte there is text and is read whole.
    FileBytes bytes;
    bytes.length_bytes = std::min(length, kHeadBytes);
    bytes.data = read_block(file.get(), bytes.length_bytes);
    if (!bytes.data) return 0;
    const BinaryFacets layout = binary_facets(bytes.data.get(), length);  // none for a file too short
    const bool whole_in_memory = bytes.length_bytes == length;
    if (!whole_in_memory && !std::memchr(bytes.data.get(), 0, static_cast<size_t>(bytes.length_bytes))) {
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) return 0;
        bytes.data = read_block(file.get(), length);
        bytes.length_bytes = length;
        if (!bytes.data) return 0;
    }

    const size_t start = soup.size();
    StlReadReport ascii;
    ascii.length_bytes = length;
    const int32_t ascii_count = parse_stl_ascii(bytes, soup, show_progress, poll, ascii);
    if (ascii_count >= static_cast<int32_t>(kFewestFacets) && !poll.stopped()) {
        const char* text = bytes.data.get();
        if (const void* zero = std::memchr(text, 0, static_cast<size_t>(bytes.length_bytes));
            zero && ascii.stop != StlStop::unreadable_vertex) {
            note_text_after_zero(static_cast<const char*>(zero) - text, text, bytes.length_bytes, file.get(),
                                 poll, ascii);
        }
        if (!poll.stopped()) {
            report = ascii;
            return ascii_count;
        }
    }
    soup.resize(start);
    if (poll.stopped()) return 0;

    StlReadReport binary;
    binary.length_bytes = length;
    // A text whose count bytes are letters is never taken for a binary file cut short.
    const bool binary_applies = layout.to_read > 0 && !(layout.cut_short && met_facets(ascii));
    const int32_t binary_count =
        binary_applies ? read_binary_facets(file.get(), bytes, layout, soup, show_progress, poll, binary)
                       : -1;
    if (binary_count >= static_cast<int32_t>(kFewestFacets)) {
        binary.facets = binary_count;
        report = binary;
        return binary_count;
    }
    soup.resize(start);
    if (!poll.stopped()) report = refused_reading(layout, binary, binary_count, ascii);
    return 0;
}

}  // namespace

int32_t read_stl_ascii(const std::string& name, std::vector<float>& soup, bool show_progress,
                       int32_t* dropped_facets) {
    FileBytes bytes;
    StlReadReport report;
    BuildPoll never_stops(nullptr);
    int32_t appended = 0;
    if (read_whole_file(name, bytes)) {
        report.length_bytes = bytes.length_bytes;
        appended = parse_stl_ascii(bytes, soup, show_progress, never_stops, report);
    }
    if (dropped_facets) *dropped_facets = report.dropped_facets + report.far_facets;
    return appended;
}

int32_t read_stl_binary(const std::string& name, std::vector<float>& soup, bool show_progress,
                        int32_t* dropped_facets) {
    if (dropped_facets) *dropped_facets = 0;
    int64_t length = 0;
    const OpenFile file(open_measured(name, length));
    if (!file) return 0;
    // The count is checked against the length before anything is allocated for the facets.
    char header[kBinaryHeaderBytes];
    if (length < kShortestBinaryBytes || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return 0;
    const BinaryFacets layout = binary_facets(header, length);
    if (layout.to_read == 0 || layout.cut_short) return 0;
    StlReadReport report;
    BuildPoll never_stops(nullptr);
    const int32_t appended = append_binary_facets(layout.to_read, FileRecords(file.get()), soup,
                                                  show_progress, never_stops, report);
    if (appended < 0) return 0;
    if (dropped_facets) *dropped_facets = report.dropped_facets + report.far_facets;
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
    build_canceled = false;
    std::vector<float> soup;
    std::vector<uint32_t> ends;
    int32_t dropped = 0;
    file_loads.clear();
    BuildPoll poll(cancel_flag, false, &load_progress);
    for (size_t file = 0; file < names.size(); ++file) {
        const std::string& name = names[file];
        const size_t start = soup.size();
        // Each file takes an equal share of the reading, counted in bytes.
        std::error_code error;
        const uintmax_t length = std::filesystem::file_size(name, error);
        const double share = (kOpenWeldingPercent - kOpenReadingPercent) / double(names.size());
        poll.begin_step(kOpenReadingPercent + share * double(file),
                        kOpenReadingPercent + share * double(file + 1), error ? 1 : length);
        FileLoad load;
        read_model_file(name, soup, show_progress, poll, load.read);
        if (poll.stopped()) break;
        dropped += load.read.dropped_facets + load.read.far_facets;
        if (soup.size() > std::numeric_limits<uint32_t>::max()) {
            soup.resize(start);  // beyond the counts' range
            load.read = StlReadReport();
        }
        file_loads.push_back(load);
        // A file that fails still gets its (empty) range, so the file index of every later file's shells
        // stays its position in `file_names`.
        ends.push_back(static_cast<uint32_t>(soup.size()));
    }
    if (dropped_facets) *dropped_facets = dropped;
    if (poll.stopped()) {
        reset();
        file_loads.clear();
        build_canceled = true;
        return -1.0f;
    }
    const float result = build_mesh(std::move(soup), ends, show_progress, -1.0f, 1, 0.0f);
    for (size_t file = 0; file < file_loads.size() && file < file_area_triangles.size(); ++file)
        file_loads[file].kept_triangles = static_cast<int32_t>(file_area_triangles[file]);
    return result;
}

float ModelGeometry::load_file(const std::string& name, bool show_progress, int32_t* dropped_facets) {
    std::vector<float> soup;
    StlReadReport report;
    BuildPoll poll(cancel_flag);
    build_canceled = false;
    read_model_file(name, soup, show_progress, poll, report);
    if (dropped_facets) *dropped_facets = report.dropped_facets + report.far_facets;
    if (poll.stopped()) {
        reset();
        build_canceled = true;
        return -1.0f;
    }
    if (soup.size() > std::numeric_limits<uint32_t>::max()) soup.clear();
    const std::vector<uint32_t> ends = {static_cast<uint32_t>(soup.size())};
    return build_mesh(std::move(soup), ends, show_progress, -1.0f, 1, 0.0f);
}
