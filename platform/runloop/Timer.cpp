#include "platform/runloop/Timer.h"

#include <algorithm>

namespace platform {

Timer::Timer(TimePoint fire, Duration interval, bool repeats, Duration leeway, TimerModes modes, Task task)
    : fire_(fire), interval_(interval), repeats_(repeats), leeway_(leeway), modes_(modes), task_(std::move(task)) {}

namespace {

// A heap of four children a node: half the levels of a binary heap, and the four children of a
// node lie side by side, so that moving the first timer down walks few lines of memory.
constexpr size_t kArity = 4;

template <class E>
bool earlier(const E& a, const E& b) {
    return a.fire != b.fire ? a.fire < b.fire : a.seq < b.seq;
}

template <class H>
void siftUp(H& heap, size_t i) {
    auto e = std::move(heap[i]);
    while (i > 0) {
        const size_t parent = (i - 1) / kArity;
        if (!earlier(e, heap[parent])) break;
        heap[i] = std::move(heap[parent]);
        i = parent;
    }
    heap[i] = std::move(e);
}

template <class H>
void siftDown(H& heap, size_t i) {
    const size_t n = heap.size();
    auto e = std::move(heap[i]);
    for (;;) {
        const size_t first = kArity * i + 1;
        if (first >= n) break;
        size_t best = first;
        for (size_t c = first + 1; c < std::min(first + kArity, n); ++c)
            if (earlier(heap[c], heap[best])) best = c;
        if (!earlier(heap[best], e)) break;
        heap[i] = std::move(heap[best]);
        i = best;
    }
    heap[i] = std::move(e);
}

// A vector that held many more timers than it holds now gives its memory back (a burst of
// one-shot timers); a few hundred entries stay, so that no ordinary tick allocates.
template <class V>
void trim(V& heap) {
    if (heap.capacity() > 1024 && heap.size() < heap.capacity() / 8) heap.shrink_to_fit();
}

}  // namespace

void TimerSet::add(const TimerHandle& timer) {
    timer->seq_ = nextSeq_++;
    Heap& heap = timer->modes_ == TimerModes::Common ? common_ : defaultOnly_;
    heap.push_back(Entry{timer->fire_, timer->seq_, deadlineAfter(timer->fire_, std::max(timer->leeway_, Duration::zero())),
                         timer});
    siftUp(heap, heap.size() - 1);
}

void TimerSet::pop(Heap& heap) {
    if (heap.size() > 1) {
        heap.front() = std::move(heap.back());
        heap.pop_back();
        siftDown(heap, 0);
    } else {
        heap.pop_back();
    }
}

void TimerSet::dropCancelledTop(Heap& heap) {
    while (!heap.empty() && !heap.front().timer->isValid()) pop(heap);
}

TimerSet::Heap* TimerSet::earliest(RunLoopMode mode) {
    dropCancelledTop(common_);
    dropCancelledTop(defaultOnly_);
    Heap* best = common_.empty() ? nullptr : &common_;
    if (mode == RunLoopMode::Default && !defaultOnly_.empty() &&
        (best == nullptr || earlier(defaultOnly_.front(), best->front()))) {
        best = &defaultOnly_;
    }
    return best;
}

// The loop wakes as late as every timer's leeway allows, at the fire time of the last timer it
// can take along without making any of them later than its leeway: timers due close together
// then fire in one wake-up, and a timer alone (or without leeway) fires on time. Taken in due
// order, a timer comes along when its fire time lies within every earlier timer's leeway; as a
// later timer's leeway ends after the earlier fire times anyway, those are the timers firing by
// the first end of any leeway, and only timers firing within the first timer's leeway can hold
// that end.
std::optional<TimePoint> TimerSet::nextDeadline(RunLoopMode mode) {
    Heap* first = earliest(mode);
    if (first == nullptr) return std::nullopt;
    const Entry& head = first->front();
    if (head.latest == head.fire) return head.fire;  // no leeway: on time

    // The entries firing by `bound` lie at the top of each heap: a walk down stops at a later one.
    auto visit = [](const Heap& heap, TimePoint bound, auto&& f) {
        auto walk = [&](auto&& self, size_t i) -> void {
            if (i >= heap.size() || heap[i].fire > bound) return;
            if (heap[i].timer->isValid()) f(heap[i]);
            for (size_t c = kArity * i + 1; c <= kArity * i + kArity; ++c) self(self, c);
        };
        walk(walk, 0);
    };
    const bool allDefault = mode == RunLoopMode::Default;
    TimePoint end = head.latest;
    auto shortest = [&end](const Entry& e) { end = std::min(end, e.latest); };
    visit(common_, head.latest, shortest);
    if (allDefault) visit(defaultOnly_, head.latest, shortest);
    TimePoint wake = head.fire;
    auto last = [&wake](const Entry& e) { wake = std::max(wake, e.fire); };
    visit(common_, end, last);
    if (allDefault) visit(defaultOnly_, end, last);
    return wake;
}

std::vector<std::pair<TimerHandle, Task>> TimerSet::takeDue(TimePoint now, RunLoopMode mode) {
    std::vector<std::pair<TimerHandle, Task>> due;
    takeDue(now, mode, due);
    return due;
}

void TimerSet::takeDue(TimePoint now, RunLoopMode mode, std::vector<std::pair<TimerHandle, Task>>& due) {
    bool oneShot = false;
    for (Heap* heap; (heap = earliest(mode)) != nullptr && heap->front().fire <= now;) {
        Timer& t = *heap->front().timer;
        due.emplace_back(heap->front().timer, t.task_);
        // The next fire keeps the timer's own rhythm; missed periods are skipped, not bunched. A
        // repeat that would fall past the end of the clock's range never comes.
        TimePoint next = TimePoint::max();
        if (t.repeats_ && t.interval_ > Duration::zero()) {
            next = deadlineAfter(t.fire_, t.interval_);
            if (next <= now) next = deadlineAfter(now, t.interval_ - (now - next) % t.interval_);
        }
        if (next < TimePoint::max()) {
            // Moved to its next time in its own entry; it lies after `now`, past where this walk stops.
            t.fire_ = next;
            heap->front().fire = next;
            heap->front().latest = deadlineAfter(next, std::max(t.leeway_, Duration::zero()));
            siftDown(*heap, 0);
        } else {
            t.fired_ = true;
            pop(*heap);
            oneShot = true;
        }
    }
    if (oneShot) {
        trim(common_);
        trim(defaultOnly_);
    }
}

}  // namespace platform
