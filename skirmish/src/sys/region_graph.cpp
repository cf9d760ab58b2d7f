/*
 * Splits a path grid into rectangles of uniform cells and links those that touch. A rebuild drops
 * the old links, makes the root, lets a recursive four-way split file the leaves, then fills the
 * cell-to-leaf map and reads the links off it. Nodes are reference counted and point at each
 * other, so their links must be emptied before they can be freed.
 */
#include "src/sys/region_graph.h"

#include <array>
#include <atomic>

void RegionGraph::clear()
{
    // Two free neighbours hold counted pointers to each other, so their counts would never reach
    // zero if the lists were not emptied first. root_ and map_ keep references of their own past
    // this call.
    for (const RegionPtr& r : leaves_) r->neighbours.clear();
    leaves_.clear();
    // One atomic counter serves the whole program, so graphs cleared on different threads still
    // draw different numbers.
    static std::atomic<std::uint64_t> versions{0};
    version_ = ++versions;
}

RegionPtr RegionGraph::makeRegion(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1,
                                  std::uint8_t depth)
{
    RegionPtr r(new RegionNode);
    r->x0 = x0;
    r->z0 = z0;
    r->x1 = x1;
    r->z1 = z1;
    r->cx = (x0 + x1) / 2;
    r->cz = (z0 + z1) / 2;
    r->depth = depth;
    return r;
}

void RegionGraph::rebuild(const PathGrid& grid)
{
    // Returning before clear leaves the former graph and its version as they were.
    if (!grid.hasCells()) return;
    clear();
    if (cols_ != grid.cols() || rows_ != grid.rows()) {
        cols_ = grid.cols();
        rows_ = grid.rows();
        map_.assign(std::size_t(cols_) * std::size_t(rows_), nullptr);
    }
    root_ = makeRegion(0, 0, cols_, rows_, 0);
    subdivide({0, 0, cols_, rows_}, 0, grid);
    linkNeighbours();
}

void RegionGraph::addLeaf(const Rect& r, std::uint8_t depth, bool blocked)
{
    // Only the leaves become regions (and the root, made before).
    RegionPtr leaf = depth == 0 ? root_ : makeRegion(r.x0, r.z0, r.x1, r.z1, depth);
    leaf->blocked = blocked;
    leaves_.push_back(std::move(leaf));
}

void RegionGraph::subdivide(const Rect& r, std::uint8_t depth, const PathGrid& grid)
{
    if (r.x0 == r.x1 && r.z0 == r.z1) return;
    const std::int32_t mx = (r.x0 + r.x1) / 2, mz = (r.z0 + r.z1) / 2;
    const std::array<Rect, 4> q{{
        {r.x0, r.z0, mx, mz},
        {r.x0, mz, mx, r.z1},
        {mx, r.z0, r.x1, mz},
        {mx, mz, r.x1, r.z1},
    }};
    const bool reference = grid.blocked(r.x0, r.z0);

    // Quadrants are uniform up to the first cell that differs from the reference.
    std::array<bool, 4> uniform{};
    bool differs = false;
    // The scan stops at the first difference, so later quadrants count as not uniform though
    // unread; the recursion settles them. In a free 4 x 4 grid with only cell (3, 3) blocked,
    // three quadrants become leaves at depth 1 and the last ends as four single cells at depth 2.
    for (std::size_t i = 0; i < q.size() && !differs; ++i) {
        for (std::int32_t z = q[i].z0; z < q[i].z1 && !differs; ++z)
            for (std::int32_t x = q[i].x0; x < q[i].x1 && !differs; ++x) differs = grid.blocked(x, z) != reference;
        uniform[i] = !differs;
    }

    if (!differs) {
        addLeaf(r, depth, reference);
        return;
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (uniform[i])
            addLeaf(q[i], std::uint8_t(depth + 1), reference);
        else
            subdivide(q[i], std::uint8_t(depth + 1), grid);
    }
}

void RegionGraph::linkNeighbours()
{
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        RegionNode& r = *leaves_[i];
        // Indices and map must be complete for all leaves before linking starts, since link reads
        // both.
        r.index = std::uint32_t(i);
        for (std::int32_t z = r.z0; z < r.z1; ++z)
            for (std::int32_t x = r.x0; x < r.x1; ++x) map_[std::size_t(z) * std::size_t(cols_) + x] = leaves_[i];
    }

    // Each region is linked to r once: linked_to[b] holds 1 + the index of the last region b
    // was linked to. The links are gathered first, so each list is allocated once.
    linked_to_.assign(leaves_.size(), 0);
    for (const RegionPtr& rp : leaves_) {
        RegionNode& r = *rp;
        const std::uint32_t stamp = r.index + 1;
        gathered_.clear();
        auto link = [&](std::int32_t x, std::int32_t z) {
            if (x < 0 || z < 0 || x >= cols_ || z >= rows_) return;
            RegionNode* b = map_[std::size_t(z) * std::size_t(cols_) + x].get();
            // Blocked leaves are never link targets but do get a list themselves, so a link from
            // blocked to free is one-way.
            if (!b || b->blocked || linked_to_[b->index] == stamp) return;
            linked_to_[b->index] = stamp;
            gathered_.push_back(b);
        };
        for (std::int32_t z = r.z0; z < r.z1; ++z) link(r.x0 - 1, z);
        for (std::int32_t z = r.z0; z < r.z1; ++z) link(r.x1, z);
        for (std::int32_t x = r.x0; x < r.x1; ++x) link(x, r.z0 - 1);
        for (std::int32_t x = r.x0; x < r.x1; ++x) link(x, r.z1);
        link(r.x0 - 1, r.z1);
        link(r.x0 - 1, r.z0 - 1);
        link(r.x1, r.z0 - 1);
        link(r.x1, r.z1);
        r.neighbours.assign(gathered_.begin(), gathered_.end());
    }
}

void RegionGraph::paint(qel::Image& image) const
{
    if (!root_) {
        image.create(0, 0);
        return;
    }
    image.create(std::uint32_t(root_->x1), std::uint32_t(root_->z1));
    for (const RegionPtr& r : leaves_) {
        // Depth 0 gives 17 * 15 = 255, and each level takes off 15, so depth 3 gives 210.
        const std::uint8_t g = std::uint8_t((17 - int(r->depth)) * 15);
        const std::uint32_t colour = r->blocked ? qel::rgba(0, 0, 0, 255) : qel::rgba(g, g, g, 255);
        for (std::int32_t z = r->z0; z < r->z1; ++z)
            for (std::int32_t x = r->x0; x < r->x1; ++x) image.at(std::uint32_t(x), std::uint32_t(z)) = colour;
    }
}
