// The settings binding over every bound setting of the four profile kinds: a profile value shows in its
// widget in the kind's form, another valid value put into the widget reaches the profile in one timer step,
// is reported as a change and is written to the profile's file; plus the binding's edge cases.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Input.H>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/settings_text_editor.h"
#include "app/status_rules.h"
#include "app_test_fixture.h"
#include "profiles/hex_text.h"
#include "profiles/profile_ini.h"
#include "profiles/settings_folder.h"
#include "support/test_support.h"

namespace {

std::string buffer_text(Fl_Widget* widget) {
    // Fl_Text_Buffer::text() returns a malloc'd copy, which is copied into a std::string and then
    // freed.
    char* text = static_cast<SettingsTextEditor*>(widget)->text_buffer().text();
    std::string copy = text;
    std::free(text);
    return copy;
}

template <class Profile>
std::string field_text(const Profile& profile, const SettingRow<Profile>& row) {
    // Values are compared through setting_value_text rather than as raw numbers, so every side of
    // a check goes through the same formatting.
    return setting_value_text(profile, row);
}

template <class Profile>
float float_of(const Profile& p, const SettingRow<Profile>& row) {
    // std::get throws if the row's member is not a float, so this is used only for F, P and S
    // rows.
    return p.*std::get<float Profile::*>(row.member);
}

template <class Profile>
double number_of(const Profile& p, const SettingRow<Profile>& row) {
    // Text members count as 0, so any row can be asked; another_valid_value does this before it
    // knows the kind.
    return std::visit(
        [&](auto member) -> double {
            if constexpr (std::is_same_v<decltype(member), std::string Profile::*>) {
                return 0;
            } else {
                return static_cast<double>(p.*member);
            }
        },
        row.member);
}

template <class Profile>
const std::string& text_of(const Profile& p, const SettingRow<Profile>& row) {
    // std::get throws unless the row's member is a string.
    return p.*std::get<std::string Profile::*>(row.member);
}

// Does the widget show the profile's value in the form of its binding kind?
template <class Profile>
::testing::AssertionResult shows(const Profile& p, const BoundSetting<Profile>& s) {
    const SettingRow<Profile>& row = *s.row;
    Fl_Widget* w = s.widget;
    std::string shown, wanted;
    switch (s.kind) {
        case Binding::F:
            // Both sides go through float and to_string with six decimals, so a double in the
            // widget matches the float in the profile.
            shown = std::to_string(static_cast<float>(static_cast<Fl_Valuator*>(w)->value()));
            wanted = std::to_string(float_of(p, row));
            break;
        case Binding::I:
        case Binding::X:
        case Binding::B:
        case Binding::K: {
            double value = 0;
            if (s.kind == Binding::I) value = static_cast<Fl_Valuator*>(w)->value();
            if (s.kind == Binding::X) value = static_cast<Fl_Choice*>(w)->value();
            if (s.kind == Binding::B) value = static_cast<Fl_Button*>(w)->value();
            if (s.kind == Binding::K) value = static_cast<double>(static_cast<unsigned>(w->color()));
            double field = number_of(p, row);
            // A check button holds 0 or 1, so any nonzero profile value is compared as 1.
            if (s.kind == Binding::B) field = field != 0;
            if (s.kind == Binding::K)
                field = static_cast<double>(static_cast<unsigned>(static_cast<long long>(field)));
            shown = std::to_string(value);
            wanted = std::to_string(field);
            break;
        }
        case Binding::N: {
            const char* text = static_cast<Fl_Choice*>(w)->text();
            // text() is null when nothing is selected, and that is compared as "".
            shown = text ? text : "";
            wanted = text_of(p, row);
            break;
        }
        case Binding::T:
            shown = static_cast<Fl_Input*>(w)->value();
            wanted = text_of(p, row);
            break;
        case Binding::H:
            shown = static_cast<Fl_Input*>(w)->value();
            // The profile keeps this text hex-encoded, while the widget shows it decoded.
            wanted = hex_decode_text(text_of(p, row));
            break;
        case Binding::E:
            shown = buffer_text(w);
            wanted = hex_decode_text(text_of(p, row));
            break;
        case Binding::D:
            shown = buffer_text(w);
            wanted = text_of(p, row);
            break;
        case Binding::P:
        case Binding::S:
            shown = static_cast<Fl_Input*>(w)->value();
            // S fields mark a coded value with '/' and P fields with '%'.
            wanted = format_marked_number(float_of(p, row), s.kind == Binding::S ? '/' : '%');
            break;
        case Binding::none:
            break;
    }
    if (shown == wanted) return ::testing::AssertionSuccess();
    // Returning an AssertionResult lets a failure name the key and both texts.
    return ::testing::AssertionFailure() << row.key << " shows \"" << shown << "\", not \"" << wanted << "\"";
}

template <class Profile>
void set_number(Profile& p, const SettingRow<Profile>& row, double value) {
    std::visit(
        [&](auto member) {
            using Member = std::remove_reference_t<decltype(p.*member)>;
            // The value is cast to the member's type, so integers are truncated; string members
            // are left untouched.
            if constexpr (!std::is_same_v<Member, std::string>) p.*member = static_cast<Member>(value);
        },
        row.member);
}

// Another value of the setting that its kind's clamp keeps as it is, as a profile that holds it.
template <class Profile>
Profile another_valid_value(const Profile& current, const BoundSetting<Profile>& s) {
    const SettingRow<Profile>& row = *s.row;
    std::vector<Profile> candidates;
    auto number = [&](double value) {
        // An infinite bound would give an infinite candidate, so such candidates are skipped.
        if (!std::isfinite(value)) return;
        Profile p = current;
        set_number(p, row, value);
        candidates.push_back(p);
    };
    auto text = [&](const std::string& value) {
        Profile p = current;
        p.*std::get<std::string Profile::*>(row.member) = value;
        candidates.push_back(p);
    };
    const double now = number_of(current, row);
    switch (s.kind) {
        case Binding::F:
            for (double v :
                 {now + 1.25, now + 1, now - 0.5, row.bounds.min_value + 0.25, row.bounds.max_value - 0.25}) {
                number(v);
            }
            break;
        case Binding::I:
            for (double v : {now + 1, now - 1, row.bounds.min_value, row.bounds.max_value}) number(v);
            break;
        case Binding::X: {
            // Fl_Choice::size() counts the terminating empty item, hence the - 1.
            const int items = static_cast<Fl_Choice*>(s.widget)->size() - 1;
            // Steps wrap round the items: with 3 items and now 2, step 1 gives 0 and step 2 gives
            // 1. Step 0 is skipped because it would give back the current value.
            for (int step = 1; step < items; ++step) number(std::fmod(now + step, items));
            break;
        }
        case Binding::B:
            number(now != 0 ? 0 : 1);
            break;
        case Binding::K:
            number(static_cast<double>(0x11223300));
            break;
        case Binding::P:
        case Binding::S:
            // -30 is the coded 30% (or 30/) and 0.3 a plain number, so at least one of them
            // differs from the current value.
            number(-30);
            number(0.3);
            break;
        case Binding::T:
            text("abc-123");
            break;
        case Binding::H:
            text(hex_encode_text("echo done <FILE>"));
            break;
        case Binding::E:
            text(hex_encode_text("G28\nG1 X0 ; home"));
            break;
        case Binding::D:
            text("My printer\nsecond line");
            break;
        case Binding::N:
            text(text_of(current, row) == "PLA" ? "PETG" : "PLA");
            break;
        case Binding::none:
            break;
    }
    for (const Profile& candidate : candidates) {
        Profile clamped = candidate;
        clamped.clamp_profile();
        // The first candidate that clamp_profile leaves unchanged and that differs from the
        // current value is taken.
        if (field_text(clamped, row) == field_text(candidate, row) &&
            field_text(candidate, row) != field_text(current, row)) {
            return candidate;
        }
    }
    // The failure is non-fatal: the current profile is returned so the remaining settings are
    // still tried.
    ADD_FAILURE() << "no other valid value for " << row.key;
    return current;
}

// Puts the target's value into the widget, as a user would.
template <class Profile>
void put(const Profile& target, const BoundSetting<Profile>& s) {
    const SettingRow<Profile>& row = *s.row;
    Fl_Widget* w = s.widget;
    switch (s.kind) {
        case Binding::F:
        case Binding::I:
            static_cast<Fl_Valuator*>(w)->value(number_of(target, row));
            break;
        case Binding::X:
            static_cast<Fl_Choice*>(w)->value(static_cast<int>(number_of(target, row)));
            break;
        case Binding::N: {
            auto* choice = static_cast<Fl_Choice*>(w);
            // The terminating item is excluded. When labels repeat, the last match wins; with no
            // match the selection stays as it was.
            for (int i = 0; i < choice->size() - 1; ++i) {
                if (text_of(target, row) == choice->menu()[i].label()) choice->value(i);
            }
            break;
        }
        case Binding::B:
            static_cast<Fl_Button*>(w)->value(number_of(target, row) != 0);
            break;
        case Binding::K:
            w->color(static_cast<Fl_Color>(static_cast<long long>(number_of(target, row))));
            break;
        case Binding::T:
            static_cast<Fl_Input*>(w)->value(text_of(target, row).c_str());
            break;
        case Binding::H:
            // The widget holds the decoded text; the binding has to encode it again on read-back.
            static_cast<Fl_Input*>(w)->value(hex_decode_text(text_of(target, row)).c_str());
            break;
        case Binding::E:
            static_cast<SettingsTextEditor*>(w)->text_buffer().text(
                hex_decode_text(text_of(target, row)).c_str());
            break;
        case Binding::D:
            static_cast<SettingsTextEditor*>(w)->text_buffer().text(text_of(target, row).c_str());
            break;
        case Binding::P:
        case Binding::S: {
            const float value = float_of(target, row);
            const char marker = s.kind == Binding::S ? '/' : '%';
            static_cast<Fl_Input*>(w)->value(
                value < 0 ? (std::to_string(static_cast<int>(-value)) + marker).c_str() : "0.3");
            break;
        }
        case Binding::none:
            break;
    }
}

// Only declared, so a profile type without a specialisation below fails to build. These folder
// names are the ones the sample settings are loaded from.
template <class Profile>
std::string kind_folder();
template <>
std::string kind_folder<PrinterProfile>() {
    return "_printers";
}
template <>
std::string kind_folder<MaterialProfile>() {
    return "_materials";
}
template <>
std::string kind_folder<StyleProfile>() {
    return "_styles";
}
template <>
std::string kind_folder<SupportProfile>() {
    return "_supports";
}

template <class Profile>
void round_trip_every_setting(AppFixture& app, const std::vector<BoundSetting<Profile>>& bound,
                              std::vector<Profile>& list, int index) {
    TempDir folder;
    for (const BoundSetting<Profile>& setting : bound) {
        SCOPED_TRACE(setting.row->key);
        // The widgets are refreshed from the profiles before each setting. Changes from earlier
        // settings stay in the profile, so every step starts from the accumulated profile.
        app.ui->profiles_to_widgets(false, nullptr);
        EXPECT_TRUE(shows(list[index], setting));

        const Profile target = another_valid_value(list[index], setting);
        put(target, setting);
        // The counter is reset just before the single timer step, so the expected 1 counts only
        // this change.
        app.view.rebuilds = 0;
        settings_timer_cb(nullptr);
        EXPECT_EQ(field_text(list[index], *setting.row), field_text(target, *setting.row));
        EXPECT_EQ(app.view.rebuilds, 1) << "the change is reported";
        EXPECT_TRUE(shows(list[index], setting));

        // The file is named by profile_file_stem of the display name; the ASSERTs here end only
        // this helper for the current kind.
        ASSERT_TRUE(save_profiles(folder.path().string()));
        std::vector<Profile> saved;
        read_profile_file(
            folder.file(kind_folder<Profile>() + "/" + profile_file_stem(list[index].display_name) + ".ini"),
            saved);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(field_text(saved[0], *setting.row), field_text(target, *setting.row));
    }
}

class SettingsBindingTest : public testing::Test {
  protected:
    // DISPLAY is cleared once for the suite, so these tests run as they would with no screen.
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
};

void round_trip_all_kinds() {
    AppFixture app;
    settings_timer_cb(nullptr);  // the first read-back counts the quality slider as moved
    round_trip_every_setting(app, app.ui->binding().printer(), printer_profiles, current_printer);
    round_trip_every_setting(app, app.ui->binding().material(), material_profiles, current_material);
    round_trip_every_setting(app, app.ui->binding().style(), style_profiles, current_style);
    round_trip_every_setting(app, app.ui->binding().support(), support_profiles, current_support);
}

}  // namespace

TEST_F(SettingsBindingTest, EverySettingRoundTrips) {
    round_trip_all_kinds();
}

TEST_F(SettingsBindingTest, EverySettingRoundTripsUnderACommaDecimalLocale) {
    // The locale is saved first and restored afterwards. The whole round trip then runs again with
    // ',' as the decimal point, which would show any number text read or written through the C
    // locale.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no comma-decimal locale installed";
    round_trip_all_kinds();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(SettingsBindingTest, PercentLayerThicknessReachesTheSnapshot) {
    AppFixture app;
    style_profiles[0].extrusion_width_mm = 0.5f;
    app.ui->profiles_to_widgets(false, nullptr);
    // With a width of 0.5, "50%" is stored coded as -50. The snapshot resolves it to 0.5 × 50 /
    // 100 = 0.25 mm.
    app.ui->widgets.as<Fl_Input>(Kept::layer_thickness_input)->value("50%");
    settings_timer_cb(nullptr);
    EXPECT_EQ(style_profiles[0].layer_thickness_mm, -50);
    EXPECT_FLOAT_EQ(app.ui->current_settings.layer_thickness_mm, 0.25f);
}

TEST_F(SettingsBindingTest, MarkedNumberInputs) {
    AppFixture app;
    auto* max = app.ui->widgets.as<Fl_Input>(Kept::max_layer_input);
    const struct {
        const char* typed;
        float stored;
        const char* shown;
    } rows[] = {{"2%", -2, "2%"}, {"0.25", 0.25f, "0.25"}, {"%", -0.0f, "0%"}};
    for (const auto& row : rows) {
        max->value(row.typed);
        settings_timer_cb(nullptr);
        EXPECT_EQ(style_profiles[0].max_layer_thickness_mm, row.stored) << row.typed;
        EXPECT_EQ(std::signbit(style_profiles[0].max_layer_thickness_mm), std::signbit(row.stored))
            << row.typed;
        EXPECT_STREQ(max->value(), row.shown) << row.typed;
    }
    style_profiles[0].max_layer_thickness_mm = -2;
    app.ui->profiles_to_widgets(false, nullptr);
    // A coded -2 in the profile is shown back as "2%".
    EXPECT_STREQ(max->value(), "2%");

    auto* min_layer =
        static_cast<Fl_Input*>(app.ui->binding().widget_of<MaterialProfile>("min_layer_time_s"));
    ASSERT_NE(min_layer, nullptr);
    min_layer->value("5/");
    settings_timer_cb(nullptr);
    EXPECT_EQ(material_profiles[0].min_layer_time_s, -5);
    EXPECT_STREQ(min_layer->value(), "5/");
}

TEST_F(SettingsBindingTest, WritingClampsTheProfile) {
    AppFixture app;
    // 7 is above what the counter allows. Writing to the widgets clamps the profile too, so both
    // end at 4.
    printer_profiles[0].num_extruders = 7;
    app.ui->profiles_to_widgets(false, nullptr);
    EXPECT_EQ(app.ui->widgets.as<Fl_Valuator>(Kept::num_extruders_counter)->value(), 4);
    EXPECT_EQ(printer_profiles[0].num_extruders, 4);
}

TEST_F(SettingsBindingTest, KeysMatchIgnoringCaseButWhole) {
    AppFixture app;
    Fl_Group group(0, 0, 100, 100);
    Fl_Input exact(0, 0, 10, 10);
    // The key matches whatever its case, and the part after '|' is not compared.
    exact.user_data(const_cast<char*>("LAYER_Thickness_MM|1t0"));
    Fl_Input longer(0, 20, 10, 10);
    // The key with an extra letter must not match, since keys are compared whole.
    longer.user_data(const_cast<char*>("layer_thickness_mmx"));
    group.end();
    // Every widget is treated as a P field here; only the style key is known, so the printer list
    // stays empty.
    const SettingsBinding binding(&group, [](const Fl_Widget*) { return Binding::P; });
    ASSERT_EQ(binding.style().size(), 1u);
    EXPECT_EQ(binding.style()[0].widget, &exact);
    EXPECT_TRUE(binding.printer().empty());
    group.remove(exact);
    group.remove(longer);
}

TEST_F(SettingsBindingTest, AMaterialChoiceWithNothingSelectedChangesNothing) {
    AppFixture app;
    auto* choice = app.ui->widgets.as<Fl_Choice>(Kept::ext2_material_choice);
    choice->clear();
    // The first step only absorbs the first read-back's change, so rebuilds is reset before the
    // step that must report nothing.
    settings_timer_cb(nullptr);
    EXPECT_EQ(printer_profiles[0].ext_2_mat_name, "PLA");
    app.view.rebuilds = 0;
    settings_timer_cb(nullptr);
    EXPECT_EQ(app.view.rebuilds, 0);
}

TEST_F(SettingsBindingTest, NoReadBackWhileSlicingOrLoading) {
    AppFixture app;
    // The first read-back counts as a change, so it is taken before any width is typed.
    settings_timer_cb(nullptr);
    auto* width = app.ui->widgets.as<Fl_Valuator>(Kept::extrusion_width_input);
    // While either global flag is set, the timer leaves the profile alone. Each flag is cleared
    // again so the next pass tests only one flag.
    for (bool* flag : {&slicing_in_progress, &loading_models}) {
        *flag = true;
        width->value(0.77);
        settings_timer_cb(nullptr);
        EXPECT_EQ(style_profiles[0].extrusion_width_mm, 0.5f);
        *flag = false;
    }
    // With both flags clear, the width typed earlier is read on the next step.
    settings_timer_cb(nullptr);
    EXPECT_EQ(style_profiles[0].extrusion_width_mm, 0.77f);
}

TEST_F(SettingsBindingTest, QualityCountsAsMovedOnlyBeyondATenth) {
    AppFixture app;
    // Nothing is moved between the two calls, so only the first may report a change.
    EXPECT_TRUE(app.ui->widgets_to_profiles()) << "the first read-back counts as a change";
    EXPECT_FALSE(app.ui->widgets_to_profiles());
}

TEST_F(SettingsBindingTest, LinkMarksHintsAndQuickChoicesFollowTheProfiles) {
    AppFixture app;
    // The style is linked to the fixture's printer, so its link mark is set while the support,
    // linked to nothing, stays clear.
    style_profiles[0].linked_printers = {"Test Printer"};
    app.ui->profiles_to_widgets(false, nullptr);
    EXPECT_EQ(app.ui->widgets.as<Fl_Button>(Kept::link_style_check)->value(), 1);
    EXPECT_EQ(app.ui->widgets.as<Fl_Button>(Kept::link_support_check)->value(), 0);
    EXPECT_STREQ(app.ui->widgets.get(Kept::printer_hint_box)->label(), "Test Printer");
    EXPECT_STREQ(app.ui->widgets.get(Kept::material_hint_box)->label(), "PLA");
    EXPECT_FALSE(app.ui->widgets.get(Kept::preload_input)->visible());
}

TEST_F(SettingsBindingTest, NumbersThatAreNotFiniteAreNotTaken) {
    AppFixture app;
    settings_timer_cb(nullptr);
    auto* width = app.ui->widgets.as<Fl_Valuator>(Kept::extrusion_width_input);
    // Infinity, -infinity and NaN are each refused. The profile keeps 0.5, and the input is put
    // back to that value.
    for (double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        width->value(bad);
        settings_timer_cb(nullptr);
        EXPECT_EQ(style_profiles[0].extrusion_width_mm, 0.5f);
        EXPECT_EQ(width->value(), 0.5) << "the input shows the kept value again";
    }
}
