#include "src/sys/path_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

float centre_distance(const RegionNode& a, const RegionNode& b)
{
    const float dx = float(a.cx) - float(b.cx), dz = float(a.cz) - float(b.cz);
    return std::sqrt(dx * dx + dz * dz);
}

constexpr std::size_t lookahead = 16; // expansions
// Frontier nodes of the start's end above which the goal's end takes passes too.
constexpr std::size_t wide = 16;

} // namespace

template <class T>
T* PathSearch::LargePages<T>::allocate(std::size_t n)
{
    // Whole large pages, so that the system may back them with large pages; a small graph
    // keeps to small ones.
    constexpr std::size_t page = std::size_t(2) << 20;
    const bool large = n * sizeof(T) >= page / 2;
    const std::size_t align = large ? page : alignof(T);
    const std::size_t bytes = (n * sizeof(T) + align - 1) / align * align;
    void* p = std::aligned_alloc(align, bytes);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (large) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
}

void PathSearch::prepare(const RegionGraph& graph)
{
    path_.clear();
    if (graph_ != &graph || graph_version_ != graph.version()) {
        graph_ = &graph;
        graph_version_ = graph.version();
        const std::vector<RegionPtr>& leaves = graph.leaves();
        count_ = leaves.size();
        const std::uint32_t n = std::uint32_t(count_);
        // Unused places of a block link to nodes always claimed, one per place so that the
        // marks of one block never share an address.
        blocks_.resize(count_);
        more_end_.resize(count_);
        more_.clear();
        for (std::size_t i = 0; i < count_; ++i) {
            const RegionNode& r = *leaves[i];
            Block& own = blocks_[i];
            own.more_first = std::uint32_t(more_.size());
            for (std::size_t q = 0; q < r.neighbours.size(); ++q) {
                const Link l{r.neighbours[q]->index, centre_distance(r, *r.neighbours[q])};
                if (q < block)
                    own.links[q] = l;
                else
                    more_.push_back(l);
            }
            for (std::size_t q = r.neighbours.size(); q < block; ++q) own.links[q] = {n + std::uint32_t(q), 0.0f};
            const std::size_t extra = more_.size() - own.more_first;
            own.more_count = std::uint16_t(std::min<std::size_t>(extra, many));
            more_end_[i] = std::uint32_t(more_.size());
            own.expanded[0] = own.expanded[1] = 0;
            own.cost[0] = own.cost[1] = 0;
        }

        // The nodes always claimed carry a mark above every search's.
        marks_.assign(2 * (count_ + block), 0);
        std::fill(marks_.begin() + std::ptrdiff_t(2 * count_), marks_.end(), always);
        mark_ = 0;
        dead_ends_.resize(count_);
        for (Side& s : sides_) {
            s.frontier.resize(count_ + 2 * block);
            s.next.resize(count_ + 2 * block);
        }
        due_.resize(count_ + 1);
    }
    if (++mark_ == always) {
        std::fill(marks_.begin(), marks_.begin() + std::ptrdiff_t(2 * count_), 0);
        for (Block& b : blocks_) b.expanded[0] = b.expanded[1] = 0;
        mark_ = 1;
    }
}

std::uint32_t PathSearch::parentOf(std::uint32_t index, std::uint32_t origin, int side) const
{
    // The origin is expanded first. It may be a blocked region, which no region links to.
    const Block& s = blocks_[origin];
    for (std::size_t q = 0; q < block; ++q)
        if (s.links[q].to == index) return origin;
    for (std::uint32_t l = s.more_first, end = moreEnd(s, origin); l < end; ++l)
        if (more_[l].to == index) return origin;

    // Links go both ways between free regions, and every neighbour the same end expanded
    // claimed the node or found it claimed: the parent is the one through which the node costs
    // least, the first of equals. It costs less than the node, so each step back goes to a
    // cheaper node.
    std::uint32_t parent = none;
    float least = 0;
    auto consider = [&](const Link& l) {
        const std::uint32_t c = l.to;
        if (c >= count_ || blocks_[c].expanded[side] != mark_) return;
        const float through = blocks_[c].cost[side] + l.length;
        if (parent == none || through < least) {
            parent = c;
            least = through;
        }
    };
    const Block& r = blocks_[index];
    for (std::size_t q = 0; q < block; ++q) consider(r.links[q]);
    for (std::uint32_t l = r.more_first, end = moreEnd(r, index); l < end; ++l) consider(more_[l]);
    return parent;
}

void PathSearch::makePath(std::uint32_t index, std::uint32_t start)
{
    const std::vector<RegionPtr>& leaves = graph_->leaves();
    // A node with no parent found would end the path short of the start.
    for (; index != none; index = index == start ? none : parentOf(index, start, 0)) path_.push_back(leaves[index].get());
}

template <int side, bool both>
[[gnu::always_inline]] inline std::uint32_t PathSearch::pass(Side& s, const Side& o, std::uint32_t goal,
                                                              std::uint32_t& met)
{
    std::uint8_t* const marks = marks_.data();
    const std::uint8_t mark = mark_;
    Block* const blocks = blocks_.data();
    const Link* const more = more_.data();
    Waiting* const frontier = s.frontier.data();
    Waiting* const next = s.next.data();
    std::uint32_t* const due = due_.data();
    std::uint32_t* const dead_ends = dead_ends_.data();
    const std::size_t size = s.size;
    float t = s.threshold;

    auto select = [&] {
        std::size_t count = 0;
        for (std::size_t k = 0; k < size; ++k) {
            due[count] = std::uint32_t(k);
            count += frontier[k].cost <= t;
        }
        return count;
    };
    // The nodes due in this pass, in frontier order. The threshold goes straight to the
    // cheapest node when no node is within it.
    std::size_t count = select();
    if (count == 0) {
        float cheapest = frontier[0].cost;
        for (std::size_t k = 1; k < size; ++k) cheapest = std::min(cheapest, frontier[k].cost);
        t = std::ceil(cheapest);
        count = select();
    }

    // The next frontier: the nodes not due as they stand, each expanded one replaced by the
    // neighbours it claims, in neighbour order. The blocks of the nodes a few expansions ahead
    // are fetched early; near the end of the pass, those of the first nodes due in the next
    // pass, the other end's (this end's own while it searches alone).
    const Waiting* const other = o.frontier.data();
    const float other_t = o.threshold;
    const float next_t = t + 1.0f;
    std::size_t kept = 0, from = 0, ahead = 0;
    for (std::size_t j = 0; j < count; ++j) {
        if (j + lookahead < count)
            __builtin_prefetch(blocks + frontier[due[j + lookahead]].node);
        else if (both) {
            while (ahead < o.size && other[ahead].cost > other_t) ++ahead;
            if (ahead < o.size) __builtin_prefetch(blocks + other[ahead++].node);
        } else {
            while (ahead < kept && next[ahead].cost > next_t) ++ahead;
            if (ahead < kept) __builtin_prefetch(blocks + next[ahead++].node);
        }

        // The nodes before this one stay; mostly a few, copied four at a time.
        const std::size_t k = due[j];
        const std::size_t staying = k - from;
        std::memcpy(next + kept, frontier + from, 4 * sizeof(Waiting));
        for (std::size_t q = 4; q < staying; ++q) next[kept + q] = frontier[from + q];
        kept += staying;
        from = k + 1;

        const std::uint32_t i = frontier[k].node;
        const float cost = frontier[k].cost;
        Block& r = blocks[i];
        r.expanded[side] = mark;
        r.cost[side] = cost;
        const std::size_t before = kept;
        // Every neighbour is written to the next frontier and kept there when this end claims
        // it, and seen whether the other end claimed it: which ones are still free is too
        // irregular for a branch. Before the other end's first pass, the goal alone is claimed
        // by it.
        bool joined = false;
        auto take = [&](const Link& l) {
            std::uint8_t* const m = marks + 2 * std::size_t(l.to);
            const std::uint8_t own = m[side];
            const bool free = own < mark;
            if (both) joined |= m[1 - side] == mark;
            m[side] = std::max(own, mark);
            next[kept] = {l.to, cost + l.length};
            kept += free;
        };
        for (std::size_t q = 0; q < block; ++q) take(r.links[q]);
        for (std::uint32_t l = r.more_first, end = moreEnd(r, i); l < end; ++l) take(more[l]);
        if (!both) joined = marks[2 * std::size_t(goal)] == mark;
        if (joined) {
            // The first neighbour in order that the other end claimed.
            auto other = [&](std::uint32_t c) { return marks[2 * std::size_t(c) + 1 - side] == mark; };
            met = none;
            for (std::size_t q = 0; q < block && met == none; ++q)
                if (other(r.links[q].to)) met = r.links[q].to;
            for (std::uint32_t l = r.more_first, end = moreEnd(r, i); l < end && met == none; ++l)
                if (other(more[l].to)) met = more[l].to;
            return i;
        }
        if (side == 0) {
            dead_ends[s.dead] = i;
            s.dead += kept == before;
        }
    }
    for (; from < size; ++from) next[kept++] = frontier[from];

    std::swap(s.frontier, s.next);
    s.size = kept;
    s.threshold = next_t;
    return none;
}

bool PathSearch::run(const RegionGraph& graph, const RegionNode& start, const RegionNode& goal)
{
    prepare(graph);
    if (start.index == goal.index) return true;

    // A blocked goal, which no region links to, is never reached: its end takes no pass.
    Side& forward = sides_[0];
    Side& backward = sides_[1];
    auto begin = [&](Side& s, std::uint32_t origin, int side) {
        marks_[2 * std::size_t(origin) + std::size_t(side)] = mark_;
        s.frontier[0] = {origin, 0.0f};
        s.size = 1;
        s.threshold = 0;
        s.dead = 0;
    };
    begin(forward, start.index, 0);
    begin(backward, goal.index, 1);
    if (goal.blocked) backward.size = 0;

    const std::vector<RegionPtr>& leaves = graph.leaves();
    // The path from the goal to the node the goal's end reached, then on from the node the
    // start's end reached back to the start.
    auto join = [&](std::uint32_t from_goal, std::uint32_t from_start) {
        for (std::uint32_t i = from_goal; i != none; i = i == goal.index ? none : parentOf(i, goal.index, 1))
            path_.push_back(leaves[i].get());
        std::reverse(path_.begin(), path_.end());
        makePath(from_start, start.index);
        return true;
    };
    // The goal's end takes a pass after each of the start's that leaves a wide frontier. Until
    // its first, the goal is all it claimed.
    std::uint32_t met = none;
    bool both = false;
    while (forward.size > 0) {
        const std::uint32_t i = both ? pass<0, true>(forward, backward, goal.index, met)
                                     : pass<0, false>(forward, forward, goal.index, met);
        if (i != none) return join(met, i);
        if (backward.size > 0 && forward.size > wide) {
            both = true;
            const std::uint32_t j = pass<1, true>(backward, forward, goal.index, met);
            if (j != none) return join(j, met);
        }
    }

    // The dead end nearest to the goal, the first of equals.
    const float goal_x = float(goal.cx), goal_z = float(goal.cz);
    std::uint32_t best = none;
    float best_distance = 0;
    for (std::size_t k = 0; k < forward.dead; ++k) {
        const RegionNode& r = *leaves[dead_ends_[k]];
        const float dx = goal_x - float(r.cx), dz = goal_z - float(r.cz);
        const float d = std::sqrt(dx * dx + dz * dz);
        if (best == none || d < best_distance) {
            best = dead_ends_[k];
            best_distance = d;
        }
    }
    if (best != none) makePath(best, start.index);
    return false;
}
