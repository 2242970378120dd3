#include "platform/threads.h"

#include <chrono>

Thread::Thread(Function function, void* argument) : thread_(function, argument) {}

Thread::~Thread() { join(); }

void Thread::join() {
    if (thread_.joinable()) thread_.join();
}

void sleep_ms(int milliseconds) {
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

unsigned core_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}
