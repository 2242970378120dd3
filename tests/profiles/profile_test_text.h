// Small text helpers for the profile tests: what a writer puts into a file, and CR LF lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Runs `write` on a temporary file and returns what it wrote.
template <class Write>
std::string captured_output(Write write) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    write(file);
    std::string bytes;
    std::rewind(file);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// The lines of a text cut at every "\r\n" (a last line without one included).
inline std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t position = 0; position < text.size();) {
        std::size_t end = text.find("\r\n", position);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(position, end - position));
        position = end + 2;
    }
    return lines;
}
