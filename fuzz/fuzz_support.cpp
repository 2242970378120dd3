#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/user_interface.h"

namespace {

class SilentProgress : public ProgressWindow {
  public:
    void set_value(double) override {}
    void set_label(const std::string&) override {}
    void set_colours(unsigned, unsigned) override {}
    void set_range(double, double) override {}
};

class SilentUserInterface : public UserInterface {
  public:
    void show_message(MessageKind, const std::string&) override {}
    int ask_choice(const std::string&, const std::vector<std::string>&, int default_answer) override {
        return default_answer;
    }
    std::unique_ptr<ProgressWindow> open_progress(const ProgressStyle&) override {
        return std::make_unique<SilentProgress>();
    }
    void process_events() override {}
};

}  // namespace

void install_silent_user_interface() {
    static SilentUserInterface silent;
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
