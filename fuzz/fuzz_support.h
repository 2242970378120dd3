// Shared by the fuzz targets: a user interface that stays silent, and a private scratch file to hand the
// file readers their input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Installs a user interface that drops every message and takes every default answer, once per process.
void install_silent_user_interface();

// Writes `size` bytes to this process's scratch file (named with `extension`) and returns its path.
std::string write_scratch_file(const uint8_t* data, size_t size, const std::string& extension);
