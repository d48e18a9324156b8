// Test support for the intersection, collision and normal tests: points in double precision
// and the closest point of a triangle, written independently of the engine's single-precision
// forms.
#pragma once
#include <cmath>

#include "mesh_model.h"

struct D3 {
  double x, y, z;
};
inline D3 ToD(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 ToF(D3 v) { return {float(v.x), float(v.y), float(v.z)}; }
inline D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(D3 a) { return std::sqrt(Dot(a, a)); }

// The point of triangle abc nearest to p, by regions.
D3 ClosestOnTriangle(D3 p, D3 a, D3 b, D3 c);
