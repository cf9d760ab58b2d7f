#pragma once
// Reader of text ".x" mesh files ("xof 0302txt 0032"). Every mesh of the file is merged into one,
// moved by the transforms of its frames; n-sided faces are split into fans of triangles; a
// vertex used with different normals is split. Binary and compressed files are refused.

#include <string>
#include <string_view>

#include "platform/mesh_data.h"
#include "platform/file_result.h"

namespace platform {

// Parses a whole file held in memory. On failure (Malformed, with a short reason) *out is left
// unspecified.
ReadResult ReadXText(std::string_view bytes, MeshData* out);

// Reads the file at path (each name matched case-insensitively, see paths.h); out->folder becomes
// the folder of the file found. Unreadable or Malformed, with the reason, on failure.
ReadResult LoadXFile(const std::string& path, MeshData* out);

} // namespace platform
