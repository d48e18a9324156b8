// Packs the regular files of one folder into a media archive.
//
//   sbx_pack [--best] <folder> <out.sbx>        a new archive, positions from the start
//   sbx_pack [--best] --append <file> <folder>  appended to <file> (made when missing),
//                                               positions counted back from the end
//
// Layout: entry data (i32 unpacked size + LZO1X stream each), the directory
// ({u8 L, name, i32 P, i32 S} per entry, names in byte order), a 0 byte that ends the
// directory, then 's' 'b' 'X' and the i32 directory position.
#include <dirent.h>
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The engine refuses larger entries.
constexpr int64_t kMaxEntryBytes = int64_t(1) << 30;

void Le32(std::string& out, int32_t v) {
  uint32_t u = uint32_t(v);
  out += char(u);
  out += char(u >> 8);
  out += char(u >> 16);
  out += char(u >> 24);
}

bool ReadFile(const std::string& path, std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool Compress(const std::string& in, bool best, std::string& stream) {
  std::vector<unsigned char> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
  // LZO1X's documented worst case.
  stream.assign(in.size() + in.size() / 16 + 64 + 3, '\0');
  lzo_uint n = 0;
  auto src = reinterpret_cast<const unsigned char*>(in.data());
  auto dst = reinterpret_cast<unsigned char*>(stream.data());
  int r = best ? lzo1x_999_compress(src, in.size(), dst, &n, work.data())
               : lzo1x_1_compress(src, in.size(), dst, &n, work.data());
  if (r != LZO_E_OK) return false;
  stream.resize(n);
  // Check it: the engine unpacks with the safe decompressor.
  std::string back(in.size(), '\0');
  lzo_uint m = back.size();
  r = lzo1x_decompress_safe(dst, n, reinterpret_cast<unsigned char*>(back.data()), &m, nullptr);
  return r == LZO_E_OK && m == in.size() && back == in;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The lookup takes the part of a requested name after its last '/' or '\' and matches it
// ignoring ASCII case, first entry first: a name holding '\' is never asked for, and of two
// names equal but for case only the first is ever found. Both are refused with a reason.
bool NamesServable(const std::vector<std::string>& names) {
  bool ok = true;
  std::map<std::string, std::string> folded;
  for (const std::string& name : names) {
    if (name.find('\\') != std::string::npos) {
      fprintf(stderr, "sbx_pack: %s: a name holding \"\\\" can never be looked up\n", name.c_str());
      ok = false;
    }
    std::string key = name;
    for (char& c : key) c = LowerAscii(c);
    auto [at, fresh] = folded.emplace(key, name);
    if (!fresh) {
      fprintf(stderr, "sbx_pack: %s and %s differ only in case: lookups ignore case, only one could be found\n",
              at->second.c_str(), name.c_str());
      ok = false;
    }
  }
  return ok;
}

int Usage() {
  fprintf(stderr,
          "usage: sbx_pack [--best] <folder> <out.sbx>\n"
          "       sbx_pack [--best] --append <file> <folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool best = false;
  std::string appendTo;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--best") {
      best = true;
    } else if (a == "--append") {
      if (++i >= argc) return Usage();
      appendTo = argv[i];
    } else {
      positional.push_back(a);
    }
  }
  bool appending = !appendTo.empty();
  if (positional.size() != (appending ? 1u : 2u)) return Usage();
  const std::string folder = positional[0];
  const std::string target = appending ? appendTo : positional[1];
  if (lzo_init() != LZO_E_OK) {
    fprintf(stderr, "sbx_pack: lzo_init failed\n");
    return 1;
  }

  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    fprintf(stderr, "sbx_pack: cannot open folder %s: %s\n", folder.c_str(), strerror(errno));
    return 1;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    std::string path = folder + "/" + name;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // entries hold no folders
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  if (!NamesServable(names)) return 1;

  struct Entry {
    std::string name;
    int64_t offset;
    int32_t stored;
  };
  std::vector<Entry> entries;
  std::string data;
  for (const std::string& name : names) {
    if (name.size() > 255) {
      fprintf(stderr, "sbx_pack: name longer than 255 bytes: %s\n", name.c_str());
      return 1;
    }
    std::string bytes, stream;
    if (!ReadFile(folder + "/" + name, bytes)) {
      fprintf(stderr, "sbx_pack: cannot read %s\n", name.c_str());
      return 1;
    }
    if (int64_t(bytes.size()) > kMaxEntryBytes) {
      fprintf(stderr, "sbx_pack: %s is too large\n", name.c_str());
      return 1;
    }
    if (!Compress(bytes, best, stream)) {
      fprintf(stderr, "sbx_pack: cannot pack %s\n", name.c_str());
      return 1;
    }
    Entry e{name, int64_t(data.size()), int32_t(4 + stream.size())};
    Le32(data, int32_t(bytes.size()));
    data += stream;
    entries.push_back(e);
  }

  int64_t directoryAt = int64_t(data.size());
  int64_t directoryBytes = 1;
  for (const Entry& e : entries) directoryBytes += 1 + int64_t(e.name.size()) + 8;
  int64_t total = directoryAt + directoryBytes + 7;
  if (total > INT32_MAX) {
    fprintf(stderr, "sbx_pack: the archive would exceed 2 GiB\n");
    return 1;
  }
  // Appended archives count back from the end, so the size of the file in front does not matter.
  auto position = [&](int64_t at) { return int32_t(appending ? at - total : at); };
  std::string archive = std::move(data);
  for (const Entry& e : entries) {
    archive += char(e.name.size());
    archive += e.name;
    Le32(archive, position(e.offset));
    Le32(archive, e.stored);
  }
  archive += '\0';
  archive += "sbX";
  Le32(archive, position(directoryAt));

  if (appending) {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0 || !WriteAll(fd, archive) || close(fd) != 0) {
      fprintf(stderr, "sbx_pack: cannot append to %s\n", target.c_str());
      return 1;
    }
  } else {
    // Written beside the target and renamed over it, so a failure leaves the old archive.
    std::string temporary = target + ".part";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && WriteAll(fd, archive) && fsync(fd) == 0;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
      unlink(temporary.c_str());
      fprintf(stderr, "sbx_pack: cannot write %s\n", target.c_str());
      return 1;
    }
  }
  printf("sbx_pack: %zu entries, %lld bytes\n", entries.size(), (long long)archive.size());
  return 0;
}
