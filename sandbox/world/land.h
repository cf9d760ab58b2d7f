#pragma once
// The land collision mesh: vertex and face records, face planes and edge planes, the candidate
// lists that keep contact tests local, the contact tests and the height queries.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/land_grid.h"
#include "world/vector3.h"

namespace world {

// Results of the queries when nothing answers.
constexpr float kNoLandContact = 100000.0f;
constexpr float kNoLandHeight = -1000000.0f;

struct CLandVertex {
    CVector3 m_vPos;
    CVector3 m_vSmoothNormal; // unit mean of the face normals of all records at this position
    CVector3 m_vFaceNormal;   // normal of the last face (in index order) using this record
};

struct CLandFace {
    int32_t m_anIndex[3] = {0, 0, 0}; // corners A, B, C
    CVector3 m_avVertex[3];
    CVector3 m_vNormal; // unit normal of (B - A) x (C - A)
    CVector3 m_vCentre;
    float m_fRadius = 0.0f;
    CVector3 m_vHalf;         // per axis, the largest |vertex - centre|
    float m_fOffset = 0.0f;   // the plane is normal . x = offset
    float m_fNormalLength = 0.0f; // |normal|, kept so that distances need no square root
    int32_t m_nSubset = 0;    // attribute range of the face
    float m_fDFactor = 1.0f;
    float m_fCFactor = 1.0f;
    float m_fRollLoss = 0.0f; // below 0 the face is not solid
    CVector3 m_avSideNormal[3]; // AB, BC, CA: side planes for point contacts
    float m_afSideOffset[3] = {0.0f, 0.0f, 0.0f};
    CVector3 m_avEdgeNormal[3]; // AB, BC, CA: outward edge normals in the face's plane
    float m_afEdgeOffset[3] = {0.0f, 0.0f, 0.0f};
    // The point test's quick refusal: on the face's plane its side planes bound the triangle
    // itself (each side plane meets the plane at the edge, tilted by less than 60 degrees from
    // the edge plane), so a point farther than its sweep outside the triangle's box is never
    // accepted.
    uint8_t m_bFootprint = 0;
    float m_fScale = 0.0f; // largest |coordinate| of the corners, for the rounding allowance
    uint8_t m_bTaken = 0;
    // A face of zero area has no plane: it is never collided with and has no height.
    uint8_t m_bDegenerate = 0;

    bool IsSolid() const { return m_fRollLoss >= 0.0f && !m_bDegenerate; }
    // The box test of the candidate lists.
    bool IsNear(const CVector3& c, float margin) const;
    // Y inside the three edge planes.
    bool InsideEdges(const CVector3& y) const;
};

struct CLandContact {
    float m_fDepth = kNoLandContact; // below 0 a contact
    CVector3 m_vNormal;
    float m_fDFactor = 1.0f;
    float m_fCFactor = 1.0f;
};

// The point tests of one instruction set's lanes (land_lanes.inl).
template <typename Set>
struct LandPointTests;

struct CMatrix4;

// A chip's points placed in the world, each one's depth and face as NearestFaces gives them, in
// whole lane groups (so room for every lane of the last). Each point's row is x, y, z, depth:
// set for the points that meet a face.
struct CLandPointHits {
    static constexpr int kPoints = 64;
    alignas(64) float at[kPoints][4];
    alignas(64) int32_t face[kPoints];
};

class CLand {
public:
    // Vertex and face records (all zero), the four candidate lists with room for every face.
    CLand(int32_t vertices, int32_t faces);
    void Free();

    int32_t CollectFaces(const CVector3& c, float margin);
    // The coarse-list faces near c join the frame list in the coarse list's order. A caller that
    // passes its own owner number (0 up) takes them from a wider list kept for it while the coarse
    // list stays.
    int32_t NarrowFaces(const CVector3& c, float margin, int32_t owner = -1);
    // The frame-list faces near c in the frame list's order. A caller that passes its own owner
    // number (0 up) gets the list from a wider one kept for it while the frame list stays.
    int32_t NarrowFacesSubstep(const CVector3& c, float margin, int32_t owner = -1);
    int32_t FilterFaces(const CVector3& c, float margin);

    float PointFaceContact(const CLandFace& face, const CVector3& p, CVector3 s, CVector3* normal) const;
    float EdgeContact(const CLandFace& face, const CVector3& q, float r, CVector3* x) const;
    float NearestContact(const CVector3& p, const CVector3& s, CVector3* normal, float* dFactor,
                         float* cFactor) const;
    // NearestContact of each of count points swept by the same s, the faces refused for all of
    // them at once.
    void NearestContacts(const CVector3* points, int32_t count, const CVector3& s, CLandContact* out) const;
    // The same as each point's face (-1 for none) and depth (below 0 where a face is given). A
    // caller that passes its own owner number (0 up) has the faces its points may touch kept for it
    // while they stay near: the results are the same.
    void NearestFaces(const CVector3* points, int32_t count, const CVector3& s, float* depth, int32_t* face,
                      int32_t owner = -1) const;
    // NearestFaces of the count points local (at most CLandPointHits::kPoints) placed as
    // TransformPoint places them by m: the placed points of those that meet a face too, and as
    // bits the points that meet a face.
    uint64_t PlacedPointFaces(const CMatrix4& m, const CVector3* local, int32_t count, const CVector3& s, int32_t owner,
                              CLandPointHits& out) const;
    // Starts the coarse list afresh: every taken mark cleared, the list emptied.
    void ClearCoarseList();
    // Starts the frame list afresh: the taken marks of the coarse list cleared, the list emptied.
    void ClearFrameList();

    int32_t m_nVertices = 0;
    int32_t m_nFaces = 0;
    std::unique_ptr<CLandVertex[]> m_pVertices;
    std::unique_ptr<CLandFace[]> m_pFaces;
    std::unique_ptr<int32_t[]> m_anSubstepList;
    int32_t m_nSubstepCount = 0;
    std::unique_ptr<int32_t[]> m_anFrameList;
    int32_t m_nFrameCount = 0;
    std::unique_ptr<int32_t[]> m_anCoarseList;
    int32_t m_nCoarseCount = 0;
    std::unique_ptr<int32_t[]> m_anFilteredList;
    int32_t m_nRanges = 0;
    int32_t m_nFilteredCount = 0;

    // Faces near a point, for the lists above; built with the face geometry.
    CLandFaceGrid m_Grid;
    // Each face's first place in the coarse and in the frame list, -1 when not in it.
    std::unique_ptr<int32_t[]> m_anCoarsePos;
    std::unique_ptr<int32_t[]> m_anFramePos;
    // Faces the point tests' quick refusal met while making an owner's kept faces: work, for the
    // tests of the culling.
    mutable uint64_t m_nPointFaceTests = 0;

private:
    // The grid's candidates near c that keep(face) accepts into m_anNear, ordered by key[face]
    // (by index without a key); false when every face must be scanned instead.
    template <typename Keep>
    bool NearFaces(const CVector3& c, float margin, const int32_t* key, Keep keep);
    std::vector<int32_t> m_anNear;

    // A caller's frame-list faces near m_vCentre within m_fMargin, in the frame list's order,
    // made while the frame list was at generation m_nGeneration.
    struct SubstepFaces {
        uint64_t m_nGeneration = 0;
        CVector3 m_vCentre;
        float m_fMargin = 0.0f;
        std::vector<int32_t> m_anFaces;
        // The faces' centres and half sizes, x y z each, in rows of whole blocks of four; the
        // places past the faces hold boxes that no box test takes.
        std::vector<float> m_afBoxes;
        uint64_t m_nSerial = 0;         // new with every making of the list
        std::vector<uint8_t> m_abTaken; // per face, whether the substep list made from it took it
        // Per axis the greatest low end and the least high end of the faces' boxes, and the
        // rounding allowance of a centre and margin the list covers (m_bBounded where all are
        // finite): a centre within the margin of that span less the allowance on every axis is
        // near every face, and the substep list is the whole list with no box test.
        bool m_bBounded = false;
        float m_afLow[4] = {}, m_afHigh[4] = {}; // x, y, z and a lane never looked at
        float m_fAllowance = 0.0f;
        float m_fCoverAllowance = 0.0f; // Covers' allowance for the list
        bool m_bTakenAll = false; // the substep list made from it took every face (m_abTaken unset)
    };
    std::vector<SubstepFaces> m_aSubstepFaces;
    std::vector<SubstepFaces> m_aFrameFaces; // the same over the coarse list, for NarrowFaces
    // The kept list the substep list was filtered from, null when made otherwise.
    const SubstepFaces* m_pSubstepFrom = nullptr;
    uint64_t m_nSerial = 0;
    // For an owner of point tests: its places in the kept list m_nFrom (by serial) of every face
    // that the quick refusal keeps for points in the box m_afLeast to m_afMost (x, y, z) swept at
    // most m_fReach or staying, with a size of at most m_fSize. For points within that box, a
    // shorter sweep (or none) and a smaller size they hold every face of the substep list the
    // points may touch.
    struct PointFaces {
        uint64_t m_nFrom = 0;
        float m_afLeast[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x, y, z and a lane that is always 0 for the points
        float m_afMost[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float m_fReach = 0.0f;
        float m_fSize = 0.0f;
        std::vector<int32_t> m_anPlaces;
        // How much wider than the points' box and reach it was made, and the calls it served.
        float m_fSlack = kPointSlack;
        int32_t m_nUses = 0;
    };
    mutable std::vector<PointFaces> m_aPointFaces;
    // The owner's record, made where it has none, and a place added to a record: out of line, so
    // that no copy of the vectors' growth is built for a wider instruction set.
    PointFaces& PointFacesOf(size_t owner) const;
    static void KeepPointFace(PointFaces& kept, int32_t place);
    // The places in w, in order, of every face of w that the quick refusal may keep for points in
    // the box least to most (x, y, z) swept at most reach with a size of at most size: the grid's
    // faces near the box and the faces of w without a footprint. Null when the grid cannot answer;
    // then every place is to be tested.
    const std::vector<int32_t>* PlacesNear(const SubstepFaces& w, const float* least, const float* most, float reach,
                                           float size) const;
    // Per face its place in the kept list of serial m_nSerial, where it is one of its faces.
    struct PlaceOf {
        uint64_t m_nSerial = 0;
        int32_t m_nPlace = 0;
    };
    mutable std::vector<PlaceOf> m_aPlaceOf;
    mutable uint64_t m_nPlacesOf = 0;          // the serial of the kept list m_aPlaceOf was filled from
    mutable std::vector<int32_t> m_anLoosePlaces; // that list's places of faces without a footprint
    mutable float m_fPlacesScale = 0.0f;       // and the largest rounding scale of its other faces
    mutable std::vector<int32_t> m_anNearFaces, m_anNearPlaces;
    uint64_t m_nFrameGeneration = 1;  // changes whenever the frame list or the faces may change
    uint64_t m_nCoarseGeneration = 1; // changes whenever the coarse list or the faces may change
    uint64_t m_nGenerations = 1;      // the last generation given (each is given once)
    // A frame list made again as it was (the same faces in the same order, the faces unchanged)
    // takes back the generation it had, so that the lists kept from it stay: the list of
    // generation m_nSettledGeneration (0 for none), and the generation last compared with it.
    std::vector<int32_t> m_anSettledList;
    uint64_t m_nSettledGeneration = 0;
    uint64_t m_nSettledAt = 0;
    void SettleFrameList();
    bool m_bCoarseMarks = false;      // faces outside the frame list may be marked taken
    float m_fLargestHalf = 0.0f;     // largest finite half extent of a face on any axis
    // Whether the wider list w holds every face that the substep list of (c, margin) takes.
    bool Covers(const SubstepFaces& w, uint64_t generation, const CVector3& c, float margin) const;
    // The kept list of the owner in lists for (c, margin), made again unless it covers them.
    SubstepFaces& Kept(std::vector<SubstepFaces>& lists, int32_t owner, uint64_t generation, const CVector3& c,
                       float margin, const int32_t* key, int32_t count, const int32_t* list);
    // Kept's list made again (the owner's record made where it has none), out of line.
    [[gnu::noinline]] SubstepFaces& KeepAgain(std::vector<SubstepFaces>& lists, int32_t owner, uint64_t generation,
                                              const CVector3& c, float margin, const int32_t* key, int32_t count,
                                              const int32_t* list);
    // Fills w's boxes and the span of them all from its faces.
    void KeepBoxes(SubstepFaces& w) const;
    // Whether the box test takes every face of w for a centre and margin that w covers.
    static bool NearAll(const SubstepFaces& w, const CVector3& c, float margin);
    // The faces of list (count of them, key[face] their places, -1 for others) near c within
    // margin, in the list's order, into m_anNear.
    void NearListFaces(const CVector3& c, float margin, const int32_t* key, int32_t count, const int32_t* list);

    // The substep list's faces packed field by field, so that the quick refusal of the point test
    // runs over all of them at once: centre and half extent in x and z, rounding scale, and how far
    // in x or z a point that stays may lie from where it meets the face (it is met along the
    // face's normal, kStayReach long).
    enum EPacked { kCx, kCz, kHx, kHz, kScale, kStay, kPackedFields };
    static constexpr float kStayReach = 0.3f;
    void PackSubstepFaces() const;
    mutable bool m_bPackedStale = false; // the substep list changed since it was packed
    std::vector<float> m_afRecords;      // every face's fields, face by face (made with the faces)
    // Every face's edge planes as rows of four (the three edges and a lane that never refuses): the
    // normals' x, y and z, their sizes |x|, |y| and |z|, the offsets.
    enum EEdgeRows { kEx, kEy, kEz, kEax, kEay, kEaz, kEoff, kEdgeRows };
    std::vector<float> m_afEdgeRows;
    mutable std::vector<float> m_afPacked; // kPackedFields rows of m_nPackedCap values
    size_t m_nPackedCap = 0;             // faces rounded up to whole blocks
    static constexpr int kFaceBlock = 4; // faces refused at once
    // The margin of the faces a chip's points may touch: the list lasts the frame's substeps. A
    // chip that soon leaves it moves: its next one is made wider, up to kMostPointSlack (the size
    // kept covers twice that).
    static constexpr float kPointSlack = 0.05f;
    static constexpr float kMostPointSlack = 0.4f;
    mutable std::vector<int32_t> m_anKeep; // faces of the substep list the points may touch
    mutable std::vector<int32_t> m_anPointFaces; // those faces, in the substep list's order
    friend void BuildLandFaces(CLand& land);
    template <typename Set>
    friend struct LandPointTests;
};

// Face geometry, planes and vertex normals of a land whose positions and indices are set.
void BuildLandFaces(CLand& land);

// The highest point of any face straight above or below (x, z); kNoLandHeight when none.
float LandHeightAt(const CLand* land, float x, float z);
// The highest point below y of a frame-list face straight above or below (x, z).
float LandHeightAtFaces(const CLand* land, float x, float y, float z);

} // namespace world
