// .ddd model files in their text form: faces over per-frame vertex lists, read only.
#pragma once
#include <cstdint>

#include "mesh_model.h"

class DddByteReader;

struct DddFace {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  GrowableArray<int32_t> vertexIndices;
  GrowableArray<int32_t> uvIndices;
};

struct DddUv {
  float u;
  float v;
};

struct DddVertexRecord {
  Vec3 position;
  Vec3 normal;
};
static_assert(sizeof(DddVertexRecord) == 24);

struct DddTextModel {
  char token[1024];  // one token of at most 1023 characters
  GrowableArray<DddFace> faces;
  GrowableArray<DddUv> uvs;
  GrowableArray<GrowableArray<DddVertexRecord>> frames;
  // Set for version 1.1, the one version whose vertices carry normals.
  int32_t hasNormals = 0;
  // Storage the parse has taken so far, held to the model limit.
  int64_t storage = 0;
};

// Parses a text model; false when the file cannot be opened, does not begin with "DDDA",
// has a version above 1.1, or breaks its own counts, indices or the storage limit.
bool LoadDddText(DddTextModel& model, const char* fileName);
// The next token as a number, 0 when there is none left.
float ReadDddNumber(DddTextModel& model, DddByteReader& stream);
// Replaces the mesh's content with one fan per face in every frame of the model.
void BuildMeshFromDdd(const DddTextModel& model, MeshObject& mesh);
