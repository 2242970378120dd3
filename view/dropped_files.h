// File names from text dropped on (or pasted into) the 3D view.
//
// The text holds one name a line. Backslashes become "/". A line that is a file URI ("file://" with an
// optional host, as the X11 desktop hands dropped files over) loses its scheme and host and has every
// "%XX" escape decoded ("a%20(1).stl", "m%C3%B6del.stl"); any other line has only "%20" turned into a
// blank. A trailing carriage return is dropped. Every line ended by a line feed is a name; the text after
// the last line feed (or the whole text without one) is a name only when it is longer than four
// characters, so that stray text is not opened. Empty names, and URIs with an escaped NUL, are skipped.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> dropped_file_names(const std::string& text);

// The file a "file://" URI names, as above (its scheme and host dropped, every "%XX" escape decoded; empty
// for a URI without a path or with an escaped NUL); any other text as it is. Every way a model file name
// reaches the program (a drop, the file opener, the command line) goes through it.
std::string path_of_file_uri(const std::string& text);

// Decodes every "%XX" escape of a text (two hexadecimal digits); a "%" without two digits stays as it is.
std::string decode_uri_escapes(const std::string& text);
