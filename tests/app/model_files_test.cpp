// Model and project files without the window: the names the opener keeps, entry labels, per-file
// extruder values, project files written and read back, and the merge of a project's profiles into the
// lists with its three answers to a clash.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/model_files.h"
#include "app/sample_settings.h"
#include "profiles/profile_lists.h"
#include "profiles/settings_folder.h"
#include "support/test_support.h"

namespace {

// The profile lists hold the sample profiles, each current.
class ProjectMerge : public testing::Test {
  protected:
    // Each test starts from the same lists: they are cleared, each of the four gets exactly one
    // sample profile, and index 0 is made current in each. TearDown clears them again, so profiles
    // merged by one test never reach the next.
    void SetUp() override {
        clear_profile_lists();
        samples = sample_profiles();
        printer_profiles = {samples.printer};
        material_profiles = {samples.material};
        style_profiles = {samples.style};
        support_profiles = {samples.support};
        current_printer = current_material = current_style = current_support = 0;
    }
    void TearDown() override { clear_profile_lists(); }

    // A project file of the sample profiles with the style's layer thickness changed, read back.
    ProjectProfiles project_of(float layer_thickness_mm) {
        StyleProfile style = samples.style;
        style.layer_thickness_mm = layer_thickness_mm;
        // Every call writes the same path in the fixture's folder, so each project replaces the
        // one before it.
        const std::string path = dir.file("p.plv");
        // EXPECT_TRUE does not stop the test, so a failed write or read still returns a project
        // and the checks below fail on its values.
        EXPECT_TRUE(write_project_file(path, samples.printer, {samples.material}, style, samples.support));
        ProjectProfiles project;
        EXPECT_TRUE(read_project_file(path, project));
        return project;
    }

    SampleProfiles samples;
    TempDir dir;
};

// Asks nothing and fails the test when asked.
ProfileClash never_asked(const std::string& kind, const std::string& name) {
    ADD_FAILURE() << "asked about the " << kind << " '" << name << "'";
    return ProfileClash::keep_old;
}

}  // namespace

TEST(ModelFiles, OpenerKeepsStlFilesThatOpenAndSaysWhyItDropsTheOthers) {
    // Gives a reason only for names containing "missing"; an empty string lets the name through.
    const auto refusal = [](const std::string& name) {
        return name.find("missing") == std::string::npos ? std::string() : std::string("it does not exist");
    };
    const ModelFileCheck check = check_model_file_names(
        {"file:///m/a.stl", "/m/B.STL", "/m/c.obj", "-psn_0_123", "/m/missing.stl", "/m/noext"}, refusal);
    EXPECT_EQ(check.usable, (std::vector<std::string>{"/m/a.stl", "/m/B.STL"}));
    EXPECT_EQ(check.unopened, (std::vector<std::string>{"/m/missing.stl"}));
    ASSERT_EQ(check.messages.size(), 3u);
    EXPECT_EQ(check.messages[0], "Can not open files of type '.obj'\n(/m/c.obj)");
    EXPECT_EQ(check.messages[1], "Could not open the file '/m/missing.stl'\n(it does not exist)");
}

TEST(ModelFiles, LabelHasOneLinePerFileWithoutFolderOrExtension) {
    // Only the folder and the extension are removed, so "/a/.stl" leaves an empty label, and two
    // files give two lines joined by a newline.
    EXPECT_EQ(model_entry_label({"/a/b/cube.stl"}), "cube");
    EXPECT_EQ(model_entry_label({"/a/left.stl", "right.STL"}), "left\nright");
    EXPECT_EQ(model_entry_label({"/a/.stl"}), "");
}

// What the opener says of a file read only in part: the file, where and why the reading stopped or what it
// did not use, and what was kept; the notes on what was left out without ending the reading.
TEST(ModelFiles, MessagesSayWhereAFileWasLeftOffAndWhatWasKept) {
    // Every report is of a 29168-byte file. The facet count is 5 only for beyond_count and
    // trailing_bytes, and 12 for cut_short, which also takes whole_facets from facets; for all
    // other stops it is 0.
    const auto report = [](StlStop stop, int64_t line, int32_t facets, int64_t unread) {
        StlReadReport r;
        r.stop = stop;
        r.stop_line = line;
        r.facets = facets;
        r.unread_bytes = unread;
        r.length_bytes = 29168;
        r.counted_facets = stop == StlStop::beyond_count || stop == StlStop::trailing_bytes ? 5 : 0;
        if (stop == StlStop::cut_short) {
            r.counted_facets = 12;
            r.whole_facets = facets;
        }
        return r;
    };
    const struct {
        StlReadReport read;
        const char* text;
    } rows[] = {
        {report(StlStop::unreadable_vertex, 468, 66, 15754),
         "'m.stl' was read only in part: on line 468 a \"vertex\" is not followed by three numbers, "
         "and reading stopped there. The 66 facets before it were kept; the last 15754 of its 29168 "
         "bytes were not read."},
        {report(StlStop::zero_byte, 44, 6, 300),
         "'m.stl' was read only in part: its text ends at a zero byte on line 44, and the 300 bytes "
         "from there on were not read. The 6 facets before it were kept."},
        {report(StlStop::cut_inside_facet, 100, 14, 0),
         "'m.stl' was read only in part: it ends inside a facet on line 100 (the file seems cut "
         "short). The 14 whole facets before it were kept."},
        {report(StlStop::missing_endsolid, 99, 14, 0),
         "'m.stl' was read only in part: it begins with \"solid\" but ends on line 99 without "
         "\"endsolid\" (the file seems cut short). The 14 facets it holds were kept."},
        {report(StlStop::beyond_count, 0, 5, 6550),
         "'m.stl' was read only in part: its facet count says 5, but 131 more facet records follow "
         "them (6550 bytes), which were not used. The 5 counted facets were kept."},
        {report(StlStop::cut_short, 0, 11, 25),
         "'m.stl' was read only in part: its facet count says 12, but the file ends after 11 whole facets "
         "and 25 bytes of the next (it seems cut short). The 11 whole facets were kept."},
        {report(StlStop::cut_short, 0, 7, 0),
         "'m.stl' was read only in part: its facet count says 12, but the file ends after 7 whole facets "
         "(it seems cut short). The 7 whole facets were kept."},
    };
    // Each row must count as read in part, give exactly its text, and add no separate notes.
    for (const auto& row : rows) {
        EXPECT_TRUE(row.read.read_in_part()) << row.text;
        EXPECT_EQ(partial_read_message("m.stl", row.read), row.text);
        EXPECT_TRUE(read_notes("m.stl", row.read).empty()) << row.text;
    }

    // Seven trailing bytes, fewer than one 50-byte record, do not make a partial read. They show
    // up only as the last note, after the notes on dropped, far, short and fanned facets, in that
    // order.
    StlReadReport noted = report(StlStop::trailing_bytes, 0, 5, 7);
    noted.dropped_facets = 2;
    noted.far_facets = 4;
    noted.short_facets = 3;
    noted.fanned_facets = 2;
    noted.first_fan_line = 21;
    EXPECT_FALSE(noted.read_in_part());
    EXPECT_EQ(
        read_notes("m.stl", noted),
        (std::vector<std::string>{
            "2 facets of 'm.stl' have a corner that is not a number and were left out.",
            "4 facets of 'm.stl' have a corner farther than 1000000 mm from the origin and were left out.",
            "3 facets of 'm.stl' have fewer than three corners and were left out.",
            "2 facets of 'm.stl' have more than three corners (the first on line 21); each was read as a fan "
            "of triangles around its first corner.",
            "'m.stl' ends with 7 bytes after its 5 facets, too few for a facet; they were ignored."}));
    // Twenty facets that were read but bound no solid get their own message, not a partial-read
    // one.
    EXPECT_EQ(
        no_area_message("m.stl", report(StlStop::none, 0, 20, 0)),
        "No mesh could be read from 'm.stl': none of its 20 facets bounds a solid (they have no area, or lie "
        "on each other facing opposite ways).");
}

// A file that gave no mesh is named with what its reading met, where that tells why; a model of several
// files names them all and gives a line to each file that tells more.
TEST(ModelFiles, NoMeshMessagesSayWhyWhereTheReadingKnows) {
    // stop_line is always 24, but only the cut_inside_facet text shows it.
    const auto report = [](StlStop stop, int64_t counted, int64_t whole, int64_t unread, int32_t not_numbers,
                           int32_t far) {
        StlReadReport r;
        r.stop = stop;
        r.counted_facets = counted;
        r.whole_facets = whole;
        r.unread_bytes = unread;
        r.dropped_facets = not_numbers;
        r.far_facets = far;
        r.stop_line = 24;
        return r;
    };
    const struct {
        StlReadReport read;
        const char* text;
    } rows[] = {
        {report(StlStop::none, 0, 0, 0, 0, 0), "No mesh could be read from 'm.stl'"},
        {report(StlStop::cut_short, 12, 3, 10, 0, 0),
         "No mesh could be read from 'm.stl': its facet count says 12, but the file ends after 3 whole "
         "facets "
         "(it seems cut short)"},
        {report(StlStop::beyond_count, 0, 0, 600, 0, 0),
         "No mesh could be read from 'm.stl': its facet count says 0, too few for a model, though 12 facet "
         "records follow its header; none was read"},
        {report(StlStop::cut_inside_facet, 0, 0, 0, 0, 0),
         "No mesh could be read from 'm.stl': it ends on line 24 (the file seems cut short)"},
        {report(StlStop::none, 0, 0, 0, 2, 10),
         "No mesh could be read from 'm.stl': 2 facets have a corner that is not a number; 10 facets have a "
         "corner farther than 1000000 mm from the origin"},
    };
    // The overload for a single name gives exactly the row's text.
    for (const auto& row : rows) EXPECT_EQ(no_mesh_message("m.stl", row.read), row.text);
    // A list of one file gives the same text as the single-name overload.
    EXPECT_EQ(no_mesh_message({"m.stl"}, {rows[1].read}), rows[1].text);
    // Both names go in the first line, but only m.stl gets a line of its own, because a.stl's
    // empty report adds nothing.
    EXPECT_EQ(no_mesh_message({"a.stl", "m.stl"}, {rows[0].read, rows[4].read}),
              "No mesh could be read from 'a.stl', 'm.stl'\n'm.stl': 2 facets have a corner that is not a "
              "number; 10 facets have a corner farther than 1000000 mm from the origin");
}

TEST(ModelFiles, PerFileExtruderValues) {
    // Values from -0.5 through 4.5 map to choices 0 to 4. Anything below or above that range, and
    // NaN, gives -1, the default.
    const std::pair<float, int> rows[] = {
        {-1.0f, -1}, {-0.6f, -1}, {-0.5f, 0},  {0.0f, 0},
        {0.5f, 0},   {0.51f, 1},  {1.0f, 1},   {2.5f, 3},
        {4.0f, 4},   {4.5f, 4},   {4.51f, -1}, {std::numeric_limits<float>::quiet_NaN(), -1},
    };
    for (const auto& [value, choice] : rows) EXPECT_EQ(part_extruder_from_value(value), choice) << value;
}

// Writing the sample profiles and reading them back keeps one field of each checked profile.
TEST_F(ProjectMerge, ProjectFileReadsBackAsTheProfilesWritten) {
    const ProjectProfiles project = project_of(samples.style.layer_thickness_mm);
    ASSERT_EQ(project.materials.size(), 1u);
    EXPECT_EQ(project.printer.bed_size_x_mm, samples.printer.bed_size_x_mm);
    EXPECT_EQ(project.materials[0].temperature_C, samples.material.temperature_C);
    EXPECT_EQ(project.style.layer_thickness_mm, samples.style.layer_thickness_mm);
    EXPECT_EQ(project.support.brim_mm, samples.support.brim_mm);
    // Read back, every profile is an imported one.
    EXPECT_EQ(project.printer.display_name.rfind(kImportedProfilePrefix, 0), 0u)
        << project.printer.display_name;
    ProjectProfiles none;
    // Reading a path that was never written returns false.
    EXPECT_FALSE(read_project_file(dir.file("none.plv"), none)) << "a missing file";
}

// The first merge adds one profile to each of the four lists, hence 4. The second finds each
// already there with the same settings, so it adds none and asks nothing. The printer list then
// holds the sample plus one imported profile, and the merged style is current.
TEST_F(ProjectMerge, LoadingTheSameProjectTwiceAddsNothingTheSecondTime) {
    const ProjectProfiles project = project_of(samples.style.layer_thickness_mm);
    EXPECT_EQ(merge_project_profiles(project, never_asked), 4);
    EXPECT_EQ(merge_project_profiles(project, never_asked), 0);
    EXPECT_EQ(printer_profiles.size(), 2u);
    EXPECT_EQ(style_profiles[static_cast<size_t>(current_style)].display_name, project.style.display_name);
}

// Saving before and after the merge must leave the same number of files anywhere under the folder,
// so the four imported profiles write none.
TEST_F(ProjectMerge, ImportedProfilesAreNeverSaved) {
    TempDir folder;
    ASSERT_TRUE(save_profiles(folder.path().string()));
    const auto count_files = [&] {
        int files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            files += entry.is_regular_file();
        return files;
    };
    const int before = count_files();
    EXPECT_EQ(merge_project_profiles(project_of(samples.style.layer_thickness_mm), never_asked), 4);
    EXPECT_TRUE(save_profiles(folder.path().string()));
    EXPECT_EQ(count_files(), before);
}

// The first merge puts the file's style in the list under its imported name; every later clash is
// about that name.
TEST_F(ProjectMerge, ClashAnswers) {
    ProjectProfiles first = project_of(samples.style.layer_thickness_mm);
    merge_project_profiles(first, never_asked);
    const std::string name = first.style.display_name;
    const auto style_named = [](const std::string& wanted) {
        for (const StyleProfile& style : style_profiles)
            if (style.display_name == wanted) return &style;
        return static_cast<const StyleProfile*>(nullptr);
    };

    // Keep Old: the list keeps the old style and makes it current.
    int asked = 0;
    const ProjectProfiles thinner = project_of(0.1f);
    // Only the style differs, so the callback is asked exactly once, and only about the style.
    merge_project_profiles(thinner, [&](const std::string& kind, const std::string& clash) {
        ++asked;
        EXPECT_EQ(kind, "style");
        EXPECT_EQ(clash, name);
        return ProfileClash::keep_old;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_FLOAT_EQ(style_named(name)->layer_thickness_mm, samples.style.layer_thickness_mm);
    EXPECT_EQ(style_profiles[static_cast<size_t>(current_style)].display_name, name);

    // Keep New: the file's style takes the name's place.
    const size_t styles = style_profiles.size();
    merge_project_profiles(thinner,
                           [](const std::string&, const std::string&) { return ProfileClash::keep_new; });
    EXPECT_EQ(style_profiles.size(), styles);
    EXPECT_FLOAT_EQ(style_named(name)->layer_thickness_mm, 0.1f);

    // Rename Old with "name(0)" taken: the old one becomes "name(1)", the file's takes the name.
    StyleProfile taken = samples.style;
    taken.display_name = taken.section_name = name + "(0)";
    style_profiles.push_back(taken);
    merge_project_profiles(project_of(0.3f),
                           [](const std::string&, const std::string&) { return ProfileClash::rename_old; });
    ASSERT_NE(style_named(name + "(1)"), nullptr);
    EXPECT_FLOAT_EQ(style_named(name + "(1)")->layer_thickness_mm, 0.1f);
    EXPECT_FLOAT_EQ(style_named(name)->layer_thickness_mm, 0.3f);
    EXPECT_EQ(style_profiles[static_cast<size_t>(current_style)].display_name, name);
}

// The leading imported mark is replaced in the question by the single byte written \xBB. A plain
// name is quoted unchanged.
TEST(ProfileClashQuestion, ShowsTheImportedMarkAsAQuote) {
    EXPECT_EQ(profile_clash_question("style", "@>> p.plv.Fine"),
              "The style '\xBB p.plv.Fine' already exists with different settings:");
    EXPECT_EQ(profile_clash_question("printer", "Mini"),
              "The printer 'Mini' already exists with different settings:");
}
