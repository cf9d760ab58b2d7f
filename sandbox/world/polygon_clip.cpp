/*
 * Cuts a polygon down to the part on or behind a plane, the side n points away from. Edges are
 * taken in order, the last closing to the first vertex; each adds its start if kept, then its
 * crossing if any.
 */
#include "world/polygon_clip.h"

namespace world {

int SegmentPlaneIntersect(const CVector3& n, const CVector3& p0, const CVector3& a, const CVector3& b,
                          CVector3* x)
{
    const float da = n.Dot(a - p0);
    const float db = n.Dot(b - p0);
    if (da > 0.0f && db > 0.0f) return -1;
    if (da <= 0.0f && db <= 0.0f) return 0;
    // The signs differ here, so the divisor, db - da, is not zero: da = 1 and db = -3 give a
    // quarter of the way.
    const CVector3 ab = b - a;
    *x = a + ab * (-da / n.Dot(ab));
    return da > 0.0f ? 1 : 2;
}

int ClipPolygonByPlane(const CVector3& n, const CVector3& p0, const CVector3* polygon, int count,
                       CVector3* out, int* outCount)
{
    int m = 0;
    for (int i = 0; i < count; ++i) {
        const CVector3& a = polygon[i];
        const CVector3& b = polygon[(i + 1) % count];
        CVector3 x;
        switch (SegmentPlaneIntersect(n, p0, a, b, &x)) {
        case 0: out[m++] = a; break;
        case 1: out[m++] = x; break;
        case 2:
            out[m++] = a;
            out[m++] = x;
            break;
        default: break;
        }
    }
    *outCount = m;
    return m;
}

} // namespace world
