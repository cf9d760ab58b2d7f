#include "src/sys/path_search.h"

#include <algorithm>
#include <cmath>

namespace {

float centre_distance(const RegionNode& a, const RegionNode& b)
{
    const float dx = float(a.cx) - float(b.cx), dz = float(a.cz) - float(b.cz);
    return std::sqrt(dx * dx + dz * dz);
}

constexpr std::uint64_t label_end = std::uint64_t(1) << 63;

} // namespace

void PathSearch::reset(const RegionGraph& graph)
{
    path_.clear();
    const std::vector<RegionPtr>& leaves = graph.leaves();
    if (graph_ != &graph || graph_version_ != graph.version()) {
        graph_ = &graph;
        graph_version_ = graph.version();
        first_link_.assign(1, 0);
        links_.clear();
        centre_x_.clear();
        centre_z_.clear();
        for (const RegionPtr& r : leaves) {
            centre_x_.push_back(float(r->cx));
            centre_z_.push_back(float(r->cz));
            for (const RegionPtr& b : r->neighbours) links_.push_back({b->index, centre_distance(*r, *b)});
            first_link_.push_back(std::uint32_t(links_.size()));
        }
        nodes_.assign(leaves.size(), Node{});
        claimed_bits_.assign(leaves.size() / 64 + 1, 0);
        claimed_all_.clear();
    }
    for (const std::uint32_t i : claimed_all_) claimed_bits_[i >> 6] = 0;
    claimed_all_.clear();
    head_ = none;
    frontier_size_ = 0;
    for (Bucket& b : buckets_) {
        b.nodes.clear();
        b.run_starts.clear();
    }
    pass_ = 1;
    lowest_bucket_ = 0;
}

void PathSearch::relabelFrontier()
{
    const std::uint64_t gap = label_end / (std::uint64_t(frontier_size_) + 64);
    std::uint64_t label = 0;
    for (std::uint32_t i = head_; i != none; i = nodes_[i].next, label += gap) nodes_[i].label = label;
}

void PathSearch::replaceInFrontier(std::uint32_t index, const std::uint32_t* children, std::size_t count)
{
    const std::uint32_t prev = nodes_[index].prev, next = nodes_[index].next;
    auto link = [&](std::uint32_t a, std::uint32_t b) {
        if (a == none)
            head_ = b;
        else
            nodes_[a].next = b;
        if (b != none) nodes_[b].prev = a;
    };
    if (count == 0) {
        link(prev, next);
        --frontier_size_;
        return;
    }
    auto high = [&] { return next == none ? label_end : nodes_[next].label; };
    if ((high() - nodes_[index].label) / count == 0) relabelFrontier();
    const std::uint64_t low = nodes_[index].label, step = (high() - low) / count;
    std::uint32_t before = prev;
    for (std::size_t k = 0; k < count; ++k) {
        nodes_[children[k]].label = low + step * k;
        link(before, children[k]);
        before = children[k];
    }
    link(before, next);
    frontier_size_ += count - 1;
}

void PathSearch::makePath(std::uint32_t index)
{
    for (; index != none; index = nodes_[index].parent) path_.push_back(graph_->leaves()[index].get());
}

bool PathSearch::run(const RegionGraph& graph, const RegionNode& start, const RegionNode& goal)
{
    reset(graph);
    const std::uint32_t goal_index = goal.index;
    if (start.index == goal_index) return true;

    auto wait = [&](std::uint32_t index) {
        // The ceiling of a cost (costs are never negative), without a library call.
        const float cost = nodes_[index].cost;
        std::size_t b = std::size_t(cost);
        if (float(b) < cost) ++b;
        if (b >= buckets_.size()) buckets_.resize(b + 1);
        Bucket& bucket = buckets_[b];
        if (bucket.nodes.empty() || bucket.last_pass != pass_) {
            bucket.run_starts.push_back(std::uint32_t(bucket.nodes.size()));
            bucket.last_pass = pass_;
        }
        bucket.nodes.push_back(index);
        lowest_bucket_ = std::min(lowest_bucket_, b);
    };
    auto claim = [&](std::uint32_t index, std::uint32_t parent, float cost) {
        claimed_bits_[index >> 6] |= std::uint64_t(1) << (index & 63);
        claimed_all_.push_back(index);
        nodes_[index].parent = parent;
        nodes_[index].cost = cost;
    };
    claim(start.index, none, 0);
    nodes_[start.index].prev = nodes_[start.index].next = none;
    nodes_[start.index].label = 0;
    head_ = start.index;
    frontier_size_ = 1;
    wait(start.index);

    std::uint32_t best_dead_end = none;
    float best_distance = 0;
    float t = 0;
    while (frontier_size_ > 0) {
        // The threshold goes straight to the cheapest waiting bucket when no node is within it.
        while (buckets_[lowest_bucket_].nodes.empty()) ++lowest_bucket_;
        if (float(lowest_bucket_) > t) t = float(lowest_bucket_);

        // This pass expands the waiting nodes within the threshold, in frontier order; the
        // nodes they claim wait for a later pass.
        eligible_.clear();
        const std::size_t last = std::min(std::size_t(t), buckets_.size() - 1);
        run_ends_.clear();
        for (std::size_t b = lowest_bucket_; b <= last; ++b) {
            Bucket& bucket = buckets_[b];
            const std::size_t base = eligible_.size();
            for (const std::uint32_t i : bucket.nodes) eligible_.emplace_back(nodes_[i].label, i);
            for (std::size_t r = 1; r < bucket.run_starts.size(); ++r)
                run_ends_.push_back(std::uint32_t(base + bucket.run_starts[r]));
            if (!bucket.nodes.empty()) run_ends_.push_back(std::uint32_t(eligible_.size()));
            bucket.nodes.clear();
            bucket.run_starts.clear();
        }
        lowest_bucket_ = last + 1;
        if (lowest_bucket_ >= buckets_.size()) buckets_.resize(lowest_bucket_ + 1);
        // Into frontier order: the sorted runs merged pairwise.
        while (run_ends_.size() > 1) {
            merged_.resize(eligible_.size());
            std::size_t begin = 0, kept = 0;
            for (std::size_t r = 0; r < run_ends_.size(); r += 2) {
                const std::size_t mid = run_ends_[r], end = r + 1 < run_ends_.size() ? run_ends_[r + 1] : mid;
                std::merge(eligible_.begin() + std::ptrdiff_t(begin), eligible_.begin() + std::ptrdiff_t(mid),
                           eligible_.begin() + std::ptrdiff_t(mid), eligible_.begin() + std::ptrdiff_t(end),
                           merged_.begin() + std::ptrdiff_t(begin));
                run_ends_[kept++] = std::uint32_t(end);
                begin = end;
            }
            run_ends_.resize(kept);
            eligible_.swap(merged_);
        }
        ++pass_;

        const float goal_x = float(goal.cx), goal_z = float(goal.cz);
        // The links and the state of the nodes a few steps ahead are fetched early.
        const std::size_t count = eligible_.size();
        auto fetch = [&](std::size_t k) {
            if (k >= count) return;
            const std::uint32_t e = eligible_[k].second;
            __builtin_prefetch(&links_[first_link_[e]]);
            __builtin_prefetch(&nodes_[e]);
        };
        for (std::size_t k = 0; k < 4; ++k) fetch(k);
        for (std::size_t k = 0; k < count; ++k) {
            fetch(k + 4);
            const std::uint32_t i = eligible_[k].second;
            const float cost = nodes_[i].cost;
            claimed_.clear();
            for (std::uint32_t l = first_link_[i], end = first_link_[i + 1]; l < end; ++l) {
                const std::uint32_t c = links_[l].to;
                if (claimed_bits_[c >> 6] >> (c & 63) & 1) continue;
                claim(c, i, cost + links_[l].length);
                if (c == goal_index) {
                    makePath(c);
                    return true;
                }
                claimed_.push_back(c);
            }
            if (claimed_.empty()) {
                const float dx = goal_x - centre_x_[i], dz = goal_z - centre_z_[i];
                const float d = std::sqrt(dx * dx + dz * dz);
                if (best_dead_end == none || d < best_distance) {
                    best_dead_end = i;
                    best_distance = d;
                }
            }
            replaceInFrontier(i, claimed_.data(), claimed_.size());
            for (const std::uint32_t c : claimed_) wait(c);
        }
        t += 1.0f;
    }
    if (best_dead_end != none) makePath(best_dead_end);
    return false;
}
