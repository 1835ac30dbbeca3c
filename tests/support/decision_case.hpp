#pragma once

// A case of the in-process tables: a program, its arguments and a made-up folder, and what it
// must do there. Shared by the tables of decisions.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_platform.hpp"

namespace dirsweep::fake {

struct Case {
    const char* what;
    Which program;
    std::vector<std::string> arguments{};
    Folder folder{};
    int status = 0;
    std::vector<std::string> deleted{};  // in the order they went
    std::vector<std::string> trashed{};
    std::vector<std::string> moved{};  // into a holding folder
    std::string errors{};
    std::string output{};
    std::vector<std::string> restored{};  // in the order they came back
    std::vector<std::string> dropped{};   // the trash records removed, by their names there
};

inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

// Plain files.
inline std::vector<Entry> files(const std::vector<std::string>& names)
{
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        entries.push_back({.name = name});
    }
    return entries;
}

// "." and "..", then `rest`.
inline std::vector<Entry> with_dots(std::vector<Entry> rest)
{
    std::vector<Entry> entries = {{.name = ".", .kind = EntryKind::directory},
                                  {.name = "..", .kind = EntryKind::directory}};
    entries.insert(entries.end(), rest.begin(), rest.end());
    return entries;
}

inline Folder listing(std::vector<Entry> entries)
{
    return Folder{.entries = std::move(entries)};
}

template <typename Change>
Folder listing(std::vector<Entry> entries, Change change)
{
    Folder folder = listing(std::move(entries));
    change(folder);
    return folder;
}

// A file system whose top directory this user may not write.
inline void no_trash(Folder& folder)
{
    folder.trash_path = "/top/.Trash-1000";
    folder.trash_failure = Failure::of_system(EACCES);
}

inline void expect_case(const Case& c)
{
    const Log log = run(c.program, c.folder, c.arguments);
    EXPECT_EQ(log.status, c.status);
    EXPECT_EQ(log.deleted, c.deleted);
    EXPECT_EQ(log.trashed, c.trashed);
    EXPECT_EQ(log.moved, c.moved);
    EXPECT_EQ(log.errors, c.errors);
    EXPECT_EQ(log.output, c.output);
    EXPECT_EQ(log.restored, c.restored);
    EXPECT_EQ(log.dropped, c.dropped);
}

}  // namespace dirsweep::fake
