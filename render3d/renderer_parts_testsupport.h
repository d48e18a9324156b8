// Test support for the tests of one part of the renderer: the parts below the lights made
// and handed to each other as the renderer makes them, without the renderer.
#pragma once
#include "render3d/camera.h"
#include "render3d/frame_state.h"
#include "render3d/lights.h"
#include "render3d/renderer_context.h"
#include "render3d/transform_stack.h"
#include "render3d/world_shapes.h"

struct RendererParts {
  explicit RendererParts(OpenGLLumivane* screen = nullptr) : context{screen} {}
  RendererContext context;
  FrameState frame{context};
  TransformStack transforms;
  Camera camera{context, frame, transforms};
  WorldShapes shapes{context, camera};
  Lights lights{context, frame, camera, shapes};
};
