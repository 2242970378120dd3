// Fuzz target: any file read back as settings comment blocks (G-code or project file), then every record
// it yields clamped and written again as INI text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "profiles/settings_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    install_silent_user_interface();
    const std::string path = write_scratch_file(data, size, ".gcode");
    PrinterProfile printer;
    std::vector<MaterialProfile> materials;
    StyleProfile style;
    SupportProfile support;
    import_settings_from_file(path, printer, materials, style, support);
    printer.to_ini_text();
    for (MaterialProfile& material : materials) material.to_ini_text();
    style.to_ini_text();
    support.to_ini_text();
    return 0;
}
