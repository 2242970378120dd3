// Fuzz target: any text read as a settings folder's INI file by all four profile kinds, turned into the
// slice settings snapshot (with the two settings-window controls read from the same text) and used to
// slice the bottom three layers of a small cube: preparation, the cut, the support map, the raft and the
// layer planner.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "geometry/mesh_test_shapes.h"
#include "profiles/profile_ini.h"
#include "support/first_layers.h"

namespace {

template <class Profile>
Profile last_profile_of(std::string_view text) {
    std::vector<Profile> profiles = read_profiles_from_ini_text<Profile>(text);
    return profiles.empty() ? Profile() : profiles.back();
}

// The two controls that the snapshot reads besides the profiles, as "key=value" lines of the text.
SliceSettingsControls controls_of(std::string_view text) {
    SliceSettingsControls controls;
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find_first_of("\r\n", position);
        if (end == std::string_view::npos) end = text.size();
        const IniLine line = classify_ini_line(text.substr(position, end - position));
        position = end + 1;
        if (line.kind != IniLine::Kind::setting) continue;
        if (line.name == "oversample_res_mm") controls.oversample_res_mm = parse_setting_float(line.value);
        if (line.name == "prime_pillar_choice") controls.prime_pillar_choice = parse_setting_int(line.value);
    }
    return controls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    install_silent_user_interface();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PrinterProfile printer = last_profile_of<PrinterProfile>(text);
    const MaterialProfile material = last_profile_of<MaterialProfile>(text);
    const SliceSettings settings =
        make_slice_settings(printer, material, last_profile_of<StyleProfile>(text),
                            last_profile_of<SupportProfile>(text), controls_of(text));
    ModelGeometry cube;
    if (cube.build_mesh(box_soup(0.0f, 0.0f, 0.0f, 6.0f, 6.0f, 4.0f), {}, false, 0.0f, 1, 0.0f) <= 0.0f)
        return 0;
    // Grids of up to a million fine cells are cut; larger ones (a resolution of 50 fine cells per width
    // gives 40 million even on this cube, a width of 0.01 mm several million coarse cells) would take up
    // to a minute each under the sanitizers, on the same code that smaller grids run.
    slice_first_layers(cube, settings, 3, int64_t{1} << 20);
    return 0;
}
