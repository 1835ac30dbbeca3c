#pragma once

// The folders below an open one that files go back to, reached from it a part at a time as a
// tree's sweep enters folders: each opened relative to its parent's open folder, never through
// a link, never into another mount. The last chain stays open for the next file, which is most
// often in the same folder.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"
#include "text/utf8.hpp"

namespace dirsweep {

class FolderReach {
public:
    explicit FolderReach(Directory& top) noexcept : top_(top) {}
    ~FolderReach() { leave(0); }
    FolderReach(const FolderReach&) = delete;
    FolderReach& operator=(const FolderReach&) = delete;
    FolderReach(FolderReach&&) = delete;
    FolderReach& operator=(FolderReach&&) = delete;

    // The folder at `path` from the top ('/' between folders; empty: the top itself), opened;
    // null, with why in `failure`, where a part of it is missing, a link, another mount or no
    // longer a folder, or cannot be opened.
    [[nodiscard]] Directory* reach(std::string_view path, Failure& failure) noexcept
    {
        std::size_t depth = 0;
        std::size_t at = 0;
        // The parts already open are kept.
        while (at < path.size() && depth < names_.size()) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            if (path.substr(at, end - at) != names_[depth]) {
                break;
            }
            ++depth;
            at = end + 1;
        }
        leave(depth);
        while (at < path.size()) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            if (!enter(path.substr(at, end - at), failure)) {
                return nullptr;
            }
            at = end + 1;
        }
        return chain_.empty() ? &top_ : chain_.back();
    }

private:
    // A part of a path, as UTF-8 (POSIX: its own bytes), as the platform names it.
    template <typename Char>
    static bool as_name(std::string_view part, std::array<Char, max_name_length + 1>& name) noexcept
    {
        if constexpr (sizeof(Char) == 1) {
            if (part.size() > max_name_length) {
                return false;
            }
            part.copy(name.data(), part.size());
            return true;
        } else {
            return units_of_utf8(part, std::span<Char>(name)) != std::string_view::npos;
        }
    }

    Directory& current() noexcept { return chain_.empty() ? top_ : *chain_.back(); }

    bool enter(std::string_view part, Failure& failure) noexcept
    {
        std::array<NameChar, max_name_length + 1> name{};
        if (part.empty() || part == "." || part == ".." || !as_name(part, name)) {
            failure = Failure::of_system(ENOENT);
            return false;
        }
        Unentered unentered = Unentered::none;
        Directory* const below =
            open_subdirectory(current(), name.data(), no_identity, unentered, failure);
        if (below == nullptr) {
            if (!failure.failed()) {
                failure = {unentered == Unentered::other_mount ? Cause::folder_other_mount
                           : unentered == Unentered::replaced  ? Cause::folder_replaced
                                                               : Cause::folder_link,
                           0};
            }
            return false;
        }
        try {
            names_.emplace_back(part);
            chain_.push_back(below);
        } catch (const std::bad_alloc&) {
            if (names_.size() > chain_.size()) {
                names_.pop_back();
            }
            (void)close_directory(below);
            failure = Failure::of_system(ENOMEM);
            return false;
        }
        return true;
    }

    // Closes the folders below the first `depth` of the chain.
    void leave(std::size_t depth) noexcept
    {
        while (chain_.size() > depth) {
            (void)close_directory(chain_.back());
            chain_.pop_back();
            names_.pop_back();
        }
    }

    Directory& top_;
    std::vector<Directory*> chain_;
    std::vector<std::string> names_;
};

}  // namespace dirsweep
