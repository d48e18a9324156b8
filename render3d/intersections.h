// Pure intersection and projection tests on single-precision points, the pieces the
// collision queries and the world/window commands are made of.
#pragma once
#include <cstdint>

#include "mesh_model.h"

// The point where the line through A and B meets the plane n.p + d = 0; A when parallel.
void SegmentPlaneIntersection(Vec3& out, const Vec3& n, const Vec3& a, const Vec3& b, float d);
// Angle sum of the polygon seen from p, at least 0.99 of a full turn.
bool PointInPolygon(const Vec3& p, const Vec3* vertices, int32_t count);
bool SegmentHitsTriangle(const Vec3* vertices, const Vec3& a, const Vec3& b, int32_t count);
// 1 when the sphere cuts the plane, 2 when it lies wholly in front, 0 otherwise.
int32_t ClassifySpherePlane(const Vec3& c, const Vec3& n, const Vec3& p, float r, float& distance);
bool SphereTouchesPolygonEdges(const Vec3& c, const Vec3* vertices, int32_t count, float r);
bool SphereHitsTriangle(const Vec3* triangle, const Vec3& c, int32_t count, float r);
// Separating axes: a box of centre c and half axes a1, a2, a3 against a triangle.
bool BoxHitsTriangle(const Vec3& c, const Vec3& a1, const Vec3& a2, const Vec3& a3, const Vec3& t0, const Vec3& t1,
                     const Vec3& t2);
// The hit parameter along P + (Q - P) t, in lengths of Q - P; 0 for a miss.
float RayTriangleDistance(const Vec3* triangle, const Vec3& p, const Vec3& q);
bool ConeHitsTriangle(const Vec3& axis, const Vec3& apex, float cosHalfAngle, const Vec3* triangle);
// A sphere of squared radius rr around p against the box of half sizes h about the origin.
bool SphereHitsAlignedBox(const Vec3& p, float rr, float hx, float hy, float hz);
// Window coordinates with y counted down from the top of the window; false when w is 0.
bool ProjectToWindow(float x, float y, float z, float& wx, float& wy, float& wz, const int32_t viewport[4],
                     const float projection[16], const float modelView[16]);
// Window coordinates with y counted upwards, back to object space; false when w is 0.
bool UnprojectFromWindow(float wx, float wy, float wz, float& x, float& y, float& z, const int32_t viewport[4],
                         const float projection[16], const float modelView[16]);
