// The settings panel as rows: nine tabs of settings widgets, each tagged with the INI key it edits, and
// the column of controls to their right.
#include <FL/Enumerations.H>

#include "app/widget_callbacks.h"
#include "app/window_tables.h"

namespace {

using W = WidgetType;
using B = Binding;
using K = Kept;

// The settings tabs' labels: one point below the tables' 16, so that all nine fit the row of tabs.
constexpr std::uint8_t kTabLabelSize = 15;

// The panel is 720 x 325 at y 490, directly under the main window's upper group (18 + 472 = 490),
// so its bottom is 490 + 325 = 815. The tabs fill x 5 to 545. Each of the nine tabs is one depth-2
// group row at y 520, 295 tall, and all but Style carry kHidden, so only Style is visible at
// first. Tags such as "Printer", "Material" and "Plyvander" are shared by several tabs. The
// depth-1 rows after the Raster tab form the column from x 550, plus the 5 px side box at x 0.
const WidgetRow kSettingsPanelRows[] = {
    // ---- the panel and its tabs ----
    widget(0, W::group, nullptr, 0, 490, 720, 325).tag("group").keep(K::settings_panel),
    widget(1, W::settings_tabs, nullptr, 5, 490, 540, 325)
        .tag("group")
        .with(kRaisedBox | kNoLabel | kWhenRelease | kResizable)
        .on(cb_settings_tabs)
        .keep(K::settings_tabs),

    // ---- Style ----
    widget(2, W::group, "Style", 5, 520, 540, 295).tag("Style").with(kBold | kBlueLabel).size(kTabLabelSize),
    widget(3, W::choice, "Style Name", 85, 525, 445, 25)
        .tip("The style profile shown and used for slicing")
        .on(cb_style_name)
        .keep(K::style_name_choice),
    widget(3, W::check, "@+ @style", 10, 545, 50, 20)
        .tag("printer_link_style|1x")
        .tip("Link this style to the current printer (it is then offered first with that printer)")
        .on(cb_link_style)
        .keep(K::link_style_check),
    widget(3, W::value_input, "Extrusion Width [mm]", 210, 560, 50, 20)
        .tag("extrusion_width_mm", B::F)
        .min(0.01f)
        .init(0.5f)
        .tip("Width of one extruded line; usually a little more than the nozzle diameter")
        .keep(K::extrusion_width_input),
    widget(3, W::value_input, "# Loops", 330, 560, 50, 20)
        .tag("num_loops", B::F)
        .range(0, 25)
        .init(2.5f)
        .tip("Perimeter and loop lines around every wall; a fraction adds a thinner last loop")
        .keep(K::num_loops_input),
    widget(3, W::value_input, "Crown [mm]", 300, 620, 50, 20)
        .tag("crowning_threshold_mm|21.0", B::F)
        .init(1)
        .tip("Walls thinner than this are printed as one centre line (crown); negative turns crowning off"),
    widget(3, W::value_input, "Skin Thickness [mm]", 300, 590, 50, 20)
        .tag("skin_thickness_mm|1f", B::F)
        .init(0.875f)
        .tip("Thickness of the solid floors and roofs"),
    widget(3, W::group, "Layer Control (in [mm] or [%])", 15, 645, 335, 60).with(kLabelTopLeft),
    widget(4, W::text_input, "Layer Thickness", 130, 650, 50, 20)
        .tag("layer_thickness_mm", B::P)
        .tip("Layer height in mm, or a percentage of the extrusion width such as 50%")
        .keep(K::layer_thickness_input),
    widget(4, W::text_input, "Max", 215, 650, 50, 20)
        .tag("max_layer_thickness_mm|1t0", B::P)
        .tip("Thickest layer where the shape allows adaptive layers (mm or %); 0 keeps every layer the same")
        .keep(K::max_layer_input),
    widget(4, W::text_input, "1st", 295, 650, 50, 20)
        .tag("first_layer_thickness_mm|2t50%", B::P)
        .tip("Height of the first layer (mm or %)")
        .keep(K::first_layer_input),
    widget(4, W::text_input, "Bottom Stepover", 130, 680, 50, 20)
        .tag("unsupported_stepover_mm|2t50%", B::P)
        .tip("Spacing of the lines that bridge over air (mm or %)")
        .keep(K::bottom_stepover_input),
    widget(4, W::text_input, "Top", 210, 680, 50, 20)
        .tag("supported_stepover_mm|2t50%", B::P)
        .tip("Spacing of the solid lines on top of other material (mm or %)")
        .keep(K::top_stepover_input),
    widget(4, W::check, "Joint", 325, 680, 20, 20)
        .tag("force_joint_layers|2c", B::B)
        .with(kLabelLeft)
        .tip("All models share the same layer divisions")
        .on(cb_joint_layers),
    widget(3, W::value_input, "Inset\nSurface [mm]", 35, 740, 50, 20)
        .tag("inset_surface_xy_mm|20.0", B::F)
        .with(kLabelTop)
        .tip("Moves the outer surface inward by this much, at most half the extrusion width")
        .keep(K::inset_surface_input),
    widget(3, W::value_input, "Stacked Layers\n(Sparse Infill, Support)", 170, 740, 50, 20)
        .tag("stacked_layers|21", B::I)
        .with(kLabelTop)
        .range(1, 5)
        .init(1)
        .tip("Sparse infill and support are printed once every this many layers, thicker")
        .keep(K::stacked_layers_input),
    widget(3, W::value_slider, "@< Fast             Precise@>", 15, 780, 170, 20)
        .tag("quality_percentage", B::F)
        .with(kHorizontal)
        .range(0, 100)
        .step_by(1)
        .init(100)
        .tip("Blends the printer's fast and precise speeds")
        .on(cb_quality_slider)
        .keep(K::quality_slider),
    widget(3, W::choice, "Loop Order", 400, 570, 130, 25)
        .tag("loops_insideout|1o1", B::X)
        .with(kLabelTopLeft)
        .choices("Perimeter 1st|Loop1 > Perim|Perimeter Last")
        .tip("Which line of a wall is printed first"),
    widget(3, W::button, "Set % Infill", 365, 600, 75, 20)
        .tip("Choose the sparse infill by its percentage")
        .on(cb_set_infill),
    widget(3, W::scrollbar, "Infill Density", 365, 625, 165, 20)
        .tag("infill_density_denominator", B::I)
        .with(kHorizontal)
        .range(0, 11)
        .step_by(1)
        .init(5)
        .tip("Density of the sparse infill, from solid to hollow and vase")
        .on(cb_status_and_activation)
        .keep(K::infill_density_scrollbar),
    // Below the density bar and its label, each with its label above.
    widget(3, W::value_input, "Infill Extrusion\nWidth [mm]", 370, 690, 55, 20)
        .tag("infill_extrusion_width|1f", B::F)
        .with(kLabelTop)
        .min(0.01f)
        .init(0.5f)
        .tip("Width of the sparse infill lines")
        .keep(K::infill_width_input),
    widget(3, W::choice, "Infill Style", 435, 690, 95, 20)
        .tag("infill_st_oct_rnd", B::X)
        .with(kLabelTopRight)
        .choices("Straight|Octagonal|Rounded|Cellular")
        .tip("Pattern of the sparse infill")
        .on(cb_focus_back)
        .keep(K::infill_style_choice),
    // The group's title inside its top-left corner, the labels around its controls inside it.
    widget(3, W::group, "Seam Hiding", 280, 715, 255, 90).with(kLabelInsideLeft),
    widget(4, W::value_slider, "Seam Depth", 285, 735, 100, 20)
        .tag("seam_depth_scaler|11", B::F)
        .with(kHorizontal)
        .step_by(0.1f)
        .init(1)
        .tip("How far the loop's end is tucked into the wall"),
    widget(4, W::value_slider, "Seam Gap", 285, 770, 100, 20)
        .tag("seam_gap_scaler|10", B::F)
        .with(kHorizontal)
        .range(0, 4)
        .step_by(0.1f)
        .tip("Gap left between the start and the end of a loop"),
    widget(4, W::value_input, "Jitter\xC2\xBA", 395, 735, 40, 20)
        .tag("seam_jitter_degrees", B::F)
        .with(kLabelTopLeft)
        .range(0, 360)
        .tip("Seams wander by up to this angle from layer to layer")
        .on(cb_seam_jitter),
    widget(4, W::check, "Corners", 395, 755, 75, 25)
        .tag("use_corners|1s", B::B)
        .with(kOn)
        .tip("Put seams on corners where there are some"),
    widget(4, W::choice, "Join-Loop", 395, 780, 68, 20)
        .tag("join_perimeter_loop|2o1", B::X)
        .with(kLabelRight)
        .choices("Off|Seam|Full")
        .tip("Join the perimeter and the first loop into one path")
        .on(cb_focus_back),
    widget(4, W::line_dial, "Seam Angle", 485, 735, 45, 45)
        .tag("seam_angle_degrees", B::F)
        .with(kRoundBox | kLabelTopRight)
        .range(-360, 720)
        .step_by(5)
        .init(45)
        .angles(630, -450)
        .tip("Direction from the part's centre in which the seams are placed")
        .on(cb_seam_angle),
    widget(3, W::box, "Precision\n(vs. Speed)", 190, 770, 85, 35),
    widget(3, W::choice, "Travel", 15, 590, 130, 25)
        .tag("travel_mode", B::X)
        .with(kLabelTopLeft)
        .choices("Simple|Stay Inside|Avoid Edges")
        .tip("How travel moves between paths are routed")
        .keep(K::travel_choice),

    // ---- Support ----
    widget(2, W::group, "Support", 5, 520, 539, 295)
        .tag("Support")
        .with(kHidden | kBold | kBlueLabel)
        .size(kTabLabelSize),
    widget(3, W::choice, "Support Name", 105, 525, 425, 25)
        .tip("The support profile shown and used for slicing")
        .on(cb_support_name)
        .keep(K::support_name_choice),
    widget(3, W::check, "@+ @support", 10, 545, 50, 20)
        .tag("printer_link_support|1x")
        .tip("Link this support profile to the current printer")
        .on(cb_link_support)
        .keep(K::link_support_check),
    widget(3, W::slider, "@< Off [Support]  Dense@>", 10, 585, 200, 20)
        .tag("support_density", B::I)
        .with(kHorizontal | kLabelTop)
        .range(0, 6)
        .step_by(1)
        .init(3)
        .tip("How much support is built under overhangs; far left builds none")
        .on(cb_status_and_activation)
        .keep(K::support_density_slider),
    widget(3, W::text_input, "Main\nXYgap", 215, 585, 47, 20)
        .tag("support_gap_mm|1t75%", B::P)
        .with(kLabelTopLeft)
        .tip("Side gap between support and the part (mm or % of the extrusion width)")
        .keep(K::main_xygap_input),
    widget(3, W::choice, "Raft\nType", 265, 585, 62, 25)
        .tag("raft_mode", B::X)
        .with(kLabelTopLeft)
        .choices("Off|~Skirt|Grid|Pillar")
        .tip("A raft under the parts: none, a grid, or pillars")
        .on(cb_status_activation_focus)
        .keep(K::raft_type_choice),
    widget(3, W::group, "Support / Object Interface (in [mm])", 10, 630, 310, 100).with(kLabelTopLeft),
    widget(4, W::check, "Also on Top", 15, 635, 100, 20)
        .tag("use_lower_interface|1c", B::B)
        .tip("Also put an interface where support stands on the part")
        .keep(K::also_on_top_check),
    widget(4, W::check, "Make Solid", 15, 665, 95, 20)
        .tag("solid_interface|1c", B::B)
        .tip("Print the interface as a solid layer"),
    widget(4, W::value_input, "Z Band", 125, 665, 35, 20)
        .tag("interface_band_mm|21.5", B::F)
        .with(kLabelTopLeft)
        .range(0, 10)
        .init(2)
        .tip("Height of the interface band under the part"),
    widget(4, W::text_input, "interface\nXYgap", 175, 665, 47, 20)
        .tag("interface_gap_mm|1t75%", B::P)
        .with(kLabelTopLeft)
        .tip("Side gap between the interface and the part (mm or % of the extrusion width)")
        .keep(K::interface_xygap_input),
    widget(4, W::value_input, "Zgap", 232, 665, 35, 20)
        .tag("interface_Z_gap_mm|10", B::F)
        .with(kLabelTopLeft)
        .tip("Vertical gap between the interface and the part"),
    widget(4, W::check, "Bond", 265, 635, 53, 20)
        .tag("raft_interface_bond|1c", B::B)
        .tip("Bond the raft's interface to the part")
        .keep(K::bond_check),
    widget(4, W::value_input, "Angle", 15, 705, 40, 20)
        .tag("interface_angle_deg|230", B::F)
        .with(kLabelTopLeft)
        .range(0, 90)
        .init(30)
        .tip("Direction of the interface lines in degrees"),
    widget(4, W::value_input, "Stride", 60, 705, 40, 20)
        .tag("interface_stride_mm|1x", B::F)
        .with(kLabelTopLeft)
        .range(0.1f, 100)
        .init(1.5f)
        .tip("Spacing of the interface lines"),
    widget(4, W::value_input, "Width", 105, 705, 40, 20)
        .tag("interface_width_mm|1x", B::F)
        .with(kLabelTopLeft)
        .min(0.01f)
        .init(0.5f)
        .tip("Width of the interface lines"),
    widget(4, W::value_input, "1st Width", 155, 705, 40, 20)
        .tag("interface_1st_layer_width_mm|1x", B::F)
        .with(kLabelTopLeft)
        .range(0.1f, 10)
        .init(1)
        .tip("Width of the interface lines of the first layer"),
    widget(4, W::value_input, "1st Zgap", 217, 705, 45, 20)
        .tag("first_Z_gap_mm|10", B::F)
        .with(kLabelTopLeft)
        .tip("Extra gap above the first interface layer"),
    widget(4, W::simple_counter, "Raft Int\nLayers", 269, 705, 50, 20)
        .tag("raft_interface_layers|1x", B::I)
        .with(kLabelTopRight)
        .range(0, 5)
        .step_by(1)
        .tip("Extra interface layers on top of the raft"),
    widget(3, W::choice, "Prime Pillar / Wall", 330, 570, 165, 40)
        .tag("prime_pillar_mode", B::X)
        .with(kLabelTopLeft)
        .choices("No Prime Structure|Single Pillar\n  (All the way up)|Short Pillar\n  (to last ext "
                 "change)|~Skirt\n  "
                 "(1st layer only)|Short Wall\n  (to last ext change)|Wall\n  (all layers)")
        .tip("Where a new extruder primes before printing on the parts")
        .on(cb_status_activation_focus)
        .keep(K::prime_pillar_choice),
    widget(3, W::dial, nullptr, 500, 570, 40, 40)
        .tag("pillar_placement", B::I)
        .range(-8, 8)
        .step_by(2)
        .init(3)
        .angles(-360, 360)
        .tip("Corner of the bed for the prime pillar; the parts are packed toward it too")
        .on(cb_pillar_dial)
        .keep(K::pillar_dial),
    widget(3, W::slider, "Support Angle", 330, 630, 100, 20)
        .tag("support_angle_deg|150", B::F)
        .with(kHorizontal | kLabelTopLeft)
        .range(0, 90)
        .step_by(1)
        .init(45)
        .tip("Overhangs steeper than this angle from vertical get support")
        .on(cb_support_angle)
        .keep(K::support_angle_slider),
    widget(3, W::value_input, "Inflate Support", 485, 630, 50, 20)
        .tag("support_inflate_mm|11", B::F)
        .with(kLabelTopRight)
        .tip("Support reaches this far beyond the overhang")
        .keep(K::inflate_support_input),
    widget(3, W::value_input, "Support\nZ-Roof [mm]", 330, 680, 100, 20)
        .tag("support_z_max_mm|1-1", B::F)
        .with(kLabelTopLeft)
        .init(-1)
        .tip("No support above this height; negative for no limit")
        .on(cb_z_roof_preview)
        .keep(K::support_z_roof_input),
    widget(3, W::value_input, "Inflate Raft\n&& Prime Gap", 405, 705, 40, 20)
        .tag("raft_inflate_mm|12", B::F)
        .tip("The raft reaches this far beyond the parts; also the gap to the prime pillar")
        .keep(K::inflate_raft_input),
    widget(3, W::group, "Raft Grid Options (in [mm])", 10, 750, 300, 55),
    widget(4, W::value_input, "@2< Stride", 70, 755, 40, 20)
        .tag("raft_hi_stride_mm|21.5", B::F)
        .range(0.1f, 100)
        .init(1.5f)
        .tip("Line spacing of the raft's upper layer"),
    widget(4, W::value_input, "@2< Thick", 165, 755, 40, 20)
        .tag("raft_hi_thick_mm|20.25", B::F)
        .range(0, 10)
        .init(0.25f)
        .tip("Thickness of the raft's upper layer"),
    widget(4, W::value_input, "@2< Width", 265, 755, 40, 20)
        .tag("raft_hi_width_mm|20.35", B::F)
        .min(0.01f)
        .init(0.5f)
        .tip("Line width of the raft's upper layer"),
    widget(4, W::value_input, "@2> Stride", 70, 780, 40, 20)
        .tag("raft_lo_stride_mm|22.5", B::F)
        .range(0.1f, 100)
        .init(2.5f)
        .tip("Line spacing of the raft's lower layer"),
    widget(4, W::value_input, "@2> Thick", 165, 780, 40, 20)
        .tag("raft_lo_thick_mm|20.25", B::F)
        .range(0, 10)
        .init(0.25f)
        .tip("Thickness of the raft's lower layer"),
    widget(4, W::value_input, "@2> Width", 265, 780, 40, 20)
        .tag("raft_lo_width_mm|20.5", B::F)
        .min(0.01f)
        .init(0.5f)
        .tip("Line width of the raft's lower layer"),
    widget(3, W::group, "Sheathe", 445, 670, 95, 85),
    widget(4, W::choice, "Mode", 450, 690, 87, 20)
        .tag("support_sheathe|1x", B::X)
        .with(kLabelTopLeft)
        .choices("Disabled|Sparse|Both|Interface")
        .tip("Wrap the support in a thin wall that holds it together")
        .on(cb_status_activation_focus)
        .keep(K::sheathe_mode_choice),
    widget(4, W::value_input, "Z-Roof [mm]", 450, 730, 85, 20)
        .tag("sheathe_z_max_mm|15", B::F)
        .with(kLabelTopLeft)
        .init(-1)
        .tip("No sheathe above this height; negative for no limit")
        .on(cb_z_roof_preview)
        .keep(K::sheathe_z_roof_input),
    widget(3, W::group, "Brim / Skirt (in [mm])", 315, 760, 225, 45).with(kLabelTopLeft),
    widget(4, W::value_input, "Dia", 320, 780, 45, 20)
        .tag("brim_mm|1x", B::F)
        .with(kLabelTopLeft)
        .tip("Width of the brim around the first layer; 0 for none"),
    widget(4, W::value_input, "Ht", 375, 780, 45, 20)
        .tag("brim_ht_mm|10", B::F)
        .with(kLabelTopLeft)
        .tip("Height of the brim"),
    widget(4, W::value_input, "Gap", 430, 780, 45, 20)
        .tag("brim_gap_mm|1x", B::F)
        .with(kLabelTopLeft)
        .tip("Gap between the part and the brim; a gap makes it a skirt"),
    widget(4, W::check, "Fillet", 520, 765, 20, 20)
        .tag("brim_fillet|1s", B::B)
        .with(kOn)
        .with(kLabelLeft)
        .tip("Round the brim into the part's corner"),
    widget(4, W::check, "Latch", 520, 785, 20, 20)
        .tag("brim_latch|1c", B::B)
        .with(kLabelLeft)
        .tip("Hook the brim into the part so that it holds the edges down"),

    // ---- Ext Map ----
    widget(2, W::group, "Ext Map", 5, 520, 540, 295)
        .tag("Printer")
        .with(kHidden | kBold | kBlueLabel)
        .size(kTabLabelSize)
        .keep(K::ext_map_tab),
    widget(3, W::box, "Note: this mapping is saved with Printer profile", 10, 524, 525, 27),
    widget(3, W::choice, "Extruder 1 Material", 15, 580, 300, 25)
        .tag("ext_1_mat_name", B::N)
        .with(kLabelTopLeft)
        .tip("The material loaded in extruder 1")
        .on(cb_extruder_material)
        .keep(K::ext1_material_choice),
    widget(3, W::choice, "Extruder 2 Material", 15, 635, 300, 25)
        .tag("ext_2_mat_name", B::N)
        .with(kLabelTopLeft)
        .tip("The material loaded in extruder 2")
        .on(cb_extruder_material)
        .keep(K::ext2_material_choice),
    widget(3, W::choice, "Extruder 3 Material", 15, 690, 300, 25)
        .tag("ext_3_mat_name", B::N)
        .with(kLabelTopLeft)
        .tip("The material loaded in extruder 3")
        .on(cb_extruder_material)
        .keep(K::ext3_material_choice),
    widget(3, W::choice, "Extruder 4 Material", 15, 745, 300, 25)
        .tag("ext_4_mat_name", B::N)
        .with(kLabelTopLeft)
        .tip("The material loaded in extruder 4")
        .on(cb_extruder_material)
        .keep(K::ext4_material_choice),
    widget(3, W::choice, "Extruder Ordering Optimization", 330, 580, 205, 25)
        .tag("ext_order_optimize", B::X)
        .with(kLabelTopLeft)
        .choices("Reuse Latest (least time)|Fixed Order (most cooling)")
        .tip("Order of the extruders within a layer")
        .on(cb_focus_back)
        .keep(K::ext_order_choice),
    widget(3, W::group, "Default\nExtruder Mapping", 340, 650, 180, 120),
    widget(4, W::choice, "Default\nObject Ext", 350, 685, 75, 25)
        .tag("model_ext", B::X)
        .with(kLabelTopLeft)
        .choices("Ext 1|Ext 2|Ext 3|Ext 4")
        .tip("Extruder that prints the models")
        .on(cb_extruder_role)
        .keep(K::model_ext_choice),
    widget(4, W::choice, "Interface Ext", 435, 685, 75, 25)
        .tag("support_ext", B::X)
        .with(kLabelTopLeft)
        .choices("Ext 1|Ext 2|Ext 3|Ext 4")
        .tip("Extruder that prints the support interface")
        .on(cb_extruder_role)
        .keep(K::interface_ext_choice),
    widget(4, W::choice, "Raft Ext", 350, 735, 75, 25)
        .tag("raft_ext", B::X)
        .with(kLabelTopLeft)
        .choices("Ext 1|Ext 2|Ext 3|Ext 4")
        .tip("Extruder that prints the raft")
        .on(cb_extruder_role)
        .keep(K::raft_ext_choice),
    widget(4, W::choice, "Support Ext", 435, 735, 75, 25)
        .tag("support_body_ext", B::X)
        .with(kLabelTopLeft)
        .choices("Ext 1|Ext 2|Ext 3|Ext 4")
        .tip("Extruder that prints the support")
        .on(cb_extruder_role)
        .keep(K::support_ext_choice),
    // ---- Printer ----
    widget(2, W::group, "Printer", 5, 520, 540, 295)
        .tag("Printer")
        .with(kHidden | kBold | kBlueLabel)
        .size(kTabLabelSize),
    widget(3, W::choice, "Printer Name", 95, 525, 435, 25)
        .tip("The printer profile shown and used for slicing")
        .on(cb_printer_name)
        .keep(K::printer_name_choice),
    widget(3, W::tabs, "Printer", 5, 550, 540, 265).with(kNoLabel),
    widget(4, W::group, "Hardware", 5, 570, 540, 245).tag("Printer").with(kBold | kBlueLabel).size(12),
    widget(5, W::counter, "Number of Extruders", 15, 595, 130, 20)
        .tag("num_extruders|1x", B::I)
        .with(kLabelTop)
        .range(1, 4)
        .step_by(1)
        .init(1)
        .tip("How many extruders the printer has")
        .on(cb_num_extruders)
        .keep(K::num_extruders_counter),
    widget(5, W::value_slider, "Loop / Solid Infill Overlap", 165, 595, 180, 20)
        .tag("solid_loop_overlap_fraction|20.1", B::F)
        .with(kHorizontal | kLabelTop)
        .range(0, 1.25f)
        .init(0.15f)
        .tip("How far solid infill overlaps the innermost loop, as a fraction of the width"),
    widget(5, W::value_input, "$ / hour", 100, 720, 65, 20)
        .tag("cost_per_hour|1x", B::F)
        .tip("Running cost of the printer per hour, for the cost estimate")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "Z Step [mm]", 95, 625, 75, 20)
        .tag("z_step_mm|2x", B::F)
        .tip("Layer heights are rounded to whole steps of the Z axis; 0 for no rounding"),
    widget(5, W::value_input, "Min Segment\nLength [mm]", 270, 625, 75, 20)
        .tag("min_seg_len_mm|2x", B::F)
        .tip("Shorter path segments are merged"),
    widget(5, W::value_input, "Bed Size [mm]  X @<->", 145, 660, 40, 20)
        .tag("bed_size_x_mm|1x", B::F)
        .init(270)
        .tip("Printable width of the bed"),
    widget(5, W::value_input, "Y @<->", 225, 660, 40, 20)
        .tag("bed_size_y_mm|1x", B::F)
        .init(205)
        .tip("Printable depth of the bed"),
    widget(5, W::value_input, "Z @<->", 305, 660, 40, 20)
        .tag("bed_size_z_mm|1x", B::F)
        .init(180)
        .tip("Printable height"),
    widget(5, W::value_input, "Bed Center [mm]  X", 145, 690, 40, 20)
        .tag("bed_offset_x_mm|1x", B::F)
        .tip("Printer X coordinate of the bed's centre"),
    widget(5, W::value_input, ", Y", 210, 690, 40, 20)
        .tag("bed_offset_y_mm|1x", B::F)
        .tip("Printer Y coordinate of the bed's centre"),
    widget(5, W::check, "Bed is Round", 225, 720, 105, 20).tag("round_bed|1x", B::B).tip("The bed is a disc"),
    widget(5, W::value_input, "Bed Roughness [mm]", 160, 750, 50, 20)
        .tag("bed_roughness_mm|10.0", B::F)
        .tip("Unevenness of the bed that the first layer must bridge"),
    widget(5, W::value_input, "Z-Settle [mm]", 315, 750, 50, 20)
        .tag("z_settle_mm|10.0", B::F)
        .range(0, 10)
        .init(0.4f)
        .tip("How far the first layers settle into the bed"),
    widget(5, W::value_input, "Z Offset [mm]", 470, 750, 50, 20)
        .tag("bed_offset_z_mm|1x", B::F)
        .tip("Added to every Z coordinate"),
    widget(5, W::text_input, "Bed STL Model", 115, 785, 390, 20)
        .tag("bed_STL_filename|1x", B::T)
        .tip("An STL model drawn as the bed in the 3D view")
        .keep(K::bed_stl_input),
    widget(5, W::button, "...", 510, 785, 24, 20)
        .tag("bed_model_button|1x")
        .tip("Choose the STL model of the bed")
        .on(cb_bed_model_button),
    widget(5, W::group, "Printer Color\nScheme & Hint", 350, 605, 190, 140),
    widget(6, W::button, "Fore", 355, 610, 50, 20)
        .tag("co_fore", B::K)
        .tip("Foreground color.  Black means 'do not set'")
        .on(cb_printer_colour),
    widget(6, W::button, "Back", 410, 610, 50, 20)
        .tag("co_back", B::K)
        .tip("Background color.  Black means 'do not set'")
        .on(cb_printer_colour),
    widget(6, W::button, "3D Back", 465, 610, 70, 20)
        .tag("co_3D_back", B::K)
        .tip("3D Background color.  Black means 'do not set'")
        .on(cb_printer_colour),
    widget(6, W::text_editor, "Descriptor", 355, 650, 180, 90)
        .tag("printer_ID_string", B::D)
        .tip("A note shown in the 3D view, to recognise the printer")
        .on(cb_descriptor),
    widget(4, W::group, "Firmware", 5, 570, 540, 245)
        .tag("Printer")
        .with(kHidden | kBold | kBlueLabel)
        .size(12),
    widget(5, W::choice, "Firmware Type", 15, 595, 265, 25)
        .tag("firmware_type|1x", B::X)
        .with(kLabelTopLeft)
        .choices("3D Systems (CubeX / BFB)|5D - Relative E|5D - Absolute E|5D - Abs E no Reset (makerbot)")
        .tip("The G-code dialect of the printer's firmware")
        .on(cb_status_activation_focus)
        .keep(K::firmware_type_choice),
    widget(5, W::text_input, "File Extension", 325, 595, 185, 20)
        .tag("extension|1x", B::T)
        .with(kLabelTopLeft)
        .tip("Extension of the G-code files, without the dot"),
    widget(5, W::choice, "Mark Path Start/Stop", 15, 635, 170, 25)
        .tag("add_m101_g10|1x", B::X)
        .with(kLabelTopLeft)
        .choices("Do not mark (None)|M101/3|G10/1")
        .tip("Commands that mark where extrusion starts and stops")
        .on(cb_focus_back)
        .keep(K::mark_path_choice),
    widget(5, W::check, "Include Comments", 15, 695, 140, 25)
        .tag("add_comments|1s", B::B)
        .with(kOn)
        .tip("Write comments and the settings into the G-code"),
    widget(5, W::text_input, "Fan On", 350, 680, 65, 20)
        .tag("fan_on|1x", B::T)
        .with(kLabelTopLeft)
        .tip("Command that switches the fan on"),
    widget(5, W::text_input, "Fan Off", 425, 680, 65, 20)
        .tag("fan_off|1x", B::T)
        .with(kLabelTopLeft)
        .tip("Command that switches the fan off"),
    widget(5, W::check, "Fan can do PWM\n(e.g. 'M106 Snnn')", 345, 705, 145, 40)
        .tag("fan_pwm|1x", B::B)
        .with(kOn)
        .tip("The fan command takes a speed value"),
    widget(5, W::value_input, "Max Nodes / s", 210, 735, 70, 20)
        .tag("max_nodes_per_s|1x", B::F)
        .tip("Most path points per second the firmware can take; 0 for no limit"),
    widget(5, W::text_input, "Post-Process", 15, 785, 520, 20)
        .tag("post_process|1x", B::H)
        .with(kLabelTopLeft)
        .tip("Command run on every saved G-code file; <FILE> is the file's name"),
    widget(5, W::check, "G4 Dwell P is in seconds", 15, 665, 180, 25)
        .tag("g4p_uses_seconds|1x", B::B)
        .tip("The firmware reads the dwell time P in seconds instead of milliseconds"),
    widget(4, W::group, "Speed", 5, 570, 540, 245).tag("Printer").with(kHidden | kBold | kBlueLabel).size(12),
    widget(5, W::box, "All speeds in [mm/s]", 125, 575, 235, 20),
    widget(5, W::group, "'Fast' (Lower quality)", 15, 615, 160, 140),
    widget(6, W::value_input, ">>> Top", 20, 620, 40, 20)
        .tag("hi_speed_top_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(15)
        .tip("Speed of top surfaces when the quality slider is at Fast")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, ">>> Perimeter", 20, 645, 40, 20)
        .tag("hi_speed_perim_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(15)
        .tip("Speed of the outer wall when the quality slider is at Fast")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, ">>> Loops", 20, 670, 40, 20)
        .tag("hi_speed_loops_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(65)
        .tip("Speed of the inner loops when the quality slider is at Fast")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, ">>> Solid Infill &&\n>>> Support*", 20, 700, 40, 20)
        .tag("hi_speed_solid_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(60)
        .tip("Speed of solid infill and support when the quality slider is at Fast")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, ">>> Sparse Infill*", 20, 730, 40, 20)
        .tag("hi_speed_sparse_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(75)
        .tip("Speed of sparse infill when the quality slider is at Fast")
        .on(cb_estimate_inputs),
    widget(5, W::group, "'Precise' (Slower)", 185, 615, 145, 140),
    widget(6, W::value_input, "> Top", 190, 620, 40, 20)
        .tag("lo_speed_top_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(5)
        .tip("Speed of top surfaces when the quality slider is at Precise")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, "> Perimeter", 190, 645, 40, 20)
        .tag("lo_speed_perim_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(5)
        .tip("Speed of the outer wall when the quality slider is at Precise")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, "> Loops", 190, 670, 40, 20)
        .tag("lo_speed_loops_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(20)
        .tip("Speed of the inner loops when the quality slider is at Precise")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, "> Solid Infill &&\n> Support*", 190, 700, 40, 20)
        .tag("lo_speed_solid_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(15)
        .tip("Speed of solid infill and support when the quality slider is at Precise")
        .on(cb_estimate_inputs),
    widget(6, W::value_input, "> Sparse Infill*", 190, 730, 40, 20)
        .tag("lo_speed_sparse_mm_per_s|1x", B::F)
        .with(kLabelRight)
        .init(30)
        .tip("Speed of sparse infill when the quality slider is at Precise")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "X,Y Travel Speed", 485, 580, 50, 20)
        .tag("travel_speed_mm_per_s|2250", B::F)
        .init(250)
        .tip("Speed of moves without extrusion")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "Z-Speed", 485, 610, 50, 20)
        .tag("z_speed_mm_per_s|23.5", B::F)
        .range(1, 5000)
        .init(3.5f)
        .tip("Speed of the Z axis")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "1st Layer Max Speed", 485, 640, 50, 20)
        .tag("first_layer_speed_mm_per_s|210", B::F)
        .range(1, 5000)
        .init(10)
        .tip("Fastest speed on the first layer")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "Limit Increase / Layer", 485, 670, 50, 20)
        .tag("dmax_per_layer_mm_per_s|25", B::F)
        .range(1, 5000)
        .init(5)
        .tip("After the first layer speeds rise by at most this much per layer")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "XY Accel [mm/s^2]", 485, 700, 50, 20)
        .tag("xy_accel_mm_per_s_per_s|21500", B::F)
        .init(1500)
        .tip("Acceleration of the X and Y axes, for the time estimate")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "XY Steps per mm", 300, 785, 50, 20)
        .tag("xy_steps_per_mm|1150", B::F)
        .init(1150)
        .tip("Motor steps per millimetre of the X and Y axes")
        .on(cb_estimate_inputs)
        .keep(K::xy_steps_input),
    widget(5, W::value_input, "Rim Speed (Deltas)", 135, 785, 50, 20)
        .tag("rim_speed_mm_per_s|1100", B::F)
        .with(kInactive | kHidden)
        .init(100)
        .tip("Speed limit near the rim of a delta printer's bed")
        .on(cb_estimate_inputs),
    widget(5, W::box, "* sets the speed for the Stacked version as well", 15, 758, 315, 22),
    widget(5, W::value_input, "@2< Raft Speed", 485, 730, 50, 20)
        .tag("top_raft_speed_mm_per_s|220", B::F)
        .range(1, 5000)
        .init(10)
        .tip("Speed of the raft's upper layer")
        .on(cb_estimate_inputs),
    widget(5, W::value_input, "@2> Raft Speed", 485, 760, 50, 20)
        .tag("bottom_raft_speed_mm_per_s|210", B::F)
        .range(1, 5000)
        .init(10)
        .tip("Speed of the raft's lower layer")
        .on(cb_estimate_inputs),
    widget(4, W::group, "Extruder Hardware", 5, 570, 540, 245)
        .tag("Printer")
        .with(kHidden | kBold | kBlueLabel)
        .size(12),
#define EXTRUDER_ROWS(n, y, gw)                                                              \
    widget(5, W::group, "Ext #" #n, 55, y, gw, 50).with(kLabelLeft).keep(K::ext##n##_group), \
        widget(6, W::choice, "Axis " #n, 60, y + 20, 40, 25)                                 \
            .tag("ext_axis_" #n "|1x", B::X)                                                 \
            .with(kLabelTopLeft)                                                             \
            .choices("E|A|B|C|D")                                                            \
            .tip("Axis letter that drives extruder " #n)                                     \
            .on(cb_focus_back),                                                              \
        widget(6, W::value_input, "Gain " #n, 110, y + 25, 40, 20)                           \
            .tag("ext_gain_" #n "|11.0", B::F)                                               \
            .with(kLabelTopLeft)                                                             \
            .init(1)                                                                         \
            .tip("Factor on the filament length fed by extruder " #n),                       \
        widget(6, W::value_input, "HeatT" #n, 160, y + 25, 55, 20)                           \
            .tag("heat_time_coef_" #n "|1x", B::F)                                           \
            .with(kLabelTopLeft)                                                             \
            .init(0.0025f)                                                                   \
            .tip("Warm-up time coefficient of extruder " #n ": seconds per degree squared")  \
            .keep(K::heat_t##n##_input),                                                     \
        widget(6, W::button, "@<-", 215, y + 25, 20, 20)                                     \
            .tag("calc_heat_" #n "|1x")                                                      \
            .tip("Work out the warm-up coefficient from a measured warm-up")                 \
            .on(cb_calc_heat),                                                               \
        widget(6, W::value_input, "NozDia" #n, 250, y + 25, 45, 20)                          \
            .tag("nozzle_dia_" #n "|2x", B::F)                                               \
            .with(kLabelTopLeft)                                                             \
            .init(0.4f)                                                                      \
            .tip("Nozzle diameter of extruder " #n),                                         \
        widget(6, W::value_input, "NozLen" #n, 310, y + 25, 45, 20)                          \
            .tag("nozzle_len_" #n "|2x", B::F)                                               \
            .with(kLabelTopLeft)                                                             \
            .init(0.6f)                                                                      \
            .tip("Length of the narrow bore of nozzle " #n),                                 \
        widget(6, W::value_input, "DrvLen" #n, 370, y + 25, 45, 20)                          \
            .tag("drive_len_" #n "|2x", B::F)                                                \
            .with(kLabelTopLeft)                                                             \
            .tip("Filament length from the drive gear to the nozzle tip of extruder " #n)
#define EXTRUDER_OFFSET_ROWS(n, y)                                  \
    widget(6, W::value_input, "X off " #n, 430, y + 25, 45, 20)     \
        .tag("ext_Xoff_" #n "|1x", B::F)                            \
        .with(kLabelTopLeft)                                        \
        .tip("X offset of extruder " #n " from extruder 1"),        \
        widget(6, W::value_input, "Y off " #n, 490, y + 25, 45, 20) \
            .tag("ext_Yoff_" #n "|1x", B::F)                        \
            .with(kLabelTopLeft)                                    \
            .tip("Y offset of extruder " #n " from extruder 1")
    EXTRUDER_ROWS(1, 580, 370),
    widget(5, W::value_input, "Extruder\nClearance", 460, 610, 65, 20)
        .tag("ext_radius|2x", B::F)
        .with(kLabelTopLeft)
        .tip("Radius around the nozzle that must stay clear of printed parts (sequential printing)"),
    EXTRUDER_ROWS(2, 640, 485),
    EXTRUDER_OFFSET_ROWS(2, 640),
    EXTRUDER_ROWS(3, 700, 485),
    EXTRUDER_OFFSET_ROWS(3, 700),
    EXTRUDER_ROWS(4, 760, 485),
    EXTRUDER_OFFSET_ROWS(4, 760),
#undef EXTRUDER_ROWS
#undef EXTRUDER_OFFSET_ROWS
    widget(4, W::group, "Associated Profiles", 5, 570, 540, 245)
        .tag("Printer")
        .with(kHidden | kBold | kBlueLabel)
        .size(12),
    widget(5, W::check_list, "Linked Styles", 10, 590, 170, 220)
        .tag("printer_link_styles|1x")
        .with(kLabelTopLeft)
        .tip("Styles linked to this printer")
        .on(cb_linked_profiles)
        .keep(K::linked_styles_list),
    widget(5, W::check_list, "Linked Supports", 190, 590, 170, 220)
        .tag("printer_link_supports|1x")
        .with(kLabelTopLeft)
        .tip("Support profiles linked to this printer")
        .on(cb_linked_profiles)
        .keep(K::linked_supports_list),
    widget(5, W::check_list, "Linked Materials", 370, 590, 170, 220)
        .tag("printer_link_materials|1x")
        .with(kLabelTopLeft)
        .tip("Materials linked to this printer")
        .on(cb_linked_profiles)
        .keep(K::linked_materials_list),
    // ---- Printer G-code ----
    widget(2, W::group, "@< Printer\nG-code", 5, 520, 540, 295)
        .tag("Printer")
        .with(kHidden | kBold | kBlueLabel)
        .size(10),
    widget(3, W::value_input, "[*] N Layers", 15, 575, 115, 20)
        .tag("every_N_layers|1x", B::I)
        .with(kLabelTopLeft)
        .tip("The N Layers G-code is inserted every this many layers; 0 never")
        .on(cb_every_n_layers),
    widget(3, W::button, "Defaults@>", 20, 780, 100, 25)
        .tip("Put the firmware's default commands in front of the templates")
        .on(cb_gcode_defaults),
    widget(3, W::tabs, nullptr, 135, 525, 405, 285),
    widget(4, W::text_editor, "Pre\nfix", 135, 575, 405, 235)
        .tag("g_code_prefix|2x", B::E)
        .with(kBold)
        .size(11)
        .tip("G-code at the start of the file")
        .keep(K::prefix_editor),
    widget(4, W::text_editor, "Pre-\nheat", 135, 575, 405, 235)
        .tag("g_code_preheat|2x", B::E)
        .with(kBold | kHidden)
        .size(11)
        .tip("G-code that heats an extruder ahead of its first use")
        .keep(K::preheat_editor),
    widget(4, W::text_editor, "Select\nNew Ext\n&& Warm", 135, 575, 405, 235)
        .tag("g_code_warm|2x", B::E)
        .with(kBold | kHidden)
        .size(11)
        .tip("G-code that selects an extruder and brings it to temperature")
        .keep(K::warm_editor),
    widget(4, W::text_editor, "Warm\nSame\nExt", 135, 575, 405, 235)
        .tag("g_code_same_warm|2f", B::E)
        .with(kBold | kHidden | kInactive)
        .size(11)
        .tip("G-code that warms the extruder already in use")
        .keep(K::same_warm_editor),
    widget(4, W::text_editor, "Cool\nSame\nExt", 135, 575, 405, 235)
        .tag("g_code_same_cool|2f", B::E)
        .with(kBold | kHidden | kInactive)
        .size(11)
        .tip("G-code that cools the extruder that stays in use")
        .keep(K::same_cool_editor),
    widget(4, W::text_editor, "Cool &&\nRetire\nOld Ext", 135, 575, 405, 235)
        .tag("g_code_cool|2x", B::E)
        .with(kBold | kHidden)
        .size(11)
        .tip("G-code that cools an extruder that is put away")
        .keep(K::cool_editor),
    widget(4, W::text_editor, "N [*]\nLayers", 135, 575, 405, 235)
        .tag("g_code_N_layers|1x", B::E)
        .with(kBold | kHidden)
        .size(11)
        .tip("G-code inserted every N layers")
        .keep(K::n_layers_editor),
    widget(4, W::text_editor, "Post\nfix", 135, 575, 405, 235)
        .tag("g_code_postfix|2x", B::E)
        .with(kBold | kHidden)
        .size(11)
        .tip("G-code at the end of the file")
        .keep(K::postfix_editor),
    widget(4, W::text_editor, "Pause\n&& Res", 135, 575, 405, 235)
        .tag("g_code_pause|2x", B::E)
        .with(kBold | kHidden)
        .size(11)
        .tip("G-code that pauses the print and resumes it")
        .keep(K::pause_editor),
    widget(3, W::box,
           "<EXT+n> <MAXZ>\n<X> <Y> <Z> <E> <%>\n<NEXTX> <NEXTY>\n<DESTRING>\n<BED> <BOX> "
           "<TEMP>\n<WARM1/2/3/4>\n"
           "<MAIN1/2/3/4>\n<LAYER> <TELAPSED>\n<TREMAIN> <TTOTAL>\n<MATL> <ACCEL>\n<PRIMEX> "
           "<PRIMEY>\n<TUNINGVAL>",
           5, 604, 130, 169)
        .size(11),
    // A long printer name wraps onto a second line above "[*] N Layers".
    widget(3, W::box, "Printer Name Hint", 10, 522, 125, 36).with(kWrap).size(12).keep(K::printer_hint_box),

    // ---- Material ----
    widget(2, W::group, "Matl", 5, 520, 540, 295)
        .tag("Material")
        .with(kHidden | kBold | kBlueLabel)
        .size(kTabLabelSize),
    widget(3, W::choice, "Material Name", 105, 525, 365, 25)
        .tip("The material profile shown")
        .on(cb_material_name)
        .keep(K::material_name_choice),
    widget(3, W::button, "Color", 475, 525, 60, 25)
        .tag("color", B::K)
        .tip("Select the color of this filament")
        .on(cb_material_colour),
    widget(3, W::check, "@+ @material", 10, 545, 50, 20)
        .tag("printer_link_material|1x")
        .tip("Link this material to the current printer")
        .on(cb_link_material)
        .keep(K::link_material_check),
    widget(3, W::value_input, "Diameter [mm]", 15, 585, 60, 20)
        .tag("fiber_dia_mm|1x", B::F)
        .with(kLabelTopLeft)
        .init(3)
        .tip("Diameter of the filament"),
    widget(3, W::group, "Temperature [C] for the <TEMP> token", 105, 575, 430, 30),
    widget(4, W::value_input, "Main", 145, 580, 40, 20)
        .tag("temperature_C|1x", B::I)
        .range(25, 400)
        .init(245)
        .tip("Printing temperature")
        .keep(K::temperature_input),
    widget(4, W::value_input, "Layer 1", 245, 580, 40, 20)
        .tag("first_layer_C|1f", B::I)
        .range(25, 400)
        .init(250)
        .tip("Printing temperature of the first layer"),
    widget(4, W::value_input, "Warm", 335, 580, 40, 20)
        .tag("keep_warm_C|1f", B::I)
        .range(25, 400)
        .init(160)
        .tip("Temperature an idle extruder is kept at"),
    widget(4, W::value_input, "Bed", 415, 580, 40, 20)
        .tag("bed_C|1f", B::I)
        .range(25, 400)
        .init(50)
        .tip("Bed temperature"),
    widget(4, W::value_input, "Box", 490, 580, 40, 20)
        .tag("chamber_C|140", B::I)
        .range(25, 400)
        .init(50)
        .tip("Chamber temperature"),
    widget(3, W::value_input, "PreloadVE [\xC2\xB5s]", 25, 630, 60, 20)
        .tag("matl_viscosity_over_elasticity_us|2x", B::F)
        .with(kLabelTopLeft)
        .tip("The material's viscosity over elasticity; sets how far ahead pressure is built up")
        .keep(K::preload_ve_input),
    widget(3, W::button, "@<- Init", 90, 630, 45, 20)
        .tag("preload_wizards_launch|2x")
        .tip("Work out a first PreloadVE value")
        .on(cb_preload_init),
    widget(3, W::value_input, "vP [mm/s]", 150, 630, 40, 20)
        .tag("preload_speed_mm_per_s|215.0", B::F)
        .with(kLabelTopLeft)
        .init(15)
        .tip("Filament speed of the preload and its release"),
    widget(3, W::value_input, "Preload", 485, 655, 50, 20)
        .tag("preload_factor|20.0", B::F)
        .with(kInactive)
        .range(0, 5)
        .init(0.5f)
        .tip("Preload length at a flow of 1 mm^3/s")
        .keep(K::preload_input),
    widget(3, W::group, "Flow Adjust", 300, 625, 135, 105),
    widget(4, W::value_input, "Flow Tweak", 395, 630, 35, 20)
        .tag("flowrate_tweak|21.0", B::F)
        .range(0, 2)
        .init(1)
        .tip("Factor on every computed flow"),
    widget(4, W::value_input, "Min [mm^3/s]", 395, 655, 35, 20)
        .tag("flow_min_mm3_per_s|20.1", B::F)
        .range(0.01f, 250)
        .init(0.1f)
        .tip("Slowest flow; slower paths are sped up"),
    widget(4, W::value_input, "Max [mm^3/s]", 395, 680, 35, 20)
        .tag("flow_max_mm3_per_s|210.0", B::F)
        .range(0.01f, 250)
        .init(10)
        .tip("Fastest flow the hot end can melt; faster paths are slowed down"),
    widget(4, W::value_input, "Cool [mm^3/s]", 395, 705, 35, 20)
        .tag("flow_cool_mm3_per_s|20.5", B::F)
        .range(0.01f, 250)
        .init(0.5f)
        .tip("Flow used on layers slowed down for cooling"),
    widget(3, W::choice, "Preheat", 445, 630, 90, 25)
        .tag("preheat_strategy|2x", B::X)
        .with(kLabelTopLeft)
        .choices("None|Safe|Early|Mid-Path")
        .tip("When the next extruder starts heating before a tool change"),
    widget(3, W::button, "@2> Cost Calc", 445, 680, 90, 20)
        .tag("calculate_cost_button|2x")
        .tip("Work out the cost per cm^3 from a spool's price and weight")
        .on(cb_cost_calc),
    widget(3, W::value_input, "$ / cm^3", 445, 700, 90, 20)
        .tag("cost_per_cm3|2x", B::F)
        .with(kLabelBottom)
        .init(10)
        .tip("Cost of the material per cubic centimetre")
        .on(cb_estimate_inputs)
        .keep(K::cost_per_cm3_input),
    widget(3, W::group, "Destring", 10, 670, 145, 135),
    widget(4, W::value_input, "Destring [mm]", 107, 680, 46, 20)
        .tag("destring_length|11.0", B::F)
        .range(0, 5)
        .init(1)
        .tip("Filament drawn back at the end of a path (retraction)"),
    widget(4, W::value_input, "velDstr [mm/s]", 107, 705, 46, 20)
        .tag("destring_speed_mm_per_s|115.0", B::F)
        .init(15)
        .tip("Speed of the retraction"),
    widget(4, W::value_input, "Wipe [mm]", 107, 730, 46, 20)
        .tag("wipe_mm|10.0", B::F)
        .tip("Length of the wipe move at the end of a path"),
    widget(4, W::value_input, "Min Jump[mm]", 107, 755, 46, 20)
        .tag("destring_min_mm|10", B::F)
        .tip("Shorter travel moves are made without retraction"),
    widget(4, W::value_input, "Trigger [mm]", 107, 780, 46, 20)
        .tag("destring_trigger_mm|110", B::F)
        .init(10)
        .tip("Travel moves over open space longer than this retract"),
    widget(3, W::group, "Fan / Cool", 160, 670, 130, 135),
    widget(4, W::value_slider, "Loops", 210, 680, 75, 20)
        .tag("fan_loops_percent|150", B::I)
        .with(kHorizontal | kLabelLeft)
        .range(0, 100)
        .step_by(5)
        .init(50)
        .tip("Fan duty on perimeters, loops and crowns, in percent"),
    widget(4, W::value_slider, "Inside", 210, 705, 75, 20)
        .tag("fan_inside_percent|10", B::I)
        .with(kHorizontal | kLabelLeft)
        .range(0, 100)
        .step_by(5)
        .tip("Fan duty on infill and support, in percent"),
    widget(4, W::value_slider, "Cool", 210, 730, 75, 20)
        .tag("fan_cool_percent|1100", B::I)
        .with(kHorizontal | kLabelLeft)
        .range(0, 100)
        .step_by(5)
        .init(100)
        .tip("Least fan duty on layers slowed down for cooling, in percent"),
    widget(4, W::value_input, "Fan Z [mm]", 245, 755, 40, 20)
        .tag("fan_Z_mm|11", B::F)
        .init(1)
        .tip("The fan runs only above this height")
        .on(cb_fan_z)
        .keep(K::fan_z_input),
    widget(4, W::text_input, "Min Layer [s]", 245, 780, 40, 20)
        .tag("min_layer_time_s|1t5", B::S)
        .tip("Shortest time per layer in seconds; 5/ means 5 seconds per mm of layer thickness"),
    widget(3, W::group, "Shrink", 295, 775, 240, 30),
    widget(4, W::value_input, "%x", 320, 780, 50, 20)
        .tag("shrink_percent_xy|1x", B::F)
        .range(0, 100)
        .tip("Shrinkage of the material across X, in percent; the model is enlarged to make up"),
    widget(4, W::value_input, "%z", 480, 780, 50, 20)
        .tag("shrink_percent_z|10.0", B::F)
        .range(0, 100)
        .tip("Shrinkage of the material in Z, in percent"),
    widget(4, W::value_input, "%y", 400, 780, 50, 20)
        .tag("shrink_percent_y|10.0", B::F)
        .range(0, 100)
        .tip("Shrinkage of the material across Y, in percent"),
    widget(3, W::group, "Purge", 295, 740, 185, 30).keep(K::purge_group),
    widget(4, W::value_input, "[mm^3]", 345, 745, 25, 20)
        .tag("purge_vol_mm3", B::F)
        .init(42)
        .tip("Volume purged when this material is loaded"),
    widget(4, W::value_slider, "Bleed", 415, 745, 60, 20)
        .tag("purge_color_strength", B::F)
        .with(kHorizontal)
        .step_by(0.5f)
        .init(0.5f)
        .tip("How strongly the colour bleeds into the next material"),
    widget(3, W::value_input, "Z-lift[mm]", 235, 630, 40, 20)
        .tag("Z_lift_mm|1x", B::F)
        .with(kLabelTopLeft)
        .range(0, 100)
        .tip("The nozzle lifts this much on travel moves"),

    // ---- Material G-code ----
    widget(2, W::group, "@< Matl\nG-code", 5, 520, 540, 295)
        .tag("Material")
        .with(kHidden | kBold | kBlueLabel)
        .size(10),
    widget(3, W::text_editor, "Material G-code Token <MATL>", 15, 540, 315, 150)
        .tag("g_code_matl|2x", B::E)
        .with(kLabelTopLeft)
        .tip("G-code put wherever a template uses <MATL>")
        .keep(K::matl_gcode_editor),
    widget(3, W::text_editor, "Custom Syntax  <TOKEN>=[G-code]", 15, 715, 315, 90)
        .tag("g_code_matl_custom|2x", B::E)
        .with(kLabelTopLeft)
        .tip("Tokens of this material, one a line: <NAME>=[G-code]")
        .keep(K::matl_custom_editor),
    widget(3, W::button, "Verify Custom Tokens", 245, 690, 155, 20)
        .with(kInactive | kHidden)
        .tip("Check the custom tokens' syntax")
        .on(cb_verify_tokens),
    widget(3, W::text_editor, "Notes", 340, 540, 195, 265)
        .tag("matl_user_notes|1x", B::E)
        .with(kLabelTopLeft)
        .tip("Your notes on this material"),
    // Right of the editors' titles, level with them.
    widget(3, W::box, "Material Name Hint", 380, 522, 155, 18)
        .with(kLabelInsideRight)
        .size(12)
        .keep(K::material_hint_box),

    // ---- Misc. ----
    widget(2, W::group, "Misc.", 5, 520, 540, 295)
        .tag("Plyvander")
        .with(kHidden | kBold | kBlueLabel)
        .size(kTabLabelSize),
    widget(3, W::choice, "Multiple Object\nPrint Order", 15, 565, 305, 45)
        .with(kLabelTopLeft)
        .choices(
            "Simultaneous\n    (all objects at the same time, sorted)|Sequential\n    (one object at a time, "
            "short to tall)|Model Tab Order\n    (all objects at the same time, unsorted)")
        .tip("Print all models layer by layer together, or one after another")
        .on(cb_print_order)
        .keep(K::print_order_choice),
    widget(3, W::choice, "Sequential Pack Style", 15, 650, 305, 25)
        .with(kLabelTopLeft)
        .choices("Diagonal Non-Overlap (Cartesian printers)|Extra Space (delta printers)")
        .tip("How models printed one after another are spaced on the bed")
        .on(cb_sequential_pack_style)
        .keep(K::sequential_pack_choice),
    widget(3, W::value_input, "RAM [MB]\nWarning", 25, 735, 65, 20)
        .tag("memory_threshold_MB|1f")
        .with(kLabelTopLeft)
        .init(1)
        .tip("Warn before a slice that needs more memory than this")
        .keep(K::ram_warning_input),
    widget(3, W::value_input, "Physical\nRAM [MB]", 105, 735, 65, 20)
        .with(kLabelTopLeft | kInactive)
        .init(1)
        .tip("Memory of this computer")
        .keep(K::physical_ram_input),
    widget(3, W::value_slider, "Slicing Threads", 25, 780, 145, 20)
        .with(kHorizontal)
        .min(1)
        .step_by(1)
        .init(1)
        .tip("Worker threads used for slicing")
        .keep(K::slicing_threads_slider),
    widget(3, W::text_editor, "Pause after Z: manual entry", 330, 545, 210, 265)
        .with(kLabelTopLeft)
        .tip("Heights after which the print pauses, one a line")
        .keep(K::pause_heights_editor),
    widget(3, W::choice, "Object Packing\nQuality", 210, 730, 110, 25)
        .with(kLabelTopLeft)
        .choices("Fast|Balanced|Precise")
        .tip("How hard the arrangement of the bed tries to pack the models closely")
        .on(cb_packing_quality)
        .keep(K::packing_quality_choice),

    // ---- Oversampling ----
    widget(2, W::group, "Raster", 5, 520, 540, 295)
        .tag("Plyvander")
        .with(kHidden | kBold | kBlueLabel)
        .size(kTabLabelSize)
        .keep(K::oversample_tab),
    widget(3, W::value_input, "Oversample Resolution [mm]", 315, 790, 65, 20)
        .tag("oversample_mm|20.125")
        .init(0.125f)
        .tip("Cell size of the slicing raster; smaller is finer and slower")
        .keep(K::oversample_input),

    // ---- controls right of the tabs ----
    widget(1, W::check, "Show Settings", 550, 490, 130, 20)
        .with(kInactive | kHidden)
        .tip("Show or hide the settings tabs")
        .on(cb_show_settings)
        .keep(K::show_settings_check),
    widget(1, W::choice, "Settings Level", 560, 525, 125, 25)
        .with(kLabelTopLeft)
        .choices("Basic|Intermediate|Expert")
        .tip("Settings above this experience level are locked")
        .on(cb_settings_level)
        .keep(K::settings_level_choice),
    widget(1, W::check, "@8< Force", 690, 525, 20, 25)
        .with(kLabelTopRight)
        .tip("Force any settings above the 'Settings Level' to use defaults")
        .on(cb_force_defaults)
        .keep(K::force_check),
    widget(1, W::box, "Actual Speeds", 550, 555, 165, 100)
        .with(kLabelInsideLeft)
        .size(12)
        .keep(K::actual_speeds_box),
    widget(1, W::group, nullptr, 615, 660, 100, 80),
    widget(2, W::button, "Center", 620, 665, 70, 50)
        .tip("Put the packed models back in the middle")
        .on(cb_center),
    widget(2, W::slider, "Place X", 620, 720, 70, 15)
        .with(kHorizontal | kNoLabel)
        .range(-1, 1)
        .step_by(0.05f)
        .tip("Move the packed models along X")
        .on(cb_place_x)
        .keep(K::place_x_slider),
    widget(2, W::slider, "Place Y", 695, 665, 15, 70)
        .with(kNoLabel)
        .range(-1, 1)
        .step_by(0.05f)
        .tip("Move the packed models along Y")
        .on(cb_place_y)
        .keep(K::place_y_slider),
    widget(1, W::box, "Style\nSupport\nPrinter\nMaterials", 0, 490, 5, 325)
        .with(kInactive)
        .keep(K::side_label_box),
    widget(1, W::group, "Profiles", 550, 745, 165, 40).with(kLabelTopLeft).keep(K::profiles_group),
    widget(2, W::button, "Copy", 555, 750, 40, 30)
        .tip("Copy this profile into a new one")
        .on(cb_profile_copy)
        .keep(K::profile_copy_button),
    widget(2, W::button, "Rename", 600, 750, 60, 30)
        .tip("Rename this profile")
        .on(cb_profile_rename)
        .keep(K::profile_rename_button),
    widget(2, W::button, "Delete", 665, 750, 45, 30)
        .tip("Delete the current profile")
        .on(cb_profile_delete)
        .keep(K::profile_delete_button),
    widget(1, W::check, "@1-> Fix Settings Window", 555, 790, 163, 20)
        .with(kOn)
        .tip("Fix the position of the settings window to the bottom left of the main Plyvander window.")
        .on(cb_fix_settings_window)
        .keep(K::fix_settings_check),
};

}  // namespace

// The span also covers the rows the two macros expand to. Each EXTRUDER_ROWS gives eight rows and
// each EXTRUDER_OFFSET_ROWS two, so the Extruder Hardware group holds 8 + 1 + 3 x 10 = 39 rows.
// Extruder 1 gets no offsets, since they are measured from it, and its group is 370 wide instead
// of 485. That leaves room at x 460 for the clearance input. Like the other tables, the array has
// static storage duration, so the span stays valid for the program's whole run.
std::span<const WidgetRow> settings_panel_rows() {
    // The nested tabs follow the same rule as the outer ones. Under the Printer tab only Hardware
    // lacks kHidden, and under Printer G-code only the Prefix editor does, so each nested tab row
    // starts on its first child.
    return kSettingsPanelRows;
}
