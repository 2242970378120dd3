#include "printjob/gcode_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Captures what is written to a FILE.
class CapturedFile {
  public:
    CapturedFile() : file_(std::tmpfile()) {}
    ~CapturedFile() {
        if (file_) std::fclose(file_);
    }
    std::FILE* get() const { return file_; }
    std::string text() const {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        return out;
    }

  private:
    std::FILE* file_;
};

// Each test starts with the motion state of a new file.
class GcodeFormatTest : public ::testing::Test {
  protected:
    GcodeMotionState state;
};

}  // namespace

TEST_F(GcodeFormatTest, TrimmedNumbers) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, 3, "1.5"},      {2.0, 3, "2"},     {-0.00001, 3, "0"},
        {120.0, 0, "120"},    {-0.3, 0, "0"},    {0.0001, 4, "0.0001"},
        {-12.25, 1, "-12.2"}, {100.0, 2, "100"}, {123.456789, 5, "123.45679"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_trimmed_number(c.value, c.decimals), c.expected) << c.value;
}

namespace {

// The trimmed text as the exact conversion gives it: the correctly rounded fixed text, trailing zeros and
// then a trailing point removed, "-0" as "0".
std::string exactly_trimmed(double value, int decimals) {
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    if (decimals > 0 && text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text == "-0" || text.empty() ? "0" : text;
}

}  // namespace

// The trimmed numbers are written from whole numbers where the rounding is plain; they must be the same
// text as the exact conversion for every value: ties and near ties, halves of the last decimal that binary
// fractions hold exactly, tiny and huge values, values not finite, every number of decimals.
TEST_F(GcodeFormatTest, TrimmedNumbersMatchTheExactConversion) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.0625,
                                  -0.0625,
                                  2.5,
                                  3.5,
                                  0.5,
                                  1.0005,
                                  0.00015,
                                  0.00025,
                                  -1.25,
                                  1234.5678,
                                  99999.9995,
                                  999999999.99999,
                                  0x1p40,
                                  0x1p40 - 1,
                                  1e15,
                                  -1e30,
                                  1e300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Values as the formatter gets them: floats of positions and feeds, doubles of extrusion.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> position(-400.0, 400.0);
    std::uniform_int_distribution<int> exponent(-12, 14);
    for (int k = 0; k < 20000; ++k) {
        values.push_back(static_cast<float>(position(random)));
        values.push_back(position(random) * std::pow(10.0, exponent(random)));
        // Exact halves of a decimal place, and the doubles next to them.
        const double half = (std::floor(position(random) * 1000.0) + 0.5) / 1000.0;
        values.push_back(half);
        values.push_back(std::nextafter(half, 1e9));
        values.push_back(std::nextafter(half, -1e9));
        values.push_back(static_cast<float>(half));
    }
    for (double value : values) {
        for (int decimals = 0; decimals <= 12; ++decimals) {
            ASSERT_EQ(format_trimmed_number(value, decimals), exactly_trimmed(value, decimals))
                << value << " with " << decimals << " decimals";
        }
    }
}

TEST_F(GcodeFormatTest, BlockNormalisesLineEnds) {
    CapturedFile file;
    GcodeOutput output(file.get());
    const std::string_view returned = write_gcode_block(output, "G21\nG90\r\n%s\r\r\r\r", "M104");
    EXPECT_EQ(returned, "G21\r\nG90\r\nM104\r\n\r\n");
    EXPECT_EQ(file.text(), "G21\r\nG90\r\nM104\r\n\r\n");
    GcodeOutput nowhere(nullptr);
    EXPECT_EQ(write_gcode_block(nowhere, "G1\n"), "");
    EXPECT_EQ(write_gcode_text(nowhere, "G1\n"), "");
}

// Texts whose line ends are all CR LF are written as they are; any other line end is normalised.
TEST_F(GcodeFormatTest, LineEndsAreNormalisedOnlyWhereNeeded) {
    const struct {
        const char* text;
        const char* written;
    } rows[] = {
        {"", ""},
        {"\r\n", "\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\r\n\r", "a\r\n\r\n"},
        {"a\n\r\nb", "a\r\n\r\nb"},
        {"a\r\r\nb", "a\r\n\r\nb"},
        {"a\rb", "a\r\nb"},
        {"\na\r\n", "\r\na\r\n"},
        {"a\n\nb\n", "a\r\nb\r\n"},
    };
    for (const auto& row : rows) {
        CapturedFile file;
        GcodeOutput output(file.get());
        const std::string returned(write_gcode_text(output, row.text));
        EXPECT_EQ(returned, row.written) << row.text;
        EXPECT_EQ(file.text(), row.written) << row.text;
    }
}

TEST_F(GcodeFormatTest, CommentsOffDropsCommentsButKeepsMoves) {
    CapturedFile file;
    GcodeOutput output(file.get(), false);
    // A block of comment lines only, like the Main G-code banner, writes nothing.
    const std::string_view returned = write_gcode_block(output, "; *** Main G-code ***\r\n;\r\n");
    EXPECT_EQ(returned, "; *** Main G-code ***\r\n;\r\n");  // the caller still gets the text
    EXPECT_EQ(file.text(), "");
    write_gcode_block(output, "G92 E0 ; reset\r\n\r\n; note\r\nG1 X1");
    EXPECT_EQ(file.text(), "G92 E0 \r\nG1 X1\r\n");
    // Expanded templates go through the text entry, never as formats.
    write_gcode_text(output, "M117 100%d %s %n;x");
    EXPECT_EQ(file.text(), "G92 E0 \r\nG1 X1\r\nM117 100%d %s %n\r\n");
}

TEST_F(GcodeFormatTest, LongUserTextsDoNotOverflow) {
    CapturedFile file;
    GcodeOutput output(file.get());
    const std::string long_text(3 << 20, 'A');  // longer than any fixed buffer of 1 MiB
    write_gcode_block(output, "%s\n", long_text.c_str());
    EXPECT_EQ(file.text().size(), long_text.size() + 2);
    EXPECT_EQ(format_to_string("%s|%d", long_text.c_str(), 7).size(), long_text.size() + 2);
}

TEST_F(GcodeFormatTest, RelativeERoundingNeverAccumulates) {
    double target = 0, written = 0;
    const MoveExtruder relative{0, FirmwareType::RelativeE, 'E', &target, &written};
    // Two moves of 1 mm at 1 mm/s that each add 0.000004 to the target.
    std::string first = format_move_line(state, relative, 1, 0, 0, 1.0f, 0.000004f);
    EXPECT_EQ(first, "G1 X1 Y0 E0 F60\r\n");
    EXPECT_EQ(written, 0.0);
    std::string second = format_move_line(state, relative, 2, 0, 0, 1.0f, 0.000004f);
    EXPECT_EQ(second, "G1 X2 Y0 E0.00001\r\n");
    EXPECT_DOUBLE_EQ(written, 0.00001);
    EXPECT_NEAR(target, 0.000008, 1e-9);
    EXPECT_EQ(state.last_x_mm, 2.0f);
}

TEST_F(GcodeFormatTest, FirmwareVariants) {
    struct Case {
        int firmware;
        char axis;
        const char* first;
        const char* second;
    };
    // From (0,0,0): to (10, 0, 0.2) at 20 mm/s with E rate 0.5/s (10.002 mm in 0.5001 s -> 0.25005), then
    // 5 mm more to (10, 5) (0.125).
    const Case cases[] = {
        {1, 'E', "G1 X10 Y0 Z0.2 E0.25005 F1200\r\n", "G1 X10 Y5 E0.125\r\n"},
        {2, 'A', "G1 X10 Y0 Z0.2 A0.25005 F1200\r\n", "G1 X10 Y5 A0.37505\r\n"},
        {3, 'E', "G1 X10 Y0 Z0.2 E0.25005 F1200\r\n", "G1 X10 Y5 E0.37505\r\n"},
        // 555.55554 x 0.5 = 277.8 -> S278; F = 278 x 20 / 277.78 x 60
        {0, 'E', "M108 S278\r\nG1 X10 Y0 Z0.2 F1201\r\n", "G1 X10 Y5 Z0.2 F1201\r\n"},
    };
    for (const Case& c : cases) {
        GcodeMotionState fresh;
        double target = 0, written = 0;
        const MoveExtruder extruder{0, c.firmware, c.axis, &target, &written};
        const float z = 0.2f;
        EXPECT_EQ(format_move_line(fresh, extruder, 10, 0, z, 20, 0.5f), c.first) << c.firmware;
        EXPECT_EQ(format_move_line(fresh, extruder, 10, 5, z, 20, 0.5f), c.second) << c.firmware;
    }
}

TEST_F(GcodeFormatTest, EndValueSlowSpeedAndPlacement) {
    double target = 1.0, written = 1.0;
    const MoveExtruder absolute{0, FirmwareType::AbsoluteE, 'E', &target, &written};
    // A given end value replaces the rate; a speed below 0.7 mm/s is written as F42.
    EXPECT_EQ(format_move_line(state, absolute, 1, 0, 0, 0.3f, 5.0f, 3.5), "G1 X1 Y0 E3.5 F42\r\n");
    // Rotation by 90 degrees, bed offsets and anti-shrink gains.
    state.rotation_degrees = 90;
    state.bed_offset_x_mm = 100;
    state.bed_offset_y_mm = 50;
    state.gain_x = 2;
    state.gain_z = 1;
    const std::string line = format_move_line(state, absolute, 10, 0, 0, 0.3f, 0);
    EXPECT_EQ(line, "G1 X200 Y60 E3.5\r\n");
}

TEST_F(GcodeFormatTest, ExtruderSpeedDialectEdgeCases) {
    const MoveExtruder second{1, FirmwareType::ExtruderSpeed, 'E'};
    // A tiny rate whose deci-RPM rounds to 0 still gives S1.
    EXPECT_EQ(format_move_line(state, second, 1, 1, 0.3f, 10, 0.0001f).substr(0, 11), "M208 S1\r\nG1");
    // A move without extrusion after another speed gives S0 and keeps its own feed rate.
    EXPECT_EQ(format_move_line(state, second, 2, 1, 0.3f, 10, 0.0f), "M208 S0\r\nG1 X2 Y1 Z0.3 F600\r\n");
    EXPECT_EQ(format_move_line(state, second, 3, 1, 0.3f, 10, 0.0f), "G1 X3 Y1 Z0.3 F600\r\n");
}

TEST_F(GcodeFormatTest, NumbersUseFullStopsUnderAnyLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) german = std::setlocale(LC_ALL, "de_DE.utf8");
    if (!german) GTEST_SKIP() << "no German locale on this machine";
    double target = 0, written = 0;
    const std::string line = format_move_line(state, {0, FirmwareType::AbsoluteE, 'E', &target, &written},
                                              1.25f, 2.5f, 0.3f, 12.5f, 0.1f);
    const std::string block = format_to_string("%1.3f %g", 1.5, 0.25);
    EXPECT_DOUBLE_EQ(parse_double("2.75"), 2.75);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(line.find(','), std::string::npos) << line;
    EXPECT_EQ(block, "1.500 0.25");
}

TEST_F(GcodeFormatTest, ParseDouble) {
    EXPECT_DOUBLE_EQ(parse_double("0.00001"), 0.00001);
    EXPECT_DOUBLE_EQ(parse_double(" -3.5x"), -3.5);
    EXPECT_DOUBLE_EQ(parse_double("+2"), 2.0);
    EXPECT_DOUBLE_EQ(parse_double("abc"), 0.0);
    EXPECT_DOUBLE_EQ(parse_double(""), 0.0);
}

// Where a move line puts a point is where `written_points` says it goes, whatever the rotation,
// placement and gains, also for coordinates on a half of the last written decimal.
TEST_F(GcodeFormatTest, WrittenPointsAreWhereTheMoveLinesGo) {
    state.rotation_degrees = 30;
    state.bed_offset_x_mm = 100.25f;
    state.bed_offset_y_mm = -3;
    state.gain_x = 1.003f;
    state.gain_y = 0.998f;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-150.0f, 150.0f);
    std::vector<float> points = {0, 0, 0.0005f, -0.0005f, 1e-7f, 0};
    for (int k = 0; k < 2000; ++k) {
        points.push_back(position(random));
        points.push_back(std::round(position(random) * 2000.0f) / 2000.0f);
    }
    std::vector<WrittenXy> written;
    ASSERT_TRUE(written_points(state, points, written));
    ASSERT_EQ(written.size(), points.size() / 2);
    for (size_t k = 0; k < written.size(); ++k) {
        double target = 0, e_written = 0;
        const std::string line =
            format_move_line(state, {0, FirmwareType::AbsoluteE, 'E', &target, &e_written}, points[2 * k],
                             points[2 * k + 1], 0, 10, 0);
        const size_t x = line.find(" X"), y = line.find(" Y");
        ASSERT_NE(y, std::string::npos) << line;
        EXPECT_EQ(std::llround(parse_double(line.substr(x + 2)) * 1000), written[k].x_um) << line;
        EXPECT_EQ(std::llround(parse_double(line.substr(y + 2)) * 1000), written[k].y_um) << line;
    }
    EXPECT_FALSE(written_points(state, {1, 2, std::numeric_limits<float>::quiet_NaN(), 0}, written));
    EXPECT_FALSE(written_points(state, {1, 2, std::numeric_limits<float>::infinity(), 0}, written));
    EXPECT_FALSE(written_points(state, {3e9f, 0}, written));
}
