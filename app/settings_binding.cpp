#include "app/settings_binding.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/profile_menus.h"
#include "app/settings_tags.h"
#include "app/settings_text_editor.h"
#include "app/status_rules.h"
#include "profiles/hex_text.h"

bool assign_if_changed(std::string& field, const char* text) {
    const std::string_view value = text ? std::string_view(text) : std::string_view();
    if (field == value) return false;
    field.assign(value);
    return true;
}

bool assign_hex_if_changed(std::string& field, const std::string& text) {
    // An empty text is stored as "" by some files and as "NULL" by the encoder: the field keeps the form
    // it has while it stands for the same text, so that reading unchanged widgets changes no profile.
    if (hex_decode_text(field) == text) return false;
    field = hex_encode_text(text);
    return true;
}

namespace {

template <class Profile>
void bind_widget(Fl_Widget* widget, Binding kind, std::vector<BoundSetting<Profile>>& bound) {
    const char* tag = static_cast<const char*>(widget->user_data());
    for (const SettingRow<Profile>& row : Profile::settings_table()) {
        if (widget_key_matches(tag, row.key)) {
            bound.push_back({widget, kind, &row});
            return;
        }
    }
}

template <class T, class Profile>
T& field(Profile& profile, const SettingRow<Profile>& row) {
    return profile.*std::get<T Profile::*>(row.member);
}

// Integer-valued members (ints, flags, colours) read and written as a number.
template <class Profile>
long long integer_field(const Profile& profile, const SettingRow<Profile>& row) {
    return std::visit(
        [&](auto member) -> long long {
            using Member = std::remove_reference_t<decltype(profile.*member)>;
            if constexpr (std::is_same_v<Member, const std::string>) {
                return 0;
            } else {
                return static_cast<long long>(profile.*member);
            }
        },
        row.member);
}

// Stores an integer in an int, flag or colour member; true when it differed.
template <class Profile>
bool set_integer_field(Profile& profile, const SettingRow<Profile>& row, long long value) {
    return std::visit(
        [&](auto member) -> bool {
            using Member = std::remove_reference_t<decltype(profile.*member)>;
            if constexpr (std::is_same_v<Member, std::string>) {
                return false;
            } else if constexpr (std::is_same_v<Member, float>) {
                const float old = profile.*member;
                profile.*member = static_cast<float>(value);
                return old != profile.*member;
            } else {
                const Member old = profile.*member;
                profile.*member = static_cast<Member>(value);
                return old != profile.*member;
            }
        },
        row.member);
}

int truncated_int(double value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

bool float_changed(float old_value, float new_value) {
    if (std::isnan(old_value) || std::isnan(new_value)) return false;
    return old_value != new_value;
}

std::string editor_text(SettingsTextEditor& editor) {
    char* text = editor.text_buffer().text();
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

void set_input_text(Fl_Input& input, const std::string& text) {
    if (std::strcmp(input.value(), text.c_str()) != 0) input.value(text.c_str());
}

int find_item_by_text(const Fl_Choice& choice, const std::string& text) {
    const int count = choice.size() - 1;
    for (int i = 0; i < count; ++i) {
        const char* label = choice.menu()[i].label();
        if (label && text == menu_item_plain_text(label)) return i;
    }
    return -1;
}

char marker_of(Binding kind) {
    return kind == Binding::S ? '/' : '%';
}

}  // namespace

SettingsBinding::SettingsBinding(Fl_Group* root, const std::function<Binding(const Fl_Widget*)>& kind_of) {
    std::function<void(Fl_Group*)> walk = [&](Fl_Group* group) {
        for (int i = 0; i < group->children(); ++i) {
            Fl_Widget* child = group->child(i);
            const bool editor = dynamic_cast<SettingsTextEditor*>(child) != nullptr;
            if (!editor && child->as_group()) {
                walk(child->as_group());
                continue;
            }
            const Binding kind = kind_of(child);
            if (kind == Binding::none || !child->user_data()) continue;
            bind_widget(child, kind, printer_);
            bind_widget(child, kind, material_);
            bind_widget(child, kind, style_);
            bind_widget(child, kind, support_);
        }
    };
    walk(root);
}

template <>
const std::vector<BoundSetting<PrinterProfile>>& SettingsBinding::bound_of<PrinterProfile>() const {
    return printer_;
}
template <>
const std::vector<BoundSetting<MaterialProfile>>& SettingsBinding::bound_of<MaterialProfile>() const {
    return material_;
}
template <>
const std::vector<BoundSetting<StyleProfile>>& SettingsBinding::bound_of<StyleProfile>() const {
    return style_;
}
template <>
const std::vector<BoundSetting<SupportProfile>>& SettingsBinding::bound_of<SupportProfile>() const {
    return support_;
}

template <class Profile>
Fl_Widget* SettingsBinding::widget_of(std::string_view key) const {
    for (const BoundSetting<Profile>& setting : bound_of<Profile>()) {
        if (setting_keys_equal(setting.row->key, key)) return setting.widget;
    }
    return nullptr;
}
template Fl_Widget* SettingsBinding::widget_of<PrinterProfile>(std::string_view) const;
template Fl_Widget* SettingsBinding::widget_of<MaterialProfile>(std::string_view) const;
template Fl_Widget* SettingsBinding::widget_of<StyleProfile>(std::string_view) const;
template Fl_Widget* SettingsBinding::widget_of<SupportProfile>(std::string_view) const;

template <class Profile>
void SettingsBinding::write_kind(Profile& profile, const std::vector<BoundSetting<Profile>>& bound,
                                 const Fl_Widget* skip) const {
    profile.clamp_profile();
    for (const BoundSetting<Profile>& setting : bound) {
        Fl_Widget* widget = setting.widget;
        const SettingRow<Profile>& row = *setting.row;
        switch (setting.kind) {
            case Binding::F:
            case Binding::I: {
                if (widget == skip || (skip && widget == skip->parent())) break;
                auto* valuator = static_cast<Fl_Valuator*>(widget);
                if (setting.kind == Binding::F) {
                    valuator->value(field<float>(profile, row));
                } else {
                    valuator->value(static_cast<double>(integer_field(profile, row)));
                }
                break;
            }
            case Binding::X: {
                auto* choice = static_cast<Fl_Choice*>(widget);
                const long long index = integer_field(profile, row);
                if (index >= 0 && index < choice->size() - 1) choice->value(static_cast<int>(index));
                break;
            }
            case Binding::N: {
                auto* choice = static_cast<Fl_Choice*>(widget);
                const int index = find_item_by_text(*choice, field<std::string>(profile, row));
                if (index >= 0) {
                    choice->value(index);
                } else {
                    choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
                }
                break;
            }
            case Binding::B:
                static_cast<Fl_Button*>(widget)->value(integer_field(profile, row) != 0 ? 1 : 0);
                break;
            case Binding::T:
                set_input_text(*static_cast<Fl_Input*>(widget), field<std::string>(profile, row));
                break;
            case Binding::H:
                set_input_text(*static_cast<Fl_Input*>(widget),
                               hex_decode_text(field<std::string>(profile, row)));
                break;
            case Binding::E: {
                auto* editor = static_cast<SettingsTextEditor*>(widget);
                // Rewritten only when the text differs, so the cursor and the scroll position stay.
                const std::string text = hex_decode_text(field<std::string>(profile, row));
                if (editor_text(*editor) != text) editor->text_buffer().text(text.c_str());
                break;
            }
            case Binding::D: {
                auto* editor = static_cast<SettingsTextEditor*>(widget);
                const std::string& stored = field<std::string>(profile, row);
                if (editor_text(*editor) != stored) editor->text_buffer().text(stored.c_str());
                break;
            }
            case Binding::P:
            case Binding::S:
                if (widget == skip) break;
                set_input_text(*static_cast<Fl_Input*>(widget),
                               format_marked_number(field<float>(profile, row), marker_of(setting.kind)));
                break;
            case Binding::K: {
                const auto colour = static_cast<Fl_Color>(integer_field(profile, row));
                if (widget->color() != colour) {
                    widget->color(colour);
                    widget->redraw();
                }
                break;
            }
            case Binding::none:
                break;
        }
    }
}

template <class Profile>
bool SettingsBinding::read_kind(Profile& profile, const std::vector<BoundSetting<Profile>>& bound) const {
    bool changed = false;
    for (const BoundSetting<Profile>& setting : bound) {
        Fl_Widget* widget = setting.widget;
        const SettingRow<Profile>& row = *setting.row;
        switch (setting.kind) {
            case Binding::F: {
                // A number that is not finite ("inf" typed, or too large for a float) keeps the old value.
                float& value = field<float>(profile, row);
                const float read = static_cast<float>(static_cast<Fl_Valuator*>(widget)->value());
                if (!std::isfinite(read)) break;
                changed |= float_changed(value, read);
                value = read;
                break;
            }
            case Binding::I:
                changed |= set_integer_field(profile, row,
                                             truncated_int(static_cast<Fl_Valuator*>(widget)->value()));
                break;
            case Binding::X:
                changed |= set_integer_field(profile, row, static_cast<Fl_Choice*>(widget)->value());
                break;
            case Binding::N: {
                // Nothing selected (an empty material list, say) leaves the name as it is.
                const char* text = static_cast<Fl_Choice*>(widget)->text();
                if (text)
                    changed |= assign_if_changed(field<std::string>(profile, row),
                                                 menu_item_plain_text(text).c_str());
                break;
            }
            case Binding::B:
                changed |= set_integer_field(profile, row, static_cast<Fl_Button*>(widget)->value() ? 1 : 0);
                break;
            case Binding::T:
                changed |= assign_if_changed(field<std::string>(profile, row),
                                             static_cast<Fl_Input*>(widget)->value());
                break;
            case Binding::H:
                changed |= assign_hex_if_changed(field<std::string>(profile, row),
                                                 static_cast<Fl_Input*>(widget)->value());
                break;
            case Binding::E:
                changed |= assign_hex_if_changed(field<std::string>(profile, row),
                                                 editor_text(*static_cast<SettingsTextEditor*>(widget)));
                break;
            case Binding::D:
                changed |= assign_if_changed(field<std::string>(profile, row),
                                             editor_text(*static_cast<SettingsTextEditor*>(widget)).c_str());
                break;
            case Binding::P:
            case Binding::S: {
                float& value = field<float>(profile, row);
                const float read =
                    read_marked_number(static_cast<Fl_Input*>(widget)->value(), marker_of(setting.kind));
                changed |= float_changed(value, read);
                value = read;
                break;
            }
            case Binding::K:
                changed |= set_integer_field(profile, row, static_cast<long long>(widget->color()));
                break;
            case Binding::none:
                break;
        }
    }
    profile.clamp_profile();
    return changed;
}

template void SettingsBinding::write_kind(PrinterProfile&, const std::vector<BoundSetting<PrinterProfile>>&,
                                          const Fl_Widget*) const;
template void SettingsBinding::write_kind(MaterialProfile&, const std::vector<BoundSetting<MaterialProfile>>&,
                                          const Fl_Widget*) const;
template void SettingsBinding::write_kind(StyleProfile&, const std::vector<BoundSetting<StyleProfile>>&,
                                          const Fl_Widget*) const;
template void SettingsBinding::write_kind(SupportProfile&, const std::vector<BoundSetting<SupportProfile>>&,
                                          const Fl_Widget*) const;
template bool SettingsBinding::read_kind(PrinterProfile&,
                                         const std::vector<BoundSetting<PrinterProfile>>&) const;
template bool SettingsBinding::read_kind(MaterialProfile&,
                                         const std::vector<BoundSetting<MaterialProfile>>&) const;
template bool SettingsBinding::read_kind(StyleProfile&, const std::vector<BoundSetting<StyleProfile>>&) const;
template bool SettingsBinding::read_kind(SupportProfile&,
                                         const std::vector<BoundSetting<SupportProfile>>&) const;
