#include "src/sys/path_search.h"

#include <cmath>

namespace {

float centre_distance(const RegionNode& a, const RegionNode& b)
{
    const float dx = float(a.cx) - float(b.cx), dz = float(a.cz) - float(b.cz);
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace

void PathSearch::reset(const RegionGraph& graph)
{
    start_index = goal_index = 0;
    path_.clear();
    best_dead_end = nullptr;
    best_distance = 0;
    const std::vector<RegionPtr>& leaves = graph.leaves();
    nodes.resize(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        SearchNode& n = nodes[i];
        n.cost = 0;
        n.region = leaves[i];
        n.parent = nullptr;
        n.children.clear();
        n.expanded = false;
    }
}

void PathSearch::makePath(SearchNode* node)
{
    for (; node; node = node->parent) path_.push_back(node);
}

bool PathSearch::run(const RegionGraph& graph, const RegionNode& start, const RegionNode& goal)
{
    reset(graph);
    start_index = start.index;
    goal_index = goal.index;
    if (start_index == goal_index) return true;

    SearchNode* const first = &nodes[start_index];
    std::vector<SearchNode*> frontier{first}, next;
    float t = 0;
    while (!frontier.empty()) {
        // Passes that would expand nothing are skipped: the threshold goes straight to the
        // cheapest bucket, so a search ends after at most one pass per region.
        float cheapest = frontier.front()->cost;
        for (const SearchNode* n : frontier) cheapest = std::fmin(cheapest, n->cost);
        if (cheapest > t) t = std::ceil(cheapest);

        next.clear();
        for (SearchNode* n : frontier) {
            if (n->cost > t) {
                next.push_back(n);
                continue;
            }
            if (!n->expanded) {
                n->expanded = true;
                for (const RegionPtr& b : n->region->neighbours) {
                    SearchNode* c = &nodes[b->index];
                    n->children.push_back(c);
                    if (!c->parent && c != first) {
                        c->parent = n;
                        c->cost = n->cost + centre_distance(*n->region, *b);
                    }
                }
            }
            bool dead_end = true;
            for (SearchNode* c : n->children) {
                if (c->parent != n) continue;
                dead_end = false;
                if (c->region->index == goal_index) {
                    makePath(c);
                    return true;
                }
                next.push_back(c);
            }
            if (dead_end) {
                const float d = centre_distance(goal, *n->region);
                if (!best_dead_end || d < best_distance) {
                    best_dead_end = n;
                    best_distance = d;
                }
            }
        }
        frontier.swap(next);
        t += 1.0f;
    }
    if (best_dead_end) makePath(best_dead_end);
    return false;
}
