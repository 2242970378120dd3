// Text in the 3D view. The toolkit's OpenGL text drawing draws each character from the display list of a
// bitmap font, and on X servers where that font's blank has no bitmap the blank's list moves the raster
// position by nothing: "Generic 200mm Printer" came out as "Generic200mmPrinter"; and the bitmap font's
// advances are not the widths the toolkit measures. Here every character is placed at its own raster
// position, at the measured width of the line before it, so blanks keep their room and the text its
// measured width whatever the font's lists do.
#pragma once

#include <FL/Enumerations.H>

#include <string_view>
#include <vector>

// A line's runs of non-blank characters: where each starts (characters into the line) and how long it is.
struct TextRun {
    size_t start = 0;
    size_t length = 0;
};
// The runs of `line` between its blanks (the blank and the tab).
std::vector<TextRun> text_runs(std::string_view line);

// Draws `text` (lines split at "\n") in the current OpenGL font and colour inside the box (x, y, w, h) in
// window pixels under a projection with y upward (glOrtho(0, width, 0, height)), aligned as a toolkit
// label (top, bottom, left, right or centred, combined); text wider than the box runs over its edges.
// Plain text: no symbols, no mnemonics.
void draw_gl_text(std::string_view text, int x, int y, int w, int h, Fl_Align align);
