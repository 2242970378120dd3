// Memory limits: the workers that fit a room (never fewer for more room), the room read from the
// resource limits and from control group files laid out as the system lays them out (cgroup v2 and v1, a
// limit on the group or a group above it, "no limit", reclaimable file cache, a namespaced mount), and the
// stacks of the program's threads.
#include "platform/memory_limits.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

MemoryRoom room_of(uint64_t address, uint64_t data, uint64_t resident) {
    MemoryRoom room;
    room.address_bytes = address;
    room.data_bytes = data;
    room.resident_bytes = resident;
    return room;
}

// Sets a resource's soft limit for the life of the object and puts the old one back after.
class SoftLimit {
  public:
    SoftLimit(int resource, rlim_t soft) : resource_(resource) {
        getrlimit(resource_, &old_);
        rlimit changed = old_;
        changed.rlim_cur = soft;
        set_ = setrlimit(resource_, &changed) == 0;
    }
    ~SoftLimit() { setrlimit(resource_, &old_); }
    bool set() const { return set_; }

  private:
    int resource_;
    rlimit old_{};
    bool set_ = false;
};

// A file of a fake system tree below `root`.
void put(const std::string& root, const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
    ASSERT_TRUE(write_file_bytes(root + path, text));
}

}  // namespace

// The most workers that fit every kind of room: the stacks count against the address space and the
// private memory only; no limit takes every worker, and a room that fits none still gives one.
TEST(MemoryLimits, WorkersWithinTheRoom) {
    const uint64_t stack = thread_stack_bytes();
    WorkerMemoryNeed need;
    need.shared_bytes = 50 * kMiB;
    need.per_worker_bytes = 10 * kMiB;
    need.threads_per_worker = 2;
    const uint64_t reserved_each = 10 * kMiB + 2 * stack;
    const struct {
        const char* what;
        int wanted;
        MemoryRoom room;
        int workers;
    } rows[] = {
        {"no limit", 8, MemoryRoom{}, 8},
        {"no limit, none wanted", 0, MemoryRoom{}, 1},
        {"address space for three", 8, room_of(50 * kMiB + 3 * reserved_each, kNoMemoryLimit, kNoMemoryLimit),
         3},
        {"private memory for five", 8,
         room_of(kNoMemoryLimit, 50 * kMiB + 5 * reserved_each + 1, kNoMemoryLimit), 5},
        {"a group for two (stacks not counted)", 8, room_of(kNoMemoryLimit, kNoMemoryLimit, 70 * kMiB), 2},
        {"the tightest decides", 8, room_of(50 * kMiB + 6 * reserved_each, kNoMemoryLimit, 80 * kMiB), 3},
        {"room for more than wanted", 4, room_of(kNoMemoryLimit, kNoMemoryLimit, 10000 * kMiB), 4},
        {"room for none", 8, room_of(10 * kMiB, kNoMemoryLimit, kNoMemoryLimit), 1},
        {"no room at all", 8, room_of(0, 0, 0), 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(workers_within(row.wanted, need, row.room), row.workers) << row.what;

    // More room never gives fewer workers.
    int before = 0;
    for (uint64_t room = 0; room <= 400 * kMiB; room += 3 * kMiB) {
        const int workers = workers_within(8, need, room_of(room, kNoMemoryLimit, room));
        EXPECT_GE(workers, before) << room;
        before = workers;
    }
    EXPECT_EQ(before, 8);
}

// Each thread the program starts reserves thread_stack_bytes(): the system's default, at most 2 MB.
TEST(MemoryLimits, ThreadsReserveTheStackTheLimitsCount) {
    const size_t stack = thread_stack_bytes();
    EXPECT_GT(stack, size_t{64} << 10);
    EXPECT_LE(stack, size_t{2} << 20);
    size_t seen = 0;
    Thread thread(
        [](void* out) {
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
            pthread_attr_getstacksize(&attributes, static_cast<size_t*>(out));
            pthread_attr_destroy(&attributes);
        },
        &seen);
    thread.join();
    EXPECT_EQ(seen, stack);
}

// The room under RLIMIT_AS and RLIMIT_DATA is the limit less what the process maps or holds now.
TEST(MemoryLimits, RoomUnderTheResourceLimits) {
    const MemoryRoom before = memory_room();
    EXPECT_EQ(before.address_bytes, kNoMemoryLimit) << "the tests run without an address-space limit";
    EXPECT_FALSE(reservations_limited());
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        // The limit stands well above what the process takes now (under a sanitizer, terabytes of shadow).
        rlimit current{};
        ASSERT_EQ(getrlimit(resource, &current), 0);
        if (current.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "a hard limit is in force";
        FILE* statm = std::fopen("/proc/self/statm", "r");
        ASSERT_NE(statm, nullptr);
        unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
        ASSERT_EQ(std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                              &library, &data),
                  6);
        std::fclose(statm);
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const uint64_t used = (resource == RLIMIT_AS ? size : data) * page;
        const SoftLimit limit(resource, static_cast<rlim_t>(used + 512 * kMiB));
        ASSERT_TRUE(limit.set());
        EXPECT_TRUE(reservations_limited());
        const MemoryRoom room = memory_room();
        const uint64_t measured = resource == RLIMIT_AS ? room.address_bytes : room.data_bytes;
        EXPECT_LE(measured, 512 * kMiB);
        EXPECT_GT(measured, 448 * kMiB) << "what the process took between the two readings";
        EXPECT_TRUE(room.counts_reservations());
    }
    EXPECT_FALSE(reservations_limited());
}

// The control group's room, from the files of a tree laid out as the system lays it out.
TEST(MemoryLimits, RoomOfTheControlGroup) {
    const std::string v2_mount = "29 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    const std::string v1_mount =
        "30 23 0:27 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n"
        "31 23 0:28 / /sys/fs/cgroup/cpu rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n";
    const uint64_t no_limit_v1 = 9223372036854771712ull;
    struct Row {
        const char* what;
        std::string cgroup, mountinfo;
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t room;
    };
    const Row rows[] = {
        {"v2, the group's own limit",
         "0::/app.slice/run.scope\n",
         v2_mount,
         {{"/sys/fs/cgroup/app.slice/run.scope/memory.max", "300000000\n"},
          {"/sys/fs/cgroup/app.slice/run.scope/memory.current", "100000000\n"},
          {"/sys/fs/cgroup/app.slice/memory.max", "max\n"},
          {"/sys/fs/cgroup/app.slice/memory.current", "900000000\n"}},
         200000000},
        {"v2, a tighter group above",
         "0::/app.slice/run.scope\n",
         v2_mount,
         {{"/sys/fs/cgroup/app.slice/run.scope/memory.max", "300000000\n"},
          {"/sys/fs/cgroup/app.slice/run.scope/memory.current", "100000000\n"},
          {"/sys/fs/cgroup/app.slice/memory.max", "1000000000\n"},
          {"/sys/fs/cgroup/app.slice/memory.current", "950000000\n"}},
         50000000},
        {"v2, inactive file cache counts as free",
         "0::/job\n",
         v2_mount,
         {{"/sys/fs/cgroup/job/memory.max", "300000000\n"},
          {"/sys/fs/cgroup/job/memory.current", "290000000\n"},
          {"/sys/fs/cgroup/job/memory.stat", "anon 50000000\nfile 240000000\ninactive_file 200000000\n"}},
         210000000},
        {"v2, no limit anywhere",
         "0::/job\n",
         v2_mount,
         {{"/sys/fs/cgroup/job/memory.max", "max\n"}, {"/sys/fs/cgroup/job/memory.current", "5000\n"}},
         kNoMemoryLimit},
        {"v2 in a container: the mount is the group",
         "0::/\n",
         "40 30 0:30 / /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
         {{"/sys/fs/cgroup/memory.max", "524288000\n"}, {"/sys/fs/cgroup/memory.current", "24288000\n"}},
         500000000},
        {"v2, used beyond the limit",
         "0::/job\n",
         v2_mount,
         {{"/sys/fs/cgroup/job/memory.max", "1000\n"}, {"/sys/fs/cgroup/job/memory.current", "5000\n"}},
         0},
        {"v1, the memory hierarchy",
         "9:cpu,cpuacct:/\n4:memory:/process_api/abc\n0::/\n",
         v1_mount,
         {{"/sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "400000000\n"},
          {"/sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "150000000\n"},
          {"/sys/fs/cgroup/memory/process_api/abc/memory.stat", "total_inactive_file 50000000\n"},
          {"/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", std::to_string(no_limit_v1) + "\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(no_limit_v1) + "\n"}},
         300000000},
        {"v1, a mount rooted at the group (a container)",
         "4:memory:/docker/abc\n",
         "50 40 0:31 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "68435456\n"}},
         200000000},
        {"v1, no limit",
         "4:memory:/a\n",
         v1_mount,
         {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", std::to_string(no_limit_v1) + "\n"},
          {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", "100\n"}},
         kNoMemoryLimit},
        {"no memory controller", "3:cpu:/\n", v1_mount, {}, kNoMemoryLimit},
        {"nothing readable", "", "", {}, kNoMemoryLimit},
    };
    for (const Row& row : rows) {
        TempDir root;
        for (const auto& [path, text] : row.files) put(root.path().string(), path, text);
        ControlGroupSources sources;
        sources.cgroup_text = row.cgroup;
        sources.mountinfo_text = row.mountinfo;
        sources.root = root.path().string();
        EXPECT_EQ(control_group_room(sources), row.room) << row.what;
    }
}
