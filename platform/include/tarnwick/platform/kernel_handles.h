// The owners of kernel objects, under the platform's names: the tree's one
// set lives in the core (tarnwick/base/win_handles.h), where the render
// helper's transport, which links no platform code, uses it too.
#pragma once

#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

using tarnwick::EventHandle;
using tarnwick::FileHandle;
using tarnwick::FolderSearch;
using tarnwick::KernelHandle;
using tarnwick::MappedView;
using tarnwick::MutexHandle;
using tarnwick::PipeHandle;
using tarnwick::ProcessHandle;
using tarnwick::SectionHandle;
using tarnwick::SnapshotHandle;
using tarnwick::ThreadHandle;
using tarnwick::TokenHandle;

}  // namespace tarnwick::platform
