#pragma once
// Best-first search over the region graph from both ends, in cost buckets of width 1: a pass
// from one end expands that end's frontier nodes whose cost is within its threshold, in
// frontier order, then raises the threshold. A node expanded in a pass gives way in its end's
// frontier to the neighbours it claims, in neighbour order; they wait at least for that end's
// next pass. The start's end takes every other pass; the goal's end takes one after each of
// the start's that leaves more than a few nodes in its frontier (on open ground two discs of
// half the distance hold half the regions of one; in a corridor two ends would each search
// both ways). The search stops at the first expansion that finds a neighbour the other end
// claimed: the path runs through the node expanded and the first such neighbour. A blocked
// goal, which no region links to, is never reached, and a goal's end that runs out shows the
// goal out of reach: the start's end then goes on alone to its last region, as a search from
// the start alone would.
//
// The frontiers stay small (the ring of nodes between the threshold and the longest link
// beyond it), so each pass walks one whole as a flat array: it picks the nodes due, copies the
// others and puts the neighbours each expanded node claims in its place. The graph is copied
// once per graph into flat arrays laid out for that walk: each region's first six links and
// what its expansions write in a cache line of its own, found from its index, the links taken
// six at a time without a branch on which neighbours are still free or claimed by the other
// end. Parents are not kept: each half of the path is traced back afterwards, each region to
// the neighbour its end expanded through which it costs least.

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
    // A node's parent for one end (0 the start's, 1 the goal's): that end's origin when it
    // links to the node, else the neighbour the end expanded through which the node costs
    // least, the first of equals.
    std::uint32_t parentOf(std::uint32_t index, std::uint32_t origin, int side) const;
    struct Side;
    // One pass from one end. The node whose expansion joined the two ends, with the node the
    // other end claimed in met; none while they are apart.
    template <int side, bool both>
    std::uint32_t pass(Side& s, const Side& o, std::uint32_t goal, std::uint32_t& met);

    struct Link {
        std::uint32_t to;
        float length; // between the region centres
    };
    // All a region's expansion reads and writes, in one cache line: its first six links, where
    // the others lie (their number up to many, else in more_end_), and from each end the mark
    // of the last search that expanded it and its cost then.
    static constexpr std::uint16_t many = 0xFFFF;
    struct alignas(64) Block {
        Link links[block];
        std::uint32_t more_first;
        std::uint16_t more_count;
        std::uint8_t expanded[2];
        float cost[2];
    };
    static_assert(sizeof(Block) == 64);
    std::uint32_t moreEnd(const Block& b, std::uint32_t index) const
    {
        return b.more_count < many ? b.more_first + b.more_count : more_end_[index];
    }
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
    std::vector<std::uint32_t> more_end_;            // by region index

    // Per search: a node is claimed by an end while its mark for that end is the search's or
    // higher, and was expanded by it while the mark in its block is the search's (the marks are
    // cleared only when the search numbers wrap; older marks are all lower). A node's two marks
    // lie side by side, the start's end first.
    std::vector<std::uint8_t> marks_;
    std::uint8_t mark_ = 0;
    static constexpr std::uint8_t always = 255; // the mark of the nodes always claimed
    std::vector<std::uint32_t> dead_ends_; // the nodes the start's end expanded without claiming any, in order

    // A node in a frontier, its cost set when it is claimed. A node enters each once, so a
    // frontier never holds more nodes than there are regions: the arrays are sized so once per
    // graph, with room past the end for the blocks written whole.
    struct Waiting {
        std::uint32_t node;
        float cost;
    };
    struct Side {
        std::vector<Waiting> frontier, next;
        std::size_t size = 0; // of the frontier
        float threshold = 0;
        std::size_t dead = 0; // dead ends found
    };
    Side sides_[2];
    std::vector<std::uint32_t> due_; // positions in the frontier of the nodes a pass expands
    std::vector<const RegionNode*> path_;
};
