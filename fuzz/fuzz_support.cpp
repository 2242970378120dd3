/*
 * Supplies the fuzz targets' shared helpers: a user interface that drops messages and returns each
 * prompt's default answer, installed once per process, and a scratch file in the temporary
 * directory, named by process id, so every input of one process overwrites the same file.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/user_interface.h"

namespace {

// The console's answers (defaults, cancelled prompts, silent progress) without its lines on standard error.
class SilentUserInterface : public ConsoleUserInterface {
  public:
    void show_message(MessageKind, const std::string&) override {}
    int ask_choice(const std::string&, const std::vector<std::string>&, int default_answer) override {
        return default_answer;
    }
};

}  // namespace

void install_silent_user_interface() {
    static SilentUserInterface silent;
    // The static initializer calls set_user_interface on the first call only; later calls find it
    // done.
    static const bool installed = (set_user_interface(&silent), true);
    (void)installed;
}

std::string write_scratch_file(const uint8_t* data, size_t size, const std::string& extension) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("plyvander-fuzz-" + std::to_string(getpid()) + extension))
            .string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return path;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}
