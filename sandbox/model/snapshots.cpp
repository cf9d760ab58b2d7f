/*
 * Copies chip and ball tables slot by slot. CopyFrom alone would not aim the links at the new
 * table, so CopyChips first fills the target slots and then translates each link through the slot
 * number of the chip it names. RestoreBalls needs no second pass, as each copied ball becomes its
 * own top.
 */
#include "model/snapshots.h"

#include "model/model_vars.h"

namespace model {

using world::CChip;

namespace {

// The chip of dst with the slot number of a chip of the source table; none stays none.
CChip* Relink(CChip* const* dst, const CChip* p, int n)
{
    if (p == nullptr || p->m_nSlot < 0 || p->m_nSlot >= n) return nullptr;
    return dst[p->m_nSlot];
}

CChip* NewDefaultChip() { return new CChip(world::kShapeBox, false, 0.0f, 0.0f, 0.0f); }

} // namespace

void CopyChips(world::CWorld& world, CChip** dst, CChip* const* src)
{
    const int n = world.m_nChips;
    for (int i = 0; i < n; ++i) {
        if (dst[i] == nullptr) dst[i] = NewDefaultChip();
        dst[i]->CopyFrom(*src[i]);
        dst[i]->m_pTop = dst[i];
    }
    // A separate loop, since a link may name a higher slot that was still empty during the first
    // one: a chip in slot 1 with its parent in slot 3 gets dst[3].
    for (int i = 0; i < n; ++i) {
        CChip& d = *dst[i];
        const CChip& s = *src[i];
        d.m_nContacts = 0;
        // The source loses its contacts too, so src does not come out unchanged.
        src[i]->m_nContacts = 0;
        CChip* top = Relink(dst, s.m_pTop, n);
        d.m_pTop = top != nullptr ? top : &d;
        d.m_pParent = Relink(dst, s.m_pParent, n);
        d.m_nJoints = s.m_nJoints;
        for (int k = 0; k < s.m_nJoints; ++k) {
            d.m_aJoints[k] = s.m_aJoints[k];
            d.m_aJoints[k].m_pChild = Relink(dst, s.m_aJoints[k].m_pChild, n);
            d.m_aJoints[k].m_pDetached = Relink(dst, s.m_aJoints[k].m_pDetached, n);
        }
        d.m_pJoint = nullptr;
        // The joint belongs to the parent's array, so it is found by index in the copied parent;
        // without a parent it stays null.
        if (d.m_pParent != nullptr && s.m_pJoint != nullptr && s.m_pJoint->m_nSlot >= 0 &&
            s.m_pJoint->m_nSlot < world::kMaxJoints)
            d.m_pJoint = &d.m_pParent->m_aJoints[s.m_pJoint->m_nSlot];
    }
}

void RestoreBalls(world::CWorld& world, CChip** dst, CChip* const* src)
{
    for (int i = 0; i < world.m_nBalls; ++i) {
        if (src[i] == nullptr) continue; // a ball made after the snapshot
        if (dst[i] == nullptr) dst[i] = NewDefaultChip();
        dst[i]->CopyFrom(*src[i]);
        dst[i]->m_pTop = dst[i];
    }
}


} // namespace model
