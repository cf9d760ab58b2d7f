#pragma once
// Best-first search over the region graph in cost buckets of width 1: each pass expands the
// frontier nodes whose cost is within the threshold, then raises the threshold.

#include <cstdint>
#include <vector>

#include "src/sys/region_graph.h"

struct SearchNode {
    float cost = 0;
    RegionPtr region;
    SearchNode* parent = nullptr;
    std::vector<SearchNode*> children;
    bool expanded = false;
};

class PathSearch {
public:
    // Searches from one leaf of the graph to another. True when the goal was reached (or is
    // the start); the path then runs from the goal back to the start. Without success the path
    // runs from the reached region nearest to the goal back to the start.
    bool run(const RegionGraph& graph, const RegionNode& start, const RegionNode& goal);

    // Goal side first.
    const std::vector<SearchNode*>& path() const { return path_; }

private:
    void reset(const RegionGraph& graph);
    void makePath(SearchNode* node);

    std::uint32_t start_index = 0;
    std::uint32_t goal_index = 0;
    std::vector<SearchNode> nodes;
    std::vector<SearchNode*> path_;
    SearchNode* best_dead_end = nullptr;
    float best_distance = 0;
};
