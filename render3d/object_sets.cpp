/*
 * Turns the text of a set file into textures and meshes in one slot. LoadObjectSet loads the
 * textures first, because the objects' texture numbers are checked against the texture count.
 * ItemCount sizes both lists, and an item that fails keeps its place, so later numbers still
 * match. Textures are made through the MakeObjectSetTexture pointer, which must be set before a
 * load.
 */
#include "render3d/object_sets.h"

#include <string>

#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/sprites.h"
#include "render3d/ddd_binary.h"
#include "system/engine_log.h"
#include "system/ini_document.h"
#include "system/media_archive.h"
#include "system/program_objects.h"

bool MakeObjectSetTextureWithGl(const RgbaImage& image, uint32_t& texture) {
  return CreateTextureFromImage(image, 0, 0, 0, 0, texture, nullptr, false, false);
}

ObjectSetTextureMaker MakeObjectSetTexture = MakeObjectSetTextureWithGl;

namespace {

// Folds only A to Z, independent of the locale; other bytes must match exactly. A shorter string
// differs at its terminator, so neither is read past its end.
bool SameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Pairs in the section that lookups find (the first of that name): no more items than that
// can be named, so a hostile count cannot make the loader size its arrays beyond the file.
int32_t PairsInSection(const IniDocument& document, const char* section) {
  for (int32_t i = 0; i < document.sections.count; ++i)
    if (SameIgnoringCase(document.sections[i].name.c_str(), section)) return document.sections[i].pairs.count;
  return 0;
}

// The count line is itself a pair: count=5 beside a single 1=a.bmp gives 2, and item 2 then reads
// as its fallback "0".
int32_t ItemCount(const IniDocument& document, const char* section) {
  int32_t n = document.GetValue(EngineString::FromCString(section), EngineString::FromCString("count"),
                                EngineString::FromCString("0"))
                  .ToInt();
  if (n < 0) n = 0;
  int32_t pairs = PairsInSection(document, section);
  return n < pairs ? n : pairs;
}

EngineString Value(const IniDocument& document, const char* section, const std::string& key, const char* fallback) {
  return document.GetValue(EngineString::FromCString(section), EngineString::FromCString(key.c_str()),
                           EngineString::FromCString(fallback));
}

// The item's path beside the set file, resolved on the data archive; the path itself when
// nothing is found, kept whole however long it is.
std::string ResolveItem(const std::string& folder, const EngineString& name) {
  // The folder is empty or ends in its separator, so plain joining is enough.
  std::string path = folder + name.c_str();
  char resolved[1024];
  if (ResolveMediaFile(DataArchive, path.c_str(), resolved, true) && resolved[0]) return resolved;
  return path;
}

// Texture numbers count from 1 (0 also picks the first); negatives and numbers past the
// set's textures select none.
int32_t TextureIndex(int32_t number, int32_t textureCount) {
  // With two textures, 1 gives 0, 2 gives 1 and 3 gives -1. A negative passes through unchanged,
  // so -7 stays -7. With no textures even 0 gives -1.
  int32_t index = number > 0 ? number - 1 : number;
  return index < textureCount ? index : -1;
}

template <typename T>
int64_t ArrayBytes(const GrowableArray<T>& a) {
  // Widened before multiplying, so a large array cannot overflow 32 bits.
  return int64_t(a.capacity) * int64_t(sizeof(T));
}

}  // namespace

int64_t MeshStorageBytes(const MeshObject& mesh) {
  int64_t total = ArrayBytes(mesh.frames) + ArrayBytes(mesh.renderVertices) + ArrayBytes(mesh.palette);
  for (int32_t f = 0; f < mesh.frames.count; ++f)
    total += ArrayBytes(mesh.frames[f].stream) + ArrayBytes(mesh.frames[f].triangles);
  return total;
}

bool LoadObjectSet(const char* fileName, ObjectSlot& slot, uint32_t colourKey) {
  slot.loaded = 1;
  slot.isObjectSet = 1;
  const std::string file = fileName ? fileName : "";
  IniDocument document;
  document.Load(EngineString::FromCString(file.c_str()));

  std::string folder;
  size_t cut = file.find_last_of("/\\");
  // Keeps the separator: "sets/set.ddw" gives "sets/". A bare file name leaves the folder empty,
  // so its items are looked up relative to the current folder.
  if (cut != std::string::npos) folder = file.substr(0, cut + 1);

  const int32_t n = ItemCount(document, "textures");
  slot.textures.SetCount(n);
  for (int32_t i = 0; i < n; ++i) slot.textures[i] = 0;
  for (int32_t i = 1; i <= n; ++i) {
    std::string path = ResolveItem(folder, Value(document, "textures", std::to_string(i), "0"));
    RgbaImage image;
    image.hasAlpha = 1;
    const ImageLimits limits = SpriteImageLimits();
    bool read = LoadImageFile(image, path.c_str(), int32_t(colourKey), limits);
    if (read) {
      // Has to come before the texture is made, which takes its pixels from this image.
      if (!image.hasAlpha) BleedColourKeyedPixels(image);
      uint32_t texture = 0;
      if (MakeObjectSetTexture(image, texture)) slot.textures[i - 1] = texture;
    }
    ReleaseImage(image);
  }

  const int32_t m = ItemCount(document, "objects");
  slot.meshes.Reserve(m);
  // The count is set directly, so the storage must be reserved first.
  slot.meshes.count = m;
  int64_t used = 0;
  for (int32_t j = 1; j <= m; ++j) {
    MeshObjectX& mesh = slot.meshes[j - 1];
    const std::string key = std::to_string(j);
    // Set before the limit check, so meshes skipped for size still get their texture indices.
    mesh.textureA = TextureIndex(Value(document, "objects", key + "ta", "0").ToInt(), n);
    mesh.textureB = TextureIndex(Value(document, "objects", key + "tb", "0").ToInt(), n);
    if (used > kObjectSetByteLimit) continue;  // reported once below; the rest stay empty
    std::string path = ResolveItem(folder, Value(document, "objects", key, "0"));
    // The result is not checked: after a failed load the next two calls run on a mesh without
    // frames and must accept that.
    LoadDddMesh(mesh, path.c_str());
    mesh.BuildTriangles();
    mesh.ComputeBounds();
    // Added after the triangles are built, so their storage counts as well.
    used += MeshStorageBytes(mesh);
    // The mesh that crosses the limit is released, but its bytes stay in the total. That makes the
    // check above skip every later mesh, and the log gets one report per set.
    if (used > kObjectSetByteLimit) {
      mesh.ReleaseGpuData(true);
      AppendErrorLog("# object set too large\n");
      AppendErrorLog((file + "\n").c_str());
    }
  }
  return true;
}
