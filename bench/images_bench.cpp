// PNG and JPEG load time against a bare library decode of the same file, in the same run.
// Prints the ratio engine / bare for each format after the table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include "frame/image_files.h"

namespace {

// Compares the engine's image loaders with direct use of libpng and libjpeg. MakeFiles has to run
// first: it saves one generated picture as both files in the working directory, and the four
// benchmarks read them back. RatioReporter gathers a mean time under each function name while the
// console table is printed; main then divides the engine's time by the library's and deletes the
// files.
const char* kPng = "bench_images.png";
const char* kJpeg = "bench_images.jpg";
constexpr int kWidth = 1024, kHeight = 768;

// Smooth shapes with a little noise: compresses like a picture, not like noise or a flat fill.
void MakeFiles() {
  RgbaImage image;
  ResizeImage(image, kWidth, kHeight);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = image.pixels + (y * kWidth + x) * 4;
      // Unsigned arithmetic wraps and the seed is fixed, so each run draws the same noise. The top
      // three bits give n from 0 to 7.
      seed = seed * 1664525u + 1013904223u;
      int n = int(seed >> 29);
      int dx = x - 400, dy = y - 300;
      bool disc = dx * dx + dy * dy < 200 * 200;
      // The cast keeps the low byte: at x = 1023, outside the disc, 255 + 7 = 262 is stored as 6.
      p[0] = uint8_t((disc ? 220 : x / 4) + n);
      p[1] = uint8_t((disc ? 40 : y / 3) + n);
      p[2] = uint8_t(((x + y) / 8) + n);
      p[3] = uint8_t(disc ? 255 : 128 + (x % 128));
    }
  }
  if (!SaveImageFile(kPng, image) || !SaveImageFile(kJpeg, image)) {
    fprintf(stderr, "cannot write the bench files\n");
    exit(1);
  }
  ReleaseImage(image);
}

void LoadPng(benchmark::State& state) {
  RgbaImage image;
  for (auto _ : state) {
    if (!LoadPngImage(image, kPng, -1)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.pixels);
  }
  ReleaseImage(image);
}

void BarePng(benchmark::State& state) {
  // Allocated before the loop, so the bare decode is not charged for its pixel memory.
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[y] = pixels.data() + size_t(y) * kWidth * 4;
  for (auto _ : state) {
    FILE* f = fopen(kPng, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given above, libpng reports a failure by jumping back to this point.
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("decode failed");
      break;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void LoadJpeg(benchmark::State& state) {
  RgbaImage image;
  for (auto _ : state) {
    if (!LoadJpegImage(image, kJpeg)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.pixels);
  }
  ReleaseImage(image);
}

// The library alone at its best, on the same output as the engine's (no fancy upsampling,
// RGBA): the file read whole into memory, a memory source, every row handed over at once.
void BareJpeg(benchmark::State& state) {
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  std::vector<JSAMPROW> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * kWidth * 4;
  std::vector<uint8_t> file;
  for (auto _ : state) {
    // Opening and reading stay inside the timed loop, because the engine's load starts from the
    // file too.
    FILE* f = fopen(kJpeg, "rb");
    fseek(f, 0, SEEK_END);
    file.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(file.data(), 1, file.size(), f) != file.size()) state.SkipWithError("read failed");
    fclose(f);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // Set before jpeg_create_decompress, which can already report errors; the standard handler
    // ends the process on a fatal one.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header fills in the defaults, so these two choices must come after it and before
    // jpeg_start_decompress.
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // A call may return fewer rows than asked for; output_scanline then tells where the next call
    // goes on.
    while (cinfo.output_scanline < cinfo.output_height)
      jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times, sums;
  std::map<std::string, int> counts;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean") {
        times[name] = r.GetAdjustedRealTime();
      } else if (r.run_type == Run::RT_Iteration) {
        // The mean builds up run by run: times of 2, 4 and 6 ms leave 2, then 3, then 4 in times.
        // A "mean" aggregate, when one is reported, overwrites it.
        sums[name] += r.GetAdjustedRealTime();
        times[name] = sums[name] / ++counts[name];
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(LoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePng)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BareJpeg)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeFiles();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* bare) {
    // A benchmark filter can leave one side out, and then no ratio is printed. count is asked
    // first because operator[] would insert a zero entry for a missing name.
    if (reporter.times.count(ours) && reporter.times.count(bare) && reporter.times[bare] > 0)
      printf("%s / %s = %.3f\n", ours, bare, reporter.times[ours] / reporter.times[bare]);
  };
  ratio("LoadPng", "BarePng");
  ratio("LoadJpeg", "BareJpeg");
  benchmark::Shutdown();
  remove(kPng);
  remove(kJpeg);
  return 0;
}
