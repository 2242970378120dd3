// Filling a (possibly translated) message format without printf: "%s" takes a text, "%i" and "%d" take a
// number, "%%" becomes "%", and anything else stands as written. The filled-in text is data, so a "%" in
// it never reads as a directive.
#pragma once

#include <string>
#include <string_view>

// The format with its first "%s" replaced by `text` and its first "%i" (or "%d") by `number`.
std::string fill_format(std::string_view format, std::string_view text, int number = 0);
