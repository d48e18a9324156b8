// Loading a 100k-triangle binary model (from disk and from a memory file), the
// ray-triangle test, the edge adjacency of the stencil shadows (at 12.5k and 50k triangles in
// the same run, time at 4n over time at n, and beside the pairwise form it replaced at small
// sizes), and drawing meshes on GL (under Xvfb; skipped without a display), each beside the
// cheapest way a program could draw the same pixels itself, in the same process, in
// alternating batches: buffer objects, client arrays and tweened draws beside bare loops
// over compact vertices ("ratio") and over the engine's own 92-byte records
// ("same_layout_ratio"); a lit 50k-triangle mesh with the depth test beside a buffer of
// compact vertices and one of the 92-byte records; and a frame of ten stencil-shadowed
// 50k-triangle meshes beside the same frame lit only ("ratio") and beside that frame with the
// same volumes built once into static buffers and drawn by a bare loop ("over_static", the
// shadowed frame's time over that one's; the eye's near plane clear of every volume, so
// counted in front of what pixels show), with the bare loop's volumes also counted behind
// them with depths clamped, as from an eye inside a volume ("bare_behind_over_front", over
// the bare loop counting in front). Through the 3D commands: cel and bump draws of a tweened
// 20k-triangle mesh without normals, which shade it with directions kept apart from it,
// beside the same mesh whose records hold them; and the draw command, which filters both
// units of its pair as smoothing says, beside binding the pair and drawing without filters.
// The drawing rows' ratios are the reference's time over the engine's (1 or more: the engine
// is as fast); the shadow rows' are the engine's time over the reference's.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/gl_entry_points.h"
#include "frame/gl_table.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "platform/window.h"
#include "render3d/cel_ramp.h"
#include "render3d/commands_3d.h"
#include "render3d/ddd_binary.h"
#include "render3d/intersections.h"
#include "render3d/matrix_math.h"
#include "render3d/mesh_drawing.h"
#include "render3d/mesh_model.h"
#include "render3d/renderer3d.h"
#include "render3d/shadow_volumes.h"
#include "render3d/shadow_volumes_testsupport.h"
#include "system/memory_files.h"

namespace {

constexpr int kTriangles = 100000;

struct ModelFiles {
  std::string disk;
  std::string memory;
  ModelFiles() {
    MeshObjectX mesh;
    ResizeFrames(mesh.frames, 1);
    GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
    s.Reserve(kTriangles * 3 + 1);
    s.Append(PrimitiveStartEntry(kStartList));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int i = 0; i < kTriangles * 3; ++i) {
      MeshVertex e;
      memset(&e, 0, sizeof e);
      e.position = {u(rng), u(rng), u(rng)};
      e.normal = {0, 0, 1};
      e.u = float(i % 7) / 7;
      e.v = -float(i % 5) / 5;
      SetVertexColour(e, uint32_t(i % 16) * 0x101010u);
      s.Append(e);
    }
    mesh.BuildPalette();
    char folder[] = "/tmp/brindle-mesh-bench-XXXXXX";
    if (!mkdtemp(folder)) abort();
    disk = std::string(folder) + "/model.ddd";
    if (!SaveDddMesh(mesh, disk.c_str())) abort();
    FILE* f = fopen(disk.c_str(), "rb");
    std::string bytes;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    fclose(f);
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    memory = RegisterMemoryFile(block).c_str();
  }
};

ModelFiles& Files() {
  static ModelFiles files;
  return files;
}

void LoadModel(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    MeshObjectX mesh;
    if (!LoadDddMesh(mesh, name.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(mesh.frames[0].stream.data);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_LoadBinaryModelFromDisk(benchmark::State& state) { LoadModel(state, Files().disk); }
void BM_LoadBinaryModelFromMemory(benchmark::State& state) { LoadModel(state, Files().memory); }

void BM_LoadAndTriangulate(benchmark::State& state) {
  for (auto _ : state) {
    MeshObjectX mesh;
    LoadDddMesh(mesh, Files().memory.c_str());
    mesh.BuildTriangles();
    mesh.ComputeBounds();
    benchmark::DoNotOptimize(mesh.frames[0].radius);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_RayTriangle(benchmark::State& state) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(-5, 5);
  std::vector<Vec3> triangles(3 * 4096);
  for (Vec3& v : triangles) v = {u(rng), u(rng), u(rng)};
  Vec3 p = {0.1f, 0.2f, -20}, q = {0.3f, -0.1f, 20};
  float sum = 0;
  for (auto _ : state) {
    for (size_t t = 0; t < triangles.size(); t += 3) sum += RayTriangleDistance(&triangles[t], p, q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}

// ---- Drawing ----

constexpr int kCells = 45;
constexpr int kDrawTriangles = kCells * kCells * 2;
constexpr int kDrawsPerBatch = 20;
constexpr int kSlot = 1;

// A window, a renderer and one two-frame mesh of kDrawTriangles coloured, textured triangles
// a little way down -z, small on the screen so that the vertices rather than the pixels cost.
struct DrawScene {
  OpenGLLumivane* screen = nullptr;
  Lumivane3D* renderer = nullptr;
  bool ready = false;
  DrawScene() {
    screen = new OpenGLLumivane();
    if (!screen->CreateGlWindow(640, 480, 0, 60, 0)) return;
    renderer = new Lumivane3D(screen);
    RgbaImage image;
    ResizeImage(image, 64, 64);
    for (int i = 0; i < 64 * 64; ++i) {
      image.pixels[i * 4] = uint8_t(i * 7), image.pixels[i * 4 + 1] = uint8_t(i >> 4), image.pixels[i * 4 + 2] = 200;
      image.pixels[i * 4 + 3] = 255;
    }
    screen->Sprites().SetSpriteFromImage(5, image, -1, false);
    ReleaseImage(image);
    // A rippled sheet of kCells x kCells squares, two triangles each; the second frame moves
    // the ripple on.
    Lumivane3D& r = *renderer;
    r.Objects().StartObject(kSlot, 0);
    for (int frame = 0; frame < 2; ++frame) {
      if (frame == 1) r.Objects().SelectBuildFrame(1);
      auto corner = [&](int i, int j) {
        const float x = float(i) / kCells * 2 - 1, y = float(j) / kCells * 2 - 1;
        const float z = 0.1f * std::sin(6 * x + 4 * y + float(frame));
        r.Objects().AddVertex(x, y, z, float(i) / kCells, float(j) / kCells,
                              uint32_t(i * 5) | uint32_t(j * 5) << 8 | 0x800000u);
      };
      for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j)
          for (auto [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}) corner(i + a, j + b);
    }
    r.Objects().FinishObject();
    ready = true;
  }
  // The state the engine's draw command leaves around a mesh: the 3D view, the sprite bound.
  void Prepare() {
    Lumivane3D& r = *renderer;
    screen->Drawing().Reset2DState();
    screen->Sprites().BindSpriteTexture(5, -1, false, nullptr);
    glViewport(0, 0, 640, 480);
    float projection[16], view[16];
    FrustumMatrix(-1, 1, -1, 1, 1, 100, projection);
    IdentityMatrix(view);
    r.Viewer().SetMatrices(projection, view);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(r.Viewer().Projection());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    r.Transforms().ResetLevelZero();
    r.Transforms().SetLevelTranslation(0, 0, -40);
    r.Lighting().SwitchOffLights();
    r.Meshes().SetTextureOffset(0, 0);
    r.Frame().SetCullMode(0);
    r.Frame().SetDepthTest(false);
  }
};

DrawScene& Scene() {
  // The driver allocates and frees vertex buffers of about a megabyte on every draw. Until
  // the process has freed a block that large itself, malloc serves those from fresh mappings
  // and every draw pays page faults for them, whichever way it is drawn; a game has long
  // freed such blocks (images) by the time it draws. Fixed thresholds keep every run alike.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  static DrawScene* scene = new DrawScene();  // lives to the end: the context goes with the process
  return *scene;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A batch of draws (draw(i) for i below draws) on a frame cleared of clear, finished by GL
// before its time is taken: the seconds it took.
template <typename Draw>
double TimedBatch(GLbitfield clear, int draws, Draw draw) {
  glClear(clear);
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < draws; ++i) draw(i);
  glFinish();
  return Seconds(start);
}

enum class DrawPath { kBuffers, kClientArrays, kTweened };

// What a program drawing the same pixels itself would do: one buffer made once, or client
// arrays; for the tweened draw the same interpolation into a scratch copy first. Compact, it
// keeps only what these pixels need (positions, texture coordinates, colours; no normals, the
// mesh being unlit) in one block each and tweens the positions alone; else it draws the
// engine's own 92-byte records (the same layout).
struct BareLoop {
  bool compact = true;
  GLuint buffer = 0;
  std::vector<MeshVertex> scratch;
  std::vector<float> positions, uvs, colours, tweened;  // compact blocks of frame 0
  void Pack(const MeshObjectX& mesh) {
    for (int32_t i = 0; i < mesh.frames[0].triangles.count; ++i) {
      const MeshVertex& v = mesh.frames[0].triangles[i];
      positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
      uvs.insert(uvs.end(), {v.u, v.v});
      colours.insert(colours.end(), {v.red, v.green, v.blue, v.alpha});
    }
  }
  // The arrays from base (a buffer or memory): vertex, texture coordinates, colours.
  static void Arrays(const char* vertex, GLsizei vertexStride, const char* uv, const char* colour, GLsizei stride) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, vertexStride, vertex);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride ? stride : 8, uv);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, stride ? stride : 16, colour);
  }
  void DrawCompact(const MeshObjectX& mesh, DrawPath path) {
    if (positions.empty()) Pack(mesh);
    const int32_t count = mesh.frames[0].triangles.count;
    const size_t pb = positions.size() * 4, ub = uvs.size() * 4, cb = colours.size() * 4;
    if (path == DrawPath::kBuffers) {
      if (!buffer) {
        Gl.glGenBuffersARB(1, &buffer);
        Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
        std::vector<float> blocks(positions);
        blocks.insert(blocks.end(), uvs.begin(), uvs.end());
        blocks.insert(blocks.end(), colours.begin(), colours.end());
        Gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(pb + ub + cb), blocks.data(), GL_STATIC_DRAW_ARB);
      }
      Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
      const char* base = nullptr;
      Arrays(base, 12, base + pb, base + pb + ub, 0);
      return;
    }
    const float* vertex = positions.data();
    if (path == DrawPath::kTweened) {
      tweened.resize(positions.size());
      const MeshVertex* frame1 = mesh.frames[1].triangles.data;
      for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
          const float a = positions[size_t(i) * 3 + size_t(k)];
          const float b = k == 0 ? frame1[i].position.x : k == 1 ? frame1[i].position.y : frame1[i].position.z;
          tweened[size_t(i) * 3 + size_t(k)] = a + 0.5f * (b - a);
        }
      vertex = tweened.data();
    }
    Arrays(reinterpret_cast<const char*>(vertex), 12, reinterpret_cast<const char*>(uvs.data()),
           reinterpret_cast<const char*>(colours.data()), 0);
  }
  void DrawSameLayout(const MeshObjectX& mesh, DrawPath path) {
    const MeshVertex* frame0 = mesh.frames[0].triangles.data;
    const int32_t count = mesh.frames[0].triangles.count;
    const char* base = reinterpret_cast<const char*>(frame0);
    if (path == DrawPath::kBuffers) {
      if (!buffer) {
        Gl.glGenBuffersARB(1, &buffer);
        Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
        Gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(count) * 92, frame0, GL_STATIC_DRAW_ARB);
      }
      Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
      base = nullptr;
    } else if (path == DrawPath::kTweened) {
      scratch.resize(size_t(count));
      const MeshVertex* frame1 = mesh.frames[1].triangles.data;
      for (int32_t i = 0; i < count; ++i) {
        MeshVertex& o = scratch[size_t(i)];
        const MeshVertex &a = frame0[i], &b = frame1[i];
        o = a;
        o.position = {a.position.x + 0.5f * (b.position.x - a.position.x), a.position.y + 0.5f * (b.position.y - a.position.y),
                      a.position.z + 0.5f * (b.position.z - a.position.z)};
        o.normal = {a.normal.x + 0.5f * (b.normal.x - a.normal.x), a.normal.y + 0.5f * (b.normal.y - a.normal.y),
                    a.normal.z + 0.5f * (b.normal.z - a.normal.z)};
      }
      base = reinterpret_cast<const char*>(scratch.data());
    }
    Arrays(base, 92, base + 24, base + 76, 92);
  }
  void Draw(const MeshObjectX& mesh, DrawPath path, const float* matrix) {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_COLOR_MATERIAL);
    if (compact)
      DrawCompact(mesh, path);
    else
      DrawSameLayout(mesh, path);
    glPushMatrix();
    glMultMatrixf(matrix);
    glDrawArrays(GL_TRIANGLES, 0, mesh.frames[0].triangles.count);
    glPopMatrix();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (path == DrawPath::kBuffers) Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisable(GL_COLOR_MATERIAL);
  }
  ~BareLoop() {
    if (buffer) Gl.glDeleteBuffersARB(1, &buffer);
  }
};

void BM_DrawMesh(benchmark::State& state) {
  DrawScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no GL window (run under Xvfb)");
    return;
  }
  const auto path = DrawPath(state.range(0));
  SetGlExtensionMask(path == DrawPath::kClientArrays ? "GL_ARB_vertex_buffer_object" : nullptr);
  const bool buffers = path != DrawPath::kClientArrays;
  if (buffers && !GlExtensionListed("GL_ARB_vertex_buffer_object")) {
    state.SkipWithError("no buffer objects");
    return;
  }
  scene.Prepare();
  Lumivane3D& r = *scene.renderer;
  MeshObjectX& mesh = r.Objects().Slot(kSlot).meshes[0];
  const float weight = path == DrawPath::kTweened ? 0.5f : 0.0f;
  BareLoop compact, sameLayout;
  sameLayout.compact = false;
  // The draws of a batch side by side across the screen, each with its own matrix.
  float matrices[kDrawsPerBatch][16];
  for (int i = 0; i < kDrawsPerBatch; ++i) {
    r.Transforms().ResetLevelZero();
    r.Transforms().SetLevelTranslation(float(i % 5) * 12 - 24, float(i / 5) * 12 - 18, -40);
    CopyMatrix(r.Transforms().ModelMatrix(), matrices[i]);
  }
  auto engineDraw = [&](int i) {
    r.Transforms().ResetLevelZero();
    r.Transforms().SetLevelTranslation(float(i % 5) * 12 - 24, float(i / 5) * 12 - 18, -40);
    r.Meshes().DrawObject(kSlot, 0, 1, weight, false);
  };
  engineDraw(0);  // buffers made, vertices prepared
  compact.Draw(mesh, path, matrices[0]);
  sameLayout.Draw(mesh, path, matrices[0]);
  glFinish();
  double engineTime = 0, compactTime = 0, sameLayoutTime = 0;
  for (auto _ : state) {
    engineTime += TimedBatch(GL_COLOR_BUFFER_BIT, kDrawsPerBatch, engineDraw);
    compactTime += TimedBatch(GL_COLOR_BUFFER_BIT, kDrawsPerBatch, [&](int i) { compact.Draw(mesh, path, matrices[i]); });
    sameLayoutTime +=
        TimedBatch(GL_COLOR_BUFFER_BIT, kDrawsPerBatch, [&](int i) { sameLayout.Draw(mesh, path, matrices[i]); });
  }
  const double triangles = double(state.iterations()) * kDrawsPerBatch * kDrawTriangles;
  state.counters["engine_tri/s"] = triangles / engineTime;
  state.counters["compact_tri/s"] = triangles / compactTime;
  state.counters["ratio"] = compactTime / engineTime;
  state.counters["same_layout_ratio"] = sameLayoutTime / engineTime;
  SetGlExtensionMask(nullptr);
}

// A height field of across × down quads, two triangles each, every corner stored with its
// triangle as frame 0's triangles are.
MeshObjectX HeightField(int across, int down) {
  MeshObjectX mesh;
  ResizeFrames(mesh.frames, 1);
  GrowableArray<MeshVertex>& corners = mesh.frames[0].triangles;
  corners.Reserve(across * down * 6);
  auto at = [](int x, int y) {
    MeshVertex v;
    memset(&v, 0, sizeof v);
    v.position = {float(x) * 0.5f, float(y) * 0.5f, float((x * 7 + y * 13) % 17) * 0.1f};
    return v;
  };
  for (int y = 0; y < down; ++y)
    for (int x = 0; x < across; ++x)
      for (auto [cx, cy] : {std::pair{x, y}, {x, y + 1}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x + 1, y}})
        corners.Append(at(cx, cy));
  return mesh;
}

double AdjacencySeconds(MeshObjectX& mesh) {
  mesh.edges.Clear(false);
  auto began = std::chrono::steady_clock::now();
  BuildEdgeAdjacency(mesh);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void BM_EdgeAdjacencyScaling(benchmark::State& state) {
  MeshObjectX small = HeightField(125, 50), large = HeightField(250, 100);  // 12.5k and 50k triangles
  double atN = 0, at4N = 0;
  for (auto _ : state) {
    atN += AdjacencySeconds(small);
    at4N += AdjacencySeconds(large);
  }
  state.counters["n_ms"] = atN / double(state.iterations()) * 1e3;
  state.counters["4n_ms"] = at4N / double(state.iterations()) * 1e3;
  state.counters["ratio"] = at4N / atN;
}

void BM_EdgeAdjacencyAgainstPairwise(benchmark::State& state) {
  const int across = int(state.range(0));
  MeshObjectX mesh = HeightField(across, 20);
  AdjacencySeconds(mesh);
  std::vector<int32_t> pairwise = QuadraticEdgeNeighbours(mesh.frames[0].triangles);
  for (int32_t k = 0; k < mesh.edges.count; ++k)
    if (mesh.edges[k].neighbour != pairwise[size_t(k)]) {
      state.SkipWithError("the adjacencies differ");
      return;
    }
  double hashed = 0, quadratic = 0;
  for (auto _ : state) {
    hashed += AdjacencySeconds(mesh);
    auto began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(QuadraticEdgeNeighbours(mesh.frames[0].triangles).data());
    quadratic += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  state.counters["triangles"] = mesh.edges.count / 3;
  state.counters["engine_ms"] = hashed / double(state.iterations()) * 1e3;
  state.counters["pairwise_ms"] = quadratic / double(state.iterations()) * 1e3;
  state.counters["ratio"] = hashed / quadratic;
}

// ---- The stencil-shadow pass and lit meshes ----

constexpr int kTorusSlot = 2, kFloorSlot = 3, kWhiteTorusSlot = 4, kCopies = 10;
constexpr int kRing = 200, kTube = 125;  // 2 x 200 x 125 = 50k triangles

// A closed torus of kRing x kTube quads about the origin, major radius 1.6, minor 0.6, every
// face wound clockwise seen from outside.
void BuildTorus(Lumivane3D& r, int32_t slot, uint32_t colour) {
  r.Objects().StartObject(slot, 0);
  auto corner = [&](int i, int j) {
    const float a = float(i % kRing) / kRing * 6.2831853f, b = float(j % kTube) / kTube * 6.2831853f;
    const float d = 1.6f + 0.6f * std::cos(b);
    r.Objects().AddVertex(d * std::cos(a), d * std::sin(a), 0.6f * std::sin(b), 0, 0, colour);
  };
  for (int i = 0; i < kRing; ++i)
    for (int j = 0; j < kTube; ++j)
      for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}) corner(i + di, j + dj);
  r.Objects().FinishObject();
}

// The torus in one colour and in white (no vertex colours), and a floor square facing +z.
void BuildShadowObjects(Lumivane3D& r) {
  if (r.Objects().Slot(kTorusSlot).meshes.count > 0) return;
  BuildTorus(r, kTorusSlot, 0xC08040u);
  BuildTorus(r, kWhiteTorusSlot, 0xFFFFFFu);
  r.Objects().StartObject(kFloorSlot, 0);
  for (auto [x, y] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}})
    r.Objects().AddVertex(float(x) * 30, float(y) * 30, 0, 0, 0, 0xFFFFFFu);
  r.Objects().FinishObject();
}

const Vec3 kShadowLight = {4, 12, -6};

void PlaceCopy(Lumivane3D& r, int i) {
  r.Transforms().ResetLevelZero();
  r.Transforms().SetLevelTranslation(float(i % 5) * 4.4f - 8.8f, float(i / 5) * 5.0f - 2.5f, -20);
}

// Ten tori in two rows of five before a floor at z = -30, seen from the origin down -z,
// lit by GL light 0; the effect light, when shadowing, sits above and in front of them.
void LitFrame(Lumivane3D& r) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  r.Transforms().ResetLevelZero();
  r.Transforms().SetLevelTranslation(0, 0, -30);
  r.Meshes().DrawObject(kFloorSlot, 0, 0, 0.0f, false);
  for (int i = 0; i < kCopies; ++i) {
    PlaceCopy(r, i);
    r.Meshes().DrawObject(kTorusSlot, 0, 0, 0.0f, false);
  }
}

void ShadowedFrame(Lumivane3D& r) {
  LitFrame(r);
  r.Lighting().SetLight(-3, 0x202020, kShadowLight.x, kShadowLight.y, kShadowLight.z, 0, 0, 0, 1.0f, false);
  for (int i = 0; i < kCopies; ++i) {
    PlaceCopy(r, i);
    r.Meshes().DrawObject(kTorusSlot, 0, 0, 0.0f, false);
  }
  r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);  // ends the pass: the shadows are filled in
}

void PrepareLitScene(DrawScene& scene) {
  scene.Prepare();
  Lumivane3D& r = *scene.renderer;
  scene.screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  float projection[16];
  FrustumMatrix(-1, 1, -0.75f, 0.75f, 1, 100, projection);
  r.Viewer().SetMatrices(projection, r.Viewer().View());
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(r.Viewer().Projection());
  glMatrixMode(GL_MODELVIEW);
  r.Frame().SetDepthTest(true);
  r.Frame().SetCullMode(1);
  r.Lighting().SetLight(0, 0xFFFFFF, 0, 0, 0, 0.3f, -0.5f, -1, 180.0f, false);
  BuildShadowObjects(r);
}

// The renderer with the lit scene prepared, or null (the benchmark skipped) without a display
// or buffer objects.
Lumivane3D* LitScene(benchmark::State& state) {
  DrawScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no GL window (run under Xvfb)");
    return nullptr;
  }
  SetGlExtensionMask(nullptr);
  if (!GlExtensionListed("GL_ARB_vertex_buffer_object")) {
    state.SkipWithError("no buffer objects");
    return nullptr;
  }
  PrepareLitScene(scene);
  return scene.renderer;
}

// The floor under any way of drawing these volumes in two passes: each copy's volume built
// once before timing (the same quads and caps in the same order, as homogeneous corners) and
// drawn by a bare loop from one buffer per copy, both passes, nothing computed per frame.
struct BareVolumes {
  GLuint buffers[kCopies] = {};
  int32_t quadCorners[kCopies] = {}, capCorners[kCopies] = {};
  void Build(Lumivane3D& r, MeshObjectX& mesh) {
    const GrowableArray<MeshVertex>& c = mesh.frames[0].triangles;
    for (int i = 0; i < kCopies; ++i) {
      PlaceCopy(r, i);
      float inverse[16];
      InvertLevelMatrix(r.Transforms().ModelMatrix(), inverse);
      const Vec3 l = TransformPoint(inverse, kShadowLight);
      ComputeSilhouette(mesh, c, l);
      std::vector<float> quads, caps;
      auto put = [](std::vector<float>& to, const Vec3& p, const Vec3* light) {
        if (light)
          to.insert(to.end(), {p.x - light->x, p.y - light->y, p.z - light->z, 0.0f});
        else
          to.insert(to.end(), {p.x, p.y, p.z, 1.0f});
      };
      for (int32_t t = 0; t < mesh.litTriangles.count; ++t) {
        if (mesh.litTriangles[t] == 0) continue;
        for (int32_t e = 0; e < 3; ++e) put(caps, c[3 * t + e].position, nullptr);
        for (int32_t e = 2; e >= 0; --e) put(caps, c[3 * t + e].position, &l);
        for (int32_t e = 0; e < 3; ++e) {
          if (!mesh.edges[3 * t + e].silhouette) continue;
          const Vec3 &p = c[3 * t + e].position, &q = c[3 * t + (e + 1) % 3].position;
          put(quads, q, nullptr), put(quads, p, nullptr), put(quads, p, &l), put(quads, q, &l);
        }
      }
      quadCorners[i] = int32_t(quads.size() / 4);
      capCorners[i] = int32_t(caps.size() / 4);
      quads.insert(quads.end(), caps.begin(), caps.end());
      Gl.glGenBuffersARB(1, &buffers[i]);
      Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[i]);
      Gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(quads.size() * 4), quads.data(), GL_STATIC_DRAW_ARB);
    }
    Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  }
  // Both passes in one, as two-sided stencil would draw them (GL 2.0's separate stencil
  // operations, wrapping): what that way would cost at best. Null when the GL has no 2.0.
  PFNGLSTENCILOPSEPARATEPROC stencilOpSeparate = nullptr;
  // Counted in front of what pixels show, as the engine counts while the near plane lies
  // outside every volume; or behind it with depths clamped, as it counts once the near plane
  // reaches into a volume.
  void Draw(Lumivane3D& r, bool onePass = false, bool behind = false) {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    if (behind) glEnable(GL_DEPTH_CLAMP);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int i = 0; i < kCopies; ++i) {
      PlaceCopy(r, i);
      glPushMatrix();
      glMultMatrixf(r.Transforms().ModelMatrix());
      Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[i]);
      glVertexPointer(4, GL_FLOAT, 16, nullptr);
      glFrontFace(GL_CW);
      if (onePass) {
        glDisable(GL_CULL_FACE);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        stencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        stencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        glDrawArrays(GL_QUADS, 0, quadCorners[i]);
        glDrawArrays(GL_TRIANGLES, quadCorners[i], capCorners[i]);
        glEnable(GL_CULL_FACE);
      }
      for (int pass = 0; pass < 2 && !onePass; ++pass) {
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        const GLenum count = pass == 0 ? GL_INCR : GL_DECR;
        if (behind)
          glStencilOp(GL_KEEP, count, GL_KEEP);
        else
          glStencilOp(GL_KEEP, GL_KEEP, count);
        glCullFace((pass == 0) != behind ? GL_BACK : GL_FRONT);
        glDrawArrays(GL_QUADS, 0, quadCorners[i]);
        glDrawArrays(GL_TRIANGLES, quadCorners[i], capCorners[i]);
      }
      glPopMatrix();
    }
    if (behind) glDisable(GL_DEPTH_CLAMP);
    glDisableClientState(GL_VERTEX_ARRAY);
    Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version && version[0] >= '2' && version[1] == '.')
      stencilOpSeparate = reinterpret_cast<PFNGLSTENCILOPSEPARATEPROC>(platform::GlProcAddress("glStencilOpSeparate"));
  }
  ~BareVolumes() {
    for (GLuint& b : buffers)
      if (b) Gl.glDeleteBuffersARB(1, &b);
  }
};

// Whole frames, the shadowed one against the same frame lit only, alternating; beside them
// the frame lit only followed by the bare loop's volumes and the same shadow fill, in two
// passes and in one.
void BM_ShadowPass(benchmark::State& state) {
  Lumivane3D* lit3d = LitScene(state);
  if (!lit3d) return;
  Lumivane3D& r = *lit3d;
  ShadowedFrame(r);  // buffers, normals and the edge adjacency made
  BareVolumes bare;
  bare.Build(r, r.Objects().Slot(kTorusSlot).meshes[0]);
  glFinish();
  double shadowed = 0, lit = 0, bareShadowed = 0, onePassShadowed = 0, behindShadowed = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    LitFrame(r);
    glFinish();
    lit += Seconds(start);
    start = std::chrono::steady_clock::now();
    ShadowedFrame(r);
    glFinish();
    shadowed += Seconds(start);
    start = std::chrono::steady_clock::now();
    LitFrame(r);
    r.Lighting().SetLight(-3, 0x202020, kShadowLight.x, kShadowLight.y, kShadowLight.z, 0, 0, 0, 1.0f, false);
    bare.Draw(r);
    r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
    glFinish();
    bareShadowed += Seconds(start);
    start = std::chrono::steady_clock::now();
    LitFrame(r);
    r.Lighting().SetLight(-3, 0x202020, kShadowLight.x, kShadowLight.y, kShadowLight.z, 0, 0, 0, 1.0f, false);
    bare.Draw(r, false, true);
    r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
    glFinish();
    behindShadowed += Seconds(start);
    if (!bare.stencilOpSeparate) continue;
    start = std::chrono::steady_clock::now();
    LitFrame(r);
    r.Lighting().SetLight(-3, 0x202020, kShadowLight.x, kShadowLight.y, kShadowLight.z, 0, 0, 0, 1.0f, false);
    bare.Draw(r, true);
    r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
    glFinish();
    onePassShadowed += Seconds(start);
  }
  const double n = double(state.iterations());
  state.counters["lit_ms"] = lit / n * 1e3;
  state.counters["shadowed_ms"] = shadowed / n * 1e3;
  state.counters["ratio"] = shadowed / lit;
  state.counters["bare_shadowed_ms"] = bareShadowed / n * 1e3;
  state.counters["bare_ratio"] = bareShadowed / lit;
  state.counters["over_static"] = shadowed / bareShadowed;
  state.counters["bare_behind_over_front"] = behindShadowed / bareShadowed;
  if (bare.stencilOpSeparate) state.counters["bare_one_pass_ratio"] = onePassShadowed / lit;
  r.Lighting().SetLight(0, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
}

// A buffer of frame 0's corners as a program drawing them itself would lay them out: the
// position, normal and texture coordinates, and the colour when the mesh has vertex colours,
// interleaved (compact); or the engine's whole 92-byte record (the same layout).
struct BareLitBuffer {
  GLuint name = 0;
  GLsizei stride = 0;
  int colourOffset = -1;  // -1: no colour array
  int32_t count = 0;
  BareLitBuffer(const MeshObjectX& mesh, bool compact) {
    const MeshVertex* corners = mesh.frames[0].triangles.data;
    count = mesh.frames[0].triangles.count;
    const bool colours = mesh.hasVertexColours != 0;
    std::vector<float> packed;
    if (compact) {
      stride = GLsizei((8 + (colours ? 4 : 0)) * sizeof(float));
      colourOffset = colours ? 32 : -1;
      for (int32_t i = 0; i < count; ++i) {
        const MeshVertex& v = corners[i];
        packed.insert(packed.end(),
                      {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.u, v.v});
        if (colours) packed.insert(packed.end(), {v.red, v.green, v.blue, v.alpha});
      }
    } else {
      stride = 92;
      colourOffset = colours ? 76 : -1;
    }
    Gl.glGenBuffersARB(1, &name);
    Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    Gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(count) * stride,
                           compact ? static_cast<const void*>(packed.data()) : corners, GL_STATIC_DRAW_ARB);
    Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  }
  ~BareLitBuffer() { Gl.glDeleteBuffersARB(1, &name); }
  // The arrays the lit draw reads: positions, normals, colours when there are any.
  void Draw(const float* matrix) const {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_COLOR_MATERIAL);
    Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    const char* base = nullptr;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, base);
    if (colourOffset >= 0) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, stride, base + colourOffset);
    }
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + 12);
    glPushMatrix();
    glMultMatrixf(matrix);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glPopMatrix();
    glDisableClientState(GL_NORMAL_ARRAY);
    if (colourOffset >= 0) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisable(GL_COLOR_MATERIAL);
  }
};

// One lit torus of 50k triangles with the depth test (range 0: white, no vertex colours;
// 1: one colour), through the engine and as a program would draw the same pixels itself: one
// buffer made once of compact vertices, and second the same from the engine's own 92-byte
// records; GL light 0 on. Alternating batches of draws.
void BM_LitMesh(benchmark::State& state) {
  Lumivane3D* lit3d = LitScene(state);
  if (!lit3d) return;
  Lumivane3D& r = *lit3d;
  const int32_t slot = state.range(0) ? kTorusSlot : kWhiteTorusSlot;
  const MeshObjectX& torus = r.Objects().Slot(slot).meshes[0];
  r.Transforms().ResetLevelZero();
  r.Transforms().SetLevelTranslation(0, 0, -8);
  float matrix[16];
  CopyMatrix(r.Transforms().ModelMatrix(), matrix);
  r.Meshes().DrawObject(slot, 0, 0, 0.0f, false);
  const BareLitBuffer compact(torus, true), sameLayout(torus, false);
  compact.Draw(matrix);
  sameLayout.Draw(matrix);
  glFinish();
  constexpr int kDraws = 5;
  constexpr GLbitfield kClear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
  double engineTime = 0, compactTime = 0, sameLayoutTime = 0;
  for (auto _ : state) {
    engineTime += TimedBatch(kClear, kDraws, [&](int) { r.Meshes().DrawObject(slot, 0, 0, 0.0f, false); });
    compactTime += TimedBatch(kClear, kDraws, [&](int) { compact.Draw(matrix); });
    sameLayoutTime += TimedBatch(kClear, kDraws, [&](int) { sameLayout.Draw(matrix); });
  }
  const double draws = double(state.iterations()) * kDraws;
  state.counters["engine_ms"] = engineTime / draws * 1e3;
  state.counters["compact_ms"] = compactTime / draws * 1e3;
  state.counters["ratio"] = compactTime / engineTime;
  state.counters["same_layout_ms"] = sameLayoutTime / draws * 1e3;
  state.counters["same_layout_ratio"] = sameLayoutTime / engineTime;
  r.Lighting().SetLight(0, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
}

// ---- Draws that leave the mesh and the textures as they found them ----

constexpr int32_t kBareSlot = 11, kCelHeldSlot = 12, kBumpHeldSlot = 13, kBoxSlot = 14;
constexpr int32_t kColourSprite = 10, kBumpSprite = 11;

// A torus of about 20k triangles in strips, frame 1 squashed, for tweening, built through the
// commands.
void BuildTweenedTorus(int32_t slot) {
  constexpr int kAround = 100, kAcross = 50;
  Cmd3DStartObject(slot);
  for (int frame = 0; frame < 2; ++frame) {
    if (frame == 1) Cmd3DSetObjectFrame(1);
    for (int i = 0; i < kAround; ++i) {
      if (i > 0) Cmd3DNewStrip();
      for (int j = 0; j <= kAcross; ++j)
        for (int k = 0; k < 2; ++k) {
          const double a = (i + k) * 6.283185307179586 / kAround, b = (j % kAcross) * 6.283185307179586 / kAcross;
          const double d = 1.1 + 0.45 * std::cos(b);
          Cmd3DAddVertex(d * std::cos(a), 0.45 * std::sin(b) * (frame ? 0.6 : 1.0), d * std::sin(a),
                         double(i + k) / kAround * 4, double(j) / kAcross, 0xFFFFFF);
        }
    }
  }
  Cmd3DEndObject();
}

void MakePatternSprite(int32_t n, bool normalMap) {
  RgbaImage image;
  ResizeImage(image, 64, 64);
  for (int i = 0; i < 64 * 64; ++i) {
    image.pixels[i * 4] = uint8_t(i * 7), image.pixels[i * 4 + 1] = uint8_t(i >> 4);
    image.pixels[i * 4 + 2] = uint8_t(200 - (i & 63)), image.pixels[i * 4 + 3] = 255;
  }
  ScreenObject->Sprites().SetSpriteFromImage(n, image, -1, normalMap);
  ReleaseImage(image);
}

// The scene's window and renderer as the commands' own, with the sprites and meshes the
// command benchmarks draw: the bare tweened torus, copies of it holding the normals cel
// shading uses and the normals and tangents bump mapping uses, and a box of six strips.
// False (the benchmark skipped) without a display.
bool CommandScene(benchmark::State& state) {
  static const bool ready = [] {
    DrawScene& scene = Scene();
    if (!scene.ready) return false;
    ScreenObject = scene.screen;
    Renderer3D = scene.renderer;
    Cmd3DStateInit();
    CelRampStaticInit(false);
    MakePatternSprite(kColourSprite, false);
    MakePatternSprite(kBumpSprite, true);
    Cmd3DSetAutoNormals(0);
    for (int32_t slot : {kBareSlot, kCelHeldSlot, kBumpHeldSlot}) BuildTweenedTorus(slot);
    Cmd3DSetAutoNormals(2);
    Renderer3D->Objects().Slot(kCelHeldSlot).meshes[0].ComputeNormals(true, false, false);
    Renderer3D->Objects().Slot(kBumpHeldSlot).meshes[0].ComputeNormals(true, true, true);
    Cmd3DStartObject(kBoxSlot);
    for (int f = 0; f < 6; ++f) {
      if (f > 0) Cmd3DNewStrip();
      for (int c = 0; c < 4; ++c) Cmd3DAddVertex(f, c & 1, c >> 1, c & 1, c >> 1, 0xFFFFFF);
    }
    Cmd3DEndObject();
    return true;
  }();
  if (!ready) state.SkipWithError("no GL window (run under Xvfb)");
  return ready;
}

// A 3D frame with one light and the camera well away, so that vertices rather than pixels cost.
void BeginCommandFrame() {
  Cmd3DBegin(1, 200, 60);
  Cmd3DSetCamera(0, 3, 60, 0, 0, 0);
  Cmd3DSetLight(0, 0xFFFFFF, 0, 0, 0, 0.3, -1, -0.5, 180);
}

// Alternating batches of draws of the engine's way and the reference's: each one's time per
// draw, and the reference's time over the engine's ("ratio", 1 or more: as fast).
template <typename A, typename B>
void Alternate(benchmark::State& state, int draws, A engine, B reference) {
  constexpr GLbitfield kClear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
  double engineTime = 0, referenceTime = 0;
  for (auto _ : state) {
    engineTime += TimedBatch(kClear, draws, [&](int) { engine(); });
    referenceTime += TimedBatch(kClear, draws, [&](int) { reference(); });
  }
  const double n = double(state.iterations()) * draws;
  state.counters["engine_us"] = engineTime / n * 1e6;
  state.counters["reference_us"] = referenceTime / n * 1e6;
  state.counters["ratio"] = referenceTime / engineTime;
}

// The tweened torus without normals of its own drawn with cel shading (0) or bump mapping (1),
// which shade it with normals and tangents kept apart from the mesh, beside the same mesh
// whose records hold those very directions.
void BM_BareMeshCelOrBump(benchmark::State& state) {
  if (!CommandScene(state)) return;
  const bool bump = state.range(0) != 0;
  BeginCommandFrame();
  if (bump) {
    Cmd3DSetTextures(kColourSprite, kBumpSprite);
    Cmd3DSetLight(-1, 0xFFFFFF, 2, 6, 3, 0, 0, 0, 1);
  } else {
    Cmd3DSetTextures(kColourSprite, -1);
    Cmd3DSetLight(-2, 0xFFFFFF, 2, 6, 3, 0, 0, 0, 1);
  }
  const int32_t held = bump ? kBumpHeldSlot : kCelHeldSlot;
  auto draw = [](int32_t slot) { return [slot] { Cmd3DDrawObjectTweened(slot, 0, 1, 0.5, 0); }; };
  draw(kBareSlot)();  // the directions kept apart are made
  draw(held)();
  Alternate(state, 10, draw(kBareSlot), draw(held));
  Cmd3DEnd();
}

// The draw command on a small textured mesh, which binds the pair and filters both units as
// smoothing says, beside the binding and draw it made before, without the filters.
void BM_FilteredDrawCommand(benchmark::State& state) {
  if (!CommandScene(state)) return;
  BeginCommandFrame();
  Cmd3DSetTextures(kColourSprite, kBumpSprite);
  SpriteTable& sprites = ScreenObject->Sprites();
  Alternate(
      state, 2000, [] { Cmd3DDrawObject(kBoxSlot, 0); },
      [&] {
        sprites.BindSpriteTexture(kColourSprite, kBumpSprite, false, nullptr);
        Renderer3D->Meshes().DrawObject(kBoxSlot, 0, 0, 0.0f, false);
      });
  Cmd3DEnd();
}

}  // namespace

BENCHMARK(BM_ShadowPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LitMesh)->ArgName("coloured")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawMesh)->ArgName("buffers0_clientarrays1_tweened2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_EdgeAdjacencyScaling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeAdjacencyAgainstPairwise)->ArgName("quads_across")->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryModelFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryModelFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndTriangulate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangle);
BENCHMARK(BM_BareMeshCelOrBump)->ArgName("bump")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FilteredDrawCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
