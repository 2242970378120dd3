#include "platform/c_locale_format.h"

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstring>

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

}  // namespace

void append_c_vformat(std::string& out, const char* format, std::va_list args) {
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
