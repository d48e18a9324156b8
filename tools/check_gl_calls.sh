#!/usr/bin/env bash
# GL is called by the drawing layer alone, through its table of entry points; the rest of the
# engine (the 3D renderer included) asks the layer, includes no GL header and looks no GL
# function up by name. Tests, benchmarks, fuzz targets and tools may call GL themselves.
#   check_gl_calls.sh [tree]       the check, on this tree or another
#   check_gl_calls.sh --self-test  the check against planted calls in a scratch copy
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The layer's own files. Only the table's file names GL's functions themselves (it takes
# their addresses); the others call through the table.
LAYER='^frame/(drawing_layer\.cpp|gl_table\.(h|cpp)|gl_entry_points\.cpp|recording_gl\.(h|cpp))$'
TABLE_FILE='^frame/gl_table\.cpp$'

# A GL function named as a call, however it is reached: gl.h's own, GlExt::glX, Gl.glX,
# table->glX.
CALL='(^|[^A-Za-z0-9_])gl[A-Z][A-Za-z0-9]*[[:space:]]*\('
# A call that does not go through the table: not after '.', '->' or '::'.
DIRECT='(^|[^A-Za-z0-9_:.>])gl[A-Z][A-Za-z0-9]*[[:space:]]*\('
# The table or the old entry-point names reached by other means than a call.
TABLE_USE='(^|[^A-Za-z0-9_])(GlExt::|Gl\.gl|GlTable\b|gl_table\.h)'
GL_HEADER='#[[:space:]]*include[[:space:]]*<GL/'
# A GL function looked up by name: its name as a string ("glEnable", for a dlsym or any
# other lookup), or a call of one of the lookups, which only the platform's window files
# define.
GL_NAME='"gl[A-Z][A-Za-z0-9_]*"'
LOOKUP='(^|[^A-Za-z0-9_])(GlEntryPoint|GlProcAddress|SDL_GL_GetProcAddress|eglGetProcAddress)[[:space:]]*\('
LOOKUP_HOMES='^platform/(window\.h|linux/window_linux\.cpp)$'

not_comment() { grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true; }

check() {
  local tree=$1 outside layer lookups hits
  cd "$tree"
  . "$here/engine_folders.sh"
  outside=$(engine_files '*.cpp' '*.h' '*.inc' | grep -vE "$LAYER" || true)
  lookups=$(grep -vE "$LOOKUP_HOMES" <<<"$outside" || true)
  layer=$(engine_files '*.cpp' '*.h' | grep -E "$LAYER" | grep -vE "$TABLE_FILE" || true)
  hits=$( {
    [ -z "$outside" ] || xargs -r grep -HnE "$CALL|$TABLE_USE|$GL_HEADER|$GL_NAME" <<<"$outside" || true
    [ -z "$lookups" ] || xargs -r grep -HnE "$LOOKUP" <<<"$lookups" || true
    [ -z "$layer" ] || xargs -r grep -HnE "$DIRECT" <<<"$layer" || true
  } | not_comment)
  if [ -n "$hits" ]; then
    echo "GL reached outside the drawing layer's table:"
    echo "$hits"
    return 1
  fi
  echo "GL call check: ok"
}

# Each planted line must make the check fail naming its file; the copy without them passes.
self_test() {
  local scratch status=0 out
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  (cd "$here/.." && . tools/engine_folders.sh && engine_files '*.cpp' '*.h' '*.inc' | tar -cf - -T -) |
    tar -xf - -C "$scratch"
  git -C "$scratch" init -q
  if ! out=$(check "$scratch" 2>&1); then
    echo "GL call check self-test: the unplanted copy fails:"
    echo "$out"
    return 1
  fi
  local -a plants=(
    'render3d/planted_a.cpp:void F() { GlExt::glActiveTextureARB(0); }'
    'render3d/planted_b.cpp:void F() { glEnable(0x0BE2); }'
    'frame/planted_c.cpp:void F() { Gl.glDisable(0x0BE2); }'
    'devices/planted_d.cpp:#include <GL/gl.h>'
    'frame/planted_e.cpp:auto* F = &Gl.glEnable;'
    'frame/drawing_layer.cpp:void PlantedDirect() { glClear(0); }'
    'render3d/planted_f.cpp:void* F() { return platform::GlEntryPoint("glStencilOpSeparate"); }'
    'devices/planted_g.cpp:const char* const kName = "glEnable";'
    'frame/planted_h.cpp:#define LOOK(n) platform::GlProcAddress(#n)'
    'platform/linux/planted_i.cpp:void* F(void* lib) { return dlsym(lib, "glClear"); }'
    'system/planted_j.cpp:void* F(const char* n) { return SDL_GL_GetProcAddress(n); }'
  )
  local plant file line
  for plant in "${plants[@]}"; do
    file=${plant%%:*}
    line=${plant#*:}
    cp -p "$scratch/$file" "$scratch/$file.kept" 2>/dev/null || true
    printf '%s\n' "$line" >>"$scratch/$file"
    if out=$(check "$scratch" 2>&1); then
      echo "GL call check self-test: passed with '$line' in $file"
      status=1
    elif ! grep -q "^$file:" <<<"$out"; then
      echo "GL call check self-test: '$line' in $file failed without naming it:"
      echo "$out"
      status=1
    fi
    if [ -e "$scratch/$file.kept" ]; then mv "$scratch/$file.kept" "$scratch/$file"; else rm "$scratch/$file"; fi
  done
  [ "$status" = 0 ] && echo "GL call check self-test: ok (${#plants[@]} planted calls found)"
  return "$status"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  check "$(cd "${1:-$here/..}" && pwd)"
fi
