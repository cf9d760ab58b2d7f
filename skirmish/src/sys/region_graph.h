#pragma once
// The region graph over the path grid: a quadtree split of the grid into rectangles whose
// cells are all free or all blocked, each leaf linked to the free leaves that touch it.

#include <cstdint>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "qel/image.h"
#include "src/sys/path_grid.h"

struct RegionNode {
    std::uint32_t refs = 0;
    std::int32_t x0 = 0, z0 = 0, x1 = 0, z1 = 0; // cells x0 <= x < x1, z0 <= z < z1
    std::int32_t cx = 0, cz = 0;                 // centre cell
    std::uint8_t depth = 0;
    bool blocked = false;
    std::uint32_t index = 0; // position in the leaf collection
    std::vector<boost::intrusive_ptr<RegionNode>> neighbours; // free leaves touching it, each once
};

inline void intrusive_ptr_add_ref(RegionNode* r) { ++r->refs; }
inline void intrusive_ptr_release(RegionNode* r)
{
    if (--r->refs == 0) delete r;
}

using RegionPtr = boost::intrusive_ptr<RegionNode>;

class RegionGraph {
public:
    RegionGraph() = default;
    RegionGraph(const RegionGraph&) = delete;
    RegionGraph& operator=(const RegionGraph&) = delete;
    ~RegionGraph() { clear(); }

    // Splits the grid anew; nothing when it has no cells.
    void rebuild(const PathGrid& grid);
    // Empties every neighbour list, then the collection.
    void clear();

    bool empty() const { return leaves_.empty(); }
    // Changes whenever the leaves or their links change; no two graphs share a value.
    std::uint64_t version() const { return version_; }
    const std::vector<RegionPtr>& leaves() const { return leaves_; }
    const RegionPtr& root() const { return root_; }
    std::int32_t cols() const { return cols_; }
    std::int32_t rows() const { return rows_; }
    // The leaf covering a cell of the map; the cell must lie inside cols x rows.
    const RegionPtr& regionAt(GridCell c) const { return map_[std::size_t(c.row) * std::size_t(cols_) + c.col]; }

    // The root's cells as pixels: blocked leaves black, free ones grey by depth. Without a
    // root the image is empty.
    void paint(qel::Image& image) const;

private:
    struct Rect {
        std::int32_t x0, z0, x1, z1;
    };
    void subdivide(const Rect& r, std::uint8_t depth, const PathGrid& grid);
    void addLeaf(const Rect& r, std::uint8_t depth, bool blocked);
    RegionPtr makeRegion(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1, std::uint8_t depth);
    void linkNeighbours();

    RegionPtr root_;
    std::vector<RegionPtr> leaves_;
    std::int32_t cols_ = 0, rows_ = 0;
    std::vector<RegionPtr> map_;
    std::uint64_t version_ = 0;
    std::vector<std::uint32_t> linked_to_; // scratch of linkNeighbours, kept between rebuilds
    std::vector<RegionNode*> gathered_;
};
