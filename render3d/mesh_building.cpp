#include "render3d/mesh_building.h"

#include <cstdio>
#include <cstring>

#include "frame/drawing_layer.h"
#include "system/engine_log.h"
#include "render3d/renderer3d.h"
#include "runtime/engine_string.h"
#include "runtime/error_words.h"

int32_t BuildSlot = -1;

int32_t StartCodeOfType(int32_t type) {
  if (type == 0) return kStartList;
  if (type == 2) return kStartFan;
  return kStartStrip;
}

namespace {

// The frame being appended to, or null when there is none: no build, or a build whose
// mesh was replaced by a load that lacks the frame.
MeshFrame* CurrentBuildFrame(Lumivane3D& r) {
  if (BuildSlot < 0 || BuildSlot >= r.slots.count) return nullptr;
  ObjectSlot& slot = r.slots[BuildSlot];
  if (slot.meshes.count < 1) return nullptr;
  MeshObjectX& mesh = slot.meshes[0];
  if (r.buildFrame < 0 || r.buildFrame >= mesh.frames.count) return nullptr;
  return &mesh.frames[r.buildFrame];
}

}  // namespace

void Lumivane3D::StartObject(int32_t slot, int32_t type) {
  const RendererGlScope gl;
  if (slot < 0 || slot >= slots.count) return;
  ObjectSlot& s = slots[slot];
  s.Clear(false);
  buildFrame = 0;
  if (s.meshes.capacity >= 1) {
    s.meshes.count = 1;  // mesh 0 was released without freeing: its storage is reused
  } else {
    s.meshes.Append(MeshObjectX());
  }
  MeshObjectX& mesh = s.meshes[0];
  mesh.hasVertexColours = 0;
  mesh.textureA = mesh.textureB = -1;
  BuildSlot = slot;
  ResizeFrames(mesh.frames, 1);
  StartPrimitive(type);
}

void Lumivane3D::StartPrimitive(int32_t type) {
  MeshFrame* frame = CurrentBuildFrame(*this);
  if (!frame) return;
  frame->stream.Append(PrimitiveStartEntry(StartCodeOfType(type)));
}

void Lumivane3D::AddVertex(float x, float y, float z, float u, float v, uint32_t colour) {
  MeshFrame* frame = CurrentBuildFrame(*this);
  if (!frame) return;
  MeshVertex e;
  memset(&e, 0, sizeof e);
  e.position = {x, y, z};
  e.u = u;
  e.v = -v;
  SetVertexColour(e, colour);
  frame->stream.Append(e);
  // Programs may read these lines.
  printf("%d %d\n", buildFrame, frame->stream.count);
}

void Lumivane3D::SelectBuildFrame(int32_t n) {
  if (n < 0 || n == INT32_MAX) return;
  if (BuildSlot < 0 || BuildSlot >= slots.count) return;
  ObjectSlot& s = slots[BuildSlot];
  if (s.meshes.count < 1) return;
  MeshObjectX& mesh = s.meshes[0];
  if (mesh.frames.count < 1) return;
  if (n >= kMaxBuildFrames) {
    // Every frame up to n would be made: a number from a program or a file must not take
    // the memory of millions of frames and end the program.
    char line[96];
    snprintf(line, sizeof line, "3D object frame %d refused: at most %d frames\n", int(n), int(kMaxBuildFrames));
    AppendErrorLog(line);
    return;
  }
  ResizeFrames(mesh.frames, n + 1);
  MeshFrame& frame = mesh.frames[n];
  const MeshFrame& first = mesh.frames[0];
  if (frame.stream.count == 0 && first.stream.count > 0) {
    MeshVertex start = first.stream[0];  // copied first: the append may not alias frame 0
    frame.stream.Append(start);
  }
  buildFrame = n;
}

void Lumivane3D::FinishObject() {
  const RendererGlScope gl;
  if (BuildSlot < 0 || BuildSlot >= slots.count) {
    BuildSlot = -1;
    return;
  }
  ObjectSlot& s = slots[BuildSlot];
  BuildSlot = -1;
  s.isObjectSet = 0;
  if (s.meshes.count < 1) {
    s.loaded = 0;
    return;
  }
  MeshObjectX& mesh = s.meshes[0];
  if (mesh.frames.count < 1 || mesh.frames[0].stream.count < 3) {
    mesh.ReleaseGpuData(true);
    s.loaded = 0;
    return;
  }
  s.loaded = 1;
  const int32_t n = mesh.frames[0].stream.count;
  for (int32_t i = 0; i < mesh.frames.count; ++i) {
    int32_t c = mesh.frames[i].stream.count;
    if (c == n) continue;
    char text[128];
    snprintf(text, sizeof text, "Frame %d has %d nodes, but must have (like frame 0) %d nodes\n", i, c, n);
    DebugOutput(EngineString::FromCString(text));
    s.loaded = 0;
    return;
  }
  mesh.BuildPalette();
  if (autoNormals == 1) mesh.ComputeNormals(true, false, false);
  if (autoNormals == 2) mesh.ComputeNormals(true, true, false);
  static_cast<MeshObject&>(mesh).BuildTriangles();
  mesh.ComputeBounds();
}

void MeshObjectX::BuildTriangles() {
  enum Kind { kList, kStrip, kFan };
  for (int32_t f = 0; f < frames.count; ++f) {
    MeshFrame& frame = frames[f];
    const GrowableArray<MeshVertex>& stream = frame.stream;
    if (stream.count == 0) continue;
    // Room for the most corners the stream can give: three per vertex from the third on.
    int64_t bound = 0;
    int32_t run = 0;
    for (int32_t i = 0; i < stream.count; ++i) {
      if (IsPrimitiveStart(stream[i].colour)) {
        run = 0;
      } else if (++run >= 3) {
        bound += 3;
      }
    }
    if (bound > INT32_MAX) FatalOutOfMemory();
    frame.triangles.Clear(false);
    frame.triangles.Reserve(int32_t(bound));
    frame.triangles.growBy = frame.triangles.minCapacity = 8;

    // The kind comes from the entry's own colour word: a palette index wraps past 256
    // colours and would turn ordinary colours into primitive starts.
    Kind kind = kList;
    const MeshVertex* w[3];
    int32_t held = 0;
    int32_t parity = 0;
    MeshVertex* out = frame.triangles.data;
    int32_t written = 0;
    for (int32_t i = 0; i < stream.count; ++i) {
      const MeshVertex& e = stream[i];
      if (e.colour == kStartStrip) {
        kind = kStrip;
        held = 0;
        parity = 0;
        continue;
      }
      if (e.colour == kStartList) {
        kind = kList;
        held = 0;
        continue;
      }
      if (e.colour == kStartFan) {
        kind = kFan;
        held = 0;
        continue;
      }
      w[held++] = &e;
      if (held < 3) continue;
      out[written++] = *w[0];
      out[written++] = *w[1];
      out[written++] = *w[2];
      if (kind == kList) {
        held = 0;
      } else if (kind == kStrip) {
        if (parity == 0)
          w[0] = w[2];
        else
          w[1] = w[2];
        held = 2;
        parity ^= 1;
      } else {
        w[1] = w[2];
        held = 2;
      }
    }
    frame.triangles.count = written;
  }
  if (frames.count > 0) {
    renderVertices = frames[0].triangles;
  } else {
    renderVertices.Clear(false);
  }
  hasVertexColours = 0;
  for (int32_t i = 0; i < palette.count; ++i) {
    if (palette[i] <= 0xFFFFFFFBu && palette[i] != 0xFFFFFFu) {
      hasVertexColours = 1;
      break;
    }
  }
  // A drawn mesh refills its once-filled buffer from the new triangles.
  DeleteStaticBuffer();
}
