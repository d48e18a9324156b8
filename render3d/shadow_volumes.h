// Stencil shadow volumes of meshes: the edge adjacency of frame 0's triangles (made once
// per mesh), the silhouette towards a light, and the extruded volume in two stencil passes.
#pragma once
#include "mesh_model.h"

// Fills the mesh's edges from frame 0 when it has none.
void BuildEdgeAdjacency(MeshObjectX& mesh);
// Marks the triangles facing light (object space) and the silhouette edges. corners is the
// triangle array of the frame drawn; it must hold at least frame 0's corners.
void ComputeSilhouette(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light);
// The two passes: front faces increment, back faces decrement where the depth test passes;
// front is the outside of the volume whatever the GL front face was, and that is kept. The
// volume is built once into an array that both passes draw.
void DrawShadowVolume(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light, bool caps);

// Volumes kept from draw to draw, with caps: a mesh drawn again with the same reference frame
// and the light at the same place in its object space (a still scene) draws the volume it
// drew before, from a buffer object (or memory without them), instead of making silhouette
// and corners anew; the pixels are those of building it again. What changes a mesh's
// triangles (building, loading, scaling, triangulating again, releasing, destroying) drops
// its volumes. The store keeps at most kStoredVolumeLimit volumes of kStoredVolumeBytes of
// corners in all; the least recently drawn go first, and a volume larger than that is drawn
// without being kept.
constexpr int32_t kStoredVolumeLimit = 64;
constexpr int64_t kStoredVolumeBytes = int64_t(64) << 20;
// frame is the frame whose triangles corners are.
void DrawStoredShadowVolume(MeshObjectX& mesh, int32_t frame, const GrowableArray<MeshVertex>& corners,
                            const Vec3& light);
void DropStoredShadowVolumes(uint64_t meshKey);
// Every volume goes, while the GL context is still current (the renderer's end).
void DropAllStoredShadowVolumes();
struct ShadowVolumeStoreCounts {
  int32_t volumes = 0;
  int64_t bytes = 0;
  uint64_t built = 0;   // draws that made their volume, since the program started
  uint64_t reused = 0;  // draws that drew a stored one
};
ShadowVolumeStoreCounts StoredShadowVolumeCounts();
