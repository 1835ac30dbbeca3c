#pragma once

// Where a restore takes files back from: a source of records and the files they name, in one or
// more places. Two sources are one idea: the folder's trashes (trash_records.hpp: each trash that
// may hold its files, a place each) and a holding folder (holding_records.hpp: one place). The
// restore reads, judges and puts back through these calls alone, whichever it is given.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "restore/holding_records.hpp"
#include "restore/restore_plan.hpp"
#include "restore/trash_records.hpp"
#include "system/directory.hpp"
#include "system/failure.hpp"

namespace dirsweep {

template <typename Source>
concept RestoreSource = requires(Source& source, const Source& held, std::size_t index,
                                 std::vector<TrashedEntry>& entries, OtherFolders& others,
                                 const Directory& directory, const TrashedEntry& entry)
{
    // How many places it has, and the path of one, for messages.
    {
        place_count(held)
        } -> std::same_as<std::size_t>;
    {
        place_path(held, index)
        } -> std::same_as<std::string_view>;
    // The records of one place that name files of the folder, and what others it holds.
    {
        read_records(source, index, entries, others)
        } -> std::same_as<Failure>;
    // Whether it still holds the entry's file; the file moved back, replacing nothing.
    {
        holds_file(held, entry)
        } -> std::same_as<bool>;
    {
        put_back_file(held, directory, entry)
        } -> std::same_as<Failure>;
    // The entry's record locked against a sweep still writing it, and dropped once done with.
    {
        claim_record(source, entry)
        } -> std::same_as<bool>;
    {
        drop_record(source, entry)
        } -> std::same_as<Failure>;
    // The paths of the entry's file and record, for messages.
    {
        file_path(held, entry)
        } -> std::same_as<std::string>;
    {
        record_path(held, entry)
        } -> std::same_as<std::string>;
};

static_assert(RestoreSource<FolderTrashes>);
static_assert(RestoreSource<HoldingRecords>);

}  // namespace dirsweep
