#pragma once
// Best-first search over the region graph in cost buckets of width 1: each pass expands the
// frontier nodes whose cost is within the threshold, in frontier order, then raises the
// threshold. A node expanded in a pass gives way in the frontier to the neighbours it claims,
// in neighbour order; they wait at least for the next pass.
//
// The frontier is kept as a list with order labels and the waiting nodes in buckets by cost,
// so a pass touches only the nodes it expands and orders them by merging sorted runs. A
// node's state is valid while it is marked claimed; a new search unmarks only the nodes the
// last one claimed. The graph's links and their lengths are copied into flat arrays once per
// graph.

#include <cstdint>
#include <utility>
#include <vector>

#include "src/sys/region_graph.h"

class PathSearch {
public:
    // Searches from one leaf of the graph to another. True when the goal was reached (or is
    // the start); the path then runs from the goal back to the start. Without success the path
    // runs from the reached region nearest to the goal back to the start.
    bool run(const RegionGraph& graph, const RegionNode& start, const RegionNode& goal);

    // Goal side first.
    const std::vector<const RegionNode*>& path() const { return path_; }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    void reset(const RegionGraph& graph);
    // Replaces the node in the frontier list by the nodes given, in order.
    void replaceInFrontier(std::uint32_t index, const std::uint32_t* children, std::size_t count);
    void relabelFrontier();
    void makePath(std::uint32_t index);

    // The graph as flat arrays: the links of leaf i are first_link_[i] .. first_link_[i + 1].
    struct Link {
        std::uint32_t to;
        float length; // between the region centres
    };
    const RegionGraph* graph_ = nullptr;
    std::uint64_t graph_version_ = 0;
    std::vector<std::uint32_t> first_link_;
    std::vector<Link> links_;
    std::vector<float> centre_x_, centre_z_;

    // Per node, valid while the node is claimed in the current search.
    struct Node {
        std::uint32_t parent = 0;
        float cost = 0;
        std::uint32_t prev = 0, next = 0; // frontier list
        std::uint64_t label = 0;          // increasing along the frontier list
    };
    std::vector<std::uint64_t> claimed_bits_;
    std::vector<std::uint32_t> claimed_all_; // the nodes claimed, to unmark at the next start
    std::vector<Node> nodes_;

    std::uint32_t head_ = none;
    std::size_t frontier_size_ = 0;
    // Waiting nodes by the ceiling of their cost. The nodes a pass adds to a bucket come in
    // frontier order: a bucket is a series of sorted runs, one per pass that added to it.
    struct Bucket {
        std::vector<std::uint32_t> nodes;
        std::vector<std::uint32_t> run_starts;
        std::uint32_t last_pass = 0;
    };
    std::vector<Bucket> buckets_;
    std::uint32_t pass_ = 0;
    std::vector<std::uint32_t> run_ends_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> merged_;
    std::size_t lowest_bucket_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> eligible_; // label, node
    std::vector<std::uint32_t> claimed_;
    std::vector<const RegionNode*> path_;
};
