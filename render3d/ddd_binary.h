// .ddd model files: the binary form (read and written) and the entry point that reads
// either form.
#pragma once
#include <cstdint>
#include <string>

#include "ddd_byte_reader.h"
#include "mesh_model.h"

constexpr uint32_t kDddMagic = 0x00C6B317;

// Replaces the mesh with the file's frames and palette; true when a binary or a text
// model was read. A refused file leaves the mesh empty and writes two log lines.
bool LoadDddMesh(MeshObject& mesh, const char* fileName);
// Writes the mesh as a binary model of version 2.0 through a temporary file renamed over
// the target; true when the whole file was saved.
bool SaveDddMesh(const MeshObject& mesh, const char* fileName);
// The same; on failure `failure` says why, as a user can read it.
bool SaveDddMesh(const MeshObject& mesh, const char* fileName, std::string& failure);
