// Stencil shadow volumes of meshes: the edge adjacency of frame 0's triangles (made once
// per mesh), the silhouette towards a light, and the extruded volume in two stencil passes.
#pragma once
#include "mesh_model.h"
#include "shadow_volume_store.h"

// Fills the mesh's edges from frame 0 when it has none.
void BuildEdgeAdjacency(MeshObjectX& mesh);
// Marks the triangles facing light (object space) and the silhouette edges. corners is the
// triangle array of the frame drawn; it must hold at least frame 0's corners.
void ComputeSilhouette(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light);
// The two passes, counting in each pixel the volumes around what it shows: front faces
// increment and back faces decrement where the depth test passes while the near plane lies
// clear of the volume; once it may reach into the volume (an eye inside a shadow), back faces
// increment and front faces decrement where the depth test fails, with depths clamped (caps
// and depth clamping needed, else it is counted as before). Front is the outside of the
// volume whatever the GL front face was, and that is kept. The volume is built once into an
// array that both passes draw.
void DrawShadowVolume(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light, bool caps);

// The volume of the frame's corners towards the light as the store keeps it
// (render3d/shadow_volume_store.h): drawn from the store when it is there, else made, kept
// and drawn. frame is the frame whose triangles corners are.
void DrawStoredShadowVolume(MeshObjectX& mesh, int32_t frame, const GrowableArray<MeshVertex>& corners,
                            const Vec3& light);
