#include "platform/threads.h"

#include <algorithm>
#include <chrono>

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

TaskTeam::TaskTeam(int threads) {
    const int helpers = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) workers_.push_back(std::make_unique<Thread>(&TaskTeam::work, this));
}

TaskTeam::~TaskTeam() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker->join();
}

void TaskTeam::take_tasks() {
    for (int i = next_++; i < count_; i = next_++) (*task_)(i);
}

void TaskTeam::work(void* argument) {
    TaskTeam& team = *static_cast<TaskTeam*>(argument);
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<Mutex> lock(team.mutex_);
            team.wake_.wait(lock, [&] { return team.stopping_ || team.step_ != seen; });
            if (team.stopping_) return;
            seen = team.step_;
        }
        team.take_tasks();
        MutexLock lock(team.mutex_);
        if (--team.busy_ == 0) team.done_.notify_all();
    }
}

void TaskTeam::run(int count, const std::function<void(int)>& task, int pause_ms) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        if (pause_ms > 0) sleep_ms(pause_ms);
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    {
        MutexLock lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        busy_ = static_cast<int>(workers_.size());
        ++step_;
    }
    wake_.notify_all();
    if (pause_ms > 0) sleep_ms(pause_ms);
    take_tasks();
    std::unique_lock<Mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
}

void run_tasks(int threads, int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    TaskTeam team(std::min(std::max(threads, 1), count));
    team.run(count, task);
}
