// Slice debug export: writes the stored grids of one sliced layer as plain text files for looking at the
// distance field, region ids, support states and support shares outside the program. Offered by the
// model list entry's "Export Slice Debug SDF" command with the Z of the layer on view.
//
// Files (base name + suffix): "_2d.csv" and "_sign2d.txt" (distance field), ".AStar.txt" and "_ID.csv"
// (region ids, the first with the first and last point of every path of the layer), "_Support.csv",
// "_SupportShare.csv". A grid missing for the layer, or of an unexpected size, writes no file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "slicing/tool_path.h"

class ModelGeometry;

// Writes the debug files of the layer at `z_mm`. `layer_paths` maps a layer's Z to its paths in bed
// millimetres. Each map is read under model_mutex, the files are written after releasing it. Returns the
// names of the files that could not be written (and shows them in one alert); empty when all went well.
// `files_written`, when given, receives how many files were written whole.
std::vector<std::string> export_slice_debug(ModelGeometry& model, float z_mm, const std::string& base_name,
                                            const std::map<float, PathList>& layer_paths,
                                            int* files_written = nullptr);

// One text file of a float grid: per row, per cell "%0.3f," (number form) or "." / "#" for negative /
// other values (sign form); cells equal to `empty_value` or NaN give "," or " "; "\n" after each row.
// False when the file cannot be created or written.
bool dump_grid_text(const std::vector<float>& grid, int32_t width, int32_t height, float empty_value,
                    const std::string& file_name, bool sign_form);

// One text file of an int grid: "width height count", then per row "\n" and " %i" of 2v (v >= 0) or
// 1 - 2v (v < 0) per cell, then the floats rounded, four to a line. False when it cannot be written.
bool dump_int_grid(const std::vector<int32_t>& grid, int32_t width, int32_t height,
                   const std::vector<float>& numbers, const std::string& file_name);
