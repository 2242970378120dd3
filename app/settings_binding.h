// The binding of the settings widgets to the four current profiles by INI key.
//
// Every settings widget carries its settings tag (app/settings_tags.h) as user data. A binding walks a
// widget tree once and keeps, for each profile kind, the widgets whose tag's key is one of the kind's
// settings (`widget_key_matches`, case ignored), each with its binding kind (app/widget_table.h) and its
// setting row. Writing moves a profile into its widgets in the kind's form; reading moves the widgets
// back and reports whether anything changed. Numbers in texts are read and written in the "C" locale.
// Main thread only; the caller holds the toolkit lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/widget_table.h"
#include "profiles/material_profile.h"
#include "profiles/printer_profile.h"
#include "profiles/setting_table.h"
#include "profiles/style_profile.h"
#include "profiles/support_profile.h"

class Fl_Group;
class Fl_Widget;

template <class Profile>
struct BoundSetting {
    Fl_Widget* widget;
    Binding kind;
    const SettingRow<Profile>* row;
};

class SettingsBinding {
  public:
    // Binds the widgets under `root`; `kind_of` names each widget's binding kind (none: not bound).
    SettingsBinding(Fl_Group* root, const std::function<Binding(const Fl_Widget*)>& kind_of);

    // Clamps the profile, then shows it in its widgets. A number widget that is `skip` or `skip`'s parent
    // (the text field inside a number input), and a marked-number input that is `skip`, keep what they show.
    void write(PrinterProfile& profile, const Fl_Widget* skip) const { write_kind(profile, printer_, skip); }
    void write(MaterialProfile& profile, const Fl_Widget* skip) const {
        write_kind(profile, material_, skip);
    }
    void write(StyleProfile& profile, const Fl_Widget* skip) const { write_kind(profile, style_, skip); }
    void write(SupportProfile& profile, const Fl_Widget* skip) const { write_kind(profile, support_, skip); }

    // Reads the widgets into the profile, then clamps it; true when any read changed a field (judged
    // before the clamp). A material choice with nothing selected changes nothing.
    bool read(PrinterProfile& profile) const { return read_kind(profile, printer_); }
    bool read(MaterialProfile& profile) const { return read_kind(profile, material_); }
    bool read(StyleProfile& profile) const { return read_kind(profile, style_); }
    bool read(SupportProfile& profile) const { return read_kind(profile, support_); }

    const std::vector<BoundSetting<PrinterProfile>>& printer() const { return printer_; }
    const std::vector<BoundSetting<MaterialProfile>>& material() const { return material_; }
    const std::vector<BoundSetting<StyleProfile>>& style() const { return style_; }
    const std::vector<BoundSetting<SupportProfile>>& support() const { return support_; }

    // The bound widget of a key of a kind, or null.
    template <class Profile>
    Fl_Widget* widget_of(std::string_view key) const;

  private:
    template <class Profile>
    void write_kind(Profile& profile, const std::vector<BoundSetting<Profile>>& bound,
                    const Fl_Widget* skip) const;
    template <class Profile>
    bool read_kind(Profile& profile, const std::vector<BoundSetting<Profile>>& bound) const;
    template <class Profile>
    const std::vector<BoundSetting<Profile>>& bound_of() const;

    std::vector<BoundSetting<PrinterProfile>> printer_;
    std::vector<BoundSetting<MaterialProfile>> material_;
    std::vector<BoundSetting<StyleProfile>> style_;
    std::vector<BoundSetting<SupportProfile>> support_;
};

// Assigns `text` to `field` when they differ (length and bytes); true when it did.
bool assign_if_changed(std::string& field, const char* text);
// Hex-kept texts: `field` becomes the encoding of `text` unless it already decodes to `text` (then it is
// left in its form, "" or "NULL" for an empty text); true when it changed.
bool assign_hex_if_changed(std::string& field, const std::string& text);
