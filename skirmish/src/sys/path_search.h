#pragma once
// Best-first search over the region graph in cost buckets of width 1: each pass expands the
// frontier nodes whose cost is within the threshold, in frontier order, then raises the
// threshold. A node expanded in a pass gives way in the frontier to the neighbours it claims,
// in neighbour order; they wait at least for the next pass.
//
// The frontier stays small (the ring of nodes between the threshold and the longest link
// beyond it), so each pass walks it whole as a flat array: it picks the nodes due, copies the
// others and puts the neighbours each expanded node claims in its place. The graph is copied
// once per graph into flat arrays laid out for that walk: each region's first six links and
// its expansion number in a cache line of its own, found from its index, the links taken six
// at a time without a branch on which neighbours are still free. Parents are not kept: the
// path is traced back afterwards from the order in which the nodes were expanded.

#include <cstdint>
#include <cstdlib>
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
    static constexpr std::size_t block = 6; // links in a region's own block

    void prepare(const RegionGraph& graph);
    // The path from a node expanded (or the goal) back to the start.
    void makePath(std::uint32_t index, std::uint32_t start);
    // The node whose expansion claimed an expanded node: the start when it links to the node,
    // else the first expanded of the node's neighbours.
    std::uint32_t parentOf(std::uint32_t index, std::uint32_t start) const;

    struct Link {
        std::uint32_t to;
        float length; // between the region centres
    };
    // All a region's expansion reads and writes, in one cache line: its first six links, where
    // the others lie, and its expansion number.
    struct alignas(64) Block {
        Link links[block];
        std::uint32_t more_first, more_end;
        std::uint32_t expanded;
    };
    // Memory for the blocks in pages as large as the system gives: an expansion reads a block
    // almost anywhere in many megabytes.
    template <class T>
    struct LargePages {
        using value_type = T;
        LargePages() = default;
        template <class U>
        LargePages(const LargePages<U>&) {}
        T* allocate(std::size_t n);
        void deallocate(T* p, std::size_t) { std::free(p); }
        template <class U>
        bool operator==(const LargePages<U>&) const { return true; }
    };
    const RegionGraph* graph_ = nullptr;
    std::uint64_t graph_version_ = 0;
    std::size_t count_ = 0;                          // regions; indices from count_ on are nodes always claimed
    std::vector<Block, LargePages<Block>> blocks_;   // by region index
    std::vector<Link> more_;                         // the links past the first six

    // Per search: a node is claimed while its mark equals the search's (the marks are cleared
    // only when the search numbers wrap; older marks are all lower). The expansions are
    // numbered on from search to search: a node was expanded in this search when its number is
    // above the one the search began after, and the earlier expanded of two has the lower.
    std::vector<std::uint8_t> marks_;
    std::uint8_t mark_ = 0;
    std::uint32_t expansions_ = 0;
    std::uint32_t first_expansion_ = 0; // of this search
    std::vector<std::uint32_t> dead_ends_; // the nodes expanded without claiming any, in order

    // A node in the frontier, its cost set when it is claimed. A node enters it once, so the
    // frontier never holds more nodes than there are regions: the arrays are sized so once per
    // graph, with room past the end for the blocks written whole.
    struct Waiting {
        std::uint32_t node;
        float cost;
    };
    std::vector<Waiting> frontier_, next_;
    std::vector<std::uint32_t> due_; // positions in the frontier of the nodes a pass expands
    std::vector<const RegionNode*> path_;
};
