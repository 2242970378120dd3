// Fuzz target: any file handed to the STL reader (ASCII, else binary) and the mesh building that follows
// (welding, edges, shells, orientation repair, the automatic turn).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "geometry/model_geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    install_silent_user_interface();
    const std::string path = write_scratch_file(data, size, ".stl");
    ModelGeometry model;
    int32_t dropped = 0;
    model.load_file(path, false, &dropped);
    return 0;
}
