#pragma once

// The pure pieces of a plan (dirsweep-preview --plan=FILE, dirsweep-sorted --apply=FILE): how it
// is written and how it is read back and checked. No system call is made here.
//
// A plan is text, for people and scripts alike, one line each:
//
//     # dirsweep plan 1
//     # folder: <the folder's absolute path, escaped>
//     # identity: <its file system and its own number>
//     # options: <the options that decided>
//     # made: YYYY-MM-DDThh:mm:ssZ
//     # fields: fate, group, identity, size, modified, check, name
//     FATE<tab>GROUP<tab>IDENTITY<tab>SIZE<tab>MODIFIED<tab>CHECK<tab>NAME      (an entry each)
//     # end
//
// FATE is the preview's word; GROUP a number from 1; IDENTITY, SIZE and MODIFIED what the plan
// saw of the entry; CHECK binds a removal to the plan it was made in, its group, its entry and
// its name, so that a line changed to remove what the plan kept is told; NAME is the entry's name
// (a path from the folder, '/' between folders, for a tree), escaped losslessly so that one line
// is one record and no editor changes a name unseen. Names are bytes: a POSIX name's own, a
// Windows name's UTF-16 as UTF-8 where a unit that pairs with nothing takes the three bytes its
// value would (`units`).

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "directory.hpp"
#include "utf8.hpp"

namespace dirsweep::plan {

inline constexpr std::string_view first_line = "# dirsweep plan 1";
inline constexpr std::string_view any_version = "# dirsweep plan ";
inline constexpr std::string_view last_line = "# end";
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Whether `text`, the beginning of a file, is a plan's of any version: a file a new plan may
// take the place of.
[[nodiscard]] inline bool begins_a_plan(std::string_view text) noexcept
{
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    return text.starts_with(any_version);
}

// What a plan's entry is to a removal: the member that stays for its group (kept, or staying by
// the options), one to remove, or one the sweep would have tried and been refused.
enum class Role : unsigned char { stays, removes, refused };

// The words a record's fate may be, as the preview writes them, and what each says.
struct FateWord {
    std::string_view word;
    Role role;
    bool directory;  // a kept directory, whose size and time change with what it holds
};
inline constexpr std::array<FateWord, 14> fate_words = {{
    {"keep", Role::stays, false},
    {"keep: directory", Role::stays, true},
    {"keep: link", Role::stays, false},
    {"keep: special", Role::stays, false},
    {"stay: preferred", Role::stays, false},
    {"stay: protected", Role::stays, false},
    {"stay: link target", Role::stays, false},
    {"delete", Role::removes, false},
    {"refuse: directory", Role::refused, false},
    {"refuse: read-only", Role::refused, false},
    {"refuse: no status", Role::refused, false},
    {"refuse: replaced", Role::refused, false},
    {"refuse: bad name", Role::refused, false},
    {"refuse: link", Role::refused, false},
}};
inline constexpr std::string_view removal_word = "delete";

// Appends `name` escaped: \\, \t, \n, \r; \xHH for another control character and, on POSIX
// systems, for a byte that begins no well-formed UTF-8 character; \uHHHH for U+0080 to U+009F,
// U+2028, U+2029 and (Windows) a unit that pairs with nothing; \x20 for a space at either end.
inline void append_escaped_name(std::string_view name, bool units, std::string& out)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    const auto hex = [&](std::string_view lead, unsigned value, int count) {
        out.append(lead);
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4) {
            out.push_back(digits[(value >> unsigned(shift)) & 0xFU]);
        }
    };
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        std::size_t length = utf8_character_length(name.substr(at));
        const bool lone_unit = length == 0 && units && byte == 0xED && at + 2 < name.size() &&
                               static_cast<unsigned char>(name[at + 1]) >= 0xA0 &&
                               (static_cast<unsigned char>(name[at + 2]) & 0xC0U) == 0x80;
        if (lone_unit) {
            const auto second = static_cast<unsigned char>(name[at + 1]);
            const auto third = static_cast<unsigned char>(name[at + 2]);
            hex("\\u", 0xD000U | ((second & 0x3FU) << 6U) | (third & 0x3FU), 4);
            at += 3;
            continue;
        }
        if (length == 0) {
            hex("\\x", byte, 2);
            ++at;
            continue;
        }
        const char32_t code = decode_utf8(name.substr(at), length);
        const bool at_end = at == 0 || at + length == name.size();
        if (code == '\\') {
            out.append("\\\\");
        } else if (code == '\t') {
            out.append("\\t");
        } else if (code == '\n') {
            out.append("\\n");
        } else if (code == '\r') {
            out.append("\\r");
        } else if (code < 0x20 || code == 0x7F || (code == ' ' && at_end)) {
            hex("\\x", unsigned(code), 2);
        } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            hex("\\u", unsigned(code), 4);
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
}

// Why a plan is refused whole, and the line that says so (0: the plan as a whole).
enum class Fault : unsigned char {
    none,
    empty,            // the file holds nothing
    not_a_plan,       // its first line is no plan's
    other_version,    // a plan of a version this one does not read
    no_folder,        // its header names no folder or no identity
    no_record,        // a line that is no record
    control,          // a raw control character, or a line break inside a line
    not_utf8,         // a byte that is not UTF-8 (a re-save in an old code page)
    bad_name,         // a name with an empty, ".", ".." or absolute part, or an escape unknown
    not_for_removal,  // a removal the plan did not make: its check is not a removal's
    split_group,      // a group whose members are in two folders
    no_survivor,      // a group with a removal and no member that stays
    cut_short,        // no "# end" line: the plan was not written whole
    after_end,        // a line after "# end"
};
struct ReadFault {
    Fault fault = Fault::none;
    std::size_t line = 0;
};

// One entry of a plan, read back: its name unescaped.
struct Record {
    Role role = Role::stays;
    bool directory = false;
    std::uint64_t group = 0;
    FileIdentity identity = no_identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string path;  // '/' between folders
    std::size_t line = 0;
    std::size_t folder_length = 0;  // of the folder part of `path`, without its last '/'
    bool in_folder_below = false;   // `path` has a folder part

    // The folder it is in, from the plan's folder, and its name there.
    [[nodiscard]] std::string_view folder() const noexcept
    {
        return std::string_view(path).substr(0, folder_length);
    }
    [[nodiscard]] std::string_view name() const noexcept
    {
        return std::string_view(path).substr(in_folder_below ? folder_length + 1 : 0);
    }
};

struct Plan {
    std::string folder;  // unescaped
    std::string identity;
    std::string made;
    std::vector<Record> records;  // in the plan's order
};

// What binds a record to its plan: FNV-1a over the plan's identity and time (the seed, the same
// for each of its records), the record's group, its entry's identity, its path and whether it
// removes.
[[nodiscard]] inline std::uint64_t fnv_1a(std::uint64_t hash, std::string_view field) noexcept
{
    for (const char c : field) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
    }
    return (hash ^ 0xFFU) * 0x100000001b3U;  // no two fields run into one
}
[[nodiscard]] inline std::uint64_t check_seed(std::string_view identity,
                                              std::string_view made) noexcept
{
    return fnv_1a(fnv_1a(0xcbf29ce484222325U, identity), made);
}
[[nodiscard]] inline std::uint64_t record_check(std::uint64_t seed, std::uint64_t group,
                                                FileIdentity entry, std::string_view path,
                                                bool removes) noexcept
{
    std::array<char, 24> number{};
    const auto text = [&](std::uint64_t value) {
        return std::string_view(
            number.data(),
            std::size_t(std::to_chars(number.begin(), number.end(), value).ptr - number.data()));
    };
    std::uint64_t hash = fnv_1a(seed, text(group));
    hash = fnv_1a(hash, text(entry));
    hash = fnv_1a(hash, path);
    return fnv_1a(hash, removes ? "removes" : "stays");
}

// The header's lines, each ended by "\n": `folder` unescaped, `options` as the preview was
// given them (escaped here), `made` as "YYYY-MM-DDThh:mm:ssZ".
inline void append_header(std::string_view folder, bool units, std::string_view identity,
                          std::string_view options, std::string_view made, std::string& out)
{
    out.append(first_line);
    out.append("\n# folder: ");
    append_escaped_name(folder, units, out);
    out.append("\n# identity: ");
    out.append(identity);
    out.append("\n# options: ");
    append_escaped_name(options, units, out);
    out.append("\n# made: ");
    out.append(made);
    out.append("\n# fields: fate, group, identity, size, modified, check, name\n");
}

// One record's line, ended by "\n".
inline void append_record(std::string_view fate, std::uint64_t group, FileIdentity identity,
                          std::uint64_t size, std::int64_t modified, std::uint64_t check,
                          std::string_view path, bool units, std::string& out)
{
    std::array<char, 24> number{};
    const auto put = [&](auto value) {
        out.append(number.data(), std::to_chars(number.begin(), number.end(), value).ptr);
        out.push_back('\t');
    };
    out.append(fate);
    out.push_back('\t');
    put(group);
    put(identity);
    put(size);
    put(modified);
    constexpr std::string_view digits = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(digits[(check >> unsigned(shift)) & 0xFU]);
    }
    out.push_back('\t');
    append_escaped_name(path, units, out);
    out.push_back('\n');
}

namespace detail {

// Undoes append_escaped_name for one part's text; false for an escape it never writes.
inline bool unescape(std::string_view text, bool units, std::string& out)
{
    const auto value_of = [](std::string_view digits, unsigned& value) {
        value = 0;
        for (const char c : digits) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + unsigned(digit);
        }
        return true;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            // Up to the next escape at once.
            const std::size_t plain = std::min(text.find('\\', at), text.size());
            out.append(text.substr(at, plain - at));
            at = plain - 1;
            continue;
        }
        if (++at == text.size()) {
            return false;
        }
        unsigned value = 0;
        switch (text[at]) {
            case '\\':
                out.push_back('\\');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'x':
                if (text.substr(at + 1).size() < 2 || !value_of(text.substr(at + 1, 2), value) ||
                    (units && value >= 0x80)) {
                    return false;
                }
                out.push_back(static_cast<char>(value));
                at += 2;
                break;
            case 'u': {
                if (text.substr(at + 1).size() < 4 || !value_of(text.substr(at + 1, 4), value)) {
                    return false;
                }
                const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
                if (value < 0x80 || (surrogate && !units)) {
                    return false;
                }
                if (value < 0x800) {
                    out.push_back(static_cast<char>(0xC0U | (value >> 6U)));
                } else {
                    out.push_back(static_cast<char>(0xE0U | (value >> 12U)));
                    out.push_back(static_cast<char>(0x80U | ((value >> 6U) & 0x3FU)));
                }
                out.push_back(static_cast<char>(0x80U | (value & 0x3FU)));
                at += 4;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Whether a line holds only what a plan writes raw: UTF-8, no control character but the tab,
// none of U+0080 to U+009F, U+2028 and U+2029.
inline Fault raw_fault(std::string_view line) noexcept
{
    for (std::size_t at = 0; at < line.size();) {
        // Most of a plan is printable ASCII, which needs no decoding: eight bytes at a time where
        // none is a control character, DEL or beyond ASCII.
        if (line.size() - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, line.data() + at, sizeof word);
            constexpr std::uint64_t ones = 0x0101010101010101U;
            constexpr std::uint64_t highs = 0x8080808080808080U;
            // A byte below 0x20 or above 0x7E sets its high bit in one of these.
            const std::uint64_t odd = (word - ones * 0x20U) | (word + ones * 0x01U) | word;
            if ((odd & highs) == 0) {
                at += 8;
                continue;
            }
        }
        if (const auto byte = static_cast<unsigned char>(line[at]);
            (byte >= 0x20 && byte < 0x7F) || byte == '\t') {
            ++at;
            continue;
        }
        const std::size_t length = utf8_character_length(line.substr(at));
        if (length == 0) {
            return Fault::not_utf8;
        }
        const char32_t code = decode_utf8(line.substr(at), length);
        if ((code < 0x20 && code != '\t') || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||
            code == 0x2028 || code == 0x2029) {
            return Fault::control;
        }
        at += length;
    }
    return Fault::none;
}

// Whether every part of `path` names an entry: none empty, ".", ".." or holding what no name
// may (a NUL; on Windows a backslash).
inline bool sound_path(std::string_view path, bool units) noexcept
{
    std::size_t at = 0;
    while (true) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string_view::npos ||
            (units && part.find('\\') != std::string_view::npos)) {
            return false;
        }
        if (end == path.size()) {
            return true;
        }
        at = end + 1;
    }
}

template <typename Number>
bool number_of(std::string_view text, Number& value) noexcept
{
    // Up to 18 digits cannot overflow, and need no checks per digit: nearly every number here.
    const bool negative = std::is_signed_v<Number> && text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (!digits.empty() && digits.size() <= 18) {
        std::uint64_t magnitude = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return false;
            }
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        }
        value = negative ? static_cast<Number>(-static_cast<std::int64_t>(magnitude))
                         : static_cast<Number>(magnitude);
        return true;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
           text[0] != '+';
}

// The 16 hexadecimal digits of a check.
inline bool check_of(std::string_view text, std::uint64_t& value) noexcept
{
    if (text.size() != 16) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4U | static_cast<unsigned>(digit);
    }
    return true;
}

}  // namespace detail

// Reads and checks the whole plan `text` into `plan`: Fault::none, or the first fault met and
// its line. A plan with any fault is never applied in part.
[[nodiscard]] inline ReadFault read_plan(std::string_view text, bool units, Plan& plan)
{
    plan = {};
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    if (text.empty()) {
        return {Fault::empty, 0};
    }
    std::size_t number = 0;
    bool ended = false;
    bool folder_given = false;
    struct Check {
        std::uint64_t value;
        std::size_t record;
    };
    std::vector<Check> checks;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (number == 1) {
            if (line != first_line) {
                return {line.starts_with(any_version) ? Fault::other_version : Fault::not_a_plan,
                        number};
            }
            continue;
        }
        if (ended) {
            return {Fault::after_end, number};
        }
        if (const Fault fault = detail::raw_fault(line); fault != Fault::none) {
            return {fault, number};
        }
        if (line == last_line) {
            ended = true;
            continue;
        }
        if (line.starts_with('#')) {
            if (line.starts_with("# folder: ")) {
                plan.folder.clear();
                if (!detail::unescape(line.substr(10), units, plan.folder) || plan.folder.empty()) {
                    return {Fault::no_folder, number};
                }
                folder_given = true;
            } else if (line.starts_with("# identity: ")) {
                plan.identity = line.substr(12);
            } else if (line.starts_with("# made: ")) {
                plan.made = line.substr(8);
            }
            continue;
        }
        // FATE, GROUP, IDENTITY, SIZE, MODIFIED, CHECK, NAME
        std::array<std::string_view, 7> fields{};
        std::size_t count = 0;
        while (count < fields.size() - 1) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string_view::npos) {
                break;
            }
            fields[count++] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        fields[count++] = line;
        Record record;
        record.line = number;
        const auto* const word = std::ranges::find(fate_words, fields[0], &FateWord::word);
        std::uint64_t check = 0;
        if (count != fields.size() || word == fate_words.end() ||
            !detail::number_of(fields[1], record.group) || record.group == 0 ||
            !detail::number_of(fields[2], record.identity) ||
            !detail::number_of(fields[3], record.size) ||
            !detail::number_of(fields[4], record.modified) || !detail::check_of(fields[5], check)) {
            return {Fault::no_record, number};
        }
        if (fields[6].find('\t') != std::string_view::npos) {
            return {Fault::control, number};
        }
        record.role = word->role;
        record.directory = word->directory;
        if (!detail::unescape(fields[6], units, record.path) ||
            !detail::sound_path(record.path, units)) {
            return {Fault::bad_name, number};
        }
        const std::size_t slash = record.path.rfind('/');
        record.in_folder_below = slash != std::string::npos;
        record.folder_length = record.in_folder_below ? slash : 0;
        checks.push_back({check, plan.records.size()});
        plan.records.push_back(std::move(record));
    }
    if (!folder_given || plan.identity.empty()) {
        return {Fault::no_folder, 0};
    }
    if (!ended) {
        return {Fault::cut_short, number};
    }
    const std::uint64_t seed = check_seed(plan.identity, plan.made);
    for (const Check& check : checks) {
        const Record& record = plan.records[check.record];
        if (record.role == Role::removes &&
            check.value != record_check(seed, record.group, record.identity, record.path, true)) {
            return {Fault::not_for_removal, record.line};
        }
    }
    // Each group in one folder, and each with a removal keeps a member that stays.
    std::vector<const Record*> by_group;
    by_group.reserve(plan.records.size());
    for (const Record& record : plan.records) {
        by_group.push_back(&record);
    }
    if (!std::ranges::is_sorted(by_group, {}, &Record::group)) {
        std::ranges::stable_sort(by_group, {}, &Record::group);
    }
    for (std::size_t first = 0; first < by_group.size();) {
        std::size_t last = first;
        bool stays = false;
        const Record* removal = nullptr;
        for (; last < by_group.size() && by_group[last]->group == by_group[first]->group; ++last) {
            if (by_group[last]->folder() != by_group[first]->folder()) {
                return {Fault::split_group, by_group[last]->line};
            }
            stays = stays || by_group[last]->role == Role::stays;
            if (removal == nullptr && by_group[last]->role == Role::removes) {
                removal = by_group[last];
            }
        }
        if (removal != nullptr && !stays) {
            return {Fault::no_survivor, removal->line};
        }
        first = last;
    }
    return {};
}

// Whether the entry whose status is `now` and own identity `identity` is still the one the plan
// saw as `record`: the same file by its identity, and for what is not a kept folder, of the
// same size and time.
[[nodiscard]] inline bool as_planned(const Record& record, const EntryStatus& now,
                                     FileIdentity identity) noexcept
{
    if (!now.read || (record.identity != no_identity && identity != record.identity)) {
        return false;
    }
    if (record.directory) {
        return now.kind == EntryKind::directory;
    }
    return now.kind != EntryKind::directory && now.size == record.size &&
           now.modified == record.modified;
}

}  // namespace dirsweep::plan
