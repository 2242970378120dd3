#include "app/program_state.h"

MainUI* main_ui = nullptr;
bool exporting_gcode = false;
bool slicing_in_progress = false;
bool loading_models = false;
bool startup_in_progress = false;
std::atomic<bool> cancel_requested{false};
std::string output_file_name;
bool write_build_log = false;
bool unattended_run = false;
std::string reference_settings_folder;
std::string advanced_settings_password;
