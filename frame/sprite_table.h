// The screen object's sprite table: the records of sprites 0 to 65536, their alpha masks, the
// colour keys, and which sprites' textures the last BindSpriteTexture bound. A part of the
// screen object (frame/screen_object.h) that needs no other: the records are filled here
// only, whichever part makes the texture's picture.
#pragma once
#include <cstdint>

#include "sprites.h"

// The sprite of the latest BindSpriteTexture (or of the drawing that bound it); negative
// means texturing is off.
extern int32_t CurrentTextureSprite;
// The GL name the latest binding put on unit 0; 0 when it switched texturing off. The polygon
// batch is drawn with it.
extern uint32_t BoundTexture;

class SpriteTable {
 public:
  SpriteTable();
  ~SpriteTable();
  SpriteTable(const SpriteTable&) = delete;
  SpriteTable& operator=(const SpriteTable&) = delete;

  // ---- Sprites and textures ----
  // Sprite numbers outside the table (0 to 65536) are ignored by all of these.
  bool SetSpriteFromImage(int32_t n, const RgbaImage& image, int32_t key, bool normalMap);
  // name is already resolved; key -1 keys nothing. BMP, then PNG, then JPEG.
  bool LoadSprite(int32_t n, const char* name, int32_t key, bool normalMap);
  void SetColourKey(uint32_t colour);
  void DeleteSprite(int32_t n);
  // Every program sprite, 0 to 65535; the off-screen screens' save sprite is theirs.
  void FreeAllSprites();
  void GetSpriteSize(int32_t n, int32_t& w, int32_t& h) const;
  int32_t FindFreeSprite() const;
  void SetSpriteFrameSize(int32_t s, int32_t frameWidth, int32_t frameHeight);
  void EnsureSpriteAlphaMask(int32_t n);
  // A sprite whose pixels change forgets its mask; the next collision test makes it again.
  void FreeAlphaMask(int32_t n);
  bool HasAlphaMask(int32_t n) const;
  // A mask made elsewhere from the sprite's pixels (bottom row first, a byte a texel of the
  // record's texture sizes, at least 64 bytes); the table frees it.
  void AdoptAlphaMask(int32_t n, uint8_t* mask);
  bool SpritePixelOverlap(int32_t a, int32_t ax, int32_t ay, int32_t b, int32_t bx, int32_t by, int32_t left,
                          int32_t top, int32_t right, int32_t bottom);
  bool SpritesCollide(int32_t a, int32_t b, int32_t ax, int32_t ay, int32_t bx, int32_t by);
  bool SpriteFramesCollide(int32_t a, int32_t frameA, int32_t ax, int32_t ay, int32_t b, int32_t frameB, int32_t bx,
                           int32_t by);

  // GL gets the binding at once: for drawing that does not go through the batch.
  void BindSpriteTexture(int32_t a, int32_t b, bool mipmapped, const uint32_t* table);
  // What BindSpriteTexture(s, -1, false, null) records, for a drawing that is queued: GL
  // gets the binding with the drawing's record.
  void NoteSpriteBinding(int32_t s);

  // ---- The record's extents: filled here only ----
  // Image w x h in a texture of the power-of-two sizes for it.
  void SetSpriteSize(int32_t n, int32_t w, int32_t h);
  // A transparent texture of w x h's power-of-two sizes, the image w x h (an off-screen
  // screen's). False, the sprite deleted, when no texture can be made.
  bool MakeBlankSprite(int32_t n, int32_t w, int32_t h);
  // A font's picture in place, the texture name kept. False, the sprite deleted, when the
  // texture cannot be made.
  bool ReplaceFontImage(int32_t n, const RgbaImage& image);
  // The texture that a copy of a w x h picture of the given pixel format goes into: the
  // sprite's own when it has those sizes already, else one made for them. Returns its name.
  uint32_t PrepareSpriteForCopy(int32_t n, int32_t w, int32_t h, uint32_t format);

  // The record of n, an empty one outside the table.
  const SpriteRecord& Record(int32_t n) const;
  uint32_t SpriteTexture(int32_t n, bool mipmapped) const;  // 0 outside the table
  int32_t BoundSprite() const { return boundSprite; }
  int32_t BoundSecondSprite() const { return boundSecondSprite; }
  bool BoundMipmapped() const { return boundMipmapped != 0; }
  uint32_t DrawingColourKey() const { return drawingColourKey; }
  uint32_t LoadingColourKey() const { return loadingColourKey; }

 private:
  // One alpha mask per sprite number, made on the first collision test that needs it; they go
  // with the table.
  struct AlphaMasks {
    AlphaMasks();
    ~AlphaMasks();
    AlphaMasks(const AlphaMasks&) = delete;
    AlphaMasks& operator=(const AlphaMasks&) = delete;
    uint8_t*& operator[](int32_t n) { return masks[n]; }
    uint8_t* operator[](int32_t n) const { return masks[n]; }
    // Frees mask n and forgets it.
    void Free(int32_t n);

    uint8_t** masks = nullptr;
  };

  int32_t boundSprite = -1;
  int32_t boundSecondSprite = -1;
  int32_t boundMipmapped = 0;
  SpriteRecord* sprites = nullptr;
  AlphaMasks alphaMasks;
  uint32_t drawingColourKey = 0x8000FF;
  uint32_t loadingColourKey = 0;
};
