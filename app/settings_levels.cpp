// Experience levels and the settings lock on the settings panel: the level pass over the widgets (with
// the forced defaults), the fixed activation rules, the level and Force controls, and the lock command.
// The decisions come from app/experience_levels.h and app/settings_lock.h.
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include "app/experience_levels.h"
#include "app/main_ui.h"
#include "app/settings_text_editor.h"
#include "platform/process_probes.h"
#include "platform/user_interface.h"
#include "translation/translation_catalogue.h"

namespace {

// Puts a forced default into a widget of the matching kind; other widgets keep their values.
void apply_default(Fl_Widget& widget, const ForcedDefault& value) {
    switch (value.kind) {
        case ForcedDefault::Kind::none:
            return;
        case ForcedDefault::Kind::check:
            if (auto* button = dynamic_cast<Fl_Button*>(&widget)) button->value(value.on ? 1 : 0);
            return;
        case ForcedDefault::Kind::item:
            if (auto* choice = dynamic_cast<Fl_Choice*>(&widget);
                choice && value.item >= 0 && value.item < choice->size() - 1)
                choice->value(value.item);
            return;
        case ForcedDefault::Kind::text:
            if (auto* editor = dynamic_cast<SettingsTextEditor*>(&widget)) {
                editor->text_buffer().text(value.text.c_str());
            } else if (auto* input = dynamic_cast<Fl_Input*>(&widget)) {
                input->value(value.text.c_str());
            }
            return;
        case ForcedDefault::Kind::value:
            if (auto* valuator = dynamic_cast<Fl_Valuator*>(&widget)) valuator->value(value.value);
            return;
    }
}

double widget_value(const Fl_Widget* widget) {
    const auto* valuator = dynamic_cast<const Fl_Valuator*>(widget);
    return valuator ? valuator->value() : 0;
}

}  // namespace

void MainUI::apply_experience_level(Fl_Group* group, int level, bool force) {
    ForcedDefaultInputs inputs;
    if (force) {
        inputs.main_temperature_C = widget_value(binding().widget_of<MaterialProfile>("temperature_C"));
        inputs.extrusion_width_mm = widget_value(binding().widget_of<StyleProfile>("extrusion_width_mm"));
        inputs.loops = widget_value(binding().widget_of<StyleProfile>("num_loops"));
        inputs.physical_memory_bytes = total_physical_ram();
    }
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (Fl_Group* inner = child->as_group()) {
            inner->activate();
            apply_experience_level(inner, level, force);
        }
        // Every widget of the settings panel carries text as its user data (a tag, a tab kind, "group").
        const auto* data = static_cast<const char*>(child->user_data());
        if (!data) continue;
        const SettingsTag tag = parse_settings_tag(data);
        const bool active = active_at_level(tag, level);
        if (!active && force) apply_default(*child, forced_default(tag, inputs));
        if (active) {
            child->activate();
        } else {
            child->deactivate();
        }
    }
}

void MainUI::update_settings_activation() {
    auto* level_choice = widgets.as<Fl_Choice>(Kept::settings_level_choice);
    auto* force = widgets.as<Fl_Button>(Kept::force_check);
    ActivationInputs in;
    in.level_item = level_choice->value();
    in.support_density = widget_value(widgets.get(Kept::support_density_slider));
    in.raft_item = widgets.as<Fl_Choice>(Kept::raft_type_choice)->value();
    in.pillar_item = widgets.as<Fl_Choice>(Kept::prime_pillar_choice)->value();
    in.sheathe_item = widgets.as<Fl_Choice>(Kept::sheathe_mode_choice)->value();
    in.infill_density = widget_value(widgets.get(Kept::infill_density_scrollbar));
    in.extruder_count = widget_value(widgets.get(Kept::num_extruders_counter));
    const ActivationRules rules = activation_rules(in);

    if (rules.force_available) {
        force->activate();
    } else {
        force->value(0);
        force->deactivate();
        force_defaults = false;
    }
    for (Kept button : {Kept::map_extruder1_button, Kept::map_extruder2_button, Kept::map_extruder3_button,
                        Kept::map_extruder4_button})
        widgets.get(button)->activate();
    apply_experience_level(widgets.as<Fl_Group>(Kept::settings_tabs), in.level_item, force_defaults);
    for (Kept slot : rules.deactivated) widgets.get(slot)->deactivate();
    main_window()->redraw();
}

bool MainUI::check_settings_password() {
    return settings_lock.check(user_interface());
}

void MainUI::change_settings_level() {
    auto* level_choice = widgets.as<Fl_Choice>(Kept::settings_level_choice);
    auto* force = widgets.as<Fl_Button>(Kept::force_check);
    const int wanted = level_choice->value();
    if ((wanted == kLevelIntermediate || wanted == kLevelExpert) && !check_settings_password()) {
        level_choice->value(kLevelBasic);
        force_defaults = false;
        force->value(0);
    }
    if (force_defaults && level_choice->value() <= kLevelIntermediate) {
        show_message(tr("Clearing '[X] Force' default settings above current level"));
        force_defaults = false;
        force->value(0);
    }
    update_settings_activation();
    give_focus(level_choice->parent());
}

void MainUI::change_force_defaults() {
    auto* force = widgets.as<Fl_Button>(Kept::force_check);
    if (force->value()) {
        const int answer = user_interface().ask_choice(
            tr("This will overwrite any settings above this level.\nAre you sure?"),
            {tr("Yes, overwrite"), tr("No, leave the current settings")}, 1);
        if (answer != 0) force->value(0);
    }
    force_defaults = force->value() != 0;
    update_settings_activation();
}

void MainUI::restrict_advanced_settings() {
    if (!settings_lock.change(user_interface())) return;
    if (lock_store) lock_store->write_lock_entry(settings_lock.stored_entry());
    // The lock holds from now on, as it does from the next start: the level drops to Basic and Force goes
    // off, so that nothing above Basic stays editable. Removing the lock leaves the level as it is.
    if (settings_lock.is_set()) apply_stored_level(kLevelBasic, false);
}

void MainUI::apply_stored_level(int level_item, bool force) {
    auto* level_choice = widgets.as<Fl_Choice>(Kept::settings_level_choice);
    auto* force_check = widgets.as<Fl_Button>(Kept::force_check);
    if (settings_lock.is_set()) {
        level_item = kLevelBasic;
        force = false;
    }
    if (level_item >= 0 && level_item < level_choice->size() - 1) {
        level_choice->value(level_item);
    } else {
        level_choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
    }
    force_check->value(force ? 1 : 0);
    force_defaults = force_check->value() != 0;
    update_settings_activation();
}
