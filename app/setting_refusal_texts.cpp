#include "app/setting_refusal_texts.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <cmath>

#include "app/dialog_text.h"
#include "app/settings_binding.h"
#include "app/status_rules.h"
#include "profiles/settings_folder.h"

namespace {

// How a marked field is typed: its plain numbers in `plain_unit`, its marked ones (stored negative) in
// `marked_unit`.
struct MarkedForm {
    char marker;
    const char* plain_unit;
    const char* marked_unit;
};

const MarkedForm* marked_form(Binding kind) {
    static constexpr MarkedForm kPercent{'%', " mm", "% of the extrusion width"};
    static constexpr MarkedForm kSeconds{'/', " s", "/ (seconds per mm of layer thickness)"};
    if (kind == Binding::P) return &kPercent;
    if (kind == Binding::S) return &kSeconds;
    return nullptr;
}

template <class Profile>
std::string place_and_value(const std::vector<BoundSetting<Profile>>& bound, const SettingRefusal& refusal) {
    for (const BoundSetting<Profile>& setting : bound) {
        if (!setting_keys_equal(setting.row->key, refusal.key)) continue;
        const std::string place = settings_widget_place(setting.widget);
        if (place.empty()) break;
        return place + " = " + typed_value_text(refusal, setting.kind) + " (" +
               typed_values_text(refusal.taken, setting.kind) + ")";
    }
    return refusal_text(refusal);
}

}  // namespace

std::string settings_widget_place(const Fl_Widget* widget) {
    if (!widget || !widget->label()) return {};
    std::string place = drawn_label_text(widget->label());
    if (place.empty()) return {};
    for (const Fl_Widget* page = widget; page->parent(); page = page->parent()) {
        // A page of a row of tabs: a child group of the tabs.
        if (!dynamic_cast<const Fl_Tabs*>(page->parent()) || !page->label()) continue;
        const std::string tab = drawn_label_text(page->label());
        if (!tab.empty()) place = tab + " > " + place;
    }
    return place;
}

std::string typed_values_text(const TakenValues& taken, Binding kind) {
    const MarkedForm* form = marked_form(kind);
    if (!form) return taken_values_text(taken);
    // Plain numbers are the values from 0 up; a marked number m stands for -m, so the values below 0 are
    // typed as their magnitude with the marker. A typed 0 (or "0%", which reads as -0) is the value 0.
    std::string text = std::string(taken.taker) + " takes ";
    const bool zero_taken =
        taken.low <= 0 && taken.high >= 0 && !taken.not_zero && !(taken.above_low && taken.low == 0);
    const bool plain = taken.high > 0 || zero_taken;
    if (plain) {
        const double low = std::max(taken.low, 0.0);
        const bool above = low == 0 ? !zero_taken : taken.above_low;
        text += taken_range_text(low, taken.high, above, false, form->plain_unit);
    }
    if (taken.low < 0) {
        if (plain) text += ", or ";
        // From 0 when 0 lies in the range: "0%" reads as the value 0.
        const double low = std::max(-taken.high, 0.0);
        text += taken_range_text(low, -taken.low, low == 0 && !zero_taken, false, form->marked_unit);
    }
    return text;
}

std::string typed_value_text(const SettingRefusal& refusal, Binding kind) {
    const MarkedForm* form = marked_form(kind);
    // A field holds a float.
    const float value = static_cast<float>(refusal.value);
    if (!form || !std::isfinite(value) || refusal.value_text.starts_with('"')) return refusal.value_text;
    return format_marked_number(value, form->marker);
}

std::string window_setting_text(const SettingsBinding& binding, int kind, const SettingRefusal& refusal) {
    switch (kind) {
        case kPrinterProfiles:
            return place_and_value(binding.printer(), refusal);
        case kMaterialProfiles:
            return place_and_value(binding.material(), refusal);
        case kStyleProfiles:
            return place_and_value(binding.style(), refusal);
        default:
            return place_and_value(binding.support(), refusal);
    }
}

std::string window_refusal_text(const SettingsBinding& binding, const ProfileRefusal& refusal) {
    return std::string(profile_kind_text(refusal.kind)) + " '" + refusal.profile_name +
           "': " + window_setting_text(binding, refusal.kind, refusal.setting);
}
