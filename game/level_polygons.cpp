/*
 * Computes a fast sine and cosine and draws a regular polygon with them as a triangle fan through
 * the command layer. The cosine is the sine a quarter turn on. DrawLevelPolygon steps an angle
 * round the circle and adds RotationAngle to each corner; it reads that global and Level, so both
 * must be set before the call.
 */
#include "game/level_polygons.h"

#include "game/game_commands.h"
#include "game/game_state.h"
#include "runtime/number_text.h"

double FastSinDegrees(double angle) {
  double product = angle * 182.0444444444444;
  // Outside 32 bits the conversion gives INT32_MIN, whose low 16 bits are 0: a sine of 0.
  int32_t u = product > -2147483649.0 && product < 2147483648.0 ? SaturateToInt32(product) : INT32_MIN;
  // The low 16 bits are the place within a turn of 65536 units, so negative angles wrap: -16384
  // becomes 49152.
  double t = double(uint32_t(u) & 0xFFFFu);
  if (t <= 32767) {
    double m = t * (5.790101276423631e-05 - t * 1.767113300842517e-09);
    return m * (m + 1.633843488304938);
  }
  // b runs from 0 down to -32767 here, which makes m and the result zero or negative.
  double b = 32768 - t;
  double m = b * (b * 1.767113300842517e-09 + 5.790101276423631e-05);
  return m * (1.633843488304938 - m);
}

double FastCosDegrees(double angle) { return FastSinDegrees(angle + 90); }

double CirclesOverlap(double x1, double y1, double r1, double x2, double y2, double r2) {
  double reach = r1 + r2;
  return reach * reach > (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) ? 1 : 0;
}

double ReturnZero() { return 0; }

void DrawLevelPolygon(double x, double y, double rx, double ry, int32_t colour) {
  GameCommands& cmd = Cmd();
  cmd.BeginPolygon(-1, 0);
  cmd.AddPolygonVertex(x, y, 0, 0, colour);
  double step = 360 / (Level + 4);
  double a = 0;
  // Level stays within 0..15 in play; the bound only keeps a corrupt level from looping.
  for (int32_t corner = 0; corner < 4096; ++corner) {
    bool last = false;
    if (a >= 360) {
      a = 360;
      last = true;
    }
    cmd.AddPolygonVertex(x + rx * FastCosDegrees(a + RotationAngle), y - ry * FastSinDegrees(a + RotationAngle), 0,
                         0, colour);
    if (last) break;
    a = a + step;
  }
  cmd.EndPolygon();
}
