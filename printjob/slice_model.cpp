#include "printjob/slice_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <utility>

#include "geometry/model_geometry.h"
#include "platform/clock.h"
#include "platform/memory_failure.h"
#include "platform/threads.h"
#include "platform/user_interface.h"
#include "platform/workspace_memory.h"
#include "printjob/model_entry.h"
#include "profiles/saturating_numbers.h"
#include "slicing/grid_numerics.h"
#include "slicing/layer_cut.h"
#include "slicing/layer_planner.h"
#include "slicing/raft_layers.h"
#include "slicing/slice_preparation.h"
#include "slicing/support_map.h"
#include "slicing/xsc32.h"

namespace {

// The support profile keeps its raft interface layers to five; a snapshot from elsewhere gets no more.
constexpr int kMostRaftInterfaceLayers = 5;

constexpr int kProgressPeriodMs = 250;          // at most one progress update this often
constexpr int64_t kStatusPeriodMs = 1000;       // at most one "Status: " line of a phase this often
constexpr float kBrimLatchFactor = 0.6480740f;  // share of the brim height (and width) the latch holds
// The most neighbouring layers a worker takes at once.
constexpr size_t kMostLayersPerTake = 8;
// The fewest layers a worker of the cut or the planning is started for. A worker first backs its own
// working grids over the layers' box, which costs about as much as cutting a few layers and holds memory
// of its own (some 50 MB for a part 150 mm wide): a job of few layers runs on fewer workers, which finish
// as soon. (A flat plate of 15 layers took no less time on eight workers than on three, and twice the
// memory.)
constexpr size_t kLeastLayersPerWorker = 5;

// The workers of a phase over `layers` layers when `workers` may run: at least one, and no more than
// give each of them kLeastLayersPerWorker layers.
int layer_workers(int workers, size_t layers) {
    const size_t most = std::max<size_t>(1, layers / kLeastLayersPerWorker);
    return static_cast<int>(std::min(static_cast<size_t>(std::max(1, workers)), most));
}

// One layer handed out to a worker.
struct LayerTicket {
    float z_mm = 0.0f;  // centre
    float thickness_mm = 0.0f;
    int32_t index = 0;
    bool parity = false;
    uint32_t words[4] = {0, 0, 0, 0};
};

// The layers a worker has taken and not yet started: positions [next, end) of the job's centres.
struct LayerRange {
    size_t next = 0;
    size_t end = 0;
    size_t size() const { return end - next; }
};

// The record the workers of one phase share. Everything below `mutex` is guarded by it.
struct LayerJob {
    ModelGeometry* model = nullptr;
    const SliceSettings* settings = nullptr;  // the working settings
    const std::atomic<bool>* cancel = nullptr;
    SlicePhase phase = SlicePhase::cut;
    SliceTestHooks* hooks = nullptr;
    std::vector<float> centres;     // mm, ascending
    std::vector<float> boundaries;  // mm, ascending
    std::vector<uint32_t> words;    // four random words per layer, by position (planning only)
    std::vector<LayerWorkspace>* workspaces = nullptr;  // planning only: one per worker
    // When set, what no layer still to do reads goes as the layers below are done: the triangle bands'
    // pages in the cut, the per-layer grids in the planning.
    bool release_done = false;

    Mutex mutex;
    ConditionVariable finished;      // signalled by the last worker to finish
    std::vector<LayerRange> ranges;  // by worker
    size_t next = 0;                 // position of the lowest layer no worker has taken
    float current_z = 0.0f;          // centre of the layer as many layers up as were handed out
    int32_t handed_out = 0;
    int active = 0;
    bool memory_ran_out = false;  // a worker (or the work beside them) ran out of memory: all stop
    // Called by a worker after it took a layer (outside the lock) when the calling thread works alone.
    std::function<void()> between_layers;
    SlicedLayers results;
    int64_t finished_ms = 0;    // clock when the last worker finished
    std::vector<uint8_t> done;  // by position: 1 once the layer is cut or planned (with release_done)
    size_t done_below = 0;      // every layer below this position is done

    bool canceled() const { return cancel && cancel->load(); }
};

struct WorkerSlot {
    LayerJob* job = nullptr;
    int index = 0;
};

// Four random words from `seed`: for each word four bytes, most significant first, with 3, 8, 13 and 18
// values of the generator discarded before the four bytes. Each new word enters as x while the earlier
// ones move on to y, z and w; the carry starts at 0.
Xsc32 seeded_random(uint32_t seed) {
    std::minstd_rand generator(seed == 0 ? 1u : seed);
    Xsc32 state;
    for (int word = 0; word < 4; ++word) {
        uint32_t value = 0;
        for (const int discard : {3, 8, 13, 18}) {
            generator.discard(static_cast<unsigned long long>(discard));
            value = (value << 8) | (generator() & 0xffu);
        }
        state.w = state.z;
        state.z = state.y;
        state.y = state.x;
        state.x = value;
    }
    state.c = 0;
    return state;
}

// Gives an idle worker's range the next few layers up, or, once every layer has been taken, the upper half
// of the largest range another worker has not yet started (all of a single layer); false when no layer is
// left. The runs of neighbouring layers let a worker reuse its last layer's work (the cut's carried
// lattice, the planner's samples of the layer below); they shorten as the layers run out, so that the
// workers finish together, and stay short enough that the workers cut layers of about the same height
// (the working memory of the cut follows the layers' size).
bool take_more_layers(LayerJob& job, LayerRange& own) {
    const size_t count = job.centres.size();
    if (job.next < count) {
        const size_t share = (count - job.next) / (2 * job.ranges.size());
        const size_t taken = std::clamp<size_t>(share, 1, kMostLayersPerTake);
        own = LayerRange{job.next, job.next + taken};
        job.next += taken;
        return true;
    }
    LayerRange* largest = nullptr;
    for (LayerRange& range : job.ranges)
        if (range.size() > 0 && (largest == nullptr || range.size() > largest->size())) largest = &range;
    if (largest == nullptr) return false;
    const size_t split = largest->next + largest->size() / 2;
    own = LayerRange{split, largest->end};
    largest->end = split;
    return true;
}

// Hands worker `worker` the next layer of its range, taking more when the range is done, or returns false
// when none is left or the cancel flag is set. The index, parity, thickness and random words of a layer
// follow its position (as when the layers are handed out one by one in ascending height), not the worker
// or the order of hand-out.
bool take_next_layer(LayerJob& job, int worker, LayerTicket& ticket) {
    {
        MutexLock lock(job.mutex);
        LayerRange& own = job.ranges[static_cast<size_t>(worker)];
        if (job.canceled() || job.memory_ran_out || (own.size() == 0 && !take_more_layers(job, own)))
            return false;
        const size_t position = own.next++;
        job.current_z = job.centres[static_cast<size_t>(job.handed_out++)];
        const float z = job.centres[position];
        const float previous = position > 0 ? job.centres[position - 1] : 0.0f;
        const auto boundary = std::upper_bound(job.boundaries.begin(), job.boundaries.end(), z);
        ticket.z_mm = z;
        ticket.thickness_mm = boundary != job.boundaries.end() ? 2.0f * (*boundary - z) : z - previous;
        ticket.index = static_cast<int32_t>(position);
        ticket.parity = position % 2 != 0;
        if (!job.words.empty())
            std::copy_n(job.words.begin() + static_cast<std::ptrdiff_t>(4 * position), 4, ticket.words);
        if (z < 0.0f) return false;
    }
    if (job.hooks && job.hooks->layer_handed_out) job.hooks->layer_handed_out(job.phase, ticket.index);
    if (job.between_layers) job.between_layers();
    return true;
}

// Runs a worker's loop over its layers; an allocation that fails in it stops every worker of the job,
// and the thread that waits for them fails the same way once they have all finished.
template <class Layers>
void run_for_job(LayerJob& job, Layers&& layers) {
    if (!completes_within_memory(layers)) {
        MutexLock lock(job.mutex);
        job.memory_ran_out = true;
    }
}

void worker_finished(LayerJob& job) {
    MutexLock lock(job.mutex);
    if (--job.active == 0) {
        job.finished_ms = processor_clock_ms();
        job.finished.notify_all();
    }
}

// Notes that the layer of `ticket` is done. Returns the position below which every layer is done when
// that position has just risen (and is not the top: the hand-over frees everything), else 0.
size_t note_layer_done(LayerJob& job, const LayerTicket& ticket) {
    if (!job.release_done) return 0;
    MutexLock lock(job.mutex);
    job.done[static_cast<size_t>(ticket.index)] = 1;
    const size_t before = job.done_below;
    while (job.done_below < job.done.size() && job.done[job.done_below] != 0) ++job.done_below;
    return job.done_below == before || job.done_below == job.done.size() ? 0 : job.done_below;
}

// Forgets the triangle bands that only the layers below position `lowest` read, all of them cut (the
// bands are read under the model lock, and only by the cut).
void forget_cut_bands(LayerJob& job, size_t lowest) {
    MutexLock lock(model_mutex);
    job.model->triangle_bands.forget_below(job.centres[lowest]);
}

void cut_worker(void* argument) {
    const WorkerSlot& slot = *static_cast<WorkerSlot*>(argument);
    LayerJob& job = *slot.job;
    const SliceSettings& s = *job.settings;
    run_for_job(job, [&] {
        LayerTicket ticket;
        while (take_next_layer(job, slot.index, ticket)) {
            slice_layer(*job.model, ticket.z_mm, ticket.index, ticket.thickness_mm, s.num_ISOs,
                        s.infill_style);
            if (const size_t lowest = note_layer_done(job, ticket)) forget_cut_bands(job, lowest);
        }
    });
    worker_finished(job);
}

LayerPlanArguments plan_arguments(const SliceSettings& s, const LayerTicket& ticket, int loops) {
    LayerPlanArguments a;
    a.z_mm = ticket.z_mm;
    a.thickness_mm = ticket.thickness_mm;
    a.loops = loops;
    a.infill = s.infill_style;
    a.destring_min_mm = s.destring_min_mm;
    a.parity = ticket.parity;
    a.support_style = s.support_style;
    a.interface_angle_deg = s.interface_angle_deg;
    a.interface_stride_mm = s.interface_stride_mm;
    std::copy(ticket.words, ticket.words + 4, a.words);
    a.index = ticket.index;
    a.solid_interface = s.solid_interface;
    return a;
}

void stamp_thickness(PathList& paths, float thickness_mm) {
    for (ToolPath& path : paths) path.thickness = thickness_mm;
}

// Fits the storage of a finished layer's paths to their points: planning leaves most point lists with
// far more room than points (on the boat about 13 MB of room for 1 MB of points), and the lists are kept
// until the G-code is written.
void fit_path_storage(PathList& paths) {
    paths.shrink_to_fit();
    for (ToolPath& path : paths) {
        path.points.shrink_to_fit();
        path.unsupported.shrink_to_fit();
    }
}

void submit_layer_paths(LayerJob& job, float key, PathList&& paths) {
    fit_path_storage(paths);
    MutexLock lock(job.mutex);
    job.results.emplace(key, std::move(paths));  // a key already present keeps its first list
}

void plan_worker(void* argument) {
    const WorkerSlot& slot = *static_cast<WorkerSlot*>(argument);
    LayerJob& job = *slot.job;
    const SliceSettings& s = *job.settings;
    LayerWorkspace& workspace = (*job.workspaces)[static_cast<size_t>(slot.index)];
    run_for_job(job, [&] {
        LayerTicket ticket;
        while (take_next_layer(job, slot.index, ticket)) {
            const int loops = loops_for_layer(s.num_ISOs, ticket.index, s.infill_style);
            PathList paths;
            plan_layer_paths(*job.model, plan_arguments(s, ticket, loops), paths, workspace);
            stamp_thickness(paths, ticket.thickness_mm);
            submit_layer_paths(job, ticket.z_mm + ticket.thickness_mm / 2.0f, std::move(paths));
            // The model's maps shrink while the planning goes up.
            if (const size_t lowest = note_layer_done(job, ticket))
                release_grids_planned_below(*job.model, job.centres[lowest], static_cast<int>(lowest));
        }
    });
    worker_finished(job);
}

// The parts of a model that preparation replaces and that the layer merge and the view read: put back
// when a run does not complete, so that they keep matching the paths the entry keeps.
struct PreparedModelState {
    std::set<float> layer_centres, layer_boundaries;
    std::vector<int32_t> brim_loops_by_layer;
    std::map<float, uint8_t> layer_key_bytes;
    std::shared_ptr<std::vector<ToolPath>> prime_walls;
    int32_t grid_width = 0, grid_height = 0, oversampling = 0, grid_origin_x = 0, grid_origin_y = 0;
    float far_distance = 0.0f, near_distance = 0.0f;
    bool taken = false;

    // Takes the state and leaves the model a fresh prime-wall list, so preparation never writes into the
    // one kept here.
    void take_from(ModelGeometry& model) {
        MutexLock lock(model_mutex);
        layer_centres = model.layer_centres;
        layer_boundaries = model.layer_boundaries;
        brim_loops_by_layer = model.brim_loops_by_layer;
        layer_key_bytes = model.layer_key_bytes;
        prime_walls = std::move(model.prime_walls);
        model.prime_walls.reset();
        grid_width = model.grid_width;
        grid_height = model.grid_height;
        oversampling = model.oversampling;
        grid_origin_x = model.grid_origin_x;
        grid_origin_y = model.grid_origin_y;
        far_distance = model.far_distance;
        near_distance = model.near_distance;
        taken = true;
    }

    // Puts back what was taken (nothing when nothing was).
    void put_back(ModelGeometry& model) {
        if (!taken) return;
        taken = false;
        MutexLock lock(model_mutex);
        model.layer_centres = std::move(layer_centres);
        model.layer_boundaries = std::move(layer_boundaries);
        model.brim_loops_by_layer = std::move(brim_loops_by_layer);
        model.layer_key_bytes = std::move(layer_key_bytes);
        model.prime_walls = std::move(prime_walls);
        model.grid_width = grid_width;
        model.grid_height = grid_height;
        model.oversampling = oversampling;
        model.grid_origin_x = grid_origin_x;
        model.grid_origin_y = grid_origin_y;
        model.far_distance = far_distance;
        model.near_distance = near_distance;
    }
};

// Runs one pipeline call: its options, entry, status and the clock deadlines of its status lines.
class ModelSlicer {
  public:
    ModelSlicer(ModelEntry& entry, const SliceSettings& settings, const SliceJobOptions& options,
                uint32_t status_code)
        : entry_(entry),
          model_(entry.geometry),
          snapshot_(settings),
          working_(working_slice_settings(settings)),
          options_(options),
          status_code_(options.status ? status_code : 0) {}

    SliceModelReport run();
    // Gives the run up: the model keeps the state it had before, and the report says how it ended.
    SliceModelReport give_up(SliceOutcome outcome, std::string reason);
    // Cuts the layers and builds the support map, runs `use` on the grids and frees them; see
    // with_cut_grids.
    EntryOutcome cut_for_use(const std::function<void()>& use);
    // Frees the grids and puts the model back as it was before the run; the entry's paths, snapshot and
    // currency were never touched.
    EntryOutcome put_back(SliceOutcome outcome, std::string reason = {});

  private:
    void write_status(const char* stage, double percent = -1.0);
    void start_job(LayerJob& job, SlicePhase phase, const std::vector<float>& centres, uint32_t seed);
    // Starts the workers, runs `beside` (when given) on the calling thread, waits for the workers
    // (publishing progress meanwhile) and joins them. The phase lasts until the workers and `beside` are
    // done. Returns false when the cancel flag is set.
    bool run_phase(LayerJob& job, Thread::Function worker, double& phase_ms,
                   const std::function<void()>& beside = {});
    // Runs a phase's worker on the calling thread (no worker thread could start), with the progress
    // between its layers.
    void work_alone(LayerJob& job, Thread::Function worker, WorkerSlot& slot);
    void publish_progress(float z_mm, SlicePhase phase);
    // What preparation hands the worker phases: its verdict, the overhang heights (the raft footprint
    // until the support map replaces them) and the surfaces the cut does not read.
    struct PreparedRun {
        SlicePreparation preparation;
        std::vector<float> cells;
        PreparedSurfaces surfaces;
    };
    // Prepares the model (layer plan, grid); builds the surfaces now unless they are built beside the cut.
    PreparedRun prepare(int workers);
    // The fixed seed of the options, else one from the clock and the calendar time.
    uint32_t run_seed() const;
    // The cut phase, with the pending surfaces built beside it. False when canceled.
    bool cut_layers(const std::vector<float>& centres, uint32_t seed, PreparedRun& prepared);
    // The support map; its footprint replaces `cells` for a model's raft.
    void build_support(std::vector<float>& cells, int workers);
    // The raft layers and the plan phase into `plan`. False when canceled.
    bool plan_layers(LayerJob& plan, const std::vector<float>& cells, const std::vector<float>& centres,
                     uint32_t seed, std::vector<LayerWorkspace>& workspaces);
    void plan_raft(LayerJob& job, const std::vector<float>& footprint);
    void hand_over(LayerJob& job);

    bool canceled() const { return options_.cancel && options_.cancel->load(); }

    ModelEntry& entry_;
    ModelGeometry& model_;
    const SliceSettings& snapshot_;
    const SliceSettings working_;
    const SliceJobOptions& options_;
    const uint32_t status_code_;
    int64_t status_deadline_ms_ = 0;
    double status_percent_ = -1.0;  // the last percentage written for the phase that runs
    PreparedModelState kept_;
    SliceModelReport report_;
};

void ModelSlicer::write_status(const char* stage, double percent) {
    if (status_code_ == 0) return;
    std::ostream& out = *options_.status;
    out << "Status: " << (status_code_ >> 16) + 1 << " of " << (status_code_ & 0xffffu) << stage;
    if (percent >= 0.0) out << percent << "%";
    out << "\n";
    out.flush();
}

void ModelSlicer::start_job(LayerJob& job, SlicePhase phase, const std::vector<float>& centres,
                            uint32_t seed) {
    job.model = &model_;
    job.settings = &working_;
    job.cancel = options_.cancel;
    job.phase = phase;
    job.hooks = options_.hooks;
    job.centres = centres;
    job.boundaries.assign(model_.layer_boundaries.begin(), model_.layer_boundaries.end());
    // The words one generator gives the layers in ascending height, four each.
    if (phase == SlicePhase::plan) {
        Xsc32 random = seeded_random(seed);
        job.words.resize(4 * centres.size());
        for (uint32_t& word : job.words) word = random.next();
    }
}

void ModelSlicer::publish_progress(float z_mm, SlicePhase phase) {
    const float reached = z_mm + working_.layer_thickness_mm / 2.0f;
    {
        ToolkitLock lock;
        entry_.progress_z = phase == SlicePhase::cut ? -reached : reached;
        if (options_.progress) options_.progress();
        user_interface().process_events();
    }
    if (status_code_ != 0 && entry_.height > 0.0f && processor_clock_ms() > status_deadline_ms_) {
        // A slow layer can hold the height still between two updates: a line is written only when the
        // phase has moved on, so the percentages of a phase always rise.
        const double percent = reached * 100.0 / entry_.height;
        if (percent > status_percent_) {
            write_status(phase == SlicePhase::cut ? " - Geometry " : " - Paths ", percent);
            status_percent_ = percent;
        }
        status_deadline_ms_ = processor_clock_ms() + kStatusPeriodMs;
    }
}

bool ModelSlicer::run_phase(LayerJob& job, Thread::Function worker, double& phase_ms,
                            const std::function<void()>& beside) {
    const int n = layer_workers(options_.workers, job.centres.size());
    job.ranges.assign(static_cast<size_t>(n), LayerRange{});
    std::vector<WorkerSlot> slots(static_cast<size_t>(n));
    std::vector<std::unique_ptr<Thread>> threads;
    threads.reserve(static_cast<size_t>(n));
    const int64_t started_ms = processor_clock_ms();
    for (int i = 0; i < n; ++i) {
        slots[static_cast<size_t>(i)] = WorkerSlot{&job, i};
        {
            // Counted before the start, so the wait below cannot see 0 before the workers run.
            MutexLock lock(job.mutex);
            ++job.active;
        }
        WorkerSlot* slot = &slots[static_cast<size_t>(i)];
        const bool made =
            completes_within_memory([&] { threads.push_back(std::make_unique<Thread>(worker, slot)); });
        if (made && threads.back()->started()) continue;
        // No memory for the thread's record: the ones started stop at their next layer, and the phase
        // fails. A thread the system would not start (a process limit, no room for its stack): the phase
        // goes on with the workers that run. A layer's paths follow its position, not its worker, so they
        // are the same.
        if (made) threads.pop_back();
        MutexLock lock(job.mutex);
        --job.active;
        if (!made) job.memory_ran_out = true;
        break;
    }
    if (threads.empty() && !job.memory_ran_out) work_alone(job, worker, slots.front());
    int64_t beside_done_ms = started_ms;
    if (beside) {
        run_for_job(job, beside);
        beside_done_ms = processor_clock_ms();
    }
    {
        std::unique_lock<Mutex> lock(job.mutex);
        auto next_update = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgressPeriodMs);
        while (job.active > 0) {
            if (job.finished.wait_until(lock, next_update) != std::cv_status::timeout || job.active == 0)
                continue;
            const float z = job.current_z;
            lock.unlock();  // the toolkit lock comes before the job's lock
            publish_progress(z, job.phase);
            lock.lock();
            next_update = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgressPeriodMs);
        }
    }
    for (auto& thread : threads) thread->join();
    if (job.memory_ran_out) raise_memory_failure();
    phase_ms = static_cast<double>(std::max(job.finished_ms, beside_done_ms) - started_ms);
    report_.layers_handed_out[job.phase == SlicePhase::cut ? 0 : 1] = job.handed_out;
    return !canceled();
}

void ModelSlicer::work_alone(LayerJob& job, Thread::Function worker, WorkerSlot& slot) {
    {
        MutexLock lock(job.mutex);
        ++job.active;
    }
    // Between its layers the calling thread does what it does while workers run: the progress, the
    // status lines, the toolkit's events (a Stop).
    auto next_update = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgressPeriodMs);
    job.between_layers = [&] {
        if (std::chrono::steady_clock::now() < next_update) return;
        float z = 0.0f;
        {
            MutexLock lock(job.mutex);
            z = job.current_z;
        }
        publish_progress(z, job.phase);
        next_update = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgressPeriodMs);
    };
    worker(&slot);
    job.between_layers = nullptr;
}

SliceModelReport ModelSlicer::give_up(SliceOutcome outcome, std::string reason) {
    {
        ToolkitLock lock;
        entry_.progress_z = 0.0f;
        entry_.slice_current = false;
        model_.clear_layer_maps();
        kept_.put_back(model_);
    }
    report_.result = EntryOutcome{outcome, std::move(reason)};
    return std::move(report_);
}

void ModelSlicer::plan_raft(LayerJob& job, const std::vector<float>& footprint) {
    const SliceSettings& s = working_;
    const bool odd = s.raft_extra_interface_layers > 0 && s.raft_extra_interface_layers % 2 == 1;
    const bool bond = s.raft_extra_interface_bond != 0 && s.raft_extra_interface_layers > 0;
    std::vector<int> regions;
    if (s.raft_style == 3) {
        PathList pillars;
        plan_raft_layer(model_, pillars, footprint, regions, odd, s.raft_lo_stride_mm, -1,
                        s.raft_sees_prime_paths, true);
        stamp_thickness(pillars, 1.0f);
        submit_layer_paths(job, kRaftPillarLayerKey, std::move(pillars));
    }
    const int base_mode = s.raft_style != 3 ? 1 : 0;
    PathList lower, upper;
    plan_raft_layer(model_, lower, footprint, regions, odd, s.raft_lo_stride_mm, base_mode,
                    s.raft_sees_prime_paths, true);
    stamp_thickness(lower, options_.support.raft_lo_thick_mm);
    submit_layer_paths(job, kRaftLowerLayerKey, std::move(lower));
    plan_raft_layer(model_, upper, footprint, regions, !odd, s.raft_hi_stride_mm, base_mode + 1,
                    s.raft_sees_prime_paths, true);
    stamp_thickness(upper, options_.support.raft_hi_thick_mm);
    submit_layer_paths(job, kRaftUpperLayerKey, std::move(upper));

    // A bonded first interface layer repeats the first model layer's paths as interface.
    PathList first_layer;
    if (bond) {
        LayerTicket first;
        first.z_mm = s.layer_thickness_mm / 2.0f;
        first.thickness_mm = s.layer_thickness_mm;
        plan_layer_paths(model_,
                         plan_arguments(s, first, capped_count(s.num_ISOs, std::numeric_limits<int>::max())),
                         first_layer);
    }
    const float w = s.extrusion_width;
    const float margin_cells =
        std::min(s.interface_stride_mm + options_.support.interface_width_mm + 2.0f * w, s.inflate_raft_mm) /
        w;
    const float thickness = std::max(s.first_layer_thickness_mm, s.layer_thickness_mm);
    const bool own_interface_extruder = options_.extruder_slots[2] != options_.extruder_slots[3];
    for (int k = 0; k < std::min(s.raft_extra_interface_layers, kMostRaftInterfaceLayers); ++k) {
        PathList paths;
        if (bond && k == 0) {
            paths = first_layer;
            for (ToolPath& path : paths) {
                path.owner_key = 0;
                path.type = PathType::SupportInterface;
                path.region_id = 0;
                path.sort_key = kRaftSortKey;
            }
        } else {
            plan_raft_interface_layer(model_, footprint, paths, k % 2 == 1, s.interface_angle_deg,
                                      s.interface_stride_mm,
                                      k == 0 ? PathType::SupportInterface : PathType::Raft, margin_cells);
        }
        stamp_thickness(paths, thickness);
        if (own_interface_extruder) {
            // Printed by its own extruder over the raft: treated as unsupported for speed and cooling.
            for (ToolPath& path : paths) {
                if (path.type != PathType::SupportInterface) continue;
                path.unsupported.assign(path.point_count(), true);
                path.overhang = 0.5f;
            }
        }
        submit_layer_paths(job, raft_interface_key(k), std::move(paths));
    }
}

void ModelSlicer::hand_over(LayerJob& job) {
    ToolkitLock lock;
    entry_.layer_paths.clear();
    for (auto& [key, paths] : job.results) {
        if (paths.empty()) continue;
        apply_brim_latch(working_, key, paths);
        entry_.layer_paths.emplace(key, std::move(paths));
    }
    job.results.clear();
    entry_.slice_current = true;
    entry_.progress_z = 0.0f;
    entry_.settings_used = snapshot_;
    if (!options_.keep_grids) model_.clear_layer_maps();
    if (options_.progress) options_.progress();
    user_interface().process_events();
}

ModelSlicer::PreparedRun ModelSlicer::prepare(int workers) {
    // The slicing reads the triangles' own heights; the two height indexes serve the mesh edits alone, so
    // their storage, if something had them made, goes back for the run.
    model_.release_height_indexes();
    PreparedRun prepared;
    int32_t grid_width = 0;
    // The generated prime-pillar entry has no layers of its own: it carries the raft under the pillar,
    // planned on the heights of its flat disc (the overhang heights kept as its raft footprint below).
    const SliceScope scope = entry_.is_generated_paths() ? SliceScope::raft_only : SliceScope::model_layers;
    // A refusal has been shown to the user by the preparation; the entry's outcome carries its text.
    prepared.preparation = prepare_slicing(model_, prepared.cells, grid_width, working_, options_.joint_plan,
                                           scope, workers, &prepared.surfaces);
    // Only the raft under the generated prime-pillar entry is planned on the overhang heights (a model's
    // raft is planned on the support map's footprint, which replaces them); tests may keep them.
    prepared.surfaces.overhang_heights = scope == SliceScope::raft_only || options_.keep_grids;
    // With several cut workers the prime walls (and the overhang heights), which the cut does not read,
    // are built on this thread while they cut the layers (it would otherwise only wait for them). Each of
    // them then has layers enough to cut: a model of a few layers, cut by one worker, is cut sooner than
    // one thread builds the walls of a large mesh.
    const bool surfaces_beside_cut =
        layer_workers(workers, model_.layer_centres.size()) > 1 && scope == SliceScope::model_layers;
    if (!surfaces_beside_cut) {
        build_prepared_surfaces(model_, prepared.surfaces, prepared.cells, workers);
        prepared.surfaces.pending = false;  // built
    }
    return prepared;
}

uint32_t ModelSlicer::run_seed() const {
    return options_.seed
               ? *options_.seed
               : static_cast<uint32_t>(processor_clock_ms()) ^ static_cast<uint32_t>(std::time(nullptr));
}

bool ModelSlicer::cut_layers(const std::vector<float>& centres, uint32_t seed, PreparedRun& prepared) {
    LayerJob cut;
    start_job(cut, SlicePhase::cut, centres, seed);
    cut.release_done = true;  // (the bands are rebuilt by every preparation)
    cut.done.assign(centres.size(), 0);
    return run_phase(cut, cut_worker, report_.times.cut_ms,
                     [&] { build_prepared_surfaces(model_, prepared.surfaces, prepared.cells); });
}

void ModelSlicer::build_support(std::vector<float>& cells, int workers) {
    const int64_t support_start_ms = processor_clock_ms();
    status_deadline_ms_ = support_start_ms + kStatusPeriodMs;
    status_percent_ = -1.0;
    write_status(" - Support");
    const SliceSettings& s = working_;
    std::vector<float> footprint;
    build_support_map(
        footprint, model_, static_cast<uint8_t>(std::clamp(s.skip_N_support_layers, 0, 255)),
        support_interface_period(s.interface_band_mm, s.layer_thickness_mm, s.stacked_infill_layers),
        s.infill_style, s.support_style, s.support_Z_max_mm, s.use_lower_interface, s.raft_style > 0,
        workers);
    if (!footprint.empty() && !entry_.is_generated_paths()) cells = std::move(footprint);
    // The coarse distance grids serve the support map alone.
    if (!options_.keep_grids) {
        MutexLock lock(model_mutex);
        release_container(model_.coarse_distance_layers);
    }
    report_.times.support_ms = static_cast<double>(processor_clock_ms() - support_start_ms);
}

bool ModelSlicer::plan_layers(LayerJob& plan, const std::vector<float>& cells,
                              const std::vector<float>& centres, uint32_t seed,
                              std::vector<LayerWorkspace>& workspaces) {
    const int64_t raft_start_ms = processor_clock_ms();
    start_job(plan, SlicePhase::plan, centres, seed);
    plan.workspaces = &workspaces;
    plan.release_done = !options_.keep_grids;
    plan.done.assign(centres.size(), 0);
    if (working_.raft_style > 1) plan_raft(plan, cells);
    report_.times.raft_ms = static_cast<double>(processor_clock_ms() - raft_start_ms);
    return run_phase(plan, plan_worker, report_.times.plan_ms);
}

EntryOutcome ModelSlicer::put_back(SliceOutcome outcome, std::string reason) {
    ToolkitLock lock;
    entry_.progress_z = 0.0f;
    model_.clear_layer_maps();
    model_.triangle_bands.clear();
    model_.triangle_clusters.clear();
    kept_.put_back(model_);
    return EntryOutcome{outcome, std::move(reason)};
}

EntryOutcome ModelSlicer::cut_for_use(const std::function<void()>& use) {
    kept_.take_from(model_);
    if (!entry_.has_mesh()) return put_back(SliceOutcome::nothing_to_slice);
    const int workers = std::max(1, options_.workers);
    WorkerHeap heap(workers);
    TaskTeam team(workers);
    const TaskTeam::Loan loan(team);
    PreparedRun prepared = prepare(workers);
    if (!prepared.preparation.prepared())
        return put_back(SliceOutcome::refused, prepared.preparation.refusal);
    const std::vector<float> centres(model_.layer_centres.begin(), model_.layer_centres.end());
    if (!cut_layers(centres, run_seed(), prepared)) return put_back(SliceOutcome::canceled);
    model_.triangle_bands.clear();
    model_.triangle_clusters.clear();
    build_support(prepared.cells, workers);
    {
        ToolkitLock lock;
        entry_.progress_z = 0.0f;
    }
    use();
    return put_back(SliceOutcome::sliced);
}

SliceModelReport ModelSlicer::run() {
    const int64_t start_ms = processor_clock_ms();
    status_deadline_ms_ = start_ms + kStatusPeriodMs;
    status_percent_ = -1.0;
    write_status(" - Initializing");
    kept_.take_from(model_);
    if (!entry_.has_mesh()) return give_up(SliceOutcome::nothing_to_slice, {});

    // Preparation and the support map run many short parallel steps: their threads start once, here
    // (they wait, taking no processor time, while the layer workers run). The heap pools are bounded
    // before any of them starts: the C library keeps every pool a thread has made.
    const int workers = std::max(1, options_.workers);
    WorkerHeap heap(workers);
    TaskTeam team(workers);
    const TaskTeam::Loan loan(team);

    PreparedRun prepared = prepare(workers);
    report_.times.prepare_ms = static_cast<double>(processor_clock_ms() - start_ms);
    if (!prepared.preparation.prepared()) return give_up(SliceOutcome::refused, prepared.preparation.refusal);
    const std::vector<float> centres(model_.layer_centres.begin(), model_.layer_centres.end());
    const uint32_t seed = run_seed();
    if (!cut_layers(centres, seed, prepared)) return give_up(SliceOutcome::canceled, {});
    // Only the cut reads the triangle bands and groups (preparation builds them anew for every run); the
    // cut workers' working grids are gone with them.
    model_.triangle_bands.clear();
    model_.triangle_clusters.clear();
    build_support(prepared.cells, workers);
    std::vector<LayerWorkspace> workspaces(static_cast<size_t>(workers));

    LayerJob plan;
    if (!plan_layers(plan, prepared.cells, centres, seed, workspaces))
        return give_up(SliceOutcome::canceled, {});
    std::vector<LayerWorkspace>().swap(workspaces);

    const int64_t hand_over_start_ms = processor_clock_ms();
    hand_over(plan);
    report_.times.hand_over_ms = static_cast<double>(processor_clock_ms() - hand_over_start_ms);
    write_status(" - Done");
    if (options_.keep_grids) report_.raft_footprint = std::move(prepared.cells);
    report_.result = EntryOutcome{SliceOutcome::sliced, {}};
    return std::move(report_);
}

}  // namespace

uint32_t slice_status_code(uint32_t count, uint32_t position) {
    return (count & 0xffffu) | (position << 16);
}

int loops_for_layer(float loops, int32_t index, int32_t infill_style) {
    // Saturating, so that a loop count beyond the int range (the planner takes no more than its grid holds)
    // cannot overflow; NaN counts as none.
    int count = capped_count(loops, std::numeric_limits<int>::max() - 1);
    const auto fraction = [](float v) { return v - std::floor(v); };
    const bool rolls_over =
        fraction(static_cast<float>(index) * loops) > fraction(static_cast<float>(index + 1) * loops);
    if (rolls_over && (infill_style >= 0 || index < -infill_style)) ++count;
    return count;
}

SliceSettings working_slice_settings(const SliceSettings& snapshot) {
    SliceSettings s = snapshot;
    if (s.infill_style < 0) {
        const float layers = s.layer_thickness_mm > 0.0f ? s.wall_thickness / s.layer_thickness_mm : 1.0f;
        const int solid_layers = std::isfinite(layers) && layers < 1e6f ? static_cast<int>(layers + 0.5f) : 1;
        s.infill_style = -std::max(1, solid_layers);
        s.wall_thickness = 0.0f;
    }
    return s;
}

void apply_brim_latch(const SliceSettings& s, float key, PathList& paths) {
    if (s.brim_latch == 0 || paths.empty()) return;
    const float brim_height = std::fabs(s.brim_ht_mm);
    if (!(brim_height > key - paths.front().thickness / 2.0f)) return;
    for (ToolPath& path : paths) {
        if (path.type != PathType::Loop || !(path.sort_key < 0.0f)) continue;
        if (!(key >= kBrimLatchFactor * brim_height ||
              (-0.5f - path.sort_key) * s.extrusion_width > kBrimLatchFactor * s.brim_mm))
            continue;
        path.type = s.raft_extra_interface_layers > 0 ? PathType::SupportInterface : PathType::Raft;
        path.sort_key = kRaftSortKey;
    }
}

EntryOutcome with_cut_grids(ModelEntry& entry, const SliceSettings& settings, const SliceJobOptions& options,
                            const std::function<void()>& use) {
    ModelSlicer slicer(entry, settings, options, 0);
    EntryOutcome outcome;
    if (completes_within_memory([&] { outcome = slicer.cut_for_use(use); })) return outcome;
    return slicer.put_back(SliceOutcome::out_of_memory, std::string(kMemoryRanOutText) + " while cutting it");
}

SliceModelReport slice_model(ModelEntry& entry, const SliceSettings& settings, const SliceJobOptions& options,
                             uint32_t status_code) {
    ModelSlicer slicer(entry, settings, options, status_code);
    SliceModelReport report;
    if (completes_within_memory([&] { report = slicer.run(); })) return report;
    // Everything the run had built is gone with the failure; the entry keeps its earlier paths.
    return slicer.give_up(SliceOutcome::out_of_memory, std::string(kMemoryRanOutText) + " while slicing it");
}
