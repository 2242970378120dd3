// printf-style formatting that always uses the "C" locale (a full stop as decimal point), whatever the
// process locale is, into a string that grows as needed (no fixed buffer, no overflow).
#pragma once

#include <cstdarg>
#include <string>

// Appends the formatted text to `out`. A format error appends nothing.
void append_c_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_c_vformat(std::string& out, const char* format, std::va_list args);

// The formatted text as a new string.
std::string c_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
