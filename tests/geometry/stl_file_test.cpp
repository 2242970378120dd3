#include "geometry/stl_file.h"

#include <gtest/gtest.h>

#include "geometry/model_geometry.h"
#include "mesh_test_shapes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "profiles/text_helpers.h"
#include "support/case_names.h"
#include "support/test_support.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// A binary STL image: 80-byte header starting with `header_text`, the declared count, then one record
// per whole facet of `soup` (normals zero, attribute 0).
std::string binary_stl(uint32_t declared_count, const std::vector<float>& soup,
                       const std::string& header_text = "") {
    std::string bytes(80, ' ');
    bytes.replace(0, header_text.size(), header_text);
    bytes.append(reinterpret_cast<const char*>(&declared_count), 4);
    for (size_t i = 0; i + 9 <= soup.size(); i += 9) {
        bytes.append(12, '\0');
        bytes.append(reinterpret_cast<const char*>(soup.data() + i), 36);
        bytes.append(2, '\0');
    }
    return bytes;
}

// `count` distinct facets with coordinates that print exactly in six digits.
std::vector<float> simple_soup(int count) {
    std::vector<float> soup;
    for (int t = 0; t < count; ++t) {
        const float base = static_cast<float>(t) * 2.5f - 7.0f;
        const float corners[9] = {base, 0.25f, -1.0f, base + 1.0f, 0.25f, -1.0f, base, 1.75f, 3.0f};
        soup.insert(soup.end(), corners, corners + 9);
    }
    return soup;
}

std::vector<float> random_soup(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::vector<float> soup(9 * static_cast<size_t>(count));
    for (float& value : soup) value = coordinate(generator);
    return soup;
}

std::string ascii_facet(const std::string& a, const std::string& b, const std::string& c) {
    return "facet normal 0 0 1\n outer loop\n  vertex " + a + "\n  vertex " + b + "\n  vertex " + c +
           "\n endloop\nendfacet\n";
}

}  // namespace

// ---- Writing and reading back ----

TEST(StlBinary, WriteThenReadGivesTheSameCornerFloats) {
    TempDir dir;
    const std::vector<float> soup = random_soup(50, 7);
    ASSERT_EQ(write_stl_binary(dir.file("a.stl"), soup), 1);
    const std::string bytes = read_file_bytes(dir.file("a.stl"));
    EXPECT_EQ(bytes.size(), 84u + 50u * 50u);

    const std::string title = "Plyvander " + version_text();
    EXPECT_EQ(bytes.substr(0, title.size()), title);
    EXPECT_EQ(bytes[title.size()], '\0');
    EXPECT_EQ(bytes.substr(title.size() + 1, 80 - title.size() - 1), std::string(80 - title.size() - 1, ' '));

    std::vector<float> back = {1.0f, 2.0f};  // readers append
    int32_t dropped = -1;
    EXPECT_EQ(read_stl_binary(dir.file("a.stl"), back, false, &dropped), 50);
    EXPECT_EQ(dropped, 0);
    ASSERT_EQ(back.size(), 2 + soup.size());
    EXPECT_TRUE(std::equal(soup.begin(), soup.end(), back.begin() + 2));
}

TEST(StlBinary, WritesTheUnitNormalAndIgnoresAPartialFacet) {
    TempDir dir;
    std::vector<float> soup = {0, 0, 0, 2, 0, 0, 0, 3, 0, 99};  // ten floats: one facet and a stray float
    ASSERT_EQ(write_stl_binary(dir.file("one.stl"), soup), 1);
    const std::string bytes = read_file_bytes(dir.file("one.stl"));
    ASSERT_EQ(bytes.size(), 134u);
    uint32_t count = 0;
    float record[12];
    std::memcpy(&count, bytes.data() + 80, 4);
    std::memcpy(record, bytes.data() + 84, sizeof record);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(record[0], 0.0f);
    EXPECT_EQ(record[1], 0.0f);
    EXPECT_EQ(record[2], 1.0f);  // counter-clockwise seen from +z
    EXPECT_TRUE(std::equal(soup.begin(), soup.begin() + 9, record + 3));
    EXPECT_EQ(bytes.substr(132), std::string(2, '\0'));
}

TEST(StlAscii, WriteThenReadGivesTheSameCornerFloats) {
    TempDir dir;
    const std::vector<float> exact = simple_soup(6);
    ASSERT_EQ(write_stl_ascii(dir.file("exact.stl"), exact), 1);
    std::vector<float> back;
    EXPECT_EQ(read_stl_ascii(dir.file("exact.stl"), back, false), 6);
    EXPECT_EQ(back, exact);

    // Arbitrary floats come back to six significant digits.
    const std::vector<float> soup = random_soup(40, 11);
    ASSERT_EQ(write_stl_ascii(dir.file("random.stl"), soup), 1);
    back.clear();
    EXPECT_EQ(read_stl_ascii(dir.file("random.stl"), back, false), 40);
    ASSERT_EQ(back.size(), soup.size());
    for (size_t i = 0; i < soup.size(); ++i) EXPECT_NEAR(back[i], soup[i], std::fabs(soup[i]) * 5e-6 + 1e-30);
}

TEST(StlAscii, WritesTheExpectedText) {
    TempDir dir;
    const std::vector<float> soup = {0.00001f, 0, 0, 0.5f, 0, 0, 0, 1234567.0f, -2};
    ASSERT_EQ(write_stl_ascii(dir.file("t.stl"), soup), 1);
    EXPECT_EQ(
        read_file_bytes(dir.file("t.stl")),
        "solid Plyvander\r\n"
        "facet normal 0 1.62e-06 1\nouter loop\nvertex 1e-05 0 0\nvertex 0.5 0 0\nvertex 0 1.23457e+06 -2\n"
        "endloop\nendfacet\n"
        "endsolid Plyvander\r\n");
}

TEST(StlWrite, AFileThatCannotBeCreatedGivesZeroAndNoFile) {
    TempDir dir;
    const std::string name = dir.file("missing-folder/out.stl");
    const std::vector<float> soup = simple_soup(4);
    EXPECT_EQ(write_stl_binary(name, soup), 0);
    EXPECT_EQ(write_stl_ascii(name, soup), 0);
    EXPECT_EQ(write_svg_outline(name, {{0, 0, 1, 0, 1, 1}}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

// ---- Reading the ASCII form ----

// One row of a reader table: the file's bytes and what reading them gives.
struct ReadCase {
    const char* what;
    std::string bytes;
    int32_t triangles;
    int32_t dropped;
    std::vector<float> first_floats = {};  // compared with the start of the soup
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.what << " (" << c.bytes.size() << " bytes)";
}

using Reader = int32_t (*)(const std::string&, std::vector<float>&, bool, int32_t*);

void expect_read(Reader reader, const ReadCase& c) {
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("in.stl"), c.bytes));
    std::vector<float> soup;
    int32_t dropped = -1;
    EXPECT_EQ(reader(dir.file("in.stl"), soup, false, &dropped), c.triangles) << c.what;
    EXPECT_EQ(dropped, c.dropped) << c.what;
    ASSERT_EQ(soup.size(), 9u * static_cast<size_t>(c.triangles)) << c.what;
    ASSERT_LE(c.first_floats.size(), soup.size()) << c.what;
    EXPECT_TRUE(std::equal(c.first_floats.begin(), c.first_floats.end(), soup.begin())) << c.what;
    if (c.triangles == 0) {
        EXPECT_EQ(soup.capacity(), 0u) << c.what << ": a refused file allocates no soup";
    }
}

class StlAsciiRead : public testing::TestWithParam<ReadCase> {};
TEST_P(StlAsciiRead, Reads) {
    expect_read(read_stl_ascii, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StlAsciiRead,
    testing::Values(
        ReadCase{"empty file", "", 0, 0, {}},
        ReadCase{"solid with no facets", "solid empty\nendsolid empty\n", 0, 0, {}},
        ReadCase{"one facet",
                 "solid a\n" + ascii_facet("1 2 3", "4 5 6", "7 8 9") + "endsolid a\n",
                 1,
                 0,
                 {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        ReadCase{"four-corner loop is a fan",
                 "outer loop vertex 0 0 0 vertex 1 0 0 vertex 1 1 0 vertex 0 1 0 endloop",
                 2,
                 0,
                 {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}},
        ReadCase{"outer restarts the corner list",
                 "outer vertex 9 9 9 outer vertex 1 0 0 vertex 2 0 0 vertex 3 0 0",
                 1,
                 0,
                 {1, 0, 0, 2, 0, 0, 3, 0, 0}},
        ReadCase{"signs, exponents, CRLF and tabs",
                 "outer\r\nvertex +1.5 -2e1 3E-1\r\n\tvertex .5 -0 1e+2\r\nvertex 7. 8 9\r\n",
                 1,
                 0,
                 {1.5f, -20.0f, 0.3f, 0.5f, -0.0f, 100.0f, 7.0f, 8.0f, 9.0f}},
        ReadCase{"vertex followed by a non-number stops reading",
                 ascii_facet("1 2 3", "4 5 6", "7 8 9") + ascii_facet("1 2 3", "4 x 6", "7 8 9") +
                     ascii_facet("1 2 3", "4 5 6", "7 8 9"),
                 1,
                 0,
                 {1, 2, 3}},
        ReadCase{
            "a truncated file keeps the facets before the end",
            ascii_facet("1 2 3", "4 5 6", "7 8 9") + "facet normal 0 0 1 outer loop vertex 1 2 3 vertex 4",
            1,
            0,
            {1, 2, 3}},
        ReadCase{"text ends at the first zero byte",
                 ascii_facet("1 2 3", "4 5 6", "7 8 9") + std::string(1, '\0') +
                     ascii_facet("1 2 3", "4 5 6", "7 8 9"),
                 1,
                 0,
                 {}},
        ReadCase{"non-finite facets are dropped and counted",
                 ascii_facet("nan 0 0", "1 0 0", "0 1 0") + ascii_facet("0 0 0", "inf 0 0", "0 1 0") +
                     ascii_facet("0 0 0", "1 0 0", "0 -1e39 0") + ascii_facet("0 0 0", "1 0 0", "0 1 1e-50"),
                 1,
                 3,
                 {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        ReadCase{"words around vertex are ignored",
                 "vertexes 1 1 1 outer junk 5 vertex 1 0 0 Vertices 3 vertex 2 0 0 endloop vertex 3 0 0",
                 1,
                 0,
                 {1, 0, 0, 2, 0, 0, 3, 0, 0}},
        ReadCase{
            "keywords in any case",
            "SOLID A\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 1 2 3\nVertex 4 5 6\nvErTeX 7 8 9\nENDLOOP\n"
            "ENDFACET\nOuter VERTEX 1 1 1 VERTEX 2 2 2 VERTEX 3 3 1\nENDSOLID A\n",
            2,
            0,
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1, 2, 2, 2, 3, 3, 1}},
        ReadCase{"a decimal comma stops reading at its vertex",
                 ascii_facet("1 2 3", "4 5 6", "7 8 9") + ascii_facet("1 2 3", "4 5 6", "7 8 9,5"),
                 1,
                 0,
                 {1, 2, 3}}),
    CaseNameFrom<&ReadCase::what>{});

TEST(StlReadFile, MissingFileOrAFolderGivesZero) {
    TempDir dir;
    for (const std::string& name : {std::string("/nonexistent/plyvander/none.stl"), dir.path().string()}) {
        std::vector<float> soup;
        EXPECT_EQ(read_stl_ascii(name, soup, false), 0) << name;
        EXPECT_EQ(read_stl_binary(name, soup, false), 0) << name;
        EXPECT_TRUE(soup.empty());
        ModelGeometry model;
        EXPECT_EQ(model.load_files({name}, false), -1.0f) << name;
    }
}

// ---- Reading the binary form ----

class StlBinaryRead : public testing::TestWithParam<ReadCase> {};
TEST_P(StlBinaryRead, Reads) {
    expect_read(read_stl_binary, GetParam());
}

std::vector<float> with_non_finite_facets() {
    std::vector<float> soup = simple_soup(6);
    soup[9 + 4] = kNaN;
    soup[27 + 8] = -kInfinity;
    return soup;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StlBinaryRead,
    testing::Values(
        ReadCase{"empty file", "", 0, 0},
        ReadCase{"four facets in exactly 284 bytes", binary_stl(4, simple_soup(4)), 4, 0},
        ReadCase{"283 bytes", binary_stl(4, simple_soup(4)).substr(0, 283), 0, 0},
        ReadCase{"three facets", binary_stl(3, simple_soup(4)), 0, 0},
        ReadCase{"truncated mid-facet", binary_stl(6, simple_soup(6)).substr(0, 84 + 50 * 5 + 20), 0, 0},
        ReadCase{"count far beyond the length", binary_stl(100000000, simple_soup(199)), 0, 0},
        ReadCase{"largest count", binary_stl(0xFFFFFFFFu, simple_soup(6)), 0, 0},
        ReadCase{"trailing bytes after the facets", binary_stl(4, simple_soup(4)) + "extra", 4, 0},
        ReadCase{"non-finite facets are dropped and counted", binary_stl(6, with_non_finite_facets()), 4, 2},
        ReadCase{"header beginning with solid", binary_stl(5, simple_soup(5), "solid from a CAD program"), 5,
                 0}),
    CaseNameFrom<&ReadCase::what>{});

TEST(StlBinaryReadFile, RealModelAndTheAsciiReaderOnIt) {
    std::vector<float> soup;
    EXPECT_EQ(read_stl_binary(test_data_path("xyzCalibration_cube.stl"), soup, false), 136);
    EXPECT_EQ(soup.size(), 136u * 9u);
    for (float value : soup) EXPECT_LE(std::fabs(value), 40.0f);

    std::vector<float> ascii;
    EXPECT_LT(read_stl_ascii(test_data_path("xyzCalibration_cube.stl"), ascii, false), 4);
}

TEST(StlBinaryReadFile, AsciiReaderFindsNothingInABinaryFileWithASolidHeader) {
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("b.stl"), binary_stl(5, simple_soup(5), "solid part")));
    std::vector<float> soup;
    EXPECT_EQ(read_stl_ascii(dir.file("b.stl"), soup, false), 0);
    EXPECT_EQ(read_stl_binary(dir.file("b.stl"), soup, false), 5);
}

// ---- Progress ----

TEST(StlProgress, LargeFilesShowALoadingWindowRefreshedAtMostAboutAHundredTimes) {
    TempDir dir;
    const std::vector<float> soup = simple_soup(25001);
    ASSERT_TRUE(write_file_bytes(dir.file("big.stl"), binary_stl(25001, soup)));
    ASSERT_TRUE(write_file_bytes(dir.file("small.stl"), binary_stl(25000, simple_soup(25000))));
    // An ASCII file over 6,250,000 bytes: four facets padded with blanks.
    std::string text = ascii_facet("1 2 3", "4 5 6", "7 8 9");
    text += std::string(6250001, ' ') + ascii_facet("1 2 3", "4 5 6", "7 8 9");
    ASSERT_TRUE(write_file_bytes(dir.file("big_ascii.stl"), text));

    RecordingUserInterface ui;
    std::vector<float> back;
    EXPECT_EQ(read_stl_binary(dir.file("small.stl"), back, true), 25000);
    EXPECT_TRUE(ui.progress_windows.empty());
    EXPECT_EQ(read_stl_binary(dir.file("big.stl"), back, false), 25001);
    EXPECT_TRUE(ui.progress_windows.empty());
    EXPECT_GE(ui.events_processed, 4);  // before and after each read, window or not

    EXPECT_EQ(read_stl_binary(dir.file("big.stl"), back, true), 25001);
    ASSERT_EQ(ui.progress_windows.size(), 1u);
    const auto& binary = ui.progress_windows[0];
    EXPECT_EQ(binary.style.title, "Loading :");
    EXPECT_EQ(binary.style.maximum, 25001.0);
    EXPECT_EQ(binary.style.background_colour, 56u);
    EXPECT_EQ(binary.style.bar_colour, 88u);
    EXPECT_TRUE(binary.closed);
    EXPECT_GE(binary.values.size(), 50u);
    EXPECT_LE(binary.values.size(), 100u);

    EXPECT_EQ(read_stl_ascii(dir.file("big_ascii.stl"), back, true), 2);
    ASSERT_EQ(ui.progress_windows.size(), 2u);
    const auto& ascii = ui.progress_windows[1];
    EXPECT_EQ(ascii.style.title, "Loading :");
    EXPECT_EQ(ascii.style.maximum, static_cast<double>(text.size()));
    EXPECT_TRUE(ascii.closed);
    EXPECT_GE(ascii.values.size(), 1u);
    EXPECT_LE(ascii.values.size(), 100u);
}

// ---- SVG outline ----

TEST(SvgOutline, WritesOnePathPerPolygonShiftedToTheOrigin) {
    TempDir dir;
    const std::vector<std::vector<float>> polygons = {{10, 20, 12.5f, 20, 10, 23}, {11, 21}};
    ASSERT_EQ(write_svg_outline(dir.file("o.svg"), polygons), 1);
    EXPECT_EQ(
        read_file_bytes(dir.file("o.svg")),
        "<?xml version=\"1.0\" standalone=\"no\"?>\r\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\r\n"
        "<svg width=\"2.5mm\" height=\"3mm\" viewBox=\"0 0 2.5 3\" xmlns=\"http://www.w3.org/2000/svg\" "
        "version=\"1.1\">\r\n"
        "<title>Plyvander-SVG</title>\r\n"
        "<desc>Trial DLP Output</desc>\r\n"
        "<path fill=\"red\" d=\"\r\nM0,0\r\n L2.5,0\r\n L0,3\r\n z\" />\r\n"
        "<path fill=\"red\" d=\"\r\nM1,1\r\n z\" />\r\n"
        "</svg>\r\n");
}

TEST(SvgOutline, RefusesWhatHasNoArea) {
    TempDir dir;
    EXPECT_EQ(write_svg_outline("", {{0, 0, 1, 1}}), 0);
    EXPECT_EQ(write_svg_outline(dir.file("a.svg"), {}), 0);
    EXPECT_EQ(write_svg_outline(dir.file("a.svg"), {{0, 0, 5, 0}}), 0);  // no height
    EXPECT_EQ(write_svg_outline(dir.file("a.svg"), {{}, {}}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.svg"));
}

// ---- Loading files into a model ----

namespace {

std::vector<int32_t> shell_file_indices(const ModelGeometry& model) {
    std::vector<int32_t> indices;
    for (const MeshShell& shell : model.shells) indices.push_back(shell.file_index);
    return indices;
}

}  // namespace

TEST(LoadFiles, RealModelsGiveTheirShellCounts) {
    const struct {
        const char* name;
        float shells;
    } models[] = {{"xyzCalibration_cube.stl", 1}, {"ThinWall.stl", 1}, {"Tolerance_6shells.stl", 6}};
    for (const auto& m : models) {
        ModelGeometry model;
        EXPECT_EQ(model.load_files({test_data_path(m.name)}, false), m.shells) << m.name;
        EXPECT_EQ(model.file_names, std::vector<std::string>{test_data_path(m.name)});
    }
}

TEST(LoadFiles, AFailingFileKeepsTheFileIndicesOfTheOthersAligned) {
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("broken.stl"), binary_stl(3, simple_soup(3))));  // too few facets
    const std::vector<std::string> names = {test_data_path("xyzCalibration_cube.stl"),
                                            dir.file("missing.stl"), dir.file("broken.stl"),
                                            test_data_path("Tolerance_6shells.stl")};
    ModelGeometry model;
    EXPECT_EQ(model.load_files(names, false), 7.0f);
    EXPECT_EQ(model.file_names, names);
    EXPECT_EQ(model.file_ends, (std::vector<uint32_t>{136, 136, 136, 136 + 13680}));
    // Every shell's file index is the position of its file in the name list.
    EXPECT_EQ(shell_file_indices(model), (std::vector<int32_t>{0, 3, 3, 3, 3, 3, 3}));
    std::map<uint32_t, uint32_t> shell_map;
    model.fill_shell_map(shell_map);
    EXPECT_EQ(shell_map.begin()->first >> 20, 0u);
    EXPECT_EQ(shell_map.rbegin()->first >> 20, 3u);
}

TEST(LoadFiles, ReadsAsciiAndSolidHeaderedBinaryFiles) {
    TempDir dir;
    std::vector<float> cube;
    ASSERT_EQ(read_stl_binary(test_data_path("xyzCalibration_cube.stl"), cube, false), 136);
    ASSERT_EQ(write_stl_ascii(dir.file("cube_ascii.stl"), cube), 1);
    ASSERT_TRUE(write_file_bytes(dir.file("cube_solid.stl"), binary_stl(136, cube, "solid cube")));

    ModelGeometry binary, ascii, headed;
    ASSERT_EQ(binary.load_files({test_data_path("xyzCalibration_cube.stl")}, false), 1.0f);
    ASSERT_EQ(ascii.load_files({dir.file("cube_ascii.stl")}, false), 1.0f);
    ASSERT_EQ(headed.load_files({dir.file("cube_solid.stl")}, false), 1.0f);
    EXPECT_EQ(ascii.triangles.size(), binary.triangles.size());
    EXPECT_EQ(headed.triangles.size(), binary.triangles.size());
    EXPECT_NEAR(ascii.volume, binary.volume, binary.volume * 1e-5);
    EXPECT_EQ(headed.volume, binary.volume);
}

TEST(LoadFiles, TooFewTrianglesGiveMinusOne) {
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("empty.stl"), ""));
    ASSERT_TRUE(write_file_bytes(dir.file("three.stl"), binary_stl(3, simple_soup(3))));
    ModelGeometry model;
    EXPECT_EQ(model.load_files({dir.file("empty.stl"), dir.file("three.stl")}, false), -1.0f);
    EXPECT_EQ(model.file_names.size(), 2u);
    EXPECT_TRUE(model.triangles.empty());
    EXPECT_EQ(model.load_files({}, false), -1.0f);
}

TEST(LoadFiles, NonFiniteFacetsNeverReachTheMesh) {
    TempDir dir;
    std::vector<float> soup = box_soup(0, 0, 0, 10, 10, 10);
    const std::vector<float> bad = {kNaN, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, kInfinity, 1, 0, 0, 0, 1, 0};
    soup.insert(soup.begin() + 18, bad.begin(), bad.end());
    ASSERT_TRUE(write_file_bytes(dir.file("bad.stl"), binary_stl(14, soup)));
    ModelGeometry model;
    int32_t dropped = -1;
    EXPECT_EQ(model.load_files({dir.file("bad.stl")}, false, &dropped), 1.0f);
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(model.triangles.size(), 12u);
    EXPECT_FLOAT_EQ(model.volume, 1000.0f);
    for (const MeshVertex& vertex : model.vertices) {
        EXPECT_TRUE(std::isfinite(vertex.position.x) && std::isfinite(vertex.position.y) &&
                    std::isfinite(vertex.position.z));
    }
}

TEST(LoadFile, LoadsOneFileAndLeavesTheNamesAlone) {
    ModelGeometry model;
    model.file_names = {"kept"};
    int32_t dropped = -1;
    EXPECT_EQ(model.load_file(test_data_path("Tolerance_6shells.stl"), false, &dropped), 6.0f);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(model.file_names, std::vector<std::string>{"kept"});
    EXPECT_EQ(model.file_ends, std::vector<uint32_t>{13680});
    EXPECT_EQ(model.load_file("/nonexistent/plyvander/none.stl", false), -1.0f);
}

TEST(LoadFiles, DisplayTrianglesWrittenAsStlLoadBackToTheSameModel) {
    TempDir dir;
    ModelGeometry model;
    const float shells = model.load_files({test_data_path("teapot_open_edges.stl")}, false);
    ASSERT_GT(shells, 1.0f);  // several shells, so the reload must split the mesh the same way
    std::vector<float> positions, normals, extra;
    model.build_display_arrays(positions, normals, extra);
    ASSERT_EQ(write_stl_binary(dir.file("teapot.stl"), positions), 1);
    std::vector<float> back;
    ASSERT_EQ(read_stl_binary(dir.file("teapot.stl"), back, false),
              static_cast<int32_t>(model.triangles.size()));
    EXPECT_EQ(back, positions);

    ModelGeometry reloaded;
    EXPECT_EQ(reloaded.load_files({dir.file("teapot.stl")}, false), shells);
    EXPECT_EQ(reloaded.triangles.size(), model.triangles.size());
    EXPECT_NEAR(reloaded.surface_area, model.surface_area, model.surface_area * 1e-4);
}

TEST(LoadFiles, LongLoadsGoThroughTheUserInterface) {
    TempDir dir;
    std::vector<float> soup;
    for (int i = 0; i < 2100; ++i)
        append_box_soup(soup, 3.0f * (i % 50), 3.0f * (i / 50), 0, 3.0f * (i % 50) + 2, 3.0f * (i / 50) + 2,
                        2);
    ASSERT_TRUE(
        write_file_bytes(dir.file("many.stl"), binary_stl(static_cast<uint32_t>(soup.size() / 9), soup)));
    RecordingUserInterface ui;
    ModelGeometry model;
    EXPECT_EQ(model.load_files({dir.file("many.stl")}, true), 2100.0f);
    ASSERT_FALSE(ui.progress_windows.empty());
    EXPECT_EQ(ui.progress_windows[0].style.title, "Loading :");
    for (const auto& window : ui.progress_windows) EXPECT_TRUE(window.closed);
    EXPECT_GT(ui.events_processed, 2);
    EXPECT_TRUE(ui.messages.empty());
}

// ---- What a reading left out ----

namespace {

// The ASCII text of `soup` as write_stl_ascii writes it: "solid" on line 1, then seven lines a facet
// ("facet normal", "outer loop", three "vertex", "endloop", "endfacet"), then "endsolid".
std::string ascii_text(const std::vector<float>& soup) {
    TempDir dir;
    EXPECT_EQ(write_stl_ascii(dir.file("text.stl"), soup), 1);
    return read_file_bytes(dir.file("text.stl"));
}

// The byte offset where line `line` (from 1) of `text` begins.
size_t line_start(const std::string& text, int line) {
    size_t at = 0;
    for (int l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    return at;
}

// First line of facet `k` (from 0) in an ascii_text.
int facet_line(int k) {
    return 2 + 7 * k;
}

std::vector<float> boxes_soup(int boxes) {
    std::vector<float> soup;
    for (int i = 0; i < boxes; ++i) append_box_soup(soup, 3.0f * i, 0, 0, 3.0f * i + 2, 2, 2);
    return soup;
}

struct PartialCase {
    const char* name;
    std::string bytes;
    StlStop stop;
    int32_t facets;
    int64_t stop_line = 0;     // checked when not 0
    int64_t unread_bytes = 0;  // checked when not 0
    int32_t short_facets = 0;
    int32_t fanned_facets = 0;
    int64_t first_fan_line = 0;
};

std::vector<PartialCase> partial_cases() {
    const std::vector<float> box = box_soup(0, 0, 0, 10, 10, 10);
    const std::string text = ascii_text(box);
    const std::vector<float> long_soup = boxes_soup(90);  // 1080 facets, a text longer than 64 KB
    const std::string long_text = ascii_text(long_soup);
    std::vector<PartialCase> cases;
    cases.push_back({"WholeText", text, StlStop::none, 12});
    cases.push_back({"WholeBinary", binary_stl(12, box), StlStop::none, 12});
    cases.push_back({"WholeTextLongerThanTheFirstBlock", long_text, StlStop::none, 1080});
    {
        // The second corner of facet 4 reads "vertex 1 abc 2": the four facets before it stay.
        const int line = facet_line(4) + 3;
        std::string bytes = text;
        const size_t at = line_start(bytes, line);
        bytes.replace(at, bytes.find('\n', at) - at, "vertex 1 abc 2");
        cases.push_back({"UnreadableNumber", bytes, StlStop::unreadable_vertex, 4, line,
                         static_cast<int64_t>(bytes.size() - at)});
    }
    {
        // Cut after the first corner of facet 6.
        const std::string bytes = text.substr(0, line_start(text, facet_line(6) + 3));
        cases.push_back({"CutInsideALoop", bytes, StlStop::cut_inside_facet, 6, facet_line(6) + 2});
    }
    {
        // Cut among the numbers of the second corner of facet 6.
        const std::string bytes = text.substr(0, line_start(text, facet_line(6) + 3) + 8);
        cases.push_back(
            {"CutAmongTheNumbersOfACorner", bytes, StlStop::cut_inside_facet, 6, facet_line(6) + 3});
    }
    {
        // Cut after the corners of facet 6, before its "endloop".
        const std::string bytes = text.substr(0, line_start(text, facet_line(6) + 5));
        cases.push_back({"CutBeforeEndloop", bytes, StlStop::cut_inside_facet, 7, facet_line(6) + 4});
    }
    {
        // Cut after "facet normal" of facet 6.
        const std::string bytes = text.substr(0, line_start(text, facet_line(6) + 1));
        cases.push_back({"CutAfterFacetNormal", bytes, StlStop::cut_inside_facet, 6, facet_line(6)});
    }
    {
        // Cut between two facets: only the missing "endsolid" tells.
        const std::string bytes = text.substr(0, line_start(text, facet_line(6)));
        cases.push_back({"CutBetweenFacets", bytes, StlStop::missing_endsolid, 6, facet_line(6) - 1});
    }
    {
        std::string bytes = text;
        const size_t at = line_start(bytes, facet_line(6));
        bytes.insert(at, 1, '\0');
        cases.push_back({"ZeroByteBeforeMoreText", bytes, StlStop::zero_byte, 6, facet_line(6),
                         static_cast<int64_t>(bytes.size() - at)});
    }
    {
        std::string bytes = long_text;
        const size_t at = line_start(bytes, facet_line(1000));
        bytes.insert(at, 1, '\0');
        cases.push_back({"ZeroByteAfterTheFirstBlock", bytes, StlStop::zero_byte, 1000, facet_line(1000),
                         static_cast<int64_t>(bytes.size() - at)});
    }
    cases.push_back({"ZeroBytesAfterTheText", text + std::string(40, '\0'), StlStop::none, 12});
    {
        // Facets alone, no "solid" around them: nothing is missing.
        const size_t first = line_start(text, 2), last = line_start(text, facet_line(12));
        cases.push_back({"FacetsWithoutSolid", text.substr(first, last - first), StlStop::none, 12});
    }
    {
        // Facet 5 lost its last corner: it is left out, the reading goes on.
        std::string bytes = text;
        const size_t at = line_start(bytes, facet_line(5) + 4);
        bytes.erase(at, bytes.find('\n', at) + 1 - at);
        cases.push_back({"ALoopOfTwoCorners", bytes, StlStop::none, 11, 0, 0, 1});
    }
    {
        // The two triangles of the top face (facets 2 and 3, which share the first corner) as one loop of
        // four corners: its fan gives them back, and it is counted with the line of its fourth corner.
        std::string bytes = text;
        const size_t from = line_start(bytes, facet_line(2) + 5), to = line_start(bytes, facet_line(3) + 4);
        bytes.erase(from, to - from);
        cases.push_back({"AFacetOfFourCorners", bytes, StlStop::none, 12, 0, 0, 0, 1, facet_line(2) + 5});
    }
    {
        std::string bytes = text;
        std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        cases.push_back({"AllCapitals", bytes, StlStop::none, 12});
    }
    cases.push_back({"BinaryCountBelowItsFacets", binary_stl(5, box), StlStop::beyond_count, 5, 0, 7 * 50});
    cases.push_back({"BinaryWithAFewBytesAfterItsFacets", binary_stl(12, box) + "0123456",
                     StlStop::trailing_bytes, 12, 0, 7});
    return cases;
}

void PrintTo(const PartialCase& c, std::ostream* out) {
    *out << c.name;
}

class PartialRead : public testing::TestWithParam<PartialCase> {};

}  // namespace

TEST_P(PartialRead, SaysWhereTheReadingStoppedAndWhatItKept) {
    const PartialCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("in.stl"), c.bytes));
    ModelGeometry model;
    ASSERT_GE(model.load_files({dir.file("in.stl")}, false), 1.0f);
    ASSERT_EQ(model.file_loads.size(), 1u);
    const StlReadReport& read = model.file_loads[0].read;
    EXPECT_EQ(read.stop, c.stop);
    EXPECT_EQ(read.read_in_part(), c.stop != StlStop::none && c.stop != StlStop::trailing_bytes);
    EXPECT_EQ(read.facets, c.facets);
    EXPECT_EQ(model.file_loads[0].kept_triangles, c.facets);
    EXPECT_EQ(static_cast<int32_t>(model.triangles.size()), c.facets);
    EXPECT_EQ(read.length_bytes, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(read.short_facets, c.short_facets);
    EXPECT_EQ(read.fanned_facets, c.fanned_facets);
    EXPECT_EQ(read.first_fan_line, c.first_fan_line);
    if (c.stop_line != 0) {
        EXPECT_EQ(read.stop_line, c.stop_line);
    }
    if (c.unread_bytes != 0) {
        EXPECT_EQ(read.unread_bytes, c.unread_bytes);
    }
    if (c.stop == StlStop::beyond_count) {
        EXPECT_EQ(read.counted_facets, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PartialRead, testing::ValuesIn(partial_cases()),
                         [](const testing::TestParamInfo<PartialCase>& row) { return row.param.name; });

namespace {

// One corner line of a box's text, rewritten, and whether the reading stops at it.
struct NumberEndCase {
    std::string name;
    std::string line;  // the new corner line
    int facet = 4;     // the facet (from 0) whose second corner it replaces (facet 4: "vertex 10 0 0")
    bool stops = true;
};

void PrintTo(const NumberEndCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<NumberEndCase> number_end_cases() {
    std::vector<NumberEndCase> cases;
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& [what, tail] :
             {std::pair{"DecimalCommaIn", ",5"}, std::pair{"LettersAfter", ".0abc"}}) {
            std::string numbers[3] = {"10", "0", "0"};
            numbers[axis] += tail;
            cases.push_back({std::string(what) + axes[axis],
                             "vertex " + numbers[0] + " " + numbers[1] + " " + numbers[2]});
        }
    }
    cases.push_back({"TwoNumbersStuckTogether", "vertex 10 0 0-1"});
    cases.push_back({"CommasBetweenNumbers", "vertex 10, 0, 0"});
    // Before any whole facet: no mesh, and the reading tells why (not the binary reading of the text).
    cases.push_back({"DecimalCommaInTheFirstFacet", "vertex 0 10 0,5", 0});
    cases.push_back({"TabsAndACarriageReturn", "vertex\t10\t0\t0\r", 4, false});
    cases.push_back({"BlanksOfEveryKind", "vertex \v1e1 \f 0  \t-0\t\r", 4, false});
    return cases;
}

class VertexNumbers : public testing::TestWithParam<NumberEndCase> {};

}  // namespace

// Every number of a corner ends at white space (blanks, tabs, a carriage return) or the line's end; one
// with anything else stuck to it is no number (a decimal comma once read as the number before it), and the
// reading stops at its line, keeping the facets before it, whichever of the three numbers it is.
TEST_P(VertexNumbers, EndAtWhiteSpaceOrTheReadingStopsThere) {
    const NumberEndCase& c = GetParam();
    std::string text = ascii_text(box_soup(0, 0, 0, 10, 10, 10));
    const int line = facet_line(c.facet) + 3;
    const size_t at = line_start(text, line);
    ASSERT_EQ(text.compare(at, 7, "vertex "), 0);
    text.replace(at, text.find('\n', at) - at, c.line);
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("in.stl"), text));
    ModelGeometry model;
    const float shells = model.load_files({dir.file("in.stl")}, false);
    const StlReadReport& read = model.file_loads.at(0).read;
    const int32_t kept = c.stops ? (c.facet < 4 ? 0 : c.facet) : 12;  // four facets at least make a mesh
    EXPECT_EQ(shells >= 1.0f, kept > 0);
    EXPECT_EQ(read.facets, kept);
    EXPECT_EQ(read.stop, c.stops ? StlStop::unreadable_vertex : StlStop::none);
    EXPECT_EQ(read.stop_line, c.stops ? line : 0);
    EXPECT_EQ(read.unread_bytes, c.stops ? static_cast<int64_t>(text.size() - at) : 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, VertexNumbers, testing::ValuesIn(number_end_cases()),
                         [](const testing::TestParamInfo<NumberEndCase>& row) { return row.param.name; });

// Facets without an area of their own (two corners alike, or all three on one line) give the mesh nothing
// to keep from their file, while the good file beside it keeps all its triangles.
TEST(LoadFiles, AFileOfFacetsWithoutAreaKeepsNoTriangle) {
    const struct {
        const char* what;
        std::vector<float> corners;
    } rows[] = {
        {"two corners alike", {0, 0, 0, 0, 0, 0, 5, 5, 5}},
        {"corners on one line", {0, 0, 0, 1, 1, 1, 2, 2, 2}},
    };
    for (const auto& row : rows) {
        TempDir dir;
        std::vector<float> soup;
        for (int i = 0; i < 20; ++i) soup.insert(soup.end(), row.corners.begin(), row.corners.end());
        ASSERT_TRUE(write_file_bytes(dir.file("flat.stl"), binary_stl(20, soup)));
        ASSERT_TRUE(write_file_bytes(dir.file("box.stl"), binary_stl(12, box_soup(0, 0, 0, 10, 10, 10))));
        ModelGeometry model;
        EXPECT_GE(model.load_files({dir.file("flat.stl"), dir.file("box.stl")}, false), 1.0f) << row.what;
        ASSERT_EQ(model.file_loads.size(), 2u) << row.what;
        EXPECT_EQ(model.file_loads[0].read.facets, 20) << row.what;
        EXPECT_EQ(model.file_loads[0].kept_triangles, 0) << row.what;
        EXPECT_EQ(model.file_loads[1].kept_triangles, 12) << row.what;
    }
}

// A file of zeros the size of a large model is refused from its header: the ASCII text ends at the first
// byte and the binary count is 0, so nothing like the file's size is ever held in memory.
TEST(LoadFiles, AHugeFileOfZerosIsRefusedWithoutReadingItIntoMemory) {
    TempDir dir;
    const std::string name = dir.file("zeros.stl");
    ASSERT_TRUE(write_file_bytes(name, ""));
    constexpr off_t kBytes = off_t{3500} * 1024 * 1024;
    if (truncate(name.c_str(), kBytes) != 0) GTEST_SKIP() << "no room for a sparse file of 3.5 GB here";
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ModelGeometry model;
    EXPECT_EQ(model.load_files({name}, false), -1.0f);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(model.file_loads.size(), 1u);
    EXPECT_EQ(model.file_loads[0].read.facets, 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory added";
}

// ---- Files cut short, and corners out of reach ----

namespace {

// One file for a model and what loading it must give: the facets kept (0: no mesh) and what its reading
// report says.
struct LoadRow {
    const char* what;
    std::string bytes;
    int32_t kept;
    StlStop stop = StlStop::none;
    int64_t counted = 0;  // checked with a binary stop
    int64_t whole = 0;    // checked for a file cut short
    int64_t unread = 0;   // checked with a binary stop
    int32_t not_numbers = 0;
    int32_t far = 0;
};

// A box of 12 facets with the first corner of facet `facet` moved to x = `x`.
std::vector<float> box_with_corner_at(int facet, float x) {
    std::vector<float> box = box_soup(0, 0, 0, 10, 10, 10);
    box[9 * static_cast<size_t>(facet)] = x;
    return box;
}

std::string ascii_of(const std::vector<float>& soup, const std::string& first_x) {
    std::string text = ascii_text(soup);
    const size_t at = text.find("vertex ") + 7;
    return text.replace(at, text.find(' ', at) - at, first_x);
}

void expect_load(const LoadRow& row) {
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("in.stl"), row.bytes));
    ModelGeometry model;
    const float shells = model.load_files({dir.file("in.stl")}, false);
    ASSERT_EQ(model.file_loads.size(), 1u);
    const StlReadReport& read = model.file_loads[0].read;
    EXPECT_EQ(read.facets, row.kept);
    EXPECT_EQ(static_cast<int32_t>(model.triangles.size()), row.kept);
    EXPECT_EQ(shells >= 1.0f, row.kept > 0);
    EXPECT_EQ(read.stop, row.stop);
    EXPECT_EQ(read.dropped_facets, row.not_numbers);
    EXPECT_EQ(read.far_facets, row.far);
    if (row.stop == StlStop::cut_short || row.stop == StlStop::beyond_count) {
        EXPECT_TRUE(read.binary);
        EXPECT_EQ(read.counted_facets, row.counted);
        EXPECT_EQ(read.unread_bytes, row.unread);
    }
    if (row.stop == StlStop::cut_short) {
        EXPECT_TRUE(read.read_in_part());
        EXPECT_EQ(read.whole_facets, row.whole);
    }
    for (const MeshVertex& vertex : model.vertices) {
        EXPECT_LE(std::fabs(vertex.position.x), kFarthestCornerMm);
        EXPECT_LE(std::fabs(vertex.position.y), kFarthestCornerMm);
        EXPECT_LE(std::fabs(vertex.position.z), kFarthestCornerMm);
    }
}

class CutShort : public testing::TestWithParam<LoadRow> {};
class FarCorners : public testing::TestWithParam<LoadRow> {};

void PrintTo(const LoadRow& row, std::ostream* out) {
    *out << row.what;
}

}  // namespace

// A binary file that ends before the facets its count declares keeps its whole facets and says so; one
// with too few of them, or whose "facets" are noise or text, gives no mesh; a count below four says why.
TEST_P(CutShort, KeepsTheWholeFacetsAndSaysSo) {
    expect_load(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutShort,
    testing::
        Values(LoadRow{"cut 25 bytes short",
                       binary_stl(12, box_soup(0, 0, 0, 10, 10, 10)).substr(0, 84 + 50 * 12 - 25), 11,
                       StlStop::cut_short, 12, 11, 25},
               LoadRow{"cut at a facet's end", binary_stl(40, box_soup(0, 0, 0, 10, 10, 10)), 12,
                       StlStop::cut_short, 40, 12, 0},
               LoadRow{"the largest count", binary_stl(0xFFFFFFFFu, box_soup(0, 0, 0, 10, 10, 10)), 12,
                       StlStop::cut_short, 0xFFFFFFFFu, 12, 0},
               LoadRow{"a whole facet with a corner that is not a number",
                       binary_stl(20, box_with_corner_at(3, kNaN)), 11, StlStop::cut_short, 20, 12, 0, 1},
               LoadRow{"three whole facets",
                       binary_stl(12, box_soup(0, 0, 0, 10, 10, 10)).substr(0, 84 + 50 * 3 + 10), 0,
                       StlStop::cut_short, 12, 3, 10},
               LoadRow{"one whole facet",
                       binary_stl(12, box_soup(0, 0, 0, 10, 10, 10)).substr(0, 84 + 50 + 1), 0,
                       StlStop::cut_short, 12, 1, 1},
               LoadRow{"a count of zero", binary_stl(0, box_soup(0, 0, 0, 10, 10, 10)), 0,
                       StlStop::beyond_count, 0, 0, 12 * 50},
               LoadRow{
                   "noise",
                   []() {
                       std::string bytes(5000, '\0');
                       std::mt19937 generator(3);
                       for (char& byte : bytes) byte = static_cast<char>(generator());
                       return bytes;
                   }(),
                   0},
               LoadRow{"a text of three facets", ascii_text(simple_soup(3)), 0}),
    CaseNameFrom<&LoadRow::what>{});

// Facets with a corner beyond kFarthestCornerMm are left out and counted, in either form of the file, so
// the facets beside them keep their shape (one corner at 1e10 mm once made the whole box collapse);
// a corner exactly at the bound stays.
TEST_P(FarCorners, AreLeftOutAndCounted) {
    expect_load(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FarCorners,
    testing::Values(LoadRow{"binary at 1e10", binary_stl(12, box_with_corner_at(0, 1e10f)), 11, StlStop::none,
                            0, 0, 0, 0, 1},
                    LoadRow{"binary at 1e16", binary_stl(12, box_with_corner_at(5, 1e16f)), 11, StlStop::none,
                            0, 0, 0, 0, 1},
                    LoadRow{"binary at -1e38", binary_stl(12, box_with_corner_at(5, -1e38f)), 11,
                            StlStop::none, 0, 0, 0, 0, 1},
                    LoadRow{"binary at infinity", binary_stl(12, box_with_corner_at(5, kInfinity)), 11,
                            StlStop::none, 0, 0, 0, 1, 0},
                    LoadRow{"binary at the bound", binary_stl(12, box_with_corner_at(0, kFarthestCornerMm)),
                            12},
                    LoadRow{"text at 1e10", ascii_of(box_soup(0, 0, 0, 10, 10, 10), "1e10"), 11,
                            StlStop::none, 0, 0, 0, 0, 1},
                    LoadRow{"text beyond the float range", ascii_of(box_soup(0, 0, 0, 10, 10, 10), "-1e50"),
                            11, StlStop::none, 0, 0, 0, 0, 1},
                    LoadRow{"text not a number", ascii_of(box_soup(0, 0, 0, 10, 10, 10), "nan"), 11,
                            StlStop::none, 0, 0, 0, 1, 0},
                    LoadRow{"every facet far",
                            binary_stl(12,
                                       [] {
                                           std::vector<float> box = box_soup(0, 0, 0, 10, 10, 10);
                                           for (size_t i = 0; i < box.size(); i += 9) box[i] = 2e6f;
                                           return box;
                                       }()),
                            0, StlStop::none, 0, 0, 0, 0, 12}),
    CaseNameFrom<&LoadRow::what>{});

// ---- Stopping a load ----

TEST(LoadFiles, AStopRequestedBeforeTheLoadLeavesTheModelEmpty) {
    std::atomic<bool> stop{true};
    ModelGeometry model;
    model.cancel_flag = &stop;
    EXPECT_EQ(model.load_files({test_data_path("xyzCalibration_cube.stl")}, false), -1.0f);
    EXPECT_TRUE(model.build_canceled);
    EXPECT_TRUE(model.triangles.empty());
    EXPECT_TRUE(model.file_loads.empty());
    stop = false;
    EXPECT_EQ(model.load_files({test_data_path("xyzCalibration_cube.stl")}, false), 1.0f);
    EXPECT_FALSE(model.build_canceled);
}

namespace {

// A user interface that raises the stop request the first time the toolkit is let breathe while a
// progress window of the given title and bar label is open.
class StopWhenShown : public RecordingUserInterface {
  public:
    StopWhenShown(std::atomic<bool>& stop, std::string title, std::string label)
        : stop_(stop), title_(std::move(title)), label_(std::move(label)) {}
    void process_events() override {
        RecordingUserInterface::process_events();
        if (stop_ || progress_windows.empty()) return;
        const Progress& window = progress_windows.back();
        const bool labelled = label_.empty() || (!window.labels.empty() && window.labels.back() == label_);
        if (!window.closed && window.style.title == title_ && labelled) {
            stop_ = true;
            windows_at_stop = progress_windows.size();
        }
    }
    size_t windows_at_stop = 0;

  private:
    std::atomic<bool>& stop_;
    std::string title_, label_;
};

}  // namespace

// The Stop request ends a load in whichever step it arrives: the reading (no mesh building follows) or the
// building (welding and repair); the model is left empty and every progress window closed.
TEST(LoadFiles, AStopDuringTheLoadEndsItInTheStepItArrivesIn) {
    TempDir dir;
    const std::vector<float> soup = boxes_soup(2100);  // 25,200 facets: both steps show their windows
    ASSERT_TRUE(
        write_file_bytes(dir.file("many.stl"), binary_stl(static_cast<uint32_t>(soup.size() / 9), soup)));
    const struct {
        const char* step;
        const char* title;
        const char* label;
    } rows[] = {{"reading", "Loading :", ""}, {"building", "Processing Mesh", "Processing"}};
    for (const auto& row : rows) {
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            std::atomic<bool> stop{false};
            StopWhenShown ui(stop, row.title, row.label);
            ModelGeometry model;
            model.build_threads = threads;
            model.cancel_flag = &stop;
            EXPECT_EQ(model.load_files({dir.file("many.stl")}, true), -1.0f) << row.step;
            EXPECT_TRUE(stop) << row.step;
            EXPECT_TRUE(model.build_canceled) << row.step;
            EXPECT_TRUE(model.triangles.empty()) << row.step;
            EXPECT_TRUE(model.shells.empty()) << row.step;
            EXPECT_EQ(ui.progress_windows.size(), ui.windows_at_stop) << row.step << ": no later step began";
            for (const auto& window : ui.progress_windows) EXPECT_TRUE(window.closed) << row.step;
            EXPECT_TRUE(ui.messages.empty()) << row.step;
        }
    }
}

// A binary file loaded with several threads gives the model one thread gives: the same facets in the same
// order (those that are not finite left out wherever they lie), welded into the same mesh.
TEST(LoadFiles, ThreadsReadAndBuildTheSameModel) {
    TempDir dir;
    std::vector<float> soup = boxes_soup(12000);  // 144,000 facets: many blocks of the shared work
    const std::vector<float> bad = {kNaN, 0, 0, 1, 0, 0, 0, 1, 0};
    for (const size_t at : {size_t{5}, size_t{70000}, size_t{140000}})
        soup.insert(soup.begin() + static_cast<std::ptrdiff_t>(9 * at), bad.begin(), bad.end());
    ASSERT_TRUE(
        write_file_bytes(dir.file("boxes.stl"), binary_stl(static_cast<uint32_t>(soup.size() / 9), soup)));
    ModelGeometry one;
    int32_t one_dropped = -1;
    ASSERT_GT(one.load_files({dir.file("boxes.stl")}, false, &one_dropped), 0.0f);
    EXPECT_EQ(one_dropped, 3);
    for (const int threads : {2, 8}) {
        SCOPED_TRACE(threads);
        ModelGeometry many;
        many.build_threads = threads;
        int32_t dropped = -1;
        ASSERT_EQ(many.load_files({dir.file("boxes.stl")}, false, &dropped), one.shells.size());
        EXPECT_EQ(dropped, one_dropped);
        EXPECT_EQ(many.file_loads.at(0).read.facets, one.file_loads.at(0).read.facets);
        ASSERT_EQ(many.vertices.size(), one.vertices.size());
        for (size_t v = 0; v < one.vertices.size(); ++v)
            ASSERT_EQ(many.vertices[v].position, one.vertices[v].position) << v;
        ASSERT_EQ(many.triangles.size(), one.triangles.size());
        for (size_t t = 0; t < one.triangles.size(); ++t) {
            const MeshTriangle &a = one.triangles[t], &b = many.triangles[t];
            ASSERT_TRUE(std::equal(a.v, a.v + 3, b.v) && std::equal(a.edge, a.edge + 3, b.edge)) << t;
        }
        EXPECT_EQ(many.edges.size(), one.edges.size());
        EXPECT_EQ(many.volume, one.volume);
    }
}

// A loop that keeps coming back to the same few corners is a fan of copies of a few facets, piled on their
// shared edges: it is one shell, as the pile is one connected piece (a shell per copy made slicing such a
// file take as long as slicing thousands of models).
TEST(LoadFiles, ALoopThatComesBackToItsCornersIsOneShell) {
    std::string text = "solid loop\nfacet normal 0 0 1\nouter loop\n";
    for (int i = 0; i < 20000; ++i)
        text += "vertex " + std::to_string(10 * (i % 2)) + " 0 " + std::to_string(5 * (i % 3)) + "\n";
    text += "endloop\nendfacet\nendsolid loop\n";
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("loop.stl"), text));
    ModelGeometry model;
    EXPECT_EQ(model.load_files({dir.file("loop.stl")}, false), 1.0f);
    EXPECT_EQ(model.file_loads.at(0).read.facets, 19998);
    EXPECT_EQ(model.file_loads.at(0).read.fanned_facets, 1);
    EXPECT_EQ(model.file_loads.at(0).read.first_fan_line, 7);
    EXPECT_EQ(model.shells.size(), 1u);
}

// One "outer loop" of many corners is a fan of triangles around its first corner; reading and building it
// take time in proportion to its corners (a step quadratic in them would take hours here and end the test
// by the test runner's time limit).
TEST(LoadFiles, ALoopOfTwoHundredThousandCornersIsBuiltAsOneFan) {
    constexpr int kCorners = 200000;
    std::string text = "solid loop\nfacet normal 0 0 1\nouter loop\n";
    for (int i = 0; i < kCorners; ++i) {
        const double turn = 2.0 * M_PI * i / kCorners;
        text += "vertex " + std::to_string(20.0 * std::cos(turn)) + " " +
                std::to_string(20.0 * std::sin(turn)) + " " + std::to_string(10.0 * i / kCorners) + "\n";
    }
    text += "endloop\nendfacet\nendsolid loop\n";
    TempDir dir;
    ASSERT_TRUE(write_file_bytes(dir.file("loop.stl"), text));
    ModelGeometry model;
    EXPECT_EQ(model.load_files({dir.file("loop.stl")}, false), 1.0f);
    const StlReadReport& read = model.file_loads.at(0).read;
    EXPECT_EQ(read.facets, kCorners - 2);
    EXPECT_EQ(read.stop, StlStop::none);
    EXPECT_EQ(read.fanned_facets, 1);
    EXPECT_EQ(static_cast<int32_t>(model.triangles.size()), kCorners - 2);
    std::vector<int32_t> faces_at(model.vertices.size(), 0);
    for (const MeshTriangle& t : model.triangles) {
        for (const uint32_t v : t.v) ++faces_at[v];
    }
    const int32_t most_faces = *std::max_element(faces_at.begin(), faces_at.end());
    EXPECT_EQ(most_faces, kCorners - 2) << "every triangle has the loop's first corner";
}

// Loading tells how far it has come: each step (reading, welding, the repair, the indexes) starts with a
// report, the percentages never fall, and the last report is 100 at the end of a load that built a mesh.
TEST(LoadFiles, TellHowFarTheyHaveCome) {
    TempDir dir;
    ASSERT_EQ(write_stl_binary(dir.file("a.stl"), random_soup(60000, 3)), 1);
    ASSERT_EQ(write_stl_ascii(dir.file("b.stl"), random_soup(2000, 4)), 1);
    std::vector<std::pair<double, bool>> reports;
    ModelGeometry model;
    model.load_progress = [&](double percent, bool step_start) { reports.emplace_back(percent, step_start); };
    ASSERT_GT(model.load_files({dir.file("a.stl"), dir.file("b.stl")}, false), 0.0f);
    ASSERT_FALSE(reports.empty());
    std::vector<double> step_starts;
    for (size_t k = 0; k < reports.size(); ++k) {
        if (k > 0) {
            EXPECT_GE(reports[k].first, reports[k - 1].first) << k;
        }
        if (reports[k].second) step_starts.push_back(reports[k].first);
    }
    // The files share the reading: the second one starts half-way through it.
    const std::vector<double> expected = {
        kOpenReadingPercent,  (kOpenReadingPercent + kOpenWeldingPercent) / 2,
        kOpenWeldingPercent,  kOpenRepairPercent,
        kOpenIndexingPercent, 100.0};
    EXPECT_EQ(step_starts, expected);
    EXPECT_EQ(reports.back(), std::make_pair(100.0, true));
    // A load stopped on request ends without reaching 100.
    std::atomic<bool> stop{true};
    reports.clear();
    model.cancel_flag = &stop;
    EXPECT_EQ(model.load_files({dir.file("a.stl")}, false), -1.0f);
    for (const auto& [percent, step_start] : reports) EXPECT_LT(percent, 100.0);
}
