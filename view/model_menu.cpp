/*
 * Runs the model entry's menu actions and the "All Models" commands, asking the user through
 * user_interface() prompts and choices. Answers pass through ask, answered and number_answer, so a
 * cancelled, empty or non-numeric answer ends the action before anything changes. Non-numeric
 * answers are also reported in an alert. Each action reports what it did in a ModelMenuOutcome:
 * applied from the entry's control changes, edit from a mesh transform, or flags asking the caller
 * to reload, show the extruder map or export slice grids. The entry itself is changed only through
 * set_height, apply_controls, transform_entry_mesh and scale_entry_xyz.
 */
#include "view/model_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "geometry/soup_transforms.h"
#include "platform/user_interface.h"
#include "profiles/text_helpers.h"
#include "translation/format_texts.h"
#include "translation/translation_catalogue.h"

namespace {

// Returns whatever ask_text gives back; answered() is what separates an absent or empty answer
// from a usable one.
std::optional<std::string> ask(const std::string& question, const std::string& initial = {}) {
    TextPrompt prompt;
    prompt.question = question;
    prompt.initial_text = initial;
    return user_interface().ask_text(prompt);
}

// An answer that was given and is not empty.
bool answered(const std::optional<std::string>& answer) {
    return answer && !answer->empty();
}

// The number an answer reads as; an answer that is no number is said, and the action changes nothing.
std::optional<double> number_answer(const std::string& answer) {
    // number_in_text decides what counts as a number; this function only adds the alert when it
    // finds none.
    const std::optional<double> number = number_in_text(answer);
    if (!number)
        user_interface().show_message(
            MessageKind::alert,
            format_translated("\"%s\" is not a number; nothing was changed.", answer.c_str()));
    return number;
}

// The number a prompt is answered with: nothing for a cancelled or empty answer, or for one that is no
// number (which is said).
std::optional<double> ask_number(const std::string& question, const std::string& initial = {}) {
    const auto answer = ask(question, initial);
    if (!answered(answer)) return {};
    return number_answer(*answer);
}

// A height scaling factor: nothing for a cancelled or empty answer, or for one that is no number or not
// above 0 (which is said: such a factor leaves the model no height).
std::optional<double> ask_scale_factor(const std::string& question) {
    const auto answer = ask(question);
    if (!answered(answer)) return {};
    const std::optional<double> factor = number_answer(*answer);
    if (!factor) return {};
    // Zero and negative factors fail the first test, and NaN or an infinity fails the second, so
    // "-2" or "inf" gets the alert below and the height stays as it was.
    if (*factor > 0 && std::isfinite(*factor)) return factor;
    user_interface().show_message(
        MessageKind::alert,
        format_translated("\"%s\" is not a scaling factor above 0; nothing was changed.", answer->c_str()));
    return {};
}

// applied is true when set_height or apply_controls changed at least one control; edit keeps its
// default.
ModelMenuOutcome applied_if(const ControlChanges& changes) {
    ModelMenuOutcome outcome;
    outcome.applied = changes.any();
    return outcome;
}

// The mesh edit result is passed on as is, and applied follows its changed flag.
ModelMenuOutcome after_edit(const MeshEditResult& edit) {
    ModelMenuOutcome outcome;
    outcome.edit = edit;
    outcome.applied = edit.changed;
    return outcome;
}

// The height times a factor read from the answer.
ModelMenuOutcome scale_height(ModelEntry& entry, double factor) {
    // The product is computed in double and then narrowed to float: a height of 20 with a factor
    // of 1.5 becomes 30.
    return applied_if(entry.set_height(static_cast<float>(entry.height * factor)));
}

// "Stack vertically": copies of the mesh one above the other, the count and the stride asked for.
ModelMenuOutcome stack_vertically(ModelEntry& entry, bool* rebuilding_meshes) {
    const std::optional<double> count = ask_number(tr("Enter the desired vertical count:"));
    // Written as !(>= 2) so that NaN is refused too; a count below 2 ends the action without an
    // alert.
    if (!count || !(*count >= 2.0)) return {};
    // Capped at one million before the int32 cast so the cast cannot overflow; a fraction is
    // truncated, so 3.7 gives 3 copies.
    const auto n = static_cast<int32_t>(std::min(*count, 1e6));
    char text[256];
    std::snprintf(text, sizeof text, tr_format("Enter the desired vertical stride (height = %1.2f):"),
                  static_cast<double>(entry.height));
    const std::optional<double> stride = ask_number(text);
    // A zero stride ends the action silently; any other value, negative included, goes to
    // transform code 7 together with the count.
    if (!stride || *stride == 0.0) return {};
    return after_edit(transform_entry_mesh(entry, 7, n, static_cast<float>(*stride), rebuilding_meshes));
}

// "Scale X/Y/Z": three factors, none 0 (which would flatten the model); a negative one mirrors that axis.
ModelMenuOutcome scale_xyz(ModelEntry& entry, bool* rebuilding_meshes) {
    const auto answer = ask("ScaleX/Y/Z (e.g. '0.5/1/3.14')", "1/1/1");
    if (!answered(answer)) return {};
    // The alert for an answer of the wrong shape; the empty outcome it returns means nothing was
    // applied.
    const auto refuse = [&answer]() -> ModelMenuOutcome {
        user_interface().show_message(
            MessageKind::alert,
            format_translated("\"%s\" is not three scaling factors other than 0, such as '0.5/1/3.14'; "
                              "nothing was changed.",
                              answer->c_str()));
        return {};
    };
    // "0.5/1/3.14" splits into three pieces; "1/2" or "1/2/3/4" is refused.
    const std::vector<std::string> pieces = split_string(*answer, "/");
    if (pieces.size() != 3) return refuse();
    std::optional<double> factors[3];
    for (int i = 0; i < 3; ++i)
        if (!(factors[i] = number_answer(pieces[static_cast<size_t>(i)]))) return {};
    const float a = static_cast<float>(*factors[0]);
    const float b = static_cast<float>(*factors[1]);
    const float c = static_cast<float>(*factors[2]);
    // The test runs after narrowing to float, so a factor too small to survive as a float also
    // counts as 0 here.
    if (a == 0.0f || b == 0.0f || c == 0.0f) return refuse();
    // "1/1/1" would change nothing, so no edit runs and no outcome is reported.
    if (a == 1.0f && b == 1.0f && c == 1.0f) return {};
    ModelMenuOutcome outcome = after_edit(scale_entry_xyz(entry, a, b, c, rebuilding_meshes));
    // Only an edit that changed the mesh drops the entry's slice: the slice is marked stale and
    // its layers and layer paths are cleared.
    if (outcome.edit.changed) {
        entry.slice_current = false;
        entry.layer_paths.clear();
        entry.layers.clear();
    }
    return outcome;
}

}  // namespace

// Built once on first call. Only "Transform Mesh" (code 7) has opens_submenu set, and the eight
// in_submenu items follow it. run_model_menu_action has no case for code 7, so choosing it gives
// an empty outcome.
const std::array<ModelMenuItem, 19>& model_menu_items() {
    static const std::array<ModelMenuItem, 19> items = {{
        {"Reload from file(s)", 19, false, false},
        {"Revert to original height", 0, false, false},
        {"Show mesh-to-extruder map", 15, false, false},
        {"Scale by X", 1, false, false},
        {"Scale X/Y/Z", 20, false, false},
        {"Inch -> mm", 2, false, false},
        {"Count", 3, false, false},
        {"Lower Mesh in Z", 22, false, false},
        {"Force Path Angle", 21, false, false},
        {"Transform Mesh", 7, false, true},
        {"X => Up", 8, true, false},
        {"Y => Up", 9, true, false},
        {"Mirror X axis", 10, true, false},
        {"Mirror Y axis", 11, true, false},
        {"Mirror Z axis", 12, true, false},
        {"Flip upside-down", 14, true, false},
        {"Stack vertically", 16, true, false},
        {"Restore original orientation", 13, true, false},
        {"Export Slice Debug SDF", 23, false, false},
    }};
    return items;
}

ModelMenuOutcome run_model_menu_action(ModelEntry& entry, int32_t code, bool* rebuilding_meshes) {
    // A shared buffer for the prompts that need a number formatted into their question.
    char text[256];
    switch (code) {
        case 0:
            // Resets the height to the one the entry was loaded with.
            return applied_if(entry.set_height(entry.original_height));
        case 1: {
            const std::optional<double> factor = ask_scale_factor(tr("Enter the scaling factor:"));
            if (!factor) return {};
            return scale_height(entry, *factor);
        }
        case 2:
            // Multiplies the height by 25.4, the number of millimetres in an inch.
            return applied_if(entry.set_height(entry.height * 25.4f));
        case 3: {
            std::snprintf(text, sizeof text, tr_format("Enter the desired count (was %i):"),
                          static_cast<int>(std::trunc(0.5 + entry.controls_shown.count)));
            const std::optional<double> count = ask_number(text);
            if (!count) return {};
            // A copy of the shown controls with only the count changed; apply_controls reports
            // which controls actually differed.
            EntryControls controls = entry.controls_shown;
            controls.count = std::trunc(*count);
            return applied_if(entry.apply_controls(controls));
        }
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            // Codes 8 to 14 become transforms 0 to 6, in menu order from "X => Up" to "Flip
            // upside-down".
            return after_edit(transform_entry_mesh(entry, code - 8, 0, 0.0f, rebuilding_meshes));
        case 15: {
            ModelMenuOutcome outcome;
            // Only asks the caller to open the window; the entry is left as it is.
            outcome.show_extruder_map = true;
            return outcome;
        }
        case 16:
            return stack_vertically(entry, rebuilding_meshes);
        case 19: {
            ModelMenuOutcome outcome;
            outcome.reload = true;
            return outcome;
        }
        case 23: {
            ModelMenuOutcome outcome;
            outcome.export_slice_debug = true;
            return outcome;
        }
        case 20:
            return scale_xyz(entry, rebuilding_meshes);
        case 21: {
            const std::optional<double> angle = ask_number("Force Path Angle [degrees]");
            if (!angle) return {};
            const double v = *angle;
            // The default choice is 0. Only the answer 1 ("Yes") turns alternation on; anything
            // else, a cancel included, gives 0.
            const int alternate = user_interface().ask_choice(
                "Alternate path angle by 90 degrees each layer?", {"No", "Yes"}, 0);
            // Transform 99 takes the alternation flag as its count and forced_path_angle's result
            // as its float argument.
            return after_edit(transform_entry_mesh(entry, 99, alternate == 1 ? 1 : 0,
                                                   forced_path_angle(static_cast<float>(v)),
                                                   rebuilding_meshes));
        }
        case 22: {
            std::snprintf(text, sizeof text,
                          "How far do you want to clip (lower) the mesh in [mm]?\n(current value = %f)",
                          static_cast<double>(entry.z_clip));
            // Any number is accepted here, including 0 and negatives; transform 22 receives it as
            // it is.
            const std::optional<double> clip_mm = ask_number(text);
            if (!clip_mm) return {};
            return after_edit(
                transform_entry_mesh(entry, 22, 0, static_cast<float>(*clip_mm), rebuilding_meshes));
        }
        default:
            return {};
    }
}

bool revert_all_heights(const std::vector<ModelEntry*>& entries) {
    bool applied = false;
    // Each entry is reverted, even after an earlier one already reported a change, because the
    // set_height call runs before the |=.
    for (ModelEntry* entry : entries) applied |= entry->set_height(entry->original_height).any();
    return applied;
}

bool scale_all_models(const std::vector<ModelEntry*>& entries) {
    // The factor is asked once and applied to every entry, with the same refusals as the
    // single-entry "Scale by X".
    const std::optional<double> factor = ask_scale_factor("Enter the scaling factor:");
    if (!factor) return false;
    bool applied = false;
    for (ModelEntry* entry : entries)
        applied |= entry->set_height(static_cast<float>(entry->height * *factor)).any();
    return applied;
}

bool inch_to_mm_all(const std::vector<ModelEntry*>& entries) {
    bool applied = false;
    // Walks the entries from last to first.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        applied |= (*it)->set_height((*it)->height * 25.4f).any();
    return applied;
}

bool remove_all_models(const std::vector<ModelEntry*>& entries) {
    bool applied = false;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        (*it)->request_delete();
        applied = true;
    }
    return applied;
}
