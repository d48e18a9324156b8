/*
 * Turns a text model file into a mesh in two stages. LoadDddText parses the whole file into a
 * DddTextModel and then has ModelIsSound check it; BuildMeshFromDdd expands that model into one
 * vertex stream per frame. Parsing goes token by token through the model's single token buffer, so
 * a token has to be used before the next one is read. Storage is charged before each append, and a
 * load that fails leaves the three lists empty.
 */
#include "render3d/ddd_text.h"

#include <cstring>
#include <new>

#include "render3d/ddd_byte_reader.h"
#include "render3d/mesh_normals.h"
#include "runtime/number_text.h"
#include "system/file_stream.h"

namespace {

bool IsSeparator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one token into the model's buffer; false when none started before the end.
bool ReadToken(DddTextModel& model, DddByteReader& in) {
  int32_t length = 0;
  bool started = false;
  model.token[0] = 0;
  for (;;) {
    int c = in.Next();
    if (c < 0) break;
    if (IsSeparator(c)) {
      if (started) break;
      continue;
    }
    // A '#' also ends a token: "12#note" gives 12, with the comment already consumed, so the next
    // call starts after it.
    if (c == '#') {
      // The comment runs to its line end, 512 characters at most; the rest of a longer
      // one is read as text.
      for (int skipped = 0; skipped < 512; ++skipped) {
        int k = in.Next();
        if (k < 0 || k == '\n') break;
      }
      if (started) break;
      continue;
    }
    started = true;
    // The excess bytes are still consumed up to the separator, so a cut token does not spill into
    // the next one.
    if (length < int32_t(sizeof model.token) - 1) model.token[length++] = char(c);  // longer tokens are cut
  }
  model.token[length] = 0;
  return started;
}

// Counts and indices are the numbers truncated toward zero; NaN and huge values saturate.
int32_t ReadDddInt(DddTextModel& model, DddByteReader& in) { return SaturateToInt32(ReadDddNumber(model, in)); }

// Charges the growth an append would cause against the model's storage limit.
template <typename T>
bool RoomToAppend(DddTextModel& model, const GrowableArray<T>& a) {
  if (a.count < a.capacity) return true;
  // The sum only rises: each growth adds the whole new capacity and nothing is taken off for the
  // block it replaces. It is charged before the append, so a refusal comes before the allocation.
  model.storage += GrowableArrayCapacity(a.capacity, int64_t(a.count) + 1, a.growBy, a.minCapacity) * int64_t(sizeof(T));
  return model.storage <= kDddMeshByteLimit;
}

bool ReadModel(DddTextModel& model, DddByteReader& in, int64_t fileSize) {
  if (!ReadToken(model, in) || strcmp(model.token, "DDDA") != 0) return false;
  // A missing version reads as 0 and is accepted. The number is rounded to float, so the text 1.1
  // compares equal to 1.1f and turns normals on.
  float version = ReadDddNumber(model, in);
  if (version > 1.1f) return false;
  model.hasNormals = version >= 1.1f ? 1 : 0;

  // No count can exceed the file's size: every listed item takes at least one byte.
  int32_t uvCount = ReadDddInt(model, in);
  // A negative count passes this test and the loop below then runs zero times, which makes an
  // empty list.
  if (uvCount > fileSize) return false;
  for (int32_t i = 0; i < uvCount; ++i) {
    DddUv pair;
    pair.u = ReadDddNumber(model, in);
    pair.v = ReadDddNumber(model, in);
    if (!RoomToAppend(model, model.uvs)) return false;
    model.uvs.Append(pair);
  }

  int32_t faceCount = ReadDddInt(model, in);
  if (faceCount > fileSize) return false;
  for (int32_t i = 0; i < faceCount; ++i) {
    if (!RoomToAppend(model, model.faces)) return false;
    model.faces.Append(DddFace());
    // The reference stays valid because faces does not grow again until the next round of the
    // loop.
    DddFace& face = model.faces[model.faces.count - 1];
    // Only the low 8 bits of a component count; they survive any size of number.
    face.r = int32_t(TruncatedLowBits(ReadDddNumber(model, in)));
    face.g = int32_t(TruncatedLowBits(ReadDddNumber(model, in)));
    face.b = int32_t(TruncatedLowBits(ReadDddNumber(model, in)));
    int32_t corners = ReadDddInt(model, in);
    if (corners > fileSize) return false;
    for (int32_t c = 0; c < corners; ++c) {
      int32_t vertex = ReadDddInt(model, in);
      int32_t uv = ReadDddInt(model, in);
      // Both lists grow together, so they have equal counts; ModelIsSound and BuildMeshFromDdd
      // index uvIndices by the corner count of vertexIndices.
      if (!RoomToAppend(model, face.vertexIndices) || !RoomToAppend(model, face.uvIndices)) return false;
      face.vertexIndices.Append(vertex);
      face.uvIndices.Append(uv);
    }
  }

  int32_t frameCount = ReadDddInt(model, in);
  if (frameCount > fileSize) return false;
  for (int32_t f = 0; f < frameCount; ++f) {
    if (!RoomToAppend(model, model.frames)) return false;
    model.frames.Append(GrowableArray<DddVertexRecord>());
    GrowableArray<DddVertexRecord>& frame = model.frames[model.frames.count - 1];
    int32_t vertexCount = ReadDddInt(model, in);
    if (vertexCount > fileSize) return false;
    for (int32_t v = 0; v < vertexCount; ++v) {
      DddVertexRecord record = {{0, 0, 0}, {0, 0, 0}};
      record.position.x = ReadDddNumber(model, in);
      record.position.y = ReadDddNumber(model, in);
      record.position.z = ReadDddNumber(model, in);
      if (model.hasNormals) {
        record.normal.x = ReadDddNumber(model, in);
        record.normal.y = ReadDddNumber(model, in);
        record.normal.z = ReadDddNumber(model, in);
      }
      if (!RoomToAppend(model, frame)) return false;
      frame.Append(record);
    }
  }
  return true;
}

// Indices must lie inside their lists, and the mesh the model makes must fit the limit:
// every frame repeats every face.
bool ModelIsSound(const DddTextModel& model) {
  int64_t entries = 0;
  // All frames are drawn with the same face indices, so the shortest frame sets the bound: with
  // frames of 3 and 2 vertices, index 2 is refused.
  int32_t fewestVertices = INT32_MAX;
  for (int32_t f = 0; f < model.frames.count; ++f)
    if (model.frames[f].count < fewestVertices) fewestVertices = model.frames[f].count;
  for (int32_t i = 0; i < model.faces.count; ++i) {
    const DddFace& face = model.faces[i];
    // One start entry plus one per corner, as BuildMeshFromDdd appends them; the two must stay in
    // step or the size bound is wrong.
    entries += 1 + face.vertexIndices.count;
    for (int32_t c = 0; c < face.vertexIndices.count; ++c) {
      int32_t vertex = face.vertexIndices[c];
      if (model.frames.count > 0 && (vertex < 0 || vertex >= fewestVertices)) return false;
      int32_t uv = face.uvIndices[c];
      if (model.uvs.count > 0 && (uv < 0 || uv >= model.uvs.count)) return false;
    }
  }
  int64_t perFrame = entries > 0 ? GrowthCapacity(entries, 128, 512) * int64_t(sizeof(MeshVertex)) : 0;
  int64_t frames = model.frames.count;
  int64_t bytes = GrowthCapacity(frames, 128, 512) * int64_t(sizeof(MeshFrame));
  // Dividing avoids overflow in frames * perFrame. The last line then tests the exact sum and also
  // covers a model without faces, where perFrame is 0.
  if (perFrame > 0 && frames > (kDddMeshByteLimit - bytes) / perFrame) return false;
  return bytes + frames * perFrame <= kDddMeshByteLimit;
}

}  // namespace

float ReadDddNumber(DddTextModel& model, DddByteReader& in) {
  if (!ReadToken(model, in)) return 0.0f;
  // Just the leading number counts: "1.5e1xyz" gives 15 and "abc" gives 0.
  return float(ParseNumberPrefix(model.token));
}

bool LoadDddText(DddTextModel& model, const char* fileName) {
  model.faces.Clear(true);
  model.uvs.Clear(true);
  model.frames.Clear(true);
  model.hasNormals = 0;
  model.storage = 0;
  FileStream stream;
  if (!stream.OpenRead(fileName)) return false;
  // The reader holds its 64 KiB buffer inside itself, so it goes on the heap rather than the
  // stack. It also refers to stream and must not outlive it.
  DddByteReader* in = new (std::nothrow) DddByteReader(stream);
  if (!in) return false;
  bool read = ReadModel(model, *in, stream.Size()) && ModelIsSound(model);
  delete in;
  stream.Close();
  // A parse can stop halfway through a list, so the partial content is dropped.
  if (!read) {
    model.faces.Clear(true);
    model.uvs.Clear(true);
    model.frames.Clear(true);
  }
  return read;
}

void BuildMeshFromDdd(const DddTextModel& model, MeshObject& mesh) {
  mesh.Clear(true);
  // Below version 1.1 the file has no normals: the first need makes them.
  mesh.normalsDone = model.hasNormals;
  int64_t entries = 0;
  for (int32_t i = 0; i < model.faces.count; ++i) entries += 1 + model.faces[i].vertexIndices.count;
  ResizeFrames(mesh.frames, model.frames.count);
  const DddVertexRecord none = {{0, 0, 0}, {0, 0, 0}};
  for (int32_t f = 0; f < model.frames.count; ++f) {
    const GrowableArray<DddVertexRecord>& vertices = model.frames[f];
    GrowableArray<MeshVertex>& stream = mesh.frames[f].stream;
    // The exact count is reserved once, so the appends below need not grow the stream step by
    // step.
    if (entries > 0 && entries <= INT32_MAX) stream.Reserve(int32_t(entries));
    for (int32_t i = 0; i < model.faces.count; ++i) {
      const DddFace& face = model.faces[i];
      stream.Append(PrimitiveStartEntry(kStartFan));
      // Red goes in the lowest byte: 255 0 0 packs to 0xFF and 0 0 255 to 0xFF0000. Each part is
      // masked before its shift so it cannot spill into its neighbour.
      uint32_t colour = uint32_t(face.r & 255) | uint32_t(face.g & 255) << 8 | uint32_t(face.b & 255) << 16;
      for (int32_t c = 0; c < face.vertexIndices.count; ++c) {
        int32_t vi = face.vertexIndices[c];
        // An index outside the frame gives a zero position and normal; models accepted by
        // LoadDddText do not reach that case.
        const DddVertexRecord& record = vi >= 0 && vi < vertices.count ? vertices[vi] : none;
        MeshVertex e;
        memset(&e, 0, sizeof e);
        e.position = record.position;
        e.normal = record.normal;
        int32_t ui = face.uvIndices[c];
        if (model.uvs.count > 0 && ui >= 0 && ui < model.uvs.count) {
          e.u = model.uvs[ui].u;
          // v changes sign on the way in, so 0.75 in the file becomes -0.75 in the mesh.
          e.v = -model.uvs[ui].v;
        }
        SetVertexColour(e, colour);
        stream.Append(e);
      }
    }
  }
  // Runs after the loops, when each corner has its colour.
  mesh.BuildPalette();
}
