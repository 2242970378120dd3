// Parts left out of a print: what a slice made nothing of, beside models that print. The files of a model
// are sliced as one piece, so a file too small, too flat or too thin to give a path would vanish from it
// without a word; a model that gives no path beside models that do would vanish from the bed the same way.
// These functions name them and say why, so that nothing the user asked to print is dropped in silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printjob/model_entry.h"

// Why nothing of a part was printed.
enum class LeftOutReason : uint8_t {
    not_sliced,  // the model has no current paths: the slicing refused it (or made nothing of it)
    no_layer,    // its height holds no layer of the model's plan
    too_small,   // it is narrower than one extrusion width across
    no_path,     // it holds layers and is wide enough, but no path came of it (walls too thin, most likely)
};

// One part left out: a file of a model of several files, or a whole model.
struct LeftOutPart {
    std::string name;  // the file as it was opened, or the model's label (with its part after a transform)
    LeftOutReason reason = LeftOutReason::no_path;
    float height_mm = 0.0f;  // its own height
    float across_mm = 0.0f;  // its largest width across (X or Y)
    std::string refusal;     // not_sliced: the slicing's reason, when it gave one
};

// The parts of a model entry that no printed path covers, in file order. A model of one file is one part,
// left out when its paths hold no printed path at all (or it has none). In a model of several files, a
// file is printed when a path that prints the model itself (perimeter, loop, solid or sparse fill, crown)
// runs over it (within an extrusion width of its box) in a layer its height holds; files whose parts are
// all void, files lowered into the bed whole, and files that gave no mesh (said when they were opened),
// are passed over. `refusal` is what
// the slicing said when it refused the model, if it did.
std::vector<LeftOutPart> parts_left_out(const ModelEntry& entry, const std::string& refusal = {});

// Whether the entry's paths hold a path that prints the model itself in any layer.
bool prints_anything(const ModelEntry& entry);

// The message that names the parts, one line each with its reason: "Left out of the print, as nothing of
// it was sliced:\n'dot.stl': its height of 0.05 mm holds no layer (layers of 0.132 mm)". The lengths come
// from the settings the model was sliced with (`layer_thickness_mm`, `extrusion_width_mm`).
std::string left_out_message(const std::vector<LeftOutPart>& parts, float layer_thickness_mm,
                             float extrusion_width_mm);
