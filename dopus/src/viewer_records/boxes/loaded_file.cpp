#include "tarnwick/viewer_records/boxes/loaded_file.h"

namespace tarnwick::dopus {

// Out of line: the arrangement's record is complete only here.
LoadedFile::LoadedFile() = default;
LoadedFile::~LoadedFile() = default;
LoadedFile::LoadedFile(LoadedFile&&) noexcept = default;
LoadedFile& LoadedFile::operator=(LoadedFile&&) noexcept = default;

}  // namespace tarnwick::dopus
