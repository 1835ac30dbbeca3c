// The Windows half of trash_records.hpp. The Recycle Bin puts back what it holds itself, from its
// own view, and dates each file as it arrived rather than by its sweep: dirsweep-restore reads no
// trash on Windows, and says so. What the holding folder's restore needs of the folder is here.

#include "restore/trash_records.hpp"

#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "windows/directory_record.hpp"
#include "windows/holding_place.hpp"

namespace dirsweep {

struct FolderTrashes {};

FolderTrashes* open_folder_trashes(const Directory& /*directory*/, Failure& failure) noexcept
{
    failure = {Cause::recycle_bin_restores, 0};
    return nullptr;
}

void match_folders_below(FolderTrashes& /*trashes*/) noexcept {}

std::size_t place_count(const FolderTrashes& /*trashes*/) noexcept
{
    return 0;
}

std::string_view place_path(const FolderTrashes& /*trashes*/, std::size_t /*index*/) noexcept
{
    return {};
}

Failure read_records(FolderTrashes& /*trashes*/, std::size_t /*index*/,
                     std::vector<TrashedEntry>& /*entries*/, OtherFolders& /*others*/)
{
    return {};
}

bool holds_file(const FolderTrashes& /*trashes*/, const TrashedEntry& /*entry*/) noexcept
{
    return false;
}

bool name_taken(const Directory& directory, const TrashedEntry& entry) noexcept
{
    wchar_t path[longest_path] = {};
    return !join_name(path, directory.path, directory.folder_length, entry.name) ||
           GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool claim_record(FolderTrashes& /*trashes*/, const TrashedEntry& /*entry*/) noexcept
{
    return true;
}

Failure put_back_file(const FolderTrashes& /*trashes*/, const Directory& /*directory*/,
                      const TrashedEntry& /*entry*/) noexcept
{
    return Failure::of_system(ENOENT);
}

Failure drop_record(FolderTrashes& /*trashes*/, const TrashedEntry& /*entry*/) noexcept
{
    return {};
}

std::string file_path(const FolderTrashes& /*trashes*/, const TrashedEntry& /*entry*/)
{
    return {};
}

std::string record_path(const FolderTrashes& /*trashes*/, const TrashedEntry& /*entry*/)
{
    return {};
}

std::int64_t time_of_records_now() noexcept
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32U) | now.dwLowDateTime;
    return static_cast<std::int64_t>(ticks) * 100;
}

void close_folder_trashes(FolderTrashes* trashes) noexcept
{
    delete trashes;
}

}  // namespace dirsweep
