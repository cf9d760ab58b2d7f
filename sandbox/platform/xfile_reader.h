#pragma once
// Reader of text ".x" mesh files ("xof 0302txt 0032"). Every mesh of the file is merged into one,
// moved by the transforms of its frames; n-sided faces are split into fans of triangles; a
// vertex used with different normals is split. Binary and compressed files are refused.

#include <string>
#include <string_view>

#include "platform/mesh_data.h"

namespace platform {

// Parses a whole file held in memory. On failure returns false, leaves *out unspecified and
// writes a short reason into *error (when given).
bool ReadXText(std::string_view bytes, MeshData* out, std::string* error = nullptr);

// Reads the file at path (each name matched case-insensitively, see paths.h); out->folder becomes
// the folder of the file found.
bool LoadXFile(const std::string& path, MeshData* out, std::string* error = nullptr);

} // namespace platform
