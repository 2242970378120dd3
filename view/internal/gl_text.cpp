/*
 * Draws GL text one character at a time. draw_gl_text splits the text into lines and places the
 * block in the box by the alignment bits. Each run from text_runs starts at the measured width of
 * the line before it, so blanks are never drawn but still take their measured room.
 */
#include "view/internal/gl_text.h"

#include <FL/fl_utf8.h>
#include <FL/gl.h>

#include <algorithm>

std::vector<TextRun> text_runs(std::string_view line) {
    std::vector<TextRun> runs;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) runs.push_back({start, i - start});
    }
    return runs;
}

void draw_gl_text(std::string_view text, int x, int y, int w, int h, Fl_Align align) {
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        // A trailing line feed yields one more, empty line, which still takes its height in the
        // block.
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const double line_height = gl_height();
    const double total = line_height * static_cast<double>(lines.size());
    // The block is centred by default. For example, y = 0, h = 100 and two lines of height 20 give
    // top 70, and the first baseline falls at 50 plus the descent.
    double top = y + (h + total) / 2;
    if (align & FL_ALIGN_TOP) {
        top = y + h;
    } else if (align & FL_ALIGN_BOTTOM) {
        top = y + total;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const double baseline = top - line_height * static_cast<double>(i + 1) + gl_descent();
        const double width = gl_width(line.data(), static_cast<int>(line.size()));
        double left = x + (w - width) / 2;
        if (align & FL_ALIGN_LEFT) {
            left = x;
        } else if (align & FL_ALIGN_RIGHT) {
            left = x + w - width;
        }
        // Character by character at the measured widths: the bitmap font's own advances differ from them.
        for (const TextRun& run : text_runs(line)) {
            double offset = run.start ? gl_width(line.data(), static_cast<int>(run.start)) : 0.0;
            for (size_t at = run.start; at < run.start + run.length;) {
                // A lead byte whose length comes back below 1 still advances one byte. A sequence
                // cut off at the end of the line is drawn with only the bytes it has.
                const int bytes = std::max(1, fl_utf8len1(line[at]));
                const int n =
                    static_cast<int>(std::min<size_t>(static_cast<size_t>(bytes), line.size() - at));
                gl_draw(line.data() + at, n, static_cast<float>(left + offset), static_cast<float>(baseline));
                offset += gl_width(line.data() + at, n);
                at += static_cast<size_t>(n);
            }
        }
    }
}
