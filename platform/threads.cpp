#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

Thread::Thread(Function function, void* argument) : thread_(function, argument) {}

Thread::~Thread() {
    join();
}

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

namespace {

struct TaskList {
    const std::function<void(int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};

    void work() {
        for (int i = next++; i < count; i = next++) (*task)(i);
    }
};

}  // namespace

void run_tasks(int threads, int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    TaskList list;
    list.task = &task;
    list.count = count;
    const int helpers = std::min(std::max(threads, 1), count) - 1;
    std::vector<std::unique_ptr<Thread>> started;
    started.reserve(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i)
        started.push_back(
            std::make_unique<Thread>([](void* list) { static_cast<TaskList*>(list)->work(); }, &list));
    list.work();
    for (auto& thread : started) thread->join();
}
