/* Preloaded into a program under test: the first open of a file whose name ends in
   $OPEN_HOLD_NAME stops the opening thread there. It makes $OPEN_HOLD_DIR/held and goes on
   once $OPEN_HOLD_DIR/go exists (at most 60 s later), so that a harness can act at that
   exact point of the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int held_once = 0;

static void hold_if_named(const char* path) {
  const char* name = getenv("OPEN_HOLD_NAME");
  const char* dir = getenv("OPEN_HOLD_DIR");
  if (held_once || !name || !dir || !path) return;
  size_t n = strlen(name), p = strlen(path);
  if (p < n || strcmp(path + p - n, name) != 0) return;
  held_once = 1;
  char held[4096], go[4096];
  snprintf(held, sizeof held, "%s/held", dir);
  snprintf(go, sizeof go, "%s/go", dir);
  FILE* f = fopen(held, "w");
  if (f) fclose(f);
  struct timespec pause = {0, 5000000};
  struct stat st;
  for (int i = 0; i < 12000 && stat(go, &st) != 0; ++i) nanosleep(&pause, NULL);
}

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

static mode_t mode_of(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; }

/* One of the open calls: hold at the name, then the real call. */
#define HOLDING_OPEN(fn, Type, params, args)                 \
  int fn params {                                            \
    static Type real = NULL;                                 \
    va_list ap;                                              \
    va_start(ap, flags);                                     \
    mode_t mode = mode_of(flags, ap);                        \
    va_end(ap);                                              \
    hold_if_named(path);                                     \
    if (!real) real = (Type)dlsym(RTLD_NEXT, #fn);           \
    return real args;                                        \
  }

HOLDING_OPEN(open, OpenFunction, (const char* path, int flags, ...), (path, flags, mode))
HOLDING_OPEN(open64, OpenFunction, (const char* path, int flags, ...), (path, flags, mode))
HOLDING_OPEN(openat, OpenAtFunction, (int dirfd, const char* path, int flags, ...), (dirfd, path, flags, mode))
HOLDING_OPEN(openat64, OpenAtFunction, (int dirfd, const char* path, int flags, ...), (dirfd, path, flags, mode))
