#pragma once

// What the trash's end-to-end cases share: a home of each case's own, a trash read back whole,
// loop-mounted images and the shim that meets races.

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {

// The parts one after another (GCC 12 warns of an overlap, wrongly, in a chain of +).
template <typename... Parts>
inline std::string cat(const Parts&... parts)
{
    std::string joined;
    (joined.append(parts), ...);
    return joined;
}

// A path quoted for the shell the shim's step runs in (no path here holds a quote).
inline std::string quoted(const fs::path& path)
{
    return cat("'", path.string(), "'");
}

inline std::string percent_decoded(std::string_view encoded)
{
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            bytes +=
                static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += encoded[i];
        }
    }
    return bytes;
}

// What a trash holds: for each file, the path its info file gives (decoded), and the name it
// has in files/. Each info file is checked whole on the way.
inline std::map<std::string, std::string> trashed_files(const fs::path& trash)
{
    std::map<std::string, std::string> held;
    if (!fs::exists(trash / "info")) {
        return held;
    }
    const std::regex whole(
        "\\[Trash Info\\]\nPath=([A-Za-z0-9_.~/%-]+)\n"
        "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        const std::string info = entry.path().filename().string();
        const std::string text = read_whole(entry.path());
        std::smatch parts;
        EXPECT_TRUE(std::regex_match(text, parts, whole)) << info << ": " << text;
        EXPECT_LE(info.size(), 255U);
        EXPECT_TRUE(info.ends_with(".trashinfo")) << info;
        const std::string name = info.substr(0, info.size() - std::string(".trashinfo").size());
        EXPECT_TRUE(fs::exists(fs::symlink_status(trash / "files" / name))) << name;
        held[parts.size() > 1 ? percent_decoded(parts[1].str()) : info] = name;
    }
    return held;
}

inline std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

inline std::string lines(const std::vector<std::string>& texts, const std::string& end)
{
    std::string joined;
    for (const std::string& text : texts) {
        joined += text + end;
    }
    return joined;
}

// The base of these cases: a home of their own beside the sandbox, which the runs are given.
template <Place place>
class TrashAt : public ProgramAt<place> {
protected:
    void SetUp() override
    {
        ProgramAt<place>::SetUp();
        fs::create_directory(home());
    }
    [[nodiscard]] fs::path home() const { return this->box.base() / "home"; }
    [[nodiscard]] fs::path home_trash() const { return home() / ".local/share/Trash"; }
    [[nodiscard]] ProcessOptions at_home(ProcessOptions options = {}) const
    {
        options.environment = {{"HOME", home().string()}, {"XDG_DATA_HOME", ""}};
        return options;
    }
    // The same for another program, run in `where`.
    [[nodiscard]] ProcessOptions at_home_in(const fs::path& where) const
    {
        ProcessOptions options = at_home();
        options.working_directory = where;
        options.capture_directory = this->box.base();
        return options;
    }
    [[nodiscard]] fs::path in_work(const std::string& name) const
    {
        return this->box.work() / name;
    }
};

// Fills the file system of `drive` with a file `filler` in it, leaving `left` bytes free (whole
// pages of it, as tmpfs counts them).
inline void fill(const fs::path& drive, std::uintmax_t left = 0)
{
    {
        std::ofstream filler(drive / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size()))) {
        }
    }
    fs::resize_file(drive / "filler", fs::file_size(drive / "filler") - left);
}

// A sparse image of `size` bytes, given a file system by `mkfs` (a command and its options).
inline bool made_image(const fs::path& image, std::uintmax_t size, std::vector<std::string> mkfs)
{
    std::ofstream(image).close();
    fs::resize_file(image, size);
    mkfs.push_back(image.string());
    return run_quietly(mkfs);
}

inline const char* why_no_mount()
{
    return geteuid() != 0 ? "needs root, to mount a file system of its own" : nullptr;
}

// Options that preload the shim, which runs `step` just before the first of the `calls` on
// `name`, and where `refused` names a call, makes it fail with `error`.
inline ProcessOptions shimmed(ProcessOptions options, const std::string& calls,
                              const std::string& name, const std::string& step,
                              const std::string& refused = "", int error = 0)
{
    using namespace std::string_literals;
    EXPECT_FALSE(target().shim.empty()) << "--shim names the library that meets races";
    for (const auto& [variable, value] :
         {std::pair{"LD_PRELOAD"s, target().shim}, std::pair{"DIRSWEEP_SHIM_BEFORE"s, calls},
          std::pair{"DIRSWEEP_SHIM_NAME"s, name}, std::pair{"DIRSWEEP_SHIM_RUN"s, step},
          std::pair{"DIRSWEEP_SHIM_REFUSE"s, refused},
          std::pair{"DIRSWEEP_SHIM_ERRNO"s, std::to_string(error)},
          // The sanitizers' runtime wants to be loaded first; the shim is, in their build.
          std::pair{"ASAN_OPTIONS"s, "verify_asan_link_order=0"s}}) {
        options.environment.emplace_back(variable, value);
    }
    return options;
}

}  // namespace dirsweep::testing
