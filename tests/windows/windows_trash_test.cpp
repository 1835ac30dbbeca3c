// The pure pieces of the Windows trash, in the Windows build of the in-process tests: which
// drives have a Recycle Bin (Wine makes every drive a fixed one).

#include <gtest/gtest.h>

#include <utility>

#include "windows/trash_place.hpp"

namespace dirsweep {
namespace {

TEST(WindowsTrash, OnlyAFixedDriveHasARecycleBin)
{
    const std::pair<UINT, Cause> drives[] = {
        {DRIVE_FIXED, Cause::none},
        {DRIVE_REMOTE, Cause::network_drive},
        {DRIVE_REMOVABLE, Cause::removable_drive},
        {DRIVE_CDROM, Cause::other_drive},
        {DRIVE_RAMDISK, Cause::other_drive},
        {DRIVE_UNKNOWN, Cause::other_drive},
        {DRIVE_NO_ROOT_DIR, Cause::other_drive},
    };
    for (const auto& [type, cause] : drives) {
        EXPECT_EQ(drive_without_bin(type).cause, cause) << type;
    }
}

}  // namespace
}  // namespace dirsweep
