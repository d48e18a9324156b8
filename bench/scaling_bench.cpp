// How each loader and algorithm scales with its input: the time at n and at 4n in the same
// run, and their ratio. A cost in proportion to the input gives about 4 (n log n about 4.6);
// a cost that grows with the square shows as 16. Each engine row has a plain reference that
// does the same work with the standard library.
//   scaling_bench [divisor]   (a divisor of 4 runs every case at a quarter of its size)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/draw_2d.h"
#include "frame/screen_object.h"
#include "platform/files.h"
#include "runtime/engine_array.h"
#include "runtime/text_functions.h"
#include "system/file_system_commands.h"
#include "system/ini_document.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best of several runs; slow cases run once or twice so the whole program stays short.
double BestSeconds(const std::function<void()>& setup, const std::function<void()>& work) {
  // Starting above any real time makes the first run set best. The minimum is kept, not the mean,
  // because interruptions by the system can only make a run longer.
  double best = 1e300, total = 0;
  // Work of 1 ms runs all 50 times, since the total only reaches 0.05 s. Work of 40 ms stops after
  // 8 runs, once the total passes 0.3 s, and work of 1 s gets the minimum of two.
  for (int runs = 0; runs < 50 && (runs < 2 || total < 0.3); ++runs) {
    // Setup runs before every run and off the clock, so work may use up or reorder its input and
    // still find it fresh the next time.
    setup();
    auto start = Clock::now();
    work();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::min(best, s);
    total += s;
    // This overrides the two-run minimum: work that takes 5 s is run once.
    if (total > 4.0) break;
  }
  return best;
}

// Times are kept in seconds here and turned into milliseconds only when printed.
struct Row {
  std::string name;
  int64_t n;
  double small, large;  // seconds at n and at 4n
};
// Filled by Measure in the order the cases run, and searched by name at the end of main.
std::vector<Row> Rows;

// One case measured at n and 4n; make(n) prepares what the measurement needs and returns
// the setup and the work.
using Case = std::function<std::pair<std::function<void()>, std::function<void()>>(int64_t)>;
// Calls make once for each size, so whatever make itself builds (files, texts, name lists) is
// never part of a measured time.
void Measure(const std::string& name, int64_t n, const Case& make) {
  Row row{name, n, 0, 0};
  {
    // The inner block ends the life of both closures, and with them the input they alone hold,
    // before the input four times as large is built.
    auto [setup, work] = make(n);
    row.small = BestSeconds(setup, work);
  }
  {
    auto [setup, work] = make(4 * n);
    row.large = BestSeconds(setup, work);
  }
  printf("%-52s %8lld %10.3f %10.3f %7.2f\n", row.name.c_str(), (long long)row.n, row.small * 1e3,
         row.large * 1e3, row.large / row.small);
  // When the output goes to a pipe or a file it is buffered, so without the flush a finished row
  // would not show while the next slow case runs.
  fflush(stdout);
  Rows.push_back(row);
}

// Path of the temporary folder, ending in a slash so that file names can be appended directly.
// Main sets it before the first case runs.
std::string Scratch;

// A short write aborts just as a failed open does, since timings on a truncated file would mean
// nothing. Empty text is valid: 0 bytes written equals size 0, which is how the listing case makes
// its files.
void WriteFile(const std::string& name, const std::string& text) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) abort();
  fclose(f);
}

// The plain reference for both INI files: every line read with fgets and split at '='.
void ReadPairsPlainly(const std::string& name, std::vector<std::pair<std::string, std::string>>& out) {
  // clear keeps the vector's capacity, so after the first run only the strings are built again,
  // not the vector's storage.
  out.clear();
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) abort();
  // A longer line would arrive in several pieces and be stored as several pairs; the lines
  // IniCases writes are far shorter.
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // Splits at the first '=', so "Key7=value 7" gives "Key7" and "value 7". A section header has
    // no '=' and is stored whole with an empty value.
    size_t eq = s.find('=');
    if (eq == std::string::npos) out.emplace_back(s, std::string());
    else out.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  fclose(f);
}

// Measures two shapes of file: many keys under one header, and many headers with one key each.
// Within each shape the engine case must come first, because it writes the files that the
// reference then opens by the same names.
void IniCases(int64_t keys, int64_t sections) {
  auto fileOf = [](const std::string& kind, int64_t n, bool oneSection) {
    std::string name = Scratch + kind + std::to_string(n) + ".ini";
    std::string text;
    if (oneSection) text = "[Keys]\r\n";
    // With n = 2 and separate sections the text is [Section0], Key0=value 0, [Section1],
    // Key1=value 1, each line ending in CR LF.
    for (int64_t i = 0; i < n; ++i) {
      if (!oneSection) text += "[Section" + std::to_string(i) + "]\r\n";
      text += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    WriteFile(name, text);
    return name;
  };
  for (bool oneSection : {true, false}) {
    const char* kind = oneSection ? "keys" : "sections";
    int64_t n = oneSection ? keys : sections;
    // Shared ownership lets the setup and the work, which are copied into separate closures, act
    // on the same document.
    auto document = std::make_shared<IniDocument>();
    Measure(std::string("INI load, ") + (oneSection ? "keys in one section" : "sections of one key"), n,
            [=](int64_t m) {
              std::string name = fileOf(kind, m, oneSection);
              return std::make_pair([document] { document->Clear(); },
                                    [document, name] {
                                      document->Load(EngineString(name.c_str()));
                                      // Guards against timing a load that read nothing, which
                                      // would look very fast.
                                      if (document->sections.count == 0) abort();
                                    });
            });
    auto pairs = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    Measure("  reference: fgets and split into std::vector", n, [=](int64_t m) {
      std::string name = Scratch + kind + std::to_string(m) + ".ini";
      return std::make_pair([] {}, [pairs, name] { ReadPairsPlainly(name, *pairs); });
    });
  }
}

// Every part is followed by a separator, the last one too: n = 2 gives "part0;part1;".
std::string PartsText(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += "part" + std::to_string(i) + ";";
  return text;
}

void SplitCases(int64_t parts) {
  auto array = std::make_shared<StringArray>();
  Measure("SplitText", parts, [=](int64_t m) {
    auto text = std::make_shared<EngineString>(PartsText(m).c_str());
    return std::make_pair([array] { array->Release(); },
                          [array, text, m] {
                            // The text ends in a separator, yet exactly m parts are expected, so
                            // no empty part may be counted after the last one.
                            if (SplitText(*text, *array, EngineString(";"), 0) != m) abort();
                          });
  });
  auto out = std::make_shared<std::vector<std::string>>();
  Measure("  reference: split into std::vector<std::string>", parts, [=](int64_t m) {
    auto text = std::make_shared<std::string>(PartsText(m));
    // Swapping with an empty vector gives the storage back, which clear would not do, so each run
    // pays for the vector's growth again.
    return std::make_pair([out] { std::vector<std::string>().swap(*out); },
                          [out, text] {
                            // Each part runs from from up to the separator at at. Anything after
                            // the last separator would be dropped, but here nothing follows it.
                            size_t from = 0;
                            for (size_t at; (at = text->find(';', from)) != std::string::npos; from = at + 1)
                              out->emplace_back(*text, from, at - from);
                          });
  });
}

// The last occurrence of a periodic needle half as long as a periodic text: every start is
// an occurrence, so a search that walks them from the front compares n * n / 4 bytes.
void FindLastCases(int64_t length) {
  Measure("FindLastFrom, periodic text and needle", length, [](int64_t m) {
    auto text = std::make_shared<EngineString>(std::string(size_t(m), 'a').c_str());
    auto needle = std::make_shared<EngineString>(std::string(size_t(m / 2), 'a').c_str());
    return std::make_pair([] {},
                          [text, needle, m] {
                            // Positions count from 0. For m = 10000 the needle has 5000 bytes and
                            // fits at starts 0 to 5000, so the last occurrence is at 5000, which
                            // is m - m / 2. The reference must give the same number.
                            if (FindLastFrom(*text, *needle, -1) != int32_t(m - m / 2)) abort();
                          });
  });
  Measure("  reference: std::string::rfind", length, [](int64_t m) {
    auto text = std::make_shared<std::string>(size_t(m), 'a');
    auto needle = std::make_shared<std::string>(size_t(m / 2), 'a');
    return std::make_pair([] {},
                          [text, needle, m] {
                            if (text->rfind(*needle) != size_t(m - m / 2)) abort();
                          });
  });
}

// Random names of 8 to 15 letters and digits, like a folder's file names or a score list.
std::vector<std::string> RandomNames(int64_t n) {
  // Seeding with n makes the names depend on the size alone, so the engine and its reference, and
  // all three orders, work on the same names.
  std::mt19937 rng(static_cast<uint32_t>(n));
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<std::string> names(static_cast<size_t>(n));
  for (std::string& s : names) {
    size_t length = 8 + rng() % 8;
    // sizeof counts the terminating zero as well, so the 1 is taken off to keep it out of the
    // names.
    for (size_t i = 0; i < length; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
  }
  return names;
}

// kShuffled is simply the generator's own order, with no further step.
enum class Order { kSorted, kReversed, kShuffled };

std::vector<std::string> NamesInOrder(int64_t n, Order order) {
  std::vector<std::string> names = RandomNames(n);
  if (order != Order::kShuffled) std::sort(names.begin(), names.end());
  // Reversing relies on the sort above, which kReversed also goes through.
  if (order == Order::kReversed) std::reverse(names.begin(), names.end());
  return names;
}

void SortCases(int64_t n) {
  const std::pair<Order, const char*> orders[] = {
      {Order::kSorted, "sorted"}, {Order::kReversed, "reversed"}, {Order::kShuffled, "shuffled"}};
  for (auto [order, label] : orders) {
    auto array = std::make_shared<StringArray>();
    Measure(std::string("QuickSortStrings, ") + label, n, [=](int64_t m) {
      auto names = std::make_shared<std::vector<std::string>>(NamesInOrder(m, order));
      return std::make_pair(
          [array, names, m] {
            // The sort works in place, so the array is refilled before each run; otherwise every
            // run after the first would time input that is already sorted.
            DimStringArray(*array, int32_t(m));
            for (int64_t i = 0; i < m; ++i) array->data[i] = (*names)[size_t(i)].c_str();
          },
          [array, m] { QuickSortStrings(&array->data[0], &array->data[m - 1], nullptr); });
    });
  }
  auto work = std::make_shared<std::vector<std::string>>();
  for (auto [order, label] : orders) {
    Measure(std::string("  reference: std::sort, ") + label, n, [=](int64_t m) {
      auto names = std::make_shared<std::vector<std::string>>(NamesInOrder(m, order));
      // The copy restores the unsorted names off the clock, leaving only std::sort in the measured
      // time.
      return std::make_pair([work, names] { *work = *names; }, [work] { std::sort(work->begin(), work->end()); });
    });
  }
}

void ListingCases(int64_t files) {
  std::string start;
  // The timed work changes the current folder of the whole process, so it is remembered here and
  // restored after both cases.
  if (!platform::GetCurrentFolder(start)) abort();
  auto folderOf = [](int64_t n) {
    std::string folder = Scratch + "listing" + std::to_string(n);
    std::filesystem::create_directory(folder);
    // A name drawn twice just writes the same empty file again, so the folder can hold fewer than
    // n files.
    for (const std::string& name : RandomNames(n)) WriteFile(folder + "/" + name + ".dat", "");
    return folder;
  };
  auto array = std::make_shared<StringArray>();
  Measure("ListDirectory", files, [=](int64_t m) {
    std::string folder = folderOf(m);
    return std::make_pair([] {},
                          [array, folder, m] {
                            // ListDirectory is given only a pattern, so the folder to list has to
                            // be made current first. That one call is inside the measured time.
                            if (!platform::SetCurrentFolder(folder.c_str())) abort();
                            // Name collisions are possible, so only the folders are exact.
                            if (ListDirectory(EngineString("*.*"), *array) >> 16 != 2 || array->dim1 < m / 2) abort();
                          });
  });
  auto names = std::make_shared<std::vector<std::string>>();
  Measure("  reference: directory_iterator and std::sort", files, [=](int64_t m) {
    // Reuses the folder the engine case filled for the same m, so it must run after it.
    std::string folder = Scratch + "listing" + std::to_string(m);
    return std::make_pair([names] { names->clear(); },
                          [names, folder] {
                            for (const auto& e : std::filesystem::directory_iterator(folder))
                              names->push_back(e.path().filename().string());
                            std::sort(names->begin(), names->end());
                          });
  });
  if (!platform::SetCurrentFolder(start.c_str())) abort();
}

void PolygonCases(int64_t vertices) {
  // The batch's array alone: adding vertices draws nothing, so no window is needed.
  auto screen = std::make_shared<OpenGLLumivane>();
  CurrentTextureSprite = -1;
  Measure("polygon batch, AddPolygonVertex", vertices, [=](int64_t m) {
    // The batch is a global that outlives each run; unless it is emptied first, the count check in
    // the work would fail on the second run.
    return std::make_pair([] { PolygonVertices.Clear(true); },
                          [screen, m] {
                            // Lays the vertices out in rows of 1024: i = 2049 gives x = 1 and y =
                            // 2.
                            for (int64_t i = 0; i < m; ++i)
                              screen->Drawing().AddPolygonVertex(float(i & 1023), float(i >> 10), 0, 0, 0x00FF00u);
                            if (PolygonVertices.count != m) abort();
                          });
  });
  auto plain = std::make_shared<std::vector<PolygonVertex>>();
  Measure("  reference: std::vector<PolygonVertex> push_back", vertices, [=](int64_t m) {
    return std::make_pair([plain] { std::vector<PolygonVertex>().swap(*plain); },
                          [plain, m] {
                            for (int64_t i = 0; i < m; ++i)
                              plain->push_back(PolygonVertex{float(i & 1023), float(i >> 10), 0, 0, 0, 255, 0, 255});
                          });
  });
}

}  // namespace

int main(int argc, char** argv) {
  // atoll gives 0 for text that is not a number, and the next line turns that, like any negative
  // value, into 1.
  int64_t divisor = argc > 1 ? atoll(argv[1]) : 1;
  if (divisor < 1) divisor = 1;
  std::string temp = platform::PrivateTempFolder();
  if (temp.empty()) return 1;
  std::string pattern = temp + "scaling-XXXXXX";
  // mkdtemp overwrites the six X characters in place with a unique suffix and creates the folder,
  // so it needs the string's writable buffer.
  if (!mkdtemp(pattern.data())) return 1;
  Scratch = pattern + "/";

  printf("%-52s %8s %10s %10s %7s\n", "case", "n", "t(n) ms", "t(4n) ms", "ratio");
  IniCases(25000 / divisor, 25000 / divisor);
  SplitCases(100000 / divisor);
  FindLastCases(10000 / divisor);
  SortCases(25000 / divisor);
  ListingCases(5000 / divisor);
  PolygonCases(50000 / divisor);

  // Gives the time at 4n of the first row with exactly this name, or 0 if there is none, so the
  // names used below must match those built in SortCases.
  auto at = [](const std::string& name) {
    for (const Row& r : Rows)
      if (r.name == name) return r.large;
    return 0.0;
  };
  double shuffled = at("QuickSortStrings, shuffled");
  // Values near 1 mean the order of the input hardly matters; a quicksort that degrades on ordered
  // input would show a much larger figure.
  printf("\nat 4n: sorted / shuffled %.2f, reversed / shuffled %.2f\n", at("QuickSortStrings, sorted") / shuffled,
         at("QuickSortStrings, reversed") / shuffled);

  // With an error code remove_all reports a failure instead of throwing, so a leftover folder does
  // not change the exit status.
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return 0;
}
