// Runs one HTTP download for a test script.
//   http_fetch file HOST PORT PATH OUTPUT     exit 0 when the download succeeded, 1 when not
//   http_fetch text HOST PORT PATH MAXIMUM    the text on standard output
// The socket layer's last error goes to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/http_download.h"
#include "net/socket_layer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: http_fetch file|text HOST PORT PATH OUTPUT|MAXIMUM\n");
    return 2;
  }
  EngineString host(argv[2]), path(argv[4]);
  int32_t port = atoi(argv[3]);
  if (strcmp(argv[1], "file") == 0) {
    bool ok = HttpGetToFile(host, path, port, EngineString(argv[5]), 2000);
    fprintf(stderr, "%d\n", NetLastError());
    return ok ? 0 : 1;
  }
  EngineString text = HttpGetToString(host, path, port, atoi(argv[5]), 2000);
  fwrite(text.data, 1, size_t(text.length), stdout);
  fprintf(stderr, "%d\n", NetLastError());
  return 0;
}
