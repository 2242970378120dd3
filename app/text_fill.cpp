/*
 * Scans the format once, copying it and replacing only the first "%s" and the first "%i" or "%d";
 * later ones and a lone trailing "%" are copied as written.
 */
#include "app/text_fill.h"

// Example: "%s: %d%%" with "A" and 5 gives "A: 5%".
std::string fill_format(std::string_view format, std::string_view text, int number) {
    std::string out;
    bool text_used = false;
    bool number_used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && next == 's' && !text_used) {
            out += text;
            text_used = true;
            ++i;
        } else if (c == '%' && (next == 'i' || next == 'd') && !number_used) {
            out += std::to_string(number);
            number_used = true;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
