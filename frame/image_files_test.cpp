/*
 * Tests the BMP, PNG and JPEG readers and writers by comparing their pixels with references from
 * outside the code: a fixture generator, PIL, pngcheck and the djpeg and cjpeg tools. The reader
 * tests run the generated cases, from disk and from memory, over an image filled with a marker, so
 * a refused read that touched its output shows up. The writer tests save small computed pictures,
 * decode them elsewhere, and check that a failed save keeps the old file. The budget tests fork a
 * child with a capped address space for each read and get its findings back through a pipe. Many
 * tests write into the current folder, and the pixel limit and environment settings are shared by
 * the whole process, so a test sets what it depends on first.
 */
#include "frame/image_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "tests/support/process_memory_testsupport.h"
#include "frame/sprites.h"
#include "frame/tiled_images.h"
#include "system/engine_log.h"
#include "system/memory_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Cuts the path the compiler recorded for this source at its last "/frame/":
// "/src/game/frame/image_files_test.cpp" gives "/src/game". A path without that part comes back
// whole, as rfind then returns npos; the generator is not found under it and FixtureFolder returns
// an empty string.
std::string RepoRoot() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/frame/"));
}

// A file that cannot be opened reads as an empty vector, the same as an empty file, so callers
// notice a missing file only through the sizes or contents they compare.
Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file if it exists. The stream is flushed and closed when it goes out of scope, so a
// command started after the return sees all the bytes. Failures are not reported.
void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Returns the raw status of system(): 0 means the command ran and exited with 0, and any other
// value is not the plain exit code. Callers therefore compare it with 0 only.
int Shell(const std::string& command) { return system(command.c_str()); }

// Fixtures are made once per build folder and script version, by the generator in tools/.
std::string FixtureFolder(const std::string& group) {
  std::string script = RepoRoot() + "/tools/image_fixtures.py";
  struct stat st;
  // The script's modification time and size become part of the folder name below, so an edited
  // generator gets a new folder and stale fixtures are not used again.
  if (stat(script.c_str(), &st) != 0) return "";
  mkdir("image_fixtures", 0755);
  std::string folder = "image_fixtures/" + group + "-" + std::to_string(st.st_mtime) + "-" + std::to_string(st.st_size);
  // The folder gets its final name only by the rename below, after the generator has succeeded, so
  // finding the case list here means the whole group is complete.
  if (access((folder + "/cases.txt").c_str(), F_OK) == 0) return folder;
  // The process id keeps test processes that run at the same time from writing into each other's
  // half-made folder.
  std::string temporary = "image_fixtures/tmp-" + group + "-" + std::to_string(getpid());
  if (Shell("/usr/bin/python3 " + script + " " + group + " " + temporary) != 0) return "";
  // A rename onto a folder that already has files in it fails, which is how losing the race to a
  // sibling shows. The sibling's folder serves as well, so only this process's copy is deleted.
  if (rename(temporary.c_str(), folder.c_str()) != 0) Shell("rm -rf " + temporary);  // made by a sibling meanwhile
  return folder;
}

// One line of cases.txt. CheckGroup acts on the words "ok" and "fail"; with any other word the
// file is still read, but neither the result nor the image is checked.
struct Case {
  std::string name;
  std::string expect;
};

std::vector<Case> ReadCases(const std::string& folder) {
  std::vector<Case> cases;
  std::ifstream in(folder + "/cases.txt");
  // The stream splits at white space, so a name cannot contain any, and a last name without its
  // expectation is dropped.
  Case c;
  while (in >> c.name >> c.expect) cases.push_back(c);
  return cases;
}

// A width of 0 stands for a reference that could not be made or read; the callers' size checks
// then fail before any pixels are compared.
struct Reference {
  int32_t width = 0, height = 0;
  Bytes rgba;
};

// Layout: width and height as 4-byte integers, then RGBA rows from the top. The PIL scripts in
// this file write the same form with '<II', so the plain memcpy needs a little-endian machine. The
// pixel count is not checked against the size here; comparing whole vectors catches a difference
// in length.
Reference ReadReference(const std::string& name) {
  Bytes b = ReadFile(name);
  Reference r;
  if (b.size() < 8) return r;
  memcpy(&r.width, b.data(), 4);
  memcpy(&r.height, b.data() + 4, 4);
  r.rgba.assign(b.begin() + 8, b.end());
  return r;
}

// The pixels PIL decodes from a file, as RGBA.
Reference PilDecode(const std::string& name) {
  std::string out = name + ".pil";
  std::string code =
      "import sys,struct\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert('RGBA')\n"
      "open(sys.argv[2],'wb').write(struct.pack('<II',im.width,im.height)+im.tobytes())\n";
  // The script is written again on each call, into the current folder, so no copy from an earlier
  // run can be used.
  WriteFile("pil_decode.py", Bytes(code.begin(), code.end()));
  if (Shell("/usr/bin/python3 pil_decode.py " + name + " " + out) != 0) return Reference{};
  return ReadReference(out);
}

// Copies the pixels out, so the result outlives ReleaseImage. Rows lie without padding, 4 bytes a
// pixel: a 7 x 5 image gives 140 bytes.
Bytes ImageBytes(const RgbaImage& image) {
  return Bytes(image.pixels, image.pixels + size_t(image.width) * image.height * 4);
}

// A marker image that a refused read must leave as it was.
void FillMarker(RgbaImage& image) {
  ASSERT_TRUE(ResizeImage(image, 2, 3));
  // 24 bytes are 2 x 3 pixels of 4 bytes; the values run 1, 8, 15 up to 162, so no two are alike
  // and a shifted or partly overwritten buffer is noticed.
  for (int i = 0; i < 24; ++i) image.pixels[i] = uint8_t(i * 7 + 1);
  image.hasAlpha = 1;
}

// The size is compared before the pixels, because the loop reads 24 bytes whatever the image
// holds.
bool IsMarker(const RgbaImage& image) {
  if (image.width != 2 || image.height != 3 || image.hasAlpha != 1) return false;
  for (int i = 0; i < 24; ++i)
    if (image.pixels[i] != uint8_t(i * 7 + 1)) return false;
  return true;
}

using Loader = bool (*)(RgbaImage&, const std::string&);

// Every fixture of a group, read from disk and (where the reader takes them) from memory.
void CheckGroup(const std::string& group, Loader fromDisk, Loader fromMemory) {
  std::string folder = FixtureFolder(group);
  // A failed ASSERT returns from this helper only, not from the calling test. That is enough here,
  // as the callers do nothing after CheckGroup.
  ASSERT_FALSE(folder.empty()) << "fixture generator failed";
  std::vector<Case> cases = ReadCases(folder);
  // Without this floor an empty or cut-off case list would let the loop run over nothing and the
  // test pass.
  ASSERT_GT(cases.size(), 10u);
  for (const Case& c : cases) {
    std::string file = folder + "/" + c.name;
    for (int way = 0; way < 2; ++way) {
      Loader load = way == 0 ? fromDisk : fromMemory;
      SCOPED_TRACE(c.name + (way == 0 ? " (disk)" : " (memory)"));
      RgbaImage image;
      // The marker is put in anew for each read, so a refused file is judged on its own and not by
      // what the previous case left.
      FillMarker(image);
      bool ok = load(image, file);
      if (c.expect == "ok") {
        ASSERT_TRUE(ok);
        Reference ref = ReadReference(file + ".rgba");
        ASSERT_EQ(image.width, ref.width);
        ASSERT_EQ(image.height, ref.height);
        EXPECT_TRUE(ImageBytes(image) == ref.rgba);
      } else if (c.expect == "fail") {
        EXPECT_FALSE(ok);
        // A refusal must leave size, pixels and alpha flag as they were: a reader may change the
        // caller's image only once the read has succeeded.
        EXPECT_TRUE(IsMarker(image));
      }
      ReleaseImage(image);
    }
  }
}

// Loads through a registered memory-file name.
bool LoadFromMemory(RgbaImage& image, const std::string& file, bool (*reader)(RgbaImage&, const char*, int32_t)) {
  // The file is copied into a new memory block, registered, read through the name that the
  // registry hands out, and withdrawn again, so each call leaves no name of its own behind.
  Bytes bytes = ReadFile(file);
  auto block = NewMemoryBlock(int32_t(bytes.size()));
  if (!block) return false;
  // The data pointer of an empty vector may be null, and memcpy must not be given null even for
  // zero bytes.
  if (!bytes.empty()) memcpy(block->bytes.get(), bytes.data(), bytes.size());
  EngineString name = RegisterMemoryFile(block);
  bool ok = reader(image, name.c_str(), kNoColourKey);
  WithdrawMemoryFile(name.c_str());
  return ok;
}

// LoadBmpImage has two overloads; the parameter type of LoadFromMemory selects the one without
// limits. The lambdas capture nothing, which is what lets them convert to the plain function
// pointer Loader.
TEST(BmpReader, AgreesWithIndependentDecoder) {
  CheckGroup(
      "bmp", [](RgbaImage& i, const std::string& f) { return LoadBmpImage(i, f.c_str(), kNoColourKey); },
      [](RgbaImage& i, const std::string& f) { return LoadFromMemory(i, f, LoadBmpImage); });
}

TEST(PngReader, AgreesWithIndependentDecoder) {
  CheckGroup(
      "png", [](RgbaImage& i, const std::string& f) { return LoadPngImage(i, f.c_str(), kNoColourKey); },
      [](RgbaImage& i, const std::string& f) { return LoadFromMemory(i, f, LoadPngImage); });
}

// The JPEG reader refuses memory-file names, so the second way hands the bytes straight to
// LoadJpegMemory instead of going through LoadFromMemory.
TEST(JpegReader, AgreesWithIndependentDecoder) {
  CheckGroup(
      "jpeg", [](RgbaImage& i, const std::string& f) { return LoadJpegImage(i, f.c_str()); },
      [](RgbaImage& i, const std::string& f) {
        Bytes b = ReadFile(f);
        return LoadJpegMemory(i, b.data(), b.size());
      });
}

// The flag tells whether the source carries transparency, not whether a pixel uses it: a PNG with
// a tRNS chunk counts, for palette and for RGB colours, while a 32-bit BMP does not.
TEST(ImageReaders, HasAlphaFollowsTheSource) {
  struct Row {
    const char* group;
    const char* file;
    int hasAlpha;
  } rows[] = {
      {"bmp", "pil_32.bmp", 0},       {"png", "grey8.png", 0},        {"png", "rgb16.png", 0},
      {"png", "rgba8.png", 1},        {"png", "palette4_trns.png", 1}, {"png", "rgb_trns.png", 1},
      {"jpeg", "colour444.jpg", 0},   {"jpeg", "grey.jpg", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string file = FixtureFolder(r.group) + "/" + r.file;
    RgbaImage image;
    ASSERT_TRUE(ResizeImage(image, 1, 1));
    // Starting from the opposite of the expected value makes a reader that never writes the flag
    // fail in every row.
    image.hasAlpha = uint8_t(1 - r.hasAlpha);  // a reused record: the reader decides
    bool ok = r.group[0] == 'b'   ? LoadBmpImage(image, file.c_str(), kNoColourKey)
              : r.group[0] == 'p' ? LoadPngImage(image, file.c_str(), kNoColourKey)
                                  : LoadJpegImage(image, file.c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(image.hasAlpha, r.hasAlpha);
    ReleaseImage(image);
  }
}

TEST(BmpReader, TopDownMatchesBottomUp) {
  std::string folder = FixtureFolder("bmp");
  RgbaImage a, b;
  ASSERT_TRUE(LoadBmpImage(a, (folder + "/top_down_24.bmp").c_str(), kNoColourKey));
  ASSERT_TRUE(LoadBmpImage(b, (folder + "/bottom_up_24.bmp").c_str(), kNoColourKey));
  // A top-down BMP stores its height as a negative number; the image must still report a positive
  // 4.
  EXPECT_EQ(a.height, 4);
  EXPECT_TRUE(ImageBytes(a) == ImageBytes(b));
  ReleaseImage(a);
  ReleaseImage(b);
}

TEST(BmpReader, SixteenBitsWidenFiveBitFields) {
  std::string folder = FixtureFolder("bmp");
  for (const char* name : {"rgb555.bmp", "bitfields555.bmp"}) {
    SCOPED_TRACE(name);
    RgbaImage image;
    ASSERT_TRUE(LoadBmpImage(image, (folder + "/" + name).c_str(), kNoColourKey));
    // The first file row is the bottom image row: 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0, 0x4210.
    const uint8_t* p = image.pixels + 2 * 7 * 4;
    // The pointer above skips two rows of seven pixels to reach the bottom row. Each 5-bit field
    // widens as v x 255 / 31, rounded down: 0x4210 holds 16 in all three fields, and 16 x 255 / 31
    // = 131.6 gives 131, where repeating the top bits would give 132.
    const uint8_t expected[6][4] = {{255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255},
                                    {255, 0, 0, 255},     {0, 0, 0, 255},   {131, 131, 131, 255}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(0, memcmp(p + 4 * i, expected[i], 4)) << "pixel " << i;
    ReleaseImage(image);
  }
}

// A 24-bit BMP of one row made here, for the key cases.
Bytes TinyBmp(const std::vector<uint32_t>& colours) {
  int32_t w = int32_t(colours.size());
  // BMP rows are padded to a multiple of four bytes: 4 pixels take 12 bytes and stay 12, while 5
  // pixels take 15 and become 16.
  int32_t stride = (w * 3 + 3) & ~3;
  Bytes b(54 + size_t(stride), 0);
  // Writes the low byte first, as BMP fields are stored, whatever the byte order of the machine.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header whose size
  // goes in next. Fields not set here stay 0, which for the compression field means uncompressed.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, 1);
  b[26] = 1;
  b[28] = 24;
  for (int32_t i = 0; i < w; ++i) {
    // Colours are given as 0xBBGGRR, the layout of the keys, and BMP stores blue first: 0x8000FF
    // becomes the bytes 80 00 FF, which is red 255, green 0, blue 128.
    b[54 + 3 * i] = uint8_t(colours[i] >> 16);
    b[54 + 3 * i + 1] = uint8_t(colours[i] >> 8);
    b[54 + 3 * i + 2] = uint8_t(colours[i]);
  }
  return b;
}

TEST(BmpReader, ColourKeyClearsMatchingPixelsOnly) {
  // The third colour, 0x0080FF, has the bytes of the second in another order and is never a key
  // here, so a reader that mixes up the channels clears the wrong pixel. Black is there because 0
  // is a real key, different from kNoColourKey.
  WriteFile("keys.bmp", TinyBmp({0x000000, 0x8000FF, 0x0080FF, 0xFFFFFF}));
  struct Row {
    int32_t key;
    bool cleared[4];
  } rows[] = {
      {kNoColourKey, {false, false, false, false}},
      {0x000000, {true, false, false, false}},
      {0x8000FF, {false, true, false, false}},
      {0xFFFFFF, {false, false, false, true}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    RgbaImage image;
    ASSERT_TRUE(LoadBmpImage(image, "keys.bmp", r.key));
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = image.pixels + 4 * i;
      // A keyed pixel loses its colour as well as its alpha. For the black pixel alpha alone shows
      // the difference, as its colour bytes are 0 either way.
      if (r.cleared[i])
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << i;
      else
        EXPECT_EQ(p[3], 255) << i;
    }
    ReleaseImage(image);
  }
  // A palette entry equal to the key: entry 3 of the fixture is (255, 0, 128).
  std::string file = FixtureFolder("bmp") + "/short_palette_8.bmp";
  RgbaImage plain, keyed;
  ASSERT_TRUE(LoadBmpImage(plain, file.c_str(), kNoColourKey));
  ASSERT_TRUE(LoadBmpImage(keyed, file.c_str(), 0x8000FF));
  int cleared = 0;
  // Loading the file with and without the key gives a reference for each pixel: those of the key
  // colour must be wholly cleared and the others must be byte for byte the same.
  for (int i = 0; i < plain.width * plain.height; ++i) {
    const uint8_t* p = plain.pixels + 4 * i;
    const uint8_t* k = keyed.pixels + 4 * i;
    bool isKey = p[0] == 255 && p[1] == 0 && p[2] == 128;
    cleared += isKey;
    if (isKey)
      EXPECT_EQ(k[0] | k[1] | k[2] | k[3], 0);
    else
      EXPECT_EQ(0, memcmp(p, k, 4));
  }
  // Proves that the fixture really uses the keyed palette entry; otherwise the loop above would
  // have tested nothing.
  EXPECT_GT(cleared, 0);
  ReleaseImage(plain);
  ReleaseImage(keyed);
}

TEST(PngReader, ColourKeyAppliesToRgbOnly) {
  std::string folder = FixtureFolder("png");
  for (const char* name : {"rgb8.png", "rgba8.png"}) {
    SCOPED_TRACE(name);
    std::string file = folder + "/" + name;
    RgbaImage plain, keyed;
    ASSERT_TRUE(LoadPngImage(plain, file.c_str(), kNoColourKey));
    const uint8_t* first = plain.pixels;
    // Red goes in the low byte, the order the keys have. Taking the first pixel's own colour means
    // that at least one pixel matches, so ignoring the key in the RGB file cannot pass.
    int32_t key = first[0] | first[1] << 8 | first[2] << 16;
    ASSERT_TRUE(LoadPngImage(keyed, file.c_str(), key));
    // For the RGBA file the same kind of key must change nothing, as the picture brings its own
    // alpha: every pixel then takes the memcmp branch.
    bool rgb = strcmp(name, "rgb8.png") == 0;
    for (int i = 0; i < plain.width * plain.height; ++i) {
      const uint8_t* p = plain.pixels + 4 * i;
      const uint8_t* k = keyed.pixels + 4 * i;
      if (rgb && (p[0] | p[1] << 8 | p[2] << 16) == key)
        EXPECT_EQ(k[0] | k[1] | k[2] | k[3], 0);
      else
        EXPECT_EQ(0, memcmp(p, k, 4));
    }
    ReleaseImage(plain);
    ReleaseImage(keyed);
  }
}

TEST(ImageReaders, MemoryNamesGoThroughTheRegistry) {
  std::string folder = FixtureFolder("png");
  RgbaImage image;
  // Names of the memory form that the registry does not hold are never opened.
  EXPECT_FALSE(LoadPngImage(image, "mem://      55.       1", kNoColourKey));
  EXPECT_FALSE(LoadBmpImage(image, "mem://      55.       1", kNoColourKey));
  // An empty name is refused as well.
  EXPECT_FALSE(LoadPngImage(image, "", kNoColourKey));
  // A JPEG is read from disk only, even when its bytes sit in a registered block.
  Bytes jpeg = ReadFile(FixtureFolder("jpeg") + "/grey.jpg");
  auto block = NewMemoryBlock(int32_t(jpeg.size()));
  memcpy(block->bytes.get(), jpeg.data(), jpeg.size());
  EngineString name = RegisterMemoryFile(block);
  EXPECT_FALSE(LoadJpegImage(image, name.c_str()));
  // The same bytes decode when given directly, so the refusal just above comes from the kind of
  // name and not from a bad file.
  EXPECT_TRUE(LoadJpegMemory(image, jpeg.data(), jpeg.size()));
  WithdrawMemoryFile(name.c_str());
  // A withdrawn name no longer opens.
  Bytes png = ReadFile(folder + "/rgb8.png");
  auto pngBlock = NewMemoryBlock(int32_t(png.size()));
  memcpy(pngBlock->bytes.get(), png.data(), png.size());
  EngineString pngName = RegisterMemoryFile(pngBlock);
  EXPECT_TRUE(LoadPngImage(image, pngName.c_str(), kNoColourKey));
  WithdrawMemoryFile(pngName.c_str());
  // The block is still held by pngBlock at this point; the name alone has stopped working.
  EXPECT_FALSE(LoadPngImage(image, pngName.c_str(), kNoColourKey));
  ReleaseImage(image);
}

// The header reports the rows as they will be decoded, not as the file stores them: grey of 4 bits
// and RGB of 16 bits both come out at 8 bits a channel, and a palette becomes RGB, or RGBA when it
// has transparency.
TEST(PngReader, HeaderReportsEightBitRows) {
  std::string folder = FixtureFolder("png");
  struct Row {
    const char* file;
    int32_t channels;
  } rows[] = {{"grey4.png", 1}, {"rgb16.png", 3}, {"palette8.png", 3}, {"palette2_trns.png", 4}, {"rgba16.png", 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    int32_t w = 0, h = 0, rowBytes = 0, channels = 0;
    ASSERT_TRUE(PngReadHeader((folder + "/" + r.file).c_str(), w, h, rowBytes, channels));
    EXPECT_EQ(channels, r.channels);
    // Callers size their buffer by this value. In the 4-bit grey file two pixels share a byte, so
    // reporting the stored row length would give a buffer half as large as the decoded rows need.
    EXPECT_EQ(rowBytes, w * r.channels);
    // Only the header was read, so the open read has to be ended before the next file.
    PngReadEnd();
  }
}

// ------------------------------------------------------------------------------------------
// Writers

RgbaImage TestPicture(int32_t w, int32_t h, bool noise) {
  // The caller releases the image. EXPECT is used here because ASSERT cannot stand in a function
  // that returns a value.
  RgbaImage image;
  EXPECT_TRUE(ResizeImage(image, w, h));
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = image.pixels + (int64_t(y) * w + x) * 4;
      seed = seed * 1103515245u + 12345u;
      // Takes the top byte, since the low bits of such a generator repeat after a few steps. The
      // fixed seed gives the same noise in every run.
      uint8_t n = noise ? uint8_t(seed >> 24) : 0;
      // Red rises from 0 at the left edge to 255 at the right; a picture one pixel wide divides by
      // 1 instead of 0. The exclusive or leaves the ramp as it is when noise is off.
      p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1)) ^ n;
      p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = uint8_t((x + y) * 2) ^ n;
      p[3] = 255;
    }
  }
  return image;
}

// Goes by the first bytes and never by the name, so it can show that SaveImageFile chose the right
// format. A missing or too short file is "none".
std::string KindOf(const std::string& file) {
  Bytes b = ReadFile(file);
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "png";
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpeg";
  if (b.size() >= 54 && b[0] == 'B' && b[1] == 'M') return "bmp";
  return "none";
}

// The rule compares bare endings: "cjpg" is a JPEG without any dot, while PNG needs the dot, so
// "gpng" becomes a BMP. "h.jpeg" ends in "peg" and becomes a BMP too.
TEST(SaveImageFile, KindFollowsTheNameEnding) {
  mkdir("kinds", 0755);
  struct Row {
    const char* name;
    const char* kind;
  } rows[] = {
      {"kinds/a.PNG", "png"},     {"kinds/b.png", "png"},     {"kinds/cjpg", "jpeg"},  {"kinds/d.JPG", "jpeg"},
      {"kinds/e.png.bmp", "bmp"}, {"kinds/f.bmp", "bmp"},     {"kinds/gpng", "bmp"},   {"kinds/h.jpeg", "bmp"},
  };
  RgbaImage image = TestPicture(5, 3, false);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(SaveImageFile(r.name, image));
    EXPECT_EQ(KindOf(r.name), r.kind);
  }
  // Two characters: BMP, in the current folder.
  ASSERT_TRUE(SaveImageFile("ab", image));
  EXPECT_EQ(KindOf("ab"), "bmp");
  ReleaseImage(image);
}

TEST(SaveImageFile, BmpRoundTripsAndKeysNonOpaquePixels) {
  RgbaImage image = TestPicture(7, 5, true);
  // Byte 4 x 3 + 3 is the alpha of pixel 3. 254 is the value nearest to opaque, which shows that
  // anything below 255 is keyed and not just full transparency.
  image.pixels[4 * 3 + 3] = 254;  // not opaque: saved as the key colour
  image.pixels[4 * 10 + 3] = 0;
  ASSERT_TRUE(SaveImageFile("round.bmp", image));
  Bytes expected = ImageBytes(image);
  // Both pixels come back as red 255, green 0, blue 128, which is the key 0x8000FF, and opaque,
  // since a 24-bit BMP has no alpha.
  for (int i : {3, 10}) {
    expected[4 * i] = 255;
    expected[4 * i + 1] = 0;
    expected[4 * i + 2] = 128;
    expected[4 * i + 3] = 255;
  }
  Reference pil = PilDecode("round.bmp");
  ASSERT_EQ(pil.width, 7);
  ASSERT_EQ(pil.height, 5);
  EXPECT_TRUE(pil.rgba == expected);
  RgbaImage back;
  ASSERT_TRUE(LoadBmpImage(back, "round.bmp", kNoColourKey));
  EXPECT_TRUE(ImageBytes(back) == expected);
  Bytes file = ReadFile("round.bmp");
  ASSERT_EQ(file.size(), 54u + 24u * 5u);  // rows of 21 bytes padded to 24
  EXPECT_EQ(file[28], 24);
  ReleaseImage(image);
  ReleaseImage(back);
}

TEST(SaveImageFile, PngPassesPngcheckAndDecodesTheSame) {
  RgbaImage image = TestPicture(33, 17, true);
  // Every fifth pixel gets an alpha of its own, 0, 5, 10 up to 255 and then 4, 9 and so on as the
  // value wraps, so opaque, clear and partly clear pixels all have to survive.
  for (int i = 0; i < 33 * 17; i += 5) image.pixels[4 * i + 3] = uint8_t(i);
  ASSERT_TRUE(SaveImageFile("written.png", image));
  FILE* check = popen("pngcheck -v written.png 2>&1", "r");
  ASSERT_NE(check, nullptr);
  std::string report;
  char line[512];
  while (fgets(line, sizeof line, check)) report += line;
  // pclose waits for pngcheck and returns its status, so 0 means that it found no error. The
  // output has to be read to its end first, as is done above.
  int status = pclose(check);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("RGB+alpha"), std::string::npos) << report;
  EXPECT_NE(report.find("non-interlaced"), std::string::npos) << report;
  Reference pil = PilDecode("written.png");
  EXPECT_EQ(pil.width, 33);
  EXPECT_TRUE(pil.rgba == ImageBytes(image));
  ReleaseImage(image);
}

// Peak signal-to-noise ratio in decibels, alpha left out; higher is closer. Identical colours give
// 99 in place of infinity, and nothing to compare gives 0, so an empty picture fails every
// threshold. The 30 used below allows a mean squared error of about 65, some 8 levels a channel.
double PsnrRgb(const Bytes& a, const Bytes& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++n;
  }
  if (n == 0) return 0;
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

Bytes QuantTables(const Bytes& jpeg) {
  Bytes tables;
  // Starts behind the two bytes of the start marker and steps from segment to segment. The stored
  // length counts its own two bytes but not the marker, so a length of 67 moves on by 69.
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    uint8_t marker = jpeg[i + 1];
    size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker == 0xDB) tables.insert(tables.end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
    // After the start of a scan comes coded data without segment lengths, so the walk cannot go
    // on; the tables a baseline file uses stand before it.
    if (marker == 0xDA) break;
    i += 2 + length;
  }
  return tables;
}

TEST(SaveImageFile, JpegKeepsColoursAtQualityEighty) {
  RgbaImage image = TestPicture(64, 48, false);
  Bytes before = ImageBytes(image);
  ASSERT_TRUE(SaveImageFile("written.jpg", image));
  EXPECT_TRUE(ImageBytes(image) == before);  // saving leaves the image alone

  ASSERT_EQ(Shell("djpeg -pnm -outfile written.ppm written.jpg"), 0);
  Reference decoded = PilDecode("written.ppm");
  ASSERT_EQ(decoded.width, 64);
  EXPECT_GE(PsnrRgb(decoded.rgba, before), 30.0);
  RgbaImage back;
  ASSERT_TRUE(LoadJpegImage(back, "written.jpg"));
  EXPECT_GE(PsnrRgb(ImageBytes(back), before), 30.0);
  EXPECT_EQ(back.hasAlpha, 0);

  // The quantisation tables are the ones the reference encoder uses at quality 80.
  std::string ppm = "P6\n64 48\n255\n";
  Bytes source(ppm.begin(), ppm.end());
  // PPM has three bytes a pixel, so the alpha of each group of four is left out.
  for (int i = 0; i < 64 * 48; ++i) source.insert(source.end(), before.begin() + i * 4, before.begin() + i * 4 + 3);
  WriteFile("source.ppm", source);
  ASSERT_EQ(Shell("cjpeg -quality 80 -outfile reference.jpg source.ppm"), 0);
  Bytes ours = QuantTables(ReadFile("written.jpg"));
  EXPECT_FALSE(ours.empty());
  // Compares the whole table segments, markers and lengths included, so equal values split
  // differently over the segments would also fail. The check before it keeps two empty results
  // from passing as equal.
  EXPECT_TRUE(ours == QuantTables(ReadFile("reference.jpg")));
  ReleaseImage(image);
  ReleaseImage(back);
}

TEST(SaveImageFile, JpegKeepsRedAndBlueApart) {
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 32, 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) memcpy(image.pixels + (y * 32 + x) * 4, x < 16 ? "\xff\x00\x00\xff" : "\x00\x00\xff\xff", 4);
  ASSERT_TRUE(SaveImageFile("red_blue.jpg", image));
  ASSERT_EQ(Shell("djpeg -pnm -outfile red_blue.ppm red_blue.jpg"), 0);
  Reference decoded = PilDecode("red_blue.ppm");
  ASSERT_EQ(decoded.width, 32);
  // Row 8, column 4, and below it column 28: both lie 12 pixels from the colour edge at column 16,
  // where JPEG blends neighbouring colours. The thresholds are wide because the coding loses
  // detail.
  const uint8_t* red = decoded.rgba.data() + (8 * 32 + 4) * 4;
  const uint8_t* blue = decoded.rgba.data() + (8 * 32 + 28) * 4;
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);
  EXPECT_GT(blue[2], 200);
  EXPECT_LT(blue[0], 60);
  ReleaseImage(image);
}

TEST(SaveJpegFile, ReadsBlueGreenRedOrder) {
  // Four pixels of 0, 0, 255 are red in blue-green-red order and would be blue in the other. The
  // fourth byte is 0, so a writer that took it for alpha would be noticed.
  const uint8_t bgrx[4 * 4] = {0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
  ASSERT_TRUE(SaveJpegFile("bgr.jpg", bgrx, 2, 2));
  RgbaImage image;
  ASSERT_TRUE(LoadJpegImage(image, "bgr.jpg"));
  EXPECT_GT(image.pixels[0], 200);  // red
  EXPECT_LT(image.pixels[2], 60);
  ReleaseImage(image);
}

// A folder that cannot be opened gives an empty list. The order is whatever the system returns, so
// callers use the count only.
std::vector<std::string> EntriesOf(const char* folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(SaveImageFile, RefusesMemoryNamesAndFolders) {
  RgbaImage image = TestPicture(4, 4, false);
  // One target folder has something in it and two are empty, because an empty folder can be
  // deleted by a plain remove; a save that cleared its target first would destroy those two.
  Shell("rm -rf writers && mkdir -p writers/full.png/inner writers/empty.bmp writers/dir.jpg");
  for (const char* name : {"writers/full.png", "writers/empty.bmp", "writers/dir.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveImageFile(name, image));
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));  // left alone, even when empty
  }
  // The saves write beside the target, so anything left over from a refused one would appear here
  // as a fourth entry.
  EXPECT_EQ(EntriesOf("writers").size(), 3u);  // no temporary files left behind
  for (const char* name : {"mem://      10.       1", "mem://x.png", "mem://y.jpg", ""}) {
    EXPECT_FALSE(SaveImageFile(name, image)) << name;
  }
  RgbaImage empty;
  EXPECT_FALSE(SaveImageFile("writers/empty.png", empty));
  ReleaseImage(image);
}

TEST(SaveImageFile, FailedWriteKeepsTheOldFile) {
  // Noise keeps the PNG and JPEG from compressing well; each file has to grow past the 8192 bytes
  // set below for its write to fail part of the way.
  RgbaImage image = TestPicture(300, 300, true);
  Shell("rm -rf limited && mkdir limited");
  // By default, going over the file size limit kills the process. With the signal ignored the
  // write fails with an error instead, and that is what the save has to handle.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  for (const char* name : {"limited/a.bmp", "limited/b.png", "limited/c.jpg"}) {
    SCOPED_TRACE(name);
    WriteFile(name, Bytes{'o', 'l', 'd'});
    rlimit small = old;
    // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = SaveImageFile(name, image);
    // The old limit comes back before any check is made, so a failing check does not leave the
    // remaining tests under the small one.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(ReadFile(name) == (Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(SaveImageFile(name, image));  // and it works without the limit
    // Shows that the complete file is indeed larger than the limit, so the refused save above
    // failed because of the limit.
    EXPECT_GT(ReadFile(name).size(), 8192u);
  }
  EXPECT_EQ(EntriesOf("limited").size(), 3u);
  ReleaseImage(image);
}

TEST(SavePngFile, EarlierFailedReadDoesNotFailIt) {
  std::string folder = FixtureFolder("png");
  RgbaImage image = TestPicture(8, 8, false);
  RgbaImage scratch;
  // One read fails on a bad checksum and the other on data that ends too soon. Either could leave
  // state behind in the PNG glue, and the write that follows must not be affected by it.
  ASSERT_FALSE(LoadPngImage(scratch, (folder + "/bad_crc_idat.png").c_str(), kNoColourKey));
  ASSERT_FALSE(LoadPngImage(scratch, (folder + "/truncated_idat.png").c_str(), kNoColourKey));
  EXPECT_TRUE(SavePngFile("after_failure.png", image.pixels, 8, 8));
  RgbaImage back;
  ASSERT_TRUE(LoadPngImage(back, "after_failure.png", kNoColourKey));
  EXPECT_TRUE(ImageBytes(back) == ImageBytes(image));
  PngReadEnd();
  ReleaseImage(image);
  ReleaseImage(back);
  ReleaseImage(scratch);
}

TEST(JpegReader, UnsupportedComponentCountIsLogged) {
  std::string file = FixtureFolder("jpeg") + "/two_components.jpg";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string tmp = std::string(cwd) + "/log_tmp";
  Shell("rm -rf " + tmp + " && mkdir " + tmp);
  // Set before the read, so that the log line goes into the new empty folder. The text is compared
  // as a whole and must therefore be the only thing in the log.
  setenv("TMPDIR", tmp.c_str(), 1);
  RgbaImage image;
  EXPECT_FALSE(LoadJpegImage(image, file.c_str()));
  Bytes log = ReadFile(ErrorLogPath());
  EXPECT_EQ(std::string(log.begin(), log.end()), "JPEG: Channels: 2 not supported!\n");
  // rfind with position 0 tests whether the path begins with the folder.
  EXPECT_EQ(std::string(ErrorLogPath()).rfind(tmp, 0), 0u);
  unsetenv("TMPDIR");
}

TEST(JpegReader, PixelLimitRefusesLargeImages) {
  std::string file = FixtureFolder("jpeg") + "/colour444.jpg";  // 37 x 29
  RgbaImage image;
  // The picture has 1073 pixels: a limit of 1072 refuses it and a limit of 1073 takes it, so the
  // limit itself is still allowed.
  SetImagePixelLimit(37 * 29 - 1);
  EXPECT_FALSE(LoadJpegImage(image, file.c_str()));
  SetImagePixelLimit(37 * 29);
  EXPECT_TRUE(LoadJpegImage(image, file.c_str()));
  // The limit outlives the test, so it ends at the square of the largest side, which refuses no
  // picture that the readers accept.
  SetImagePixelLimit(int64_t(32767) * 32767);
  ReleaseImage(image);
}

TEST(ImageBudget, TheSettingDecidesTheBudget) {
  std::string file = FixtureFolder("png") + "/rgb8.png";  // 13 x 7
  // Drops a limit set by an earlier test; it would win over the environment and make every row
  // below give the same budget.
  SetImagePixelLimit(0);
  struct Row {
    const char* value;  // null: not set
    int64_t budget;
  } rows[] = {{nullptr, int64_t(64) << 20}, {"91", 91}, {"90", 90}, {"0", int64_t(64) << 20},
              {"-5", int64_t(64) << 20},  {"12x", int64_t(64) << 20}, {"", int64_t(64) << 20}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(not set)");
    // The variable changes between rows of one process, so the expectations hold only if the
    // budget is worked out from it on each call and not remembered.
    if (r.value)
      setenv("BRINDLE_IMAGE_PIXEL_BUDGET", r.value, 1);
    else
      unsetenv("BRINDLE_IMAGE_PIXEL_BUDGET");
    EXPECT_EQ(ImagePixelBudget(), r.budget);
    RgbaImage image;
    // 13 x 7 is 91 pixels: the row "91" just fits and "90" is one short. Zero, negative, malformed
    // and empty values fall back to 64 Mi pixels and load the file.
    EXPECT_EQ(LoadPngImage(image, file.c_str(), kNoColourKey), r.budget >= 13 * 7);
    ReleaseImage(image);
  }
  unsetenv("BRINDLE_IMAGE_PIXEL_BUDGET");
}

// ------------------------------------------------------------------------------------------
// Files of other kinds and sizes, made in a folder of the test's own

struct Scratch {
  // Empty when the folder could not be made; each user checks this first, as names would otherwise
  // start at the root.
  std::string path;
  Scratch() {
    // Only an absolute TMPDIR is taken; a relative one or none gives /tmp. The paths then stay
    // valid whatever folder a command runs in.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/image_files_test.XXXXXX";
    // mkdtemp replaces the six X in place, so afterwards the pattern itself holds the name of the
    // new folder.
    if (mkdtemp(pattern.data())) path = pattern;
  }
  // Deletes the folder with all it holds. A copy of the object would do so too when it ends, so
  // pass it by reference, as PilRgba does.
  ~Scratch() {
    if (!path.empty()) Shell("rm -rf '" + path + "'");
  }
  std::string operator/(const std::string& leaf) const { return path + "/" + leaf; }
};

// Ink of a CMYK test picture, 255 being full ink: every channel runs through its range.
Bytes InkPicture(int32_t w, int32_t h) {
  // Width and height must be at least 2, because the ramps divide by w - 1 and h - 1. At 37 x 23
  // the fourth channel reaches 36 x 3 + 22 x 5 = 218, so it does not wrap and there is no hard
  // edge for the JPEG coding to blur.
  Bytes ink(size_t(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &ink[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / (w - 1));
      p[1] = uint8_t(y * 255 / (h - 1));
      p[2] = uint8_t((x + y) * 255 / (w + h - 2));
      p[3] = uint8_t((x * 3 + y * 5) % 256);
    }
  return ink;
}

enum class InkForm { AdobeCmyk, AdobeYcck, PlainCmyk };

// The library's own CMYK or YCCK writer, every component at full resolution. Adobe's form
// stores the inverted values and says so in its marker; the plain form stores the ink
// itself without the marker.
void WriteInkJpeg(const std::string& name, int32_t w, int32_t h, InkForm form) {
  Bytes ink = InkPicture(w, h);
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  // The error manager has to be in place before the compressor is created, since creation already
  // reports through it. The standard one ends the process on an error, so none of the calls below
  // is checked.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  FILE* f = fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // The defaults depend on the input colour space, so that is set first. The next call resets the
  // marker flag and the sampling factors for the chosen colour space, so both have to be changed
  // after it and not before.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, form == InkForm::AdobeYcck ? JCS_YCCK : JCS_CMYK);
  if (form == InkForm::PlainCmyk) c.write_Adobe_marker = FALSE;
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(w) * 4);
  while (c.next_scanline < c.image_height) {
    const uint8_t* in = &ink[size_t(c.next_scanline) * w * 4];
    // The Adobe forms store 255 minus the ink, so full ink is written as 0; the plain form stores
    // 255 for it.
    for (size_t i = 0; i < row.size(); ++i) row[i] = form == InkForm::PlainCmyk ? in[i] : uint8_t(255 - in[i]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing writes the last buffered bytes to the file, so the file may be closed only
  // afterwards.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

// PIL's RGBA for a file. PIL takes every CMYK JPEG for Adobe's inverted form; for a plain
// file its samples are turned back into the ink they are before PIL converts them.
Reference PilRgba(const Scratch& scratch, const std::string& file, bool plainInk) {
  const std::string script = scratch / "pil_rgba.py", out = file + ".rgba";
  const std::string code =
      "import sys,struct\nfrom PIL import Image\nim=Image.open(sys.argv[1])\n"
      "if sys.argv[3]=='plain': im=Image.frombytes('CMYK',im.size,bytes(255-v for v in im.tobytes()))\n"
      "im=im.convert('RGBA')\n"
      "open(sys.argv[2],'wb').write(struct.pack('<II',im.width,im.height)+im.tobytes())\n";
  WriteFile(script, Bytes(code.begin(), code.end()));
  // The third argument tells the script whether to invert the samples first. If it fails, the
  // empty reference makes the caller's width check fail.
  if (Shell("/usr/bin/python3 " + script + " " + file + " " + out + (plainInk ? " plain" : " adobe")) != 0)
    return Reference{};
  return ReadReference(out);
}

TEST(JpegReader, CmykAndYcckArriveAsRgbLikeAnIndependentDecoder) {
  Scratch scratch;
  ASSERT_FALSE(scratch.path.empty());
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
  // used and their padding must not reach the picture.
  constexpr int32_t kW = 37, kH = 23;
  WriteInkJpeg(scratch / "adobe_cmyk.jpg", kW, kH, InkForm::AdobeCmyk);
  WriteInkJpeg(scratch / "adobe_ycck.jpg", kW, kH, InkForm::AdobeYcck);
  WriteInkJpeg(scratch / "plain_cmyk.jpg", kW, kH, InkForm::PlainCmyk);
  // And one from PIL's own writer.
  {
    Bytes ink = InkPicture(kW, kH);
    WriteFile(scratch / "ink.raw", ink);
    const std::string code =
        "import sys\nfrom PIL import Image\n"
        "Image.frombytes('CMYK',(int(sys.argv[2]),int(sys.argv[3])),open(sys.argv[1],'rb').read())"
        ".save(sys.argv[4],quality=95,subsampling=0)\n";
    WriteFile(scratch / "pil_write.py", Bytes(code.begin(), code.end()));
    ASSERT_EQ(Shell("/usr/bin/python3 " + (scratch / "pil_write.py") + " " + (scratch / "ink.raw") + " " +
                    std::to_string(kW) + " " + std::to_string(kH) + " " + (scratch / "pil_cmyk.jpg")),
              0);
  }
  struct Row {
    const char* file;
    bool plain;
  } rows[] = {{"adobe_cmyk.jpg", false}, {"adobe_ycck.jpg", false}, {"pil_cmyk.jpg", false}, {"plain_cmyk.jpg", true}};
  Reference first;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string file = scratch / r.file;
    Reference pil = PilRgba(scratch, file, r.plain);
    ASSERT_EQ(pil.width, kW);
    ASSERT_EQ(pil.height, kH);
    for (int way = 0; way < 2; ++way) {
      RgbaImage image;
      FillMarker(image);
      Bytes bytes = ReadFile(file);
      // Both ways must give the same result: the file by its name, then the same bytes from
      // memory.
      ASSERT_TRUE(way == 0 ? LoadJpegImage(image, file.c_str()) : LoadJpegMemory(image, bytes.data(), bytes.size()));
      ASSERT_EQ(image.width, kW);
      ASSERT_EQ(image.height, kH);
      EXPECT_EQ(image.hasAlpha, 0);
      int worst = 0;
      for (size_t i = 0; i < pil.rgba.size(); ++i) {
        if (i % 4 == 3) {
          ASSERT_EQ(image.pixels[i], 255) << i;
          continue;
        }
        worst = std::max(worst, std::abs(int(image.pixels[i]) - int(pil.rgba[i])));
      }
      // One level of difference is allowed for the rounding of two separate CMYK conversions; an
      // inverted or swapped channel would be off by far more.
      EXPECT_LE(worst, 1);
      ReleaseImage(image);
    }
    // The four files hold one picture: their colours agree within the losses of coding.
    if (first.rgba.empty()) first = pil;
    // The first row is compared with itself and gives 99; the others are measured against it. This
    // catches a test file written with its ink inverted, which the reader and PIL might both
    // convert alike.
    EXPECT_GE(PsnrRgb(pil.rgba, first.rgba), 35.0);
  }
  // The file's own components, as stored, from the plain decoder.
  int32_t w = 0, h = 0, components = 0;
  uint8_t* stored = nullptr;
  // LoadJpegFile does no conversion to RGB, so the four components come back as the ink that went
  // in, apart from coding losses. The buffer comes from malloc and is freed by the caller.
  ASSERT_TRUE(LoadJpegFile((scratch / "plain_cmyk.jpg").c_str(), w, h, components, stored));
  EXPECT_EQ(components, 4);
  Bytes ink = InkPicture(kW, kH);
  EXPECT_GE(PsnrRgb(Bytes(stored, stored + size_t(w) * h * 4), ink), 35.0);
  free(stored);
}

// ------------------------------------------------------------------------------------------
// The memory a reader may use: the picture its caller can use and a fixed allowance beyond.

struct LimitedRead {
  int32_t exited = 0;  // the child ended normally with its report
  int32_t loaded = 0;
  int32_t width = 0, height = 0;
  int32_t uniform = 0;      // every pixel the expected grey, opaque
  int32_t outOfMemory = 0;  // an allocation was refused on the way
  int64_t peak = 0;         // growth of the address space over the read
};

// Runs the read in a child whose address space may grow by allowance bytes at most.
LimitedRead ReadUnderAddressLimit(int64_t allowance, uint8_t grey, const std::function<bool(RgbaImage&)>& load) {
  // All zeros is the answer for every failure: no pipe, no child, a crash or a short report.
  // Callers therefore check the exited field before trusting the rest.
  LimitedRead result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Measured in the child after the fork, so whatever the test process has mapped already counts
    // towards the base and only the growth caused by the read is limited.
    const int64_t base = ProcessStatusBytes("VmSize:");
    rlimit limit{rlim_t(base + allowance), rlim_t(base + allowance)};
    setrlimit(RLIMIT_AS, &limit);
    RgbaImage image;
    // Cleared first, so that ENOMEM found after the read comes from the read. It tells a refusal
    // made on the header from one that came only because an allocation failed.
    errno = 0;
    LimitedRead r;
    r.loaded = load(image);
    r.outOfMemory = errno == ENOMEM;
    r.width = image.width;
    r.height = image.height;
    // Without pixels the picture cannot be uniform and the loop does not start; otherwise it stops
    // at the first pixel that differs.
    r.uniform = image.pixels != nullptr;
    for (int64_t i = 0; r.uniform && i < int64_t(image.width) * image.height * 4; i += 4)
      r.uniform = image.pixels[i] == grey && image.pixels[i + 1] == grey && image.pixels[i + 2] == grey &&
                  image.pixels[i + 3] == 255;
    // The highest size reached is used, not the size at the end, so a large buffer that was freed
    // again before the read returned still counts.
    r.peak = ProcessStatusBytes("VmPeak:") - base;
    r.exited = 1;
    ssize_t written = write(fds[1], &r, sizeof r);
    // _exit skips the exit handlers and the buffered output copied from the parent, which would
    // otherwise run or be printed twice.
    _exit(written == ssize_t(sizeof r) ? 0 : 1);
  }
  // The parent must give up its own writing end: if the child died without a report, the read
  // below would otherwise wait for ever.
  close(fds[1]);
  ssize_t got = child > 0 ? read(fds[0], &result, sizeof result) : 0;
  close(fds[0]);
  int status = 0;
  // Collects the child in any case, so that no finished process is left behind, and tells a normal
  // exit from a crash.
  if (child > 0) waitpid(child, &status, 0);
  if (got != ssize_t(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) result = LimitedRead{};
  return result;
}

TEST(ImageBudget, BombsAreRefusedOrCutFromTheirHeaders) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
  Scratch scratch;
  ASSERT_FALSE(scratch.path.empty());
  ASSERT_EQ(Shell("/usr/bin/python3 " + RepoRoot() + "/tools/image_bombs.py " + scratch.path), 0);
  constexpr int64_t kMiB = 1 << 20;
  constexpr int64_t kAllowance = 256 * kMiB;
  // The limits of the callers under a texture limit of 16384, the software renderer's.
  const ImageLimits sprite = SpriteImageLimitsFor(16384), tiled = TiledImageLimitsFor(16384),
                    array = BudgetImageLimits();
  // The table below is worked out for these numbers, so a change in the callers' limits stops the
  // test here and not in some puzzling row.
  ASSERT_EQ(sprite.maxWidth, 16384);
  ASSERT_EQ(tiled.maxWidth, 4096);
  ASSERT_EQ(array.maxPixels, 64 * kMiB);
  // The cases sit around the limits. 8192 x 8192 is exactly 64 Mi pixels and loads; 20000 x 1000
  // fits the budget but is too wide for a sprite. The tiled caller gets the top-left 4096 x 4096
  // of larger files, except for the progressive JPEG: its coefficients must be held for the whole
  // picture, about 800 MB at 2 bytes each, so it is refused.
  struct Row {
    const char* file;
    const char* caller;
    const ImageLimits& limits;
    int32_t width, height;  // 0: refused
    uint8_t grey;
  } rows[] = {
      {"rgb_20000.png", "sprite", sprite, 0, 0, 0},
      {"rgb_20000.png", "int array", array, 0, 0, 0},
      {"rgb_20000.png", "tiled", tiled, 4096, 4096, 0},
      {"grey1_32767.png", "sprite", sprite, 0, 0, 0},
      {"grey1_32767.png", "int array", array, 0, 0, 0},
      {"grey1_32767.png", "tiled", tiled, 4096, 4096, 0},
      {"grey1_interlaced_32767.png", "sprite", sprite, 0, 0, 0},
      {"grey1_interlaced_32767.png", "tiled", tiled, 4096, 4096, 0},
      {"grey_16384.png", "sprite", sprite, 0, 0, 0},
      {"grey_16384.png", "tiled", tiled, 4096, 4096, 0},
      {"rgb_20000x1000.png", "sprite", sprite, 0, 0, 0},
      {"rgb_20000x1000.png", "int array", array, 20000, 1000, 0},
      {"grey_8192.png", "sprite", sprite, 8192, 8192, 0},
      {"grey_8192.png", "int array", array, 8192, 8192, 0},
      {"grey_20000.jpg", "sprite", sprite, 0, 0, 0},
      {"grey_20000.jpg", "int array", array, 0, 0, 0},
      {"grey_20000.jpg", "tiled", tiled, 4096, 4096, 128},
      {"grey_progressive_20000.jpg", "sprite", sprite, 0, 0, 0},
      {"grey_progressive_20000.jpg", "tiled", tiled, 0, 0, 0},
      {"grey_8192.jpg", "int array", array, 8192, 8192, 128},
      {"rgb24_20000.bmp", "sprite", sprite, 0, 0, 0},
      {"rgb24_20000.bmp", "tiled", tiled, 4096, 4096, 0},
      {"bits1_32767.bmp", "sprite", sprite, 0, 0, 0},
      {"bits1_32767.bmp", "tiled", tiled, 4096, 4096, 0},
  };
  for (const Row& r : rows) {
    const std::string file = scratch / r.file;
    SCOPED_TRACE(std::string(r.file) + " as " + r.caller);
    // The bytes of the largest picture this caller could take, 4 a pixel. For the integer array
    // that is 64 Mi pixels, or 256 MiB; the child may use the fixed allowance on top.
    const int64_t usable =
        std::min<int64_t>(int64_t(r.limits.maxWidth) * r.limits.maxHeight, r.limits.maxPixels) * 4;
    // As the loaders do: each reader in turn, every one of them under the limit.
    LimitedRead got = ReadUnderAddressLimit(usable + kAllowance, r.grey, [&](RgbaImage& image) {
      return LoadBmpImage(image, file.c_str(), kNoColourKey, r.limits) ||
             LoadPngImage(image, file.c_str(), kNoColourKey, r.limits) ||
             LoadJpegImage(image, file.c_str(), r.limits);
    });
    ASSERT_EQ(got.exited, 1);
    // A refusal has to come from the header's numbers. If a reader tried the large allocation and
    // gave up when it failed, the result would look the same but this flag would be set.
    EXPECT_EQ(got.outOfMemory, 0);
    EXPECT_EQ(got.loaded, r.width > 0 ? 1 : 0);
    if (r.width > 0) {
      EXPECT_EQ(got.width, r.width);
      EXPECT_EQ(got.height, r.height);
      EXPECT_EQ(got.uniform, 1);
    }
    EXPECT_LT(got.peak, usable + kAllowance);
    printf("%-28s %-9s %-9s peak %6.1f MiB beyond the start (the caller can use %.0f MiB)\n", r.file, r.caller,
           got.loaded ? "read" : "refused", double(got.peak) / double(kMiB), double(usable) / double(kMiB));
  }
}

// Chunks the pictures do not need and scans that only repeat work: each file costs about what
// its picture does. The chunk bombs hold a 4x4 picture: a claim of almost 2 GiB in a file of a
// few bytes, and 300 text chunks that each inflate to 7 MiB, are allowed 4 MiB all told. The
// scan bombs repeat a scan of a 2048 x 2048 picture 490 times; the same progressions without
// the repeats still load.
TEST(ImageBudget, UnusedChunksAndRepeatedScansCostWhatThePictureCosts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
  Scratch scratch;
  ASSERT_FALSE(scratch.path.empty());
  const char* files[] = {"claim_text.png", "claim_ztxt.png", "claim_itxt.png", "claim_splt.png",
                         "claim_private.png", "claim_text_after_image.png", "ztxt_300x7m.png", "itxt_300x7m.png",
                         "split_image.png", "full_2048.jpg", "first_repeated_2048.jpg", "refined_2048.jpg",
                         "refinement_repeated_2048.jpg"};
  // With names after the folder the generator is asked for these files only.
  std::string names;
  for (const char* f : files) names += std::string(" ") + f;
  ASSERT_EQ(Shell("/usr/bin/python3 " + RepoRoot() + "/tools/image_bombs.py " + scratch.path + names), 0);
  constexpr int64_t kMiB = 1 << 20;
  struct Row {
    const char* file;
    int32_t side;  // of the picture
    bool loads;
    uint8_t grey;
    int64_t allowance;  // beyond the pixels: the decoders' state (for the JPEG files, 8 MiB of coefficients)
  } rows[] = {
      {"claim_text.png", 4, false, 0, 4 * kMiB},
      {"claim_ztxt.png", 4, false, 0, 4 * kMiB},
      {"claim_itxt.png", 4, false, 0, 4 * kMiB},
      {"claim_splt.png", 4, false, 0, 4 * kMiB},
      {"claim_private.png", 4, false, 0, 4 * kMiB},
      {"claim_text_after_image.png", 4, false, 0, 4 * kMiB},
      {"ztxt_300x7m.png", 4, true, 0, 4 * kMiB},
      {"itxt_300x7m.png", 4, true, 0, 4 * kMiB},
      // Image data split by a chunk that is skipped is still refused, as the library refuses it.
      {"split_image.png", 4, false, 0, 4 * kMiB},
      {"full_2048.jpg", 2048, true, 128, 16 * kMiB},
      {"first_repeated_2048.jpg", 2048, false, 0, 16 * kMiB},
      {"refined_2048.jpg", 2048, true, 128, 16 * kMiB},
      {"refinement_repeated_2048.jpg", 2048, false, 0, 16 * kMiB},
  };
  // Made once, outside the loop; the lambda refers to it while the child runs.
  const ImageLimits limits = BudgetImageLimits();
  for (const Row& r : rows) {
    const std::string file = scratch / r.file;
    SCOPED_TRACE(r.file);
    // 16 MiB for the 2048 pictures and just 64 bytes for the 4 x 4 ones, whose limit is thus
    // practically the 4 MiB allowance. Keeping even one inflated text of 7 MiB would go past it.
    const int64_t pixels = int64_t(r.side) * r.side * 4;
    LimitedRead got = ReadUnderAddressLimit(pixels + r.allowance, r.grey, [&](RgbaImage& image) {
      return LoadImageFile(image, file.c_str(), kNoColourKey, limits);
    });
    ASSERT_EQ(got.exited, 1);
    // The false claims of almost 2 GiB must be turned down before anything that size is requested,
    // as such a request would fail under the limit and leave ENOMEM.
    EXPECT_EQ(got.outOfMemory, 0);
    EXPECT_EQ(got.loaded, r.loads ? 1 : 0);
    if (r.loads) {
      EXPECT_EQ(got.width, r.side);
      EXPECT_EQ(got.height, r.side);
      EXPECT_EQ(got.uniform, 1);
    }
    EXPECT_LT(got.peak, pixels + r.allowance);
  }
}

}  // namespace
