#pragma once

// The little that dirsweep-restore --from=DIR needs of the platform's files to read a holding
// folder: its records listed and read, a held file put back, an emptied sweep's folder removed
// with its record, and a record written anew. Names are UTF-8 (on POSIX systems their own
// bytes; on Windows a UTF-16 unit that pairs with nothing survives, as in holding_record.hpp).
// Each platform implements it in a file of its own; what is decided is holding_records.cpp's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

class HoldingFolder;

// Opens the holding folder at `path`, before the swept folder is opened, so that a relative
// path is the caller's; a link or a file is refused. Null, with why in `failure`.
[[nodiscard]] HoldingFolder* open_holding_folder(const NameChar* path, Failure& failure) noexcept;

// Whether the holding folder is on the folder's own file system, through the same mount, so
// that a file held there could have come from the folder by a rename, and can go back by one.
[[nodiscard]] bool on_the_folders_system(const HoldingFolder& folder,
                                         const Directory& directory) noexcept;

// Where `directory` is, as a record says it: its path from the top of its file system ('/'
// between folders) and the top's identity. False, with why in `failure`.
[[nodiscard]] bool folder_from_top(const Directory& directory, std::string& from_top,
                                   std::string& identity, Failure& failure);

// The names of the records in the holding folder; false, with why in `failure`.
[[nodiscard]] bool record_names(HoldingFolder& folder, std::vector<std::string>& names,
                                Failure& failure);

// The whole text of the record `name`, and when it was last written, in nanoseconds; false,
// with the errno in `error`.
[[nodiscard]] bool read_record_file(HoldingFolder& folder, const std::string& name,
                                    std::string& text, std::int64_t& written, int& error);

// Whether the sweep's folder `sweep` holds `held`, a name or a path in it ('/' between folders).
[[nodiscard]] bool holds_name(HoldingFolder& folder, const std::string& sweep,
                              const std::string& held);

// Moves `held` from the sweep's folder back into `directory` as `name` by one rename that
// replaces nothing: EEXIST where the name is taken, ENOENT where it is not held.
[[nodiscard]] Failure put_back_name(HoldingFolder& folder, const std::string& sweep,
                                    const std::string& held, const std::string& name,
                                    const Directory& directory);

// Removes the sweep's folder where it holds nothing but empty folders (those of a tree's
// sweep), then its record; false where the folder stays.
[[nodiscard]] bool remove_sweep(HoldingFolder& folder, const std::string& sweep,
                                const std::string& record, Failure& failure);

// Writes the record `name` anew with `text`, made durable, in place of the old one.
[[nodiscard]] Failure write_record_file(HoldingFolder& folder, const std::string& name,
                                        std::string_view text);

void close_holding_folder(HoldingFolder* folder) noexcept;

}  // namespace dirsweep
