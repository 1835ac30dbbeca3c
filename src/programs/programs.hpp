#pragma once

// The programs, each everything its entry point does once the process has started: the
// entry points in src/main/ call them, and the tests call them in-process on a fake platform.

#include "system/name.hpp"

namespace dirsweep {

// dirsweep, which reads no arguments but their count: refused when there are any.
[[nodiscard]] int run_dirsweep(int count) noexcept;

// dirsweep-sorted and dirsweep-preview, given their command lines.
[[nodiscard]] int run_dirsweep_sorted(int count, NameChar** arguments);
[[nodiscard]] int run_dirsweep_preview(int count, NameChar** arguments);

// dirsweep-restore: a program on POSIX systems only (the Recycle Bin restores a selection
// itself), whose decisions the tests run on any platform.
[[nodiscard]] int run_dirsweep_restore(int count, NameChar** arguments);

}  // namespace dirsweep
