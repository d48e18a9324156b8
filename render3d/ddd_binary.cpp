/*
 * Turns a model file into a mesh and a mesh back into a file. Loading tries the binary magic
 * number first and hands any other file to the text reader. A binary file is read strictly front
 * to back as header, palette, texture coordinates and frames, and counts are checked against the
 * bytes left and a storage limit before the arrays they size are allocated. Once the file is open,
 * failures end in one helper that logs and empties the mesh. Saving first checks the mesh against
 * what loading accepts, then builds the whole file in memory and writes it in one go.
 */
#include "render3d/ddd_binary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "render3d/ddd_text.h"
#include "render3d/mesh_normals.h"
#include "system/engine_log.h"

namespace {

// Always returns false, so that a caller can log, empty the mesh and leave in one statement.
// noStorage picks the first log line; it is also set when a model would pass the storage limit,
// not just when an allocation failed.
bool Refuse(MeshObject& mesh, const char* fileName, bool noStorage) {
  AppendErrorLog(noStorage ? "# malloc error\n" : "# read error\n");
  std::string line = fileName;
  line += '\n';
  AppendErrorLog(line.c_str());
  mesh.Clear(true);
  return false;
}

// Reads one little-endian field into a value that stays zero when it cannot be read.
template <typename T>
bool Field(DddByteReader& r, T& value) {
  uint8_t bytes[sizeof(T)];
  if (!r.Take(bytes, int32_t(sizeof(T)))) return false;
  memcpy(&value, bytes, sizeof(T));
  return true;
}

// The vertex fields every decoded entry shares; position and v differ by version.
void FillVertex(MeshVertex& e, const MeshObject& mesh, uint8_t normalIndex, uint8_t paletteIndex, float u, float v) {
  // Both indices are used without a check, so the caller must have compared them with the table
  // and palette sizes, and the palette must already be filled. Clearing first leaves position and
  // tangents zero for the caller to set.
  memset(&e, 0, sizeof e);
  e.normal = kVertexNormals[normalIndex];
  e.u = u;
  e.v = v;
  e.paletteIndex = paletteIndex;
  SetVertexColour(e, mesh.palette[paletteIndex]);
}

}  // namespace

bool LoadDddMesh(MeshObject& mesh, const char* fileName) {
  mesh.Clear(true);
  FileStream stream;
  // The mesh is already empty here, but a file that cannot be opened writes no log lines.
  if (!stream.OpenRead(fileName)) return false;
  DddByteReader r(stream);

  uint32_t magic = 0;
  if (!Field(r, magic) || magic != kDddMagic) {
    // The text reader opens the file again by name and starts at its first byte, so this stream is
    // closed first.
    stream.Close();
    DddTextModel* model = new (std::nothrow) DddTextModel;
    if (!model) return Refuse(mesh, fileName, true);
    bool read = LoadDddText(*model, fileName);
    if (read) BuildMeshFromDdd(*model, mesh);
    delete model;
    return read ? true : Refuse(mesh, fileName, false);
  }

  double version = 0.0;
  int32_t frameCount = 0, paletteCount = 0, uvCount = 0;
  // The version is read apart from the counts so that a wrong version is reported as such even
  // when the header ends right after it.
  bool versionRead = Field(r, version);
  bool countsRead = Field(r, frameCount) && Field(r, paletteCount) && Field(r, uvCount);
  // Written as one test so that NaN is refused too.
  if (!versionRead || !(version >= 1.02 && version <= 2.0)) {
    char text[96];
    snprintf(text, sizeof text, "Wrong .ddd version: %.2f. Can use 1.02-%.2f\n", version, 2.0);
    AppendErrorLog(text);
    return Refuse(mesh, fileName, false);
  }
  // A header that ends early is refused rather than read as an empty model.
  if (!countsRead) return Refuse(mesh, fileName, false);
  // Every count must fit in the bytes that are left for it, before anything is allocated.
  if (frameCount < 0 || paletteCount < 0 || uvCount < 0) return Refuse(mesh, fileName, false);
  // The sums are in 64 bits because a count near INT32_MAX times 8 would overflow 32. A frame is
  // counted with 4 bytes, the vertex count each one starts with; its vertices are checked when it
  // is reached.
  if (int64_t(paletteCount) * 4 + int64_t(uvCount) * 8 + int64_t(frameCount) * 4 > r.BytesLeft())
    return Refuse(mesh, fileName, false);
  const bool packed = version < 2.0;
  // Memory needed can far exceed the file size because arrays grow in steps, so it is added up
  // separately. The growth numbers must match those the arrays use below: 1 and 1 for packed
  // files, 128 and 512 otherwise.
  int64_t storage = int64_t(paletteCount) * 4 + int64_t(uvCount) * 8 +
                    GrowthCapacity(frameCount, packed ? 1 : 128, packed ? 1 : 512) * int64_t(sizeof(MeshFrame));
  if (storage > kDddMeshByteLimit) return Refuse(mesh, fileName, true);

  mesh.palette.growBy = mesh.palette.minCapacity = 1;
  if (paletteCount > 0) mesh.palette.SetCount(paletteCount);
  // The result is not looked at because the test above has shown that these bytes are there.
  for (int32_t i = 0; i < paletteCount; ++i) Field(r, mesh.palette[i]);

  GrowableArray<float> us, vs;
  us.growBy = us.minCapacity = vs.growBy = vs.minCapacity = 1;
  if (uvCount > 0) {
    us.SetCount(uvCount);
    vs.SetCount(uvCount);
  }
  for (int32_t j = 0; j < uvCount; ++j) {
    Field(r, us[j]);
    Field(r, vs[j]);
  }

  // A packed record is three position bytes, a version 2.0 record three floats; both end with the
  // normal index and the palette index, which is why those are read from the end.
  const int32_t recordSize = packed ? 5 : 14;
  if (packed) {
    mesh.frames.growBy = mesh.frames.minCapacity = 1;
    if (frameCount > 0) mesh.frames.Reserve(frameCount);
  } else {
    ResizeFrames(mesh.frames, frameCount);
  }
  for (int32_t f = 0; f < frameCount; ++f) {
    int32_t vertexCount = 0;
    float origin[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    if (!Field(r, vertexCount)) return Refuse(mesh, fileName, false);
    if (packed) {
      uint8_t head[24];
      if (!r.Take(head, 24)) return Refuse(mesh, fileName, false);
      memcpy(origin, head, 12);
      memcpy(scale, head + 12, 12);
    }
    // Entry j takes the texture coordinates at j, so a frame may not have more vertices than there
    // are pairs.
    if (vertexCount < 0 || vertexCount > uvCount || int64_t(vertexCount) * recordSize > r.BytesLeft())
      return Refuse(mesh, fileName, false);
    // The total runs on over all frames and is tested before this frame's stream is allocated.
    if (vertexCount > 0) storage += GrowthCapacity(vertexCount, 128, 512) * int64_t(sizeof(MeshVertex));
    if (storage > kDddMeshByteLimit) return Refuse(mesh, fileName, true);

    MeshFrame fresh;
    MeshFrame& frame = packed ? fresh : mesh.frames[f];
    if (vertexCount > 0) frame.stream.SetCount(vertexCount);
    for (int32_t j = 0; j < vertexCount; ++j) {
      uint8_t record[14];
      r.Take(record, recordSize);  // present: checked against the bytes left above
      uint8_t normalIndex = record[recordSize - 2];
      uint8_t paletteIndex = record[recordSize - 1];
      // Must come before FillVertex, which uses both as array indices.
      if (normalIndex >= kVertexNormalCount || paletteIndex >= paletteCount) return Refuse(mesh, fileName, false);
      MeshVertex& e = frame.stream[j];
      if (packed) {
        FillVertex(e, mesh, normalIndex, paletteIndex, us[j], -vs[j]);
        // A byte is moved by the origin and then scaled: 14 with origin 10 and scale 0.5 gives (14
        // - 10) x 0.5 = 2.
        e.position = {(float(record[0]) - origin[0]) * scale[0], (float(record[1]) - origin[1]) * scale[1],
                      (float(record[2]) - origin[2]) * scale[2]};
        e.tangent = e.bitangent = kVertexNormals[0];
      } else {
        FillVertex(e, mesh, normalIndex, paletteIndex, us[j], vs[j]);
        memcpy(&e.position, record, 12);
      }
    }
    if (packed) mesh.frames.Append(static_cast<MeshFrame&&>(fresh));
  }
  // The normals came from the file through the table, so they count as computed.
  mesh.normalsDone = 1;
  return true;
}

bool SaveDddMesh(const MeshObject& mesh, const char* fileName) {
  std::string failure;
  return SaveDddMesh(mesh, fileName, failure);
}

bool SaveDddMesh(const MeshObject& mesh, const char* fileName, std::string& failure) {
  failure.clear();
  if (mesh.frames.count < 1) {
    failure = "the object has no frames";
    return false;
  }
  if (!fileName || IsMemoryFileName(fileName)) {
    failure = fileName ? "a memory file cannot be written" : "no file name";
    return false;
  }
  // A file the reader would refuse is not written: palette indices are one byte, and every
  // frame takes its texture coordinates from frame 0's entries.
  failure = "the object does not fit a .ddd file";
  if (mesh.palette.count > 256) return false;
  const int32_t entries = mesh.frames[0].stream.count;
  for (int32_t f = 0; f < mesh.frames.count; ++f) {
    const GrowableArray<MeshVertex>& stream = mesh.frames[f].stream;
    if (stream.count != entries) return false;
    for (int32_t i = 0; i < stream.count; ++i)
      if (stream[i].paletteIndex >= mesh.palette.count) return false;
  }
  // 24 is the header: magic 4, version 8 and three counts of 4. One colour, three entries and one
  // frame make 24 + 4 + 24 + (4 + 42) = 98 bytes.
  int64_t size = 24 + int64_t(mesh.palette.count) * 4 + int64_t(entries) * 8 +
                 int64_t(mesh.frames.count) * (4 + int64_t(entries) * 14);
  if (size > INT32_MAX) return false;
  auto* bytes = static_cast<uint8_t*>(malloc(size_t(size)));
  if (!bytes) {
    failure = "out of memory";
    return false;
  }
  failure.clear();
  uint8_t* p = bytes;
  // Copies without a bounds check, so what is put below must add up to exactly the size computed
  // above; a change to the layout has to change both.
  auto put = [&p](const void* v, size_t n) {
    memcpy(p, v, n);
    p += n;
  };
  const double version = 2.0;
  const int32_t frameCount = mesh.frames.count, paletteCount = mesh.palette.count;
  put(&kDddMagic, 4);
  put(&version, 8);
  put(&frameCount, 4);
  put(&paletteCount, 4);
  put(&entries, 4);
  if (paletteCount > 0) put(mesh.palette.data, size_t(paletteCount) * 4);
  // Only frame 0's texture coordinates are stored, and v keeps its sign, unlike in packed
  // versions.
  const GrowableArray<MeshVertex>& first = mesh.frames[0].stream;
  for (int32_t j = 0; j < entries; ++j) {
    put(&first[j].u, 4);
    put(&first[j].v, 4);
  }
  for (int32_t f = 0; f < frameCount; ++f) {
    const GrowableArray<MeshVertex>& stream = mesh.frames[f].stream;
    put(&entries, 4);
    for (int32_t j = 0; j < entries; ++j) {
      put(&stream[j].position, 12);
      // The exact normal is lost: just the index of the nearest table entry is stored.
      uint8_t indices[2] = {uint8_t(NearestNormalIndex(stream[j].normal)), stream[j].paletteIndex};
      put(indices, 2);
    }
  }
  FileStream out;
  bool saved = out.OpenWrite(fileName);
  if (saved && !out.Write(bytes, int32_t(size))) {
    out.Abandon();
    saved = false;
  }
  // Closing can fail too, so the file counts as saved only when that has succeeded.
  if (saved) saved = out.Close();
  if (!saved) failure = out.WriteFailure();
  free(bytes);
  return saved;
}
