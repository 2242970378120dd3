#include "platform/c_locale_format.h"

#include <locale.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/speed_tricks.h"

namespace {

// The "C" locale object, made once; null only if the system cannot make it.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Switches this thread to the "C" locale for the lifetime of the object.
class ScopedCLocale {
  public:
    ScopedCLocale() {
        if (c_locale()) previous_ = uselocale(c_locale());
    }
    ~ScopedCLocale() {
        if (previous_) uselocale(previous_);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

  private:
    locale_t previous_ = static_cast<locale_t>(0);
};

// One conversion of a format: "%", an optional width and precision, an optional "l" and the letter.
struct Conversion {
    int width = 0;
    int precision = -1;  // none given
    bool long_size = false;
    char letter = 0;
    const char* end = nullptr;  // just past the letter
};

// Reads the conversion that starts at `at` (just past its "%"). Only what the quick path writes itself is
// taken: no flags, no "*", a precision on "f" alone, "l" on whole numbers alone, and widths and precisions
// below 100. Anything else gives an empty letter.
Conversion read_conversion(const char* at) {
    Conversion c;
    const auto read_count = [&at](int& count) {
        count = 0;
        for (int digits = 0; *at >= '0' && *at <= '9'; ++at, ++digits) {
            if (digits == 2) return false;
            count = count * 10 + (*at - '0');
        }
        return true;
    };
    if (*at == '0' || !read_count(c.width)) return {};
    if (*at == '.') {
        ++at;
        if (!read_count(c.precision)) return {};
    }
    if (*at == 'l') {
        c.long_size = true;
        ++at;
    }
    const char letter = *at;
    const bool whole = letter == 'd' || letter == 'i' || letter == 'u';
    if (c.long_size && !whole) return {};
    if (c.precision >= 0 && letter != 'f') return {};
    if (!whole && letter != 'f' && letter != 's' && letter != 'c' && letter != '%') return {};
    if (letter == '%' && (c.width != 0 || c.precision >= 0 || c.long_size)) return {};
    c.letter = letter;
    c.end = at + 1;
    return c;
}

// Appends `text`, right-aligned in `width` with spaces before it.
void append_padded(std::string& out, std::string_view text, int width) {
    if (text.size() < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - text.size(), ' ');
    out.append(text);
}

// Appends the formatted text of `format` as the C library writes it in the "C" locale (std::to_chars
// writes numbers exactly as printf does there, with the same rounding), without the C library's formatting
// machinery, which costs many times more per number. At the first conversion it does not write itself
// (see read_conversion) it takes back what it appended and returns false.
bool append_quick(std::string& out, const char* format, std::va_list args) {
    const size_t old_size = out.size();
    char number[512];  // room for the longest "%.99f" of a double
    const char* text = format;
    for (const char* at = std::strchr(text, '%'); at != nullptr; at = std::strchr(text, '%')) {
        out.append(text, static_cast<size_t>(at - text));
        const Conversion c = read_conversion(at + 1);
        if (c.letter == 0) {
            out.resize(old_size);
            return false;
        }
        text = c.end;
        std::to_chars_result written{number, std::errc()};
        switch (c.letter) {
            case '%':
                out.push_back('%');
                continue;
            case 's': {
                const char* const string = va_arg(args, const char*);
                append_padded(out, string != nullptr ? string : "(null)", c.width);
                continue;
            }
            case 'c':
                number[0] = static_cast<char>(va_arg(args, int));
                written.ptr = number + 1;
                break;
            case 'f':
                written = std::to_chars(number, number + sizeof number, va_arg(args, double),
                                        std::chars_format::fixed, c.precision < 0 ? 6 : c.precision);
                break;
            case 'u':
                written = c.long_size
                              ? std::to_chars(number, number + sizeof number, va_arg(args, unsigned long))
                              : std::to_chars(number, number + sizeof number, va_arg(args, unsigned));
                break;
            default:  // "d" and "i"
                written = c.long_size ? std::to_chars(number, number + sizeof number, va_arg(args, long))
                                      : std::to_chars(number, number + sizeof number, va_arg(args, int));
                break;
        }
        append_padded(out, std::string_view(number, static_cast<size_t>(written.ptr - number)), c.width);
    }
    out.append(text);
    return true;
}

}  // namespace

void append_c_vformat(std::string& out, const char* format, std::va_list args) {
    static const bool quick_on = speed_trick_on(SpeedTrick::quick_format);
    if (quick_on) {
        std::va_list quick;
        va_copy(quick, args);
        const bool written = append_quick(out, format, quick);
        va_end(quick);
        if (written) return;
    }
    ScopedCLocale c_numbers;
    const size_t old_size = out.size();
    // Try the spare capacity first; most texts fit and need no second pass.
    size_t room = out.capacity() - old_size;
    if (room < 256) room = 256;
    out.resize(old_size + room);
    std::va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(out.data() + old_size, room, format, args);
    if (needed < 0) {
        va_end(again);
        out.resize(old_size);
        return;
    }
    if (static_cast<size_t>(needed) >= room) {
        out.resize(old_size + static_cast<size_t>(needed));
        // resize keeps one byte past size() for the terminating NUL.
        std::vsnprintf(out.data() + old_size, static_cast<size_t>(needed) + 1, format, again);
    }
    va_end(again);
    out.resize(old_size + static_cast<size_t>(needed));
}

void append_c_format(std::string& out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    append_c_vformat(out, format, args);
    va_end(args);
}

std::string c_format(const char* format, ...) {
    std::string out;
    std::va_list args;
    va_start(args, format);
    append_c_vformat(out, format, args);
    va_end(args);
    return out;
}
