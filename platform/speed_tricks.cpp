/*
 * Turns the list of names in PLYVANDER_TRICKS_OFF into a mask of off bits, reading the variable
 * once per process, and answers per trick whether its bit is clear.
 */
#include "platform/speed_tricks.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

struct TrickName {
    const char* name;
    SpeedTrick trick;
};
constexpr TrickName kTrickNames[] = {
    {"rows_on_demand", SpeedTrick::rows_on_demand},
    {"shared_heap_pools", SpeedTrick::shared_heap_pools},
    {"trim_before_run", SpeedTrick::trim_before_run},
    {"large_pages", SpeedTrick::large_pages},
    {"prefetch", SpeedTrick::prefetch},
    {"release_read_soup", SpeedTrick::release_read_soup},
    {"release_unused", SpeedTrick::release_unused},
    {"large_page_heap", SpeedTrick::large_page_heap},
    {"parallel_weld", SpeedTrick::parallel_weld},
};

// The tricks switched off for this process (a bit per trick).
uint32_t tricks_off() {
    // A function-local static, so the variable is read on the first call only; later changes to
    // the environment are not seen.
    static const uint32_t off = speed_tricks_named(std::getenv("PLYVANDER_TRICKS_OFF"));
    return off;
}

}  // namespace

uint32_t speed_tricks_named(const char* names) {
    if (names == nullptr) return 0;
    uint32_t off = 0;
    const std::string list = names;
    size_t at = 0;
    while (at < list.size()) {
        // Without another separator, find_first_of gives npos, and min caps it to the end.
        // "prefetch,,all" splits into "prefetch", "" and "all"; the empty name matches nothing.
        const size_t end = std::min(list.find_first_of(", ", at), list.size());
        const std::string name = list.substr(at, end - at);
        at = end + 1;
        // Sets every bit, including those that no trick uses.
        if (name == "all") off = ~uint32_t{0};
        for (const TrickName& known : kTrickNames)
            if (name == known.name) off |= static_cast<uint32_t>(known.trick);
    }
    return off;
}

std::vector<const char*> speed_trick_names() {
    std::vector<const char*> names;
    for (const TrickName& known : kTrickNames) names.push_back(known.name);
    return names;
}

bool speed_trick_on(SpeedTrick trick) {
    return (tricks_off() & static_cast<uint32_t>(trick)) == 0;
}
