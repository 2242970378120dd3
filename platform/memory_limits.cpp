#include "platform/memory_limits.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// The most stack a thread of the program reserves.
constexpr size_t kMostThreadStackBytes = size_t{2} << 20;
// A control group limit this large (cgroup v1 writes "no limit" as the largest page-aligned count) is none.
constexpr uint64_t kLargestRealLimit = uint64_t{1} << 60;

// The whole text of a small file (of /proc or a control group), empty when it cannot be read.
std::string read_small_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return {};
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (size_t{1} << 20))
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// The number a file's text begins with; false when it holds none (such as "max").
bool leading_number(const std::string& text, uint64_t& value) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The value of the line "`key` N" of a memory.stat text, 0 when it has none.
uint64_t stat_value(const std::string& stat_text, const std::string& key) {
    std::istringstream lines(stat_text);
    std::string name;
    uint64_t value = 0;
    while (lines >> name >> value)
        if (name == key) return value;
    return 0;
}

// Whether the comma-separated list holds `word`.
bool lists(const std::string& list, const std::string& word) {
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        if (item == word) return true;
    return false;
}

// A path of mountinfo with its octal escapes ("\040" for a blank) read back.
std::string unescaped(const std::string& text) {
    std::string path;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            path.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            path.push_back(text[i]);
        }
    }
    return path;
}

// One memory control group hierarchy of the process: where it is mounted, the mount's root within the
// hierarchy, and the process's group in it.
struct Hierarchy {
    bool found = false;
    std::string mount_point, mount_root, group;
};

// The mount of a hierarchy from mountinfo: cgroup v2 (`unified`) or the v1 hierarchy with the memory
// controller.
bool find_mount(const std::string& mountinfo_text, bool unified, Hierarchy& hierarchy) {
    std::istringstream lines(mountinfo_text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // The fields after "-" are the file system type, the mount's source and its options.
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || dash == words.end() || words.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const bool match = unified ? type == "cgroup2" : type == "cgroup" && lists(dash[3], "memory");
        if (!match) continue;
        hierarchy.mount_root = unescaped(words[3]);
        hierarchy.mount_point = unescaped(words[4]);
        return true;
    }
    return false;
}

// The room of one hierarchy's groups: of the process's group and each one above it to the mount.
uint64_t hierarchy_room(const Hierarchy& hierarchy, bool unified, const std::string& root) {
    std::string relative = hierarchy.group;
    const std::string& mounted = hierarchy.mount_root;
    if (mounted != "/" && relative.compare(0, mounted.size(), mounted) == 0)
        relative.erase(0, mounted.size());
    std::string prefix = root;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const std::string top = prefix + hierarchy.mount_point;
    std::string folder = top + relative;
    while (folder.size() > top.size() && folder.back() == '/') folder.pop_back();
    uint64_t room = kNoMemoryLimit;
    for (;;) {
        uint64_t limit = 0, usage = 0;
        const bool limited =
            leading_number(read_small_file(folder + (unified ? "/memory.max" : "/memory.limit_in_bytes")),
                           limit) &&
            limit < kLargestRealLimit;
        if (limited &&
            leading_number(read_small_file(folder + (unified ? "/memory.current" : "/memory.usage_in_bytes")),
                           usage)) {
            // File pages that have not been used lately are given up before the group runs short.
            const std::string stat = read_small_file(folder + "/memory.stat");
            const uint64_t inactive = stat_value(stat, unified ? "inactive_file" : "total_inactive_file");
            const uint64_t used = usage - std::min(usage, inactive);
            room = std::min(room, limit > used ? limit - used : 0);
        }
        if (folder.size() <= top.size()) break;
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash < top.size()) break;
        folder.erase(slash);
    }
    return room;
}

// The address space (VmSize) and the private writable memory (VmData and the stack) mapped now, in bytes.
void mapped_now(uint64_t& address_bytes, uint64_t& data_bytes) {
    address_bytes = data_bytes = 0;
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    const int read =
        std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library, &data);
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    if (read != 6 || page <= 0) return;
    address_bytes = size * static_cast<uint64_t>(page);
    data_bytes = data * static_cast<uint64_t>(page);
}

// The room under a resource limit, given what counts against it now.
uint64_t limit_room(int resource, uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoMemoryLimit;
    const uint64_t most = static_cast<uint64_t>(limit.rlim_cur);
    return most > used ? most - used : 0;
}

}  // namespace

uint64_t control_group_room(const ControlGroupSources& sources) {
    Hierarchy unified, memory;
    std::istringstream lines(sources.cgroup_text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            unified.found = true;
            unified.group = group;
        } else if (lists(controllers, "memory")) {
            memory.found = true;
            memory.group = group;
        }
    }
    uint64_t room = kNoMemoryLimit;
    if (unified.found && find_mount(sources.mountinfo_text, true, unified))
        room = std::min(room, hierarchy_room(unified, true, sources.root));
    if (memory.found && find_mount(sources.mountinfo_text, false, memory))
        room = std::min(room, hierarchy_room(memory, false, sources.root));
    return room;
}

MemoryRoom memory_room() {
    MemoryRoom room;
    uint64_t address = 0, data = 0;
    mapped_now(address, data);
    room.address_bytes = limit_room(RLIMIT_AS, address);
    room.data_bytes = limit_room(RLIMIT_DATA, data);
    ControlGroupSources sources;
    sources.cgroup_text = read_small_file("/proc/self/cgroup");
    sources.mountinfo_text = read_small_file("/proc/self/mountinfo");
    room.resident_bytes = control_group_room(sources);
    return room;
}

bool reservations_limited() {
    rlimit address{}, data{};
    return (getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) ||
           (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
}

size_t thread_stack_bytes() {
    static const size_t bytes = [] {
        size_t stack = kMostThreadStackBytes;
        pthread_attr_t defaults;
        if (pthread_getattr_default_np(&defaults) == 0) {
            size_t system = 0;
            if (pthread_attr_getstacksize(&defaults, &system) == 0 && system > 0)
                stack = std::min(stack, system);
            pthread_attr_destroy(&defaults);
        }
        return stack;
    }();
    return bytes;
}

int workers_within(int wanted, const WorkerMemoryNeed& need, const MemoryRoom& room) {
    const int most = std::max(wanted, 1);
    if (!room.limited()) return most;
    const double stacks =
        static_cast<double>(std::max(need.threads_per_worker, 0)) * static_cast<double>(thread_stack_bytes());
    const auto fits = [&](int workers) {
        const double own = static_cast<double>(need.shared_bytes) +
                           static_cast<double>(workers) * static_cast<double>(need.per_worker_bytes);
        const double reserved = own + static_cast<double>(workers) * stacks;
        return reserved <= static_cast<double>(room.address_bytes) &&
               reserved <= static_cast<double>(room.data_bytes) &&
               own <= static_cast<double>(room.resident_bytes);
    };
    for (int workers = most; workers > 1; --workers)
        if (fits(workers)) return workers;
    return 1;
}
