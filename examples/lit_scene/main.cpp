// A lit 3D scene: a white cube standing on a green floor, lit by one point light above and
// to the right. The arrow keys turn the camera around the cube; ESC ends it.
//
// Every face is wound clockwise as seen from outside the cube (bottom-left, top-left,
// bottom-right, top-right), so its normal points outwards and the light reaches it.
#include <brindle/devices/input_commands.h>
#include <brindle/frame/colour.h>
#include <brindle/frame/commands_2d.h>
#include <brindle/frame/frame_end.h>
#include <brindle/program/program.h>
#include <brindle/render3d/commands_3d.h>
#include <brindle/runtime/math_functions.h>

namespace {

constexpr int32_t kCube = 1;
constexpr int32_t kFloor = 2;
const int32_t kWhite = RgbColour(255, 255, 255);
const int32_t kGrass = RgbColour(100, 180, 100);

struct Corner {
  double x, y, z;
};

// One four-cornered face as a strip of two triangles, corners in the winding order.
void AddFace(const Corner (&c)[4], int32_t colour) {
  const double uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) Cmd3DAddVertex(c[i].x, c[i].y, c[i].z, uv[i][0], uv[i][1], colour);
}

// A cube from -1 to 1 on each axis, each face bottom-left, top-left, bottom-right,
// top-right as seen from outside.
void BuildCube() {
  static const Corner kFaces[6][4] = {
      {{-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}},          // +z
      {{1, -1, -1}, {1, 1, -1}, {-1, -1, -1}, {-1, 1, -1}},      // -z
      {{1, -1, 1}, {1, 1, 1}, {1, -1, -1}, {1, 1, -1}},          // +x
      {{-1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {-1, 1, 1}},      // -x
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, 1}, {1, 1, -1}},          // +y
      {{-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, 1}},      // -y
  };
  Cmd3DSetAutoNormals(1);  // flat: the cube keeps its edges
  Cmd3DStartObject(kCube);  // opens the first strip
  for (int i = 0; i < 6; ++i) {
    if (i > 0) Cmd3DNewStrip();  // each face a strip of its own
    AddFace(kFaces[i], kWhite);
  }
  Cmd3DEndObject();
}

// A 12 x 12 floor at y = 0, seen from above.
void BuildFloor() {
  static const Corner kFace[4] = {{-6, 0, 6}, {-6, 0, -6}, {6, 0, 6}, {6, 0, -6}};
  Cmd3DSetAutoNormals(1);
  Cmd3DStartObject(kFloor);
  AddFace(kFace, kGrass);
  Cmd3DEndObject();
}

void Settings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectCaption().AssignCString("Lit scene");
}

int LitScene() {
  BuildCube();
  BuildFloor();
  SetClearColour(RgbColour(20, 40, 90));
  const EngineString help("Left and Right turn the camera, ESC ends");

  // The camera on a circle around the cube, 4 units up, looking at the cube's centre.
  double angle = 29.74;  // degrees: the eye starts at (4, 4, 7)
  for (;;) {
    angle += 1.5 * (KeyState(kKeyRightArrow) - KeyState(kKeyLeftArrow));
    const double radius = 8.0623;  // the length of (4, 7)
    Cmd3DBegin(0.5, 100.0, 60.0);
    Cmd3DSetCamera(radius * SinDegrees(angle), 4, radius * CosDegrees(angle), 0, 1, 0);
    // A point light (a cutoff above 90) at (4, 6, 3), set after the camera: fixed in the world.
    Cmd3DSetLight(0, kWhite, 4, 6, 3, 0, 0, 0, 135);
    Cmd3DDrawObject(kFloor, 0);
    Cmd3DSetTranslation(0, 1, 0);  // the cube stands on the floor
    Cmd3DDrawObject(kCube, 0);
    Cmd3DEnd();
    PrintText(help, 16, 16, 0);
    ShowScreen();
  }
}

const ProgramDescription kLitScene = {.gameMainProgram = LitScene, .applyProjectSettings = Settings};

}  // namespace

int main(int argc, char** argv) { return ProgramEntry(kLitScene, 1, argc, argv); }
