#include "geometry/stl_file.h"

#include <gtest/gtest.h>

#include "geometry/model_geometry.h"
#include "mesh_test_shapes.h"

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
        ReadCase{"words around vertex are ignored, case matters",
                 "VERTEX 1 1 1 outer junk 5 vertex 1 0 0 Vertex 3 vertex 2 0 0 endloop vertex 3 0 0",
                 1,
                 0,
                 {1, 0, 0, 2, 0, 0, 3, 0, 0}}),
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
    ASSERT_TRUE(write_file_bytes(dir.file("broken.stl"), binary_stl(50, simple_soup(10))));  // truncated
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
