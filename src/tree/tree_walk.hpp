#pragma once

// A tree's sweep (-r): a folder and every folder below it, each swept on its own, depth first,
// its subfolders in the order its sweep met them. Each subfolder is opened relative to its
// parent's open folder and held while it and its own are swept, so at most one folder per level
// is open; the names of a folder's subfolders still to enter are all that is kept of its
// listing. Links, other mounts, trashes and holding folders are never entered.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "removal/holding.hpp"
#include "removal/trash.hpp"
#include "rule/sorted_listing.hpp"
#include "system/directory.hpp"
#include "system/dot_entries.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

// An entry's path from the tree's top, for text alone: the name itself at the top, else the
// folders down to it and the name, each followed by the platform's separator.
class TreePath {
public:
    static constexpr NameChar separator = sizeof(NameChar) > 1 ? NameChar{'\\'} : NameChar{'/'};

    // The path of `name` in the current folder, valid until the next call.
    [[nodiscard]] const NameChar* of(const NameChar* name) noexcept
    {
        if (folder_length_ == 0) {
            return name;
        }
        const std::basic_string_view<NameChar> whole(name);
        text_[folder_length_ - 1] = separator;  // folder() may have cut it off
        NameChar* const at = text_.data() + folder_length_;
        at[whole.copy(at, max_name_length)] = 0;
        return text_.data();
    }

    // The path of the current folder, without its last separator; null at the top.
    [[nodiscard]] const NameChar* folder() noexcept
    {
        if (folder_length_ == 0) {
            return nullptr;
        }
        text_[folder_length_ - 1] = 0;
        return text_.data();
    }

    [[nodiscard]] std::size_t length() const noexcept { return folder_length_; }

    // Goes down into the subfolder `name`; false when memory is short.
    [[nodiscard]] bool enter(const NameChar* name) noexcept
    {
        const std::basic_string_view<NameChar> whole(name);
        try {
            text_.resize(folder_length_ + whole.size() + 1 + max_name_length + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (folder_length_ != 0) {
            text_[folder_length_ - 1] = separator;  // folder() may have cut it off
        }
        whole.copy(text_.data() + folder_length_, whole.size());
        folder_length_ += whole.size();
        text_[folder_length_++] = separator;
        return true;
    }

    // Goes back up to the folder whose path was `length` long.
    void leave(std::size_t length) noexcept { folder_length_ = length; }

private:
    std::vector<NameChar> text_;
    std::size_t folder_length_ = 0;
};

// The subfolders a folder's sweep met, in its order, to be entered once it is over.
class Subfolders {
public:
    // False when memory is short. `beside_a_record`: the folder's listing holds a name that may be
    // its record, were it a held sweep's folder.
    [[nodiscard]] bool add(const NameChar* name, FileIdentity identity,
                           bool beside_a_record) noexcept
    {
        const std::basic_string_view<NameChar> whole(name);
        try {
            starts_.push_back({names_.size(), identity, beside_a_record});
            names_.insert(names_.end(), whole.begin(), whole.end());
            names_.push_back(0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    [[nodiscard]] std::size_t size() const noexcept { return starts_.size(); }
    [[nodiscard]] const NameChar* name(std::size_t index) const noexcept
    {
        return names_.data() + starts_[index].start;
    }
    [[nodiscard]] FileIdentity identity(std::size_t index) const noexcept
    {
        return starts_[index].identity;
    }
    [[nodiscard]] bool beside_a_record(std::size_t index) const noexcept
    {
        return starts_[index].beside_a_record;
    }

private:
    struct Start {
        std::size_t start;
        FileIdentity identity;
        bool beside_a_record;
    };
    std::vector<NameChar> names_;
    std::vector<Start> starts_;
};

// Whether `name` is the ASCII `word`, letter case aside where `any_case`.
[[nodiscard]] inline bool name_is(std::basic_string_view<NameChar> name, std::string_view word,
                                  bool any_case) noexcept
{
    const auto upper = [](auto unit) {
        return unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit;
    };
    return name.size() == word.size() &&
           std::equal(word.begin(), word.end(), name.begin(), [&](char letter, NameChar unit) {
               return any_case ? upper(int(unit)) == upper(int(letter)) : int(unit) == int(letter);
           });
}

// Whether `name`, an entry at the top of a mount or a volume, is a trash's own folder there:
// .Trash, .Trash-UID, $RECYCLE.BIN or System Volume Information.
[[nodiscard]] inline bool is_trash_folder_name(const NameChar* name) noexcept
{
    const std::basic_string_view<NameChar> whole(name);
    constexpr std::size_t user_at = 7;  // after ".Trash-"
    if (whole.size() > user_at && name_is(whole.substr(0, user_at), ".Trash-", false)) {
        return std::all_of(whole.begin() + user_at, whole.end(),
                           [](NameChar unit) { return unit >= '0' && unit <= '9'; });
    }
    return name_is(whole, ".Trash", false) || name_is(whole, "$RECYCLE.BIN", true) ||
           name_is(whole, "System Volume Information", true);
}

// Why a subfolder that open_subdirectory did not enter was passed over.
[[nodiscard]] inline PassedOver passed_over_for(Unentered unentered) noexcept
{
    switch (unentered) {
        case Unentered::other_mount:
            return PassedOver::other_mount;
        case Unentered::replaced:
            return PassedOver::replaced;
        case Unentered::seen:
            return PassedOver::seen;
        case Unentered::none:
        case Unentered::link:
            break;
    }
    return PassedOver::link;
}

// Whether `name` is `folder` and ".record", the name of the record beside a held sweep's folder;
// on Windows, where a name is found whatever the case of its letters, ASCII letters of either
// case alike.
[[nodiscard]] inline bool is_record_name_of(std::basic_string_view<NameChar> name,
                                            std::basic_string_view<NameChar> folder) noexcept
{
    constexpr std::string_view suffix = ".record";
    const auto same = [](NameChar a, NameChar b) {
        const auto lower = [](NameChar unit) {
            return sizeof(NameChar) > 1 && unit >= 'A' && unit <= 'Z' ? NameChar(unit - 'A' + 'a')
                                                                      : unit;
        };
        return lower(a) == lower(b);
    };
    return name.size() == folder.size() + suffix.size() &&
           std::equal(folder.begin(), folder.end(), name.begin(), same) &&
           std::equal(suffix.begin(), suffix.end(), name.begin() + std::ptrdiff_t(folder.size()),
                      [&](char letter, NameChar unit) { return same(NameChar(letter), unit); });
}

// The subfolders among the names of `list`, a folder's sorted listing, in its order, into
// `found`; each link to a folder goes to `passed_over` instead. False when memory is short.
template <typename PassedOverCall>
bool note_subfolders(Directory& directory, const NameList& list, TreePath& path, Subfolders& found,
                     PassedOverCall passed_over)
{
    // The names that may be a held sweep's record: few, and most folders hold none, so that
    // a subfolder beside none is known to be no held sweep's without a look.
    std::vector<std::basic_string_view<NameChar>> records;
    try {
        for (const NameChar* name : list.names()) {
            const std::basic_string_view<NameChar> whole(name);
            const std::size_t suffix = std::string_view(".record").size();
            if (whole.size() > suffix &&
                is_record_name_of(whole.substr(whole.size() - suffix), {})) {
                records.push_back(whole);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto beside_a_record = [&](const NameChar* folder) {
        return std::any_of(records.begin(), records.end(),
                           [&](std::basic_string_view<NameChar> record) {
                               return is_record_name_of(record, folder);
                           });
    };
    for (const NameChar* name : list.names()) {
        if (is_dot_entry(name)) {
            continue;
        }
        EntryKind kind{};
        if (!NameList::kind_of(name, kind)) {
            const EntryStatus status = entry_status(directory, name);
            if (!status.read) {
                continue;
            }
            kind = status.kind;
        }
        if (kind == EntryKind::link && leads_to_folder(directory, name)) {
            passed_over(path.of(name), PassedOver::link);
        } else if (kind == EntryKind::directory &&
                   !found.add(name, list.identity_of(name), beside_a_record(name))) {
            return false;
        }
    }
    return true;
}

// A visit of a tree made of three functions, written in place by its caller; see walk_below.
template <typename Folder, typename PassedOverCall, typename Failed>
struct TreeVisit {
    Folder folder;
    PassedOverCall passed_over;
    Failed failed;
};
template <typename Folder, typename PassedOverCall, typename Failed>
TreeVisit(Folder, PassedOverCall, Failed) -> TreeVisit<Folder, PassedOverCall, Failed>;

// Walks the tree below `top`, which `visit.folder` has swept already, with the subfolders its
// sweep met in `found`:
//     bool folder(Directory&, TreePath&, Subfolders& found)  sweeps a folder; false: stop
//     void passed_over(const NameChar* path, PassedOver)     a subfolder not entered
//     void failed(const NameChar* path, const Failure&)      one that could not be opened
// False when the walk was stopped, or memory ran short (`failure` then says so).
template <typename Visit>
bool walk_below(Directory& top, Subfolders found, TreePath& path, Visit& visit, Failure& failure)
{
    struct Level {
        Directory* directory = nullptr;
        Subfolders subfolders;
        std::size_t next = 0;
        std::size_t path_length = 0;  // of the path to the folder above
    };
    std::vector<Level> levels;
    std::set<FolderIdentity> entered;
    const TrashIdentities trashes = trash_identities(top);
    try {
        levels.push_back({&top, std::move(found), 0, 0});
        entered.insert(folder_identity(top));
    } catch (const std::bad_alloc&) {
        failure = Failure::of_system(ENOMEM);
        return false;
    }
    bool going = true;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (!going || level.next == level.subfolders.size()) {
            Directory* const directory = level.directory;
            const std::size_t above = level.path_length;
            levels.pop_back();
            if (levels.empty()) {
                break;
            }
            if (const Failure closed = close_directory(directory); closed.failed()) {
                visit.failed(path.folder(), closed);
            }
            path.leave(above);
            continue;
        }
        const std::size_t index = level.next++;
        const NameChar* const name = level.subfolders.name(index);
        Directory& parent = *level.directory;
        if ((is_trash_folder_name(name) && is_top_of_mount(parent)) ||
            is_home_trash(parent, name)) {
            visit.passed_over(path.of(name), PassedOver::trash);
            continue;
        }
        if (level.subfolders.beside_a_record(index) && is_held_sweep(parent, name)) {
            visit.passed_over(path.of(name), PassedOver::holding);
            continue;
        }
        Unentered unentered = Unentered::none;
        Failure why;
        Directory* const directory =
            open_subdirectory(parent, name, level.subfolders.identity(index), unentered, why);
        if (directory == nullptr) {
            if (why.failed()) {
                visit.failed(path.of(name), why);
            } else {
                visit.passed_over(path.of(name), passed_over_for(unentered));
            }
            continue;
        }
        bool seen = false;
        try {
            seen = !entered.insert(folder_identity(*directory)).second;
        } catch (const std::bad_alloc&) {
            (void)close_directory(directory);
            failure = Failure::of_system(ENOMEM);
            going = false;
            continue;
        }
        const bool trash = !seen && trashes.holds(folder_identity(*directory));
        if (seen || trash) {
            visit.passed_over(path.of(name), seen ? PassedOver::seen : PassedOver::trash);
            (void)close_directory(directory);
            continue;
        }
        const std::size_t above = path.length();
        if (!path.enter(name)) {
            (void)close_directory(directory);
            failure = Failure::of_system(ENOMEM);
            going = false;
            continue;
        }
        try {
            levels.push_back({directory, {}, 0, above});
        } catch (const std::bad_alloc&) {
            (void)close_directory(directory);
            path.leave(above);
            failure = Failure::of_system(ENOMEM);
            going = false;
            continue;
        }
        going = visit.folder(*directory, path, levels.back().subfolders);
    }
    return going;
}

// Sweeps `top` by `visit.folder`, and where `recursive`, every folder below it as walk_below
// does; false when the walk was stopped.
template <typename Visit>
bool walk_tree(Directory& top, bool recursive, Visit&& visit, Failure& failure)
{
    TreePath path;
    Subfolders found;
    if (!visit.folder(top, path, found)) {
        return false;
    }
    return !recursive || walk_below(top, std::move(found), path, visit, failure);
}

}  // namespace dirsweep
