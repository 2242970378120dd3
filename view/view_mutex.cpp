/*
 * Takes and releases the view lock, recording which thread holds it, so that assertion builds
 * abort on a second take or on a take from a foreign thread instead of hanging.
 */
#include "view/view_mutex.h"

#include <cstdio>
#include <cstdlib>

namespace {

#ifndef NDEBUG
[[noreturn]] void stop(const char* why) {
    std::fprintf(stderr, "view lock: %s\n", why);
    std::abort();
}
#endif

}  // namespace

ViewMutex::ViewMutex() : owner_(std::this_thread::get_id()) {}

void ViewMutex::lock() {
#ifndef NDEBUG
    if (std::this_thread::get_id() != owner_)
        stop("taken from a thread other than the one that owns the view");
    if (held_by_this_thread()) stop("taken again by the thread that holds it");
#endif
    mutex_.lock();
    holder_.store(std::this_thread::get_id());
}

void ViewMutex::unlock() {
    // Clearing before the release keeps this store from overwriting the next holder's id.
    holder_.store(std::thread::id{});
    mutex_.unlock();
}
