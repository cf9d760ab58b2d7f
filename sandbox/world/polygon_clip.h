#pragma once
// Clipping of a convex polygon against a plane given by a normal n and a point p0; the inner
// side is n . (x - p0) <= 0. The shadow drawing cuts shadows at the land with it.

#include "world/vector3.h"

namespace world {

// -1 both ends outside, 0 both inside, 1 a outside and b inside, 2 a inside and b outside;
// for 1 and 2, *x is the point where the segment crosses the plane.
int SegmentPlaneIntersect(const CVector3& n, const CVector3& p0, const CVector3& a, const CVector3& b,
                          CVector3* x);

// Writes the inner part of the polygon into out (room for count + 1 points) and returns the
// number of points written.
int ClipPolygonByPlane(const CVector3& n, const CVector3& p0, const CVector3* polygon, int count,
                       CVector3* out, int* outCount);

} // namespace world
