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
            own.more_end = std::uint32_t(more_.size());
            own.expanded = 0;
        }

        marks_.assign(count_ + block, 0);
        mark_ = 0;
        expansions_ = 0;
        dead_ends_.resize(count_);
        frontier_.resize(count_ + 2 * block);
        next_.resize(count_ + 2 * block);
        due_.resize(count_ + 1);
    }
    if (++mark_ == 0) {
        std::fill(marks_.begin(), marks_.end(), 0);
        mark_ = 1;
    }
    std::fill(marks_.begin() + std::ptrdiff_t(count_), marks_.end(), mark_);
    // A search expands each node at most once.
    if (expansions_ > 0xFFFFFFFFu - count_) {
        for (Block& b : blocks_) b.expanded = 0;
        expansions_ = 0;
    }
    first_expansion_ = expansions_;
}

std::uint32_t PathSearch::parentOf(std::uint32_t index, std::uint32_t start) const
{
    // The start is expanded first. It may be a blocked region, which no region links to.
    const Block& s = blocks_[start];
    for (std::size_t q = 0; q < block; ++q)
        if (s.links[q].to == index) return start;
    for (std::uint32_t l = s.more_first; l < s.more_end; ++l)
        if (more_[l].to == index) return start;

    // Links go both ways between free regions, and the first neighbour expanded claimed it,
    // before the node itself was expanded: each step back goes to an earlier expansion.
    const std::uint32_t own = blocks_[index].expanded;
    std::uint32_t parent = none, order = own;
    auto consider = [&](std::uint32_t c) {
        if (c >= count_) return;
        const std::uint32_t e = blocks_[c].expanded;
        if (e > first_expansion_ && e < order) {
            parent = c;
            order = e;
        }
    };
    const Block& r = blocks_[index];
    for (std::size_t q = 0; q < block; ++q) consider(r.links[q].to);
    for (std::uint32_t l = r.more_first; l < r.more_end; ++l) consider(more_[l].to);
    return parent;
}

void PathSearch::makePath(std::uint32_t index, std::uint32_t start)
{
    const std::vector<RegionPtr>& leaves = graph_->leaves();
    // A node with no parent found would end the path short of the start.
    for (; index != none; index = index == start ? none : parentOf(index, start)) path_.push_back(leaves[index].get());
}

bool PathSearch::run(const RegionGraph& graph, const RegionNode& start, const RegionNode& goal)
{
    prepare(graph);
    const std::uint32_t goal_index = goal.index;
    if (start.index == goal_index) return true;

    std::uint8_t* const marks = marks_.data();
    const std::uint8_t mark = mark_;
    std::uint32_t expansions = expansions_;
    std::uint32_t* const dead_ends = dead_ends_.data();
    std::size_t dead = 0;
    Block* const blocks = blocks_.data();
    const Link* const more = more_.data();
    Waiting* frontier = frontier_.data();
    Waiting* next = next_.data();
    std::uint32_t* const due = due_.data();

    marks[start.index] = mark;
    frontier[0] = {start.index, 0.0f};
    std::size_t size = 1;

    float t = 0;
    auto select = [&] {
        std::size_t count = 0;
        for (std::size_t k = 0; k < size; ++k) {
            due[count] = std::uint32_t(k);
            count += frontier[k].cost <= t;
        }
        return count;
    };
    while (size > 0) {
        // The nodes due in this pass, in frontier order. The threshold goes straight to the
        // cheapest node when no node is within it.
        std::size_t count = select();
        if (count == 0) {
            float cheapest = frontier[0].cost;
            for (std::size_t k = 1; k < size; ++k) cheapest = std::min(cheapest, frontier[k].cost);
            t = std::ceil(cheapest);
            count = select();
        }

        // The next frontier: the nodes not due as they stand, each expanded one replaced by
        // the neighbours it claims, in neighbour order.
        // The blocks of the nodes a few expansions ahead are fetched early; near the end of the
        // pass, those of the next pass's first nodes due.
        const float next_t = t + 1.0f;
        std::size_t kept = 0, from = 0, ahead = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (j + lookahead < count)
                __builtin_prefetch(blocks + frontier[due[j + lookahead]].node);
            else {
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
            r.expanded = ++expansions;
            const std::size_t before = kept;
            // Every neighbour is written to the next frontier and kept there when this node
            // claims it: which ones are still free is too irregular for a branch.
            auto take = [&](const Link& l) {
                const std::uint32_t c = l.to;
                const bool free = marks[c] < mark;
                marks[c] = mark;
                next[kept] = {c, cost + l.length};
                kept += free;
            };
            for (std::size_t q = 0; q < block; ++q) take(r.links[q]);
            for (std::uint32_t l = r.more_first; l < r.more_end; ++l) take(more[l]);
            if (marks[goal_index] == mark) {
                expansions_ = expansions;
                path_.push_back(&goal);
                makePath(i, start.index);
                return true;
            }
            dead_ends[dead] = i;
            dead += kept == before;
        }
        for (; from < size; ++from) next[kept++] = frontier[from];

        std::swap(frontier, next);
        size = kept;
        t += 1.0f;
    }
    expansions_ = expansions;

    // The dead end nearest to the goal, the first of equals.
    const float goal_x = float(goal.cx), goal_z = float(goal.cz);
    std::uint32_t best = none;
    float best_distance = 0;
    for (std::size_t k = 0; k < dead; ++k) {
        const RegionNode& r = *graph.leaves()[dead_ends[k]];
        const float dx = goal_x - float(r.cx), dz = goal_z - float(r.cz);
        const float d = std::sqrt(dx * dx + dz * dz);
        if (best == none || d < best_distance) {
            best = dead_ends[k];
            best_distance = d;
        }
    }
    if (best != none) makePath(best, start.index);
    return false;
}
