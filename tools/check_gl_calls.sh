#!/usr/bin/env bash
# GL is called by the drawing layer (frame/drawing_layer.cpp) and by the 3D renderer's
# drawing code (render3d/) alone; the rest of the engine asks the layer. Tests, benchmarks,
# fuzz targets and tools may call GL themselves.
cd "$(dirname "$0")/.."
. tools/engine_folders.sh
hits=$(engine_files '*.cpp' '*.h' '*.inc' \
  | grep -vE '^render3d/|^frame/drawing_layer\.cpp$' \
  | xargs -r grep -HnE '(^|[^A-Za-z0-9_:.>])gl[A-Z][A-Za-z0-9]*[[:space:]]*\(' \
  | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
if [ -n "$hits" ]; then
  echo "GL called outside the drawing layer and the 3D renderer:"
  echo "$hits"
  exit 1
fi
echo "GL call check: ok"
