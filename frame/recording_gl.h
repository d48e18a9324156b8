// A GL that records: installed in place of the real table (frame/gl_table.h), it keeps each
// call with its arguments and answers as a context would, without a window or a driver: names
// counted from 1, a texture-size limit of 4096, 8 stencil bits, no errors, complete
// framebuffers, compiled and linked shaders, the extensions the engine uses listed, zeroed
// pixels for reads. It tracks the state the drawing layer mirrors (capabilities, the selected
// texture unit, each unit's texture enable and binding, texture sizes), so a test can hold
// the layer's record against it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RecordedGlCall {
  std::string name;           // "glEnable"
  std::vector<double> args;   // numbers as given; a pointer as 1, or 0 when null
};

// Installs a fresh recording GL (nothing recorded, nothing enabled, unit 0 selected) and
// tells the layer a new context is current.
void InstallRecordingGl();
// The real GL back; the layer forgets the recording one.
void RemoveRecordingGl();

const std::vector<RecordedGlCall>& RecordedGlCalls();
void ClearRecordedGlCalls();
// The names of the calls recorded since the last clear, in order.
std::vector<std::string> RecordedGlNames();

// The state the recording GL holds now.
bool RecordedCapabilityOn(uint32_t capability);  // any glEnable capability but GL_TEXTURE_2D
int RecordedActiveUnit();
bool RecordedUnitTextureOn(int unit);
uint32_t RecordedUnitTexture(int unit);
