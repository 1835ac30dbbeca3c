#pragma once

// The pure pieces of a plan (dirsweep-preview --plan=FILE, dirsweep-sorted --apply=FILE): how it
// is written and how it is read back and checked. No system call is made here.
//
// A plan is text, for people and scripts alike, one line each:
//
//     # dirsweep plan 2
//     # folder: <the folder's absolute path, escaped>
//     # identity: <its file system and its own number>
//     # options: <the options that decided>
//     # made: YYYY-MM-DDThh:mm:ssZ
//     # fields: fate, group, identity, size, modified, changed, check, name
//     FATE<tab>GROUP<tab>IDENTITY<tab>SIZE<tab>MODIFIED<tab>CHANGED<tab>CHECK<tab>NAME
//     # end
//
// FATE is the preview's word; GROUP a number from 1; IDENTITY, SIZE, MODIFIED and CHANGED (the
// change time, which no program can set; 0 where the volume keeps none) what the plan saw of the
// entry; CHECK binds the line to the plan it was made in, its group, its entry, its name and
// whether it removes, so that a damaged line is told. No check stops an edit: what the apply
// removes is bound to the rule instead (`survivor_of`), so that an edited plan can only spare
// files or choose which member of a group stays. A plan of version 1 has no CHANGED field.
// NAME is the entry's name
// (a path from the folder, '/' between folders, for a tree), escaped losslessly so that one line
// is one record and no editor changes a name unseen. Names are bytes: a POSIX name's own, a
// Windows name's UTF-16 as UTF-8 where a unit that pairs with nothing takes the three bytes its
// value would (`units`).

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "removal/record_names.hpp"
#include "system/directory.hpp"
#include "text/utf8.hpp"

namespace dirsweep::plan {

inline constexpr std::string_view first_line = "# dirsweep plan 2";
inline constexpr std::string_view version_1_line = "# dirsweep plan 1";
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

// What a plan's entry is to a removal: a member that stays, one to remove, or one the sweep
// would have tried and been refused.
enum class Role : unsigned char { stays, removes, refused };

// Whether an entry that stays may be its group's survivor, the member whose being there as the
// plan saw it lets the group's removals go: the one chosen, the one the choice kept, or neither
// (a protected member, a link's target, a member of the kept one's set: they stay whatever else
// goes).
enum class Standing : unsigned char { none, kept, chosen };

// The words a record's fate may be, as the preview writes them, and what each says.
struct FateWord {
    std::string_view word;
    Role role;
    bool directory;  // a kept directory, whose size and time change with what it holds
    Standing standing = Standing::none;
};
inline constexpr std::array<FateWord, 16> fate_words = {{
    {"keep", Role::stays, false, Standing::kept},
    {"keep: directory", Role::stays, true, Standing::kept},
    {"keep: link", Role::stays, false, Standing::kept},
    {"keep: special", Role::stays, false, Standing::kept},
    {"stay: preferred", Role::stays, false, Standing::kept},
    {"stay: chosen", Role::stays, false, Standing::chosen},
    {"stay: protected", Role::stays, false},
    {"stay: link target", Role::stays, false},
    {"stay: set", Role::stays, false},
    {"delete", Role::removes, false},
    {"refuse: directory", Role::refused, false},
    {"refuse: read-only", Role::refused, false},
    {"refuse: no status", Role::refused, false},
    {"refuse: replaced", Role::refused, false},
    {"refuse: bad name", Role::refused, false},
    {"refuse: link", Role::refused, false},
}};
inline constexpr std::string_view removal_word = "delete";
inline constexpr std::string_view chosen_word = "stay: chosen";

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
    empty,          // the file holds nothing
    not_a_plan,     // its first line is no plan's
    other_version,  // a plan of a version this one does not read
    no_folder,      // its header names no folder or no identity
    no_record,      // a line that is no record
    control,        // a raw control character, or a line break inside a line
    not_utf8,       // a byte that is not UTF-8 (a re-save in an old code page)
    bad_name,       // a name with an empty, ".", ".." or absolute part, or an escape unknown
    damaged,        // a removal whose check is its line's neither as a removal nor as a keep
    split_group,    // a group whose members are in two folders
    cut_short,      // no "# end" line: the plan was not written whole
    after_end,      // a line after "# end"
};
struct ReadFault {
    Fault fault = Fault::none;
    std::size_t line = 0;
};

// One entry of a plan, read back: its name unescaped.
struct Record {
    Role role = Role::stays;
    bool directory = false;
    bool in_folder_below = false;  // `path` has a folder part
    Standing standing = Standing::none;
    bool kept_check = false;  // kept by the choice, and its check is a kept member's
    std::uint64_t group = 0;
    FileIdentity identity = no_identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;  // 0 where the plan has none
    std::uint64_t check = 0;   // as the line gives it
    std::string_view path;     // '/' between folders; in the plan's text
    std::size_t line = 0;
    std::size_t folder_length = 0;  // of the folder part of `path`, without its last '/'

    // The folder it is in, from the plan's folder, and its name there.
    [[nodiscard]] std::string_view folder() const noexcept { return path.substr(0, folder_length); }
    [[nodiscard]] std::string_view name() const noexcept
    {
        return path.substr(in_folder_below ? folder_length + 1 : 0);
    }
};

// A plan read back. Its records' paths are views into its own text, where their names were
// unescaped in place: a plan of many thousands of records makes no string for each. So it is
// neither copied nor moved.
struct Plan {
    int version = 2;
    std::string text;
    std::string folder;  // unescaped
    std::string identity;
    std::string made;
    std::vector<Record> records;  // in the plan's order

    Plan() = default;
    Plan(const Plan&) = delete;
    Plan(Plan&&) = delete;
    Plan& operator=(const Plan&) = delete;
    Plan& operator=(Plan&&) = delete;
    ~Plan() = default;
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
    out.append("\n# fields: fate, group, identity, size, modified, changed, check, name\n");
}

// One record's line, ended by "\n".
inline void append_record(std::string_view fate, std::uint64_t group, FileIdentity identity,
                          std::uint64_t size, std::int64_t modified, std::int64_t changed,
                          std::uint64_t check, std::string_view path, bool units, std::string& out)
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
    put(changed);
    constexpr std::string_view digits = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(digits[(check >> unsigned(shift)) & 0xFU]);
    }
    out.push_back('\t');
    append_escaped_name(path, units, out);
    out.push_back('\n');
}

namespace detail {

// Each byte's value as a hexadecimal digit, or 0xFF for a byte that is none.
inline constexpr std::array<unsigned char, 256> hexadecimal_digits = [] {
    std::array<unsigned char, 256> values{};
    values.fill(0xFF);
    for (unsigned char digit = 0; digit < 16; ++digit) {
        values[static_cast<unsigned char>("0123456789abcdef"[digit])] = digit;
        values[static_cast<unsigned char>("0123456789ABCDEF"[digit])] = digit;
    }
    return values;
}();

// The value of hexadecimal `digits`, into `value`; false where one is not a digit.
inline bool hexadecimal_of(std::string_view digits, std::uint64_t& value) noexcept
{
    value = 0;
    unsigned seen = 0;  // above 0xF once a byte is no digit: checked once, at the end
    for (const char c : digits) {
        const unsigned digit = hexadecimal_digits[static_cast<unsigned char>(c)];
        seen |= digit;
        value = value << 4U | (digit & 0xFU);
    }
    return seen <= 0xFU;
}

inline constexpr std::size_t not_unescaped = std::string_view::npos;

// Undoes append_escaped_name for the `size` bytes at `text`, in place: what an escape stands for
// is never longer than the escape. Their length now, or not_unescaped for an escape it never
// writes.
inline std::size_t unescape_in_place(char* text, std::size_t size, bool units) noexcept
{
    const char* from = static_cast<const char*>(std::memchr(text, '\\', size));
    if (from == nullptr) {
        return size;
    }
    const char* const end = text + size;
    char* to = text + (from - text);
    while (from != end) {
        if (*from != '\\') {
            // Up to the next escape at once.
            const void* const escape = std::memchr(from, '\\', std::size_t(end - from));
            const char* const plain = escape != nullptr ? static_cast<const char*>(escape) : end;
            std::memmove(to, from, std::size_t(plain - from));
            to += plain - from;
            from = plain;
            continue;
        }
        if (++from == end) {
            return not_unescaped;
        }
        const char kind = *from++;
        const std::string_view rest(from, std::size_t(end - from));
        std::uint64_t value = 0;
        switch (kind) {
            case '\\':
                *to++ = '\\';
                break;
            case 't':
                *to++ = '\t';
                break;
            case 'n':
                *to++ = '\n';
                break;
            case 'r':
                *to++ = '\r';
                break;
            case 'x':
                if (rest.size() < 2 || !hexadecimal_of(rest.substr(0, 2), value) ||
                    (units && value >= 0x80)) {
                    return not_unescaped;
                }
                *to++ = static_cast<char>(value);
                from += 2;
                break;
            case 'u': {
                if (rest.size() < 4 || !hexadecimal_of(rest.substr(0, 4), value)) {
                    return not_unescaped;
                }
                const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
                if (value < 0x80 || (surrogate && !units)) {
                    return not_unescaped;
                }
                if (value < 0x800) {
                    *to++ = static_cast<char>(0xC0U | (value >> 6U));
                } else {
                    *to++ = static_cast<char>(0xE0U | (value >> 12U));
                    *to++ = static_cast<char>(0x80U | ((value >> 6U) & 0x3FU));
                }
                *to++ = static_cast<char>(0x80U | (value & 0x3FU));
                from += 4;
                break;
            }
            default:
                return not_unescaped;
        }
    }
    return std::size_t(to - text);
}

// A record's fields are split by its first seven tabs (six in a plan of version 1); one more
// would be inside its name.
inline constexpr std::size_t most_record_tabs = 7;
[[nodiscard]] inline constexpr std::size_t record_tabs(int version) noexcept
{
    return version == 1 ? 6 : 7;
}

// What one pass over a line finds: where it ends, where its first tabs are, and the first byte
// that no plan writes raw (all but UTF-8 without control characters but the tab, U+0080 to
// U+009F, U+2028 and U+2029).
struct ScannedLine {
    std::size_t length = 0;  // without its line end, LF or CR LF
    std::size_t next = 0;    // where the line after it begins
    std::array<std::size_t, most_record_tabs> tabs{};
    std::size_t tab_count = 0;  // all of them, also past the first seven
    Fault fault = Fault::none;
};

// The first line of `text`, scanned.
inline ScannedLine scan_line(std::string_view text) noexcept
{
    ScannedLine line;
    std::size_t at = 0;
    while (at < text.size()) {
        // Most of a plan is printable ASCII, which needs no decoding: eight bytes at a time where
        // none is a control character (so no tab and no line end), DEL or beyond ASCII.
        if (text.size() - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, sizeof word);
            constexpr std::uint64_t ones = 0x0101010101010101U;
            constexpr std::uint64_t highs = 0x8080808080808080U;
            // A byte below 0x20 or above 0x7E sets its high bit in one of these, and so may
            // (by a borrow or a carry) the bytes after it, never one before.
            const std::uint64_t odd =
                ((word - ones * 0x20U) | (word + ones * 0x01U) | word) & highs;
            if (odd == 0) {
                at += 8;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                at += std::size_t(std::countr_zero(odd)) / 8;
            }
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++at;
        } else if (byte == '\t') {
            if (line.tab_count < most_record_tabs) {
                line.tabs[line.tab_count] = at;
            }
            ++line.tab_count;
            ++at;
        } else if (byte == '\n' ||
                   (byte == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'))) {
            line.length = at;
            line.next = std::min(at + (byte == '\r' ? 2 : 1), text.size());
            return line;
        } else if (const std::size_t length = utf8_character_length(text.substr(at)); length == 0) {
            line.fault = Fault::not_utf8;
            return line;
        } else if (const char32_t code = decode_utf8(text.substr(at), length);
                   code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||
                   code == 0x2028 || code == 0x2029) {
            line.fault = Fault::control;
            return line;
        } else {
            at += length;
        }
    }
    line.length = text.size();
    line.next = text.size();
    return line;
}

template <typename Number>
bool number_of(std::string_view text, Number& value) noexcept
{
    // Up to 19 digits fit in 64 bits unchecked, so only the whole needs a check against the
    // type's range: every number a plan writes but the largest unsigned ones.
    const bool negative = std::is_signed_v<Number> && text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (!digits.empty() && digits.size() <= 19) {
        std::uint64_t magnitude = 0;
        bool stray = false;  // a byte that is no digit: checked once, at the end
        for (const char c : digits) {
            const unsigned digit = static_cast<unsigned char>(c) - unsigned('0');
            stray = stray || digit > 9;
            magnitude = magnitude * 10 + digit;
        }
        if (stray) {
            return false;
        }
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<Number>::max());
        if (magnitude > largest + (negative ? 1 : 0)) {
            return false;
        }
        value = negative ? static_cast<Number>(0U - magnitude) : static_cast<Number>(magnitude);
        return true;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
           text[0] != '+';
}

// The 16 hexadecimal digits of a check.
inline bool check_of(std::string_view text, std::uint64_t& value) noexcept
{
    return text.size() == 16 && hexadecimal_of(text, value);
}

}  // namespace detail

// The shortest line a record can take: a fate of four letters, numbers of one digit, the check's
// sixteen and a name of one byte, with their tabs and the line's end.
inline constexpr std::size_t shortest_record = 32;

// The header of a plan, as its lines give it.
struct Header {
    int version = 2;
    std::string folder;  // unescaped
    std::string identity;
    std::string made;
    bool operator==(const Header&) const = default;
};

// Reads a plan a line at a time, each line given without its line end and unescaped in place:
// its first line, its header and each record checked as far as a line alone tells. What only
// the whole tells is `ended_whole` (the header given, the "# end" line met) and the checks of
// `checked`, which need the header's identity and time.
class LineReader {
public:
    explicit LineReader(bool units) noexcept : units_(units) {}

    // Takes the next line, at `line` and scanned as `scanned` (the first may begin with a byte
    // order mark), into `record` where it is one (`is_record`). Fault::none, or the line's fault.
    [[nodiscard]] ReadFault take(char* line, const detail::ScannedLine& scanned, Record& record,
                                 bool& is_record)
    {
        is_record = false;
        ++number_;
        const std::size_t length = scanned.length;
        std::string_view text(line, length);
        if (number_ == 1) {
            if (text.starts_with(byte_order_mark)) {
                text.remove_prefix(byte_order_mark.size());
            }
            if (text == version_1_line) {
                header_.version = 1;
            } else if (text == first_line) {
                header_.version = 2;
            } else {
                return {text.starts_with(any_version) ? Fault::other_version : Fault::not_a_plan,
                        1};
            }
            return {};
        }
        if (ended_) {
            return {Fault::after_end, number_};
        }
        if (scanned.fault != Fault::none) {
            return {scanned.fault, number_};
        }
        if (text == last_line) {
            ended_ = true;
            return {};
        }
        if (text.starts_with('#')) {
            return header_line(text);
        }
        const std::size_t tabs = detail::record_tabs(header_.version);
        const std::size_t check_field = tabs - 1;
        // FATE, GROUP, IDENTITY, SIZE, MODIFIED, CHANGED (not in version 1), CHECK, NAME
        if (scanned.tab_count < tabs) {
            return {Fault::no_record, number_};
        }
        const auto field = [&](std::size_t index) {
            const std::size_t begin = index == 0 ? 0 : scanned.tabs[index - 1] + 1;
            return text.substr(begin, scanned.tabs[index] - begin);
        };
        record = Record{};
        record.line = number_;
        const auto* const word = std::ranges::find(fate_words, field(0), &FateWord::word);
        if (word == fate_words.end() || !detail::number_of(field(1), record.group) ||
            record.group == 0 || !detail::number_of(field(2), record.identity) ||
            !detail::number_of(field(3), record.size) ||
            !detail::number_of(field(4), record.modified) ||
            (header_.version != 1 && !detail::number_of(field(5), record.changed)) ||
            !detail::check_of(field(check_field), record.check)) {
            return {Fault::no_record, number_};
        }
        if (scanned.tab_count > tabs) {
            return {Fault::control, number_};
        }
        record.role = word->role;
        record.directory = word->directory;
        record.standing = word->standing;
        const std::size_t name_at = scanned.tabs[tabs - 1] + 1;
        const std::size_t unescaped =
            detail::unescape_in_place(line + name_at, length - name_at, units_);
        if (unescaped == detail::not_unescaped) {
            return {Fault::bad_name, number_};
        }
        record.path = std::string_view(line + name_at, unescaped);
        if (!sound_path(record.path, units_)) {
            return {Fault::bad_name, number_};
        }
        const std::size_t slash = record.path.rfind('/');
        record.in_folder_below = slash != std::string_view::npos;
        record.folder_length = record.in_folder_below ? slash : 0;
        is_record = true;
        ++records_;
        return {};
    }

    // The fault of the whole once every line is taken: none, no header or no end.
    [[nodiscard]] ReadFault ended_whole() const noexcept
    {
        if (number_ == 0) {
            return {Fault::empty, 0};
        }
        if (!folder_given_ || header_.identity.empty()) {
            return {Fault::no_folder, 0};
        }
        if (!ended_) {
            return {Fault::cut_short, number_};
        }
        return {};
    }

    // Checks `record` against the header's seed: Fault::damaged where it is a removal whose
    // check is its line's neither as a removal nor as a keep. A removal's check is its own or,
    // where a kept line was made one by hand, a keep's; only a line that may be a survivor needs
    // to be known as a keep's.
    [[nodiscard]] ReadFault checked(Record& record) const noexcept
    {
        const std::uint64_t seed = check_seed(header_.identity, header_.made);
        const auto checks = [&](bool removes) {
            return record.check ==
                   record_check(seed, record.group, record.identity, record.path, removes);
        };
        if (record.role == Role::removes && !checks(true) && !checks(false)) {
            return {Fault::damaged, record.line};
        }
        record.kept_check = record.standing == Standing::kept && checks(false);
        return {};
    }

    [[nodiscard]] const Header& header() const noexcept { return header_; }
    // The number of the line taken last, from 1.
    [[nodiscard]] std::size_t line() const noexcept { return number_; }
    // Whether a header line came after a record: its checks are known only at the end.
    [[nodiscard]] bool header_after_records() const noexcept { return header_late_; }

private:
    ReadFault header_line(std::string_view text)
    {
        const bool late = records_ != 0;
        if (text.starts_with("# folder: ")) {
            header_.folder.assign(text.substr(10));
            const std::size_t length =
                detail::unescape_in_place(header_.folder.data(), header_.folder.size(), units_);
            if (length == detail::not_unescaped || length == 0) {
                return {Fault::no_folder, number_};
            }
            header_.folder.resize(length);
            folder_given_ = true;
        } else if (text.starts_with("# identity: ")) {
            header_.identity = text.substr(12);
        } else if (text.starts_with("# made: ")) {
            header_.made = text.substr(8);
        } else {
            return {};
        }
        header_late_ = header_late_ || late;
        return {};
    }

    bool units_;
    Header header_;
    std::size_t number_ = 0;
    std::size_t records_ = 0;
    bool ended_ = false;
    bool folder_given_ = false;
    bool header_late_ = false;
};

// Calls `each(line, scanned)` for each line of `text` in turn, as scan_line scanned it (a line
// with a fault reaches to the next LF); the first fault `each` gives ends it.
template <typename Each>
[[nodiscard]] ReadFault for_each_line(char* text, std::size_t size, Each each)
{
    std::size_t at = 0;
    while (at < size) {
        const std::string_view rest(text + at, size - at);
        detail::ScannedLine scanned = detail::scan_line(rest);
        if (scanned.fault != Fault::none) {
            scanned.length = std::min(rest.find('\n'), rest.size());
            scanned.next = std::min(scanned.length + 1, rest.size());
        }
        if (const ReadFault fault = each(text + at, scanned); fault.fault != Fault::none) {
            return fault;
        }
        at += scanned.next;
    }
    return {};
}

// Reads and checks the whole plan `text` into `plan`: Fault::none, or the first fault met and
// its line. A plan with any fault is never applied in part.
[[nodiscard]] inline ReadFault read_plan(std::string text, bool units, Plan& plan)
{
    plan.text = std::move(text);
    plan.folder.clear();
    plan.identity.clear();
    plan.made.clear();
    plan.records.clear();
    const std::string_view whole(plan.text);
    if (whole.empty() || whole == byte_order_mark) {
        return {Fault::empty, 0};
    }
    // Enough for every line to be a record, so that the records never move as they are read.
    plan.records.reserve(whole.size() / shortest_record + 1);
    LineReader reader(units);
    Record record;
    const ReadFault fault = for_each_line(
        plan.text.data(), plan.text.size(), [&](char* line, const detail::ScannedLine& scanned) {
            bool is_record = false;
            const ReadFault taken = reader.take(line, scanned, record, is_record);
            if (is_record) {
                plan.records.push_back(record);
            }
            return taken;
        });
    if (fault.fault != Fault::none) {
        return fault;
    }
    if (const ReadFault whole_fault = reader.ended_whole(); whole_fault.fault != Fault::none) {
        return whole_fault;
    }
    const Header& header = reader.header();
    plan.version = header.version;
    plan.folder = header.folder;
    plan.identity = header.identity;
    plan.made = header.made;
    for (Record& each : plan.records) {
        if (const ReadFault damaged = reader.checked(each); damaged.fault != Fault::none) {
            return damaged;
        }
    }
    // Each group in one folder.
    std::vector<const Record*> by_group;
    by_group.reserve(plan.records.size());
    for (const Record& each : plan.records) {
        by_group.push_back(&each);
    }
    if (!std::ranges::is_sorted(by_group, {}, &Record::group)) {
        std::ranges::stable_sort(by_group, {}, &Record::group);
    }
    for (std::size_t next = 1; next < by_group.size(); ++next) {
        const Record& each = *by_group[next];
        const Record& before = *by_group[next - 1];
        if (each.group == before.group && each.folder() != before.folder()) {
            return {Fault::split_group, each.line};
        }
    }
    return {};
}

// The member of a plan's group (its records, in any order) whose being there as the plan saw
// it lets the group's removals go, or null where the group names none or two: its one record
// `stay: chosen`; else its one record kept by the choice (a `keep`, a directory heading the group
// only where no other is, or `stay: preferred`) whose check is a kept member's, so that a removal
// turned into a keep spares itself and stands for nothing. A name met twice is one member.
[[nodiscard]] inline const Record* survivor_of(std::span<const Record* const> group) noexcept
{
    const auto single = [&](auto counts) -> const Record* {
        const Record* found = nullptr;
        for (const Record* record : group) {
            if (!counts(*record) || (found != nullptr && found->path == record->path)) {
                continue;
            }
            if (found != nullptr) {
                return nullptr;
            }
            found = record;
        }
        return found;
    };
    if (std::ranges::any_of(
            group, [](const Record* record) { return record->standing == Standing::chosen; })) {
        return single([](const Record& record) { return record.standing == Standing::chosen; });
    }
    const auto kept = [](const Record& record) {
        return record.standing == Standing::kept && record.kept_check;
    };
    const bool file_kept = std::ranges::any_of(
        group, [&](const Record* record) { return kept(*record) && !record->directory; });
    return single(
        [&](const Record& record) { return kept(record) && (!file_kept || !record.directory); });
}

// Whether the entry whose status is `now` and own identity `identity` is still the one the plan
// saw as `record`: the same file by its identity, and for what is not a kept folder, of the
// same size and times. The change time is left out where the plan has none or the file has
// other names that the apply removes (`shares_names`): each removal of one changes it.
[[nodiscard]] inline bool as_planned(const Record& record, const EntryStatus& now,
                                     FileIdentity identity, bool shares_names) noexcept
{
    if (!now.read || (record.identity != no_identity && identity != record.identity)) {
        return false;
    }
    if (record.directory) {
        return now.kind == EntryKind::directory;
    }
    return now.kind != EntryKind::directory && now.size == record.size &&
           now.modified == record.modified &&
           (record.changed == 0 || shares_names || now.changed == record.changed);
}

// The seed of a plan's checks, from its header's lines in `text`; 0 where they are missing.
[[nodiscard]] inline std::uint64_t check_seed_of(std::string_view text) noexcept
{
    const auto field = [&](std::string_view name) {
        const std::size_t at = text.find(name);
        if (at == std::string_view::npos) {
            return std::string_view();
        }
        const std::string_view rest = text.substr(at + name.size());
        return rest.substr(0, rest.find('\n'));
    };
    const std::string_view identity = field("\n# identity: ");
    const std::string_view made = field("\n# made: ");
    return identity.empty() || made.empty() ? 0 : check_seed(identity, made);
}

// The record `line` (ended by "\n") with `fate` in place of its own, its check made anew for
// what it now is with the plan's `seed`; false, nothing appended, where it is no record.
[[nodiscard]] inline bool append_refated(std::string_view line, std::string_view fate,
                                         std::uint64_t seed, bool units, std::string& out)
{
    // fate, group, identity, size, modified, changed, check, name
    std::array<std::string_view, 8> fields{};
    std::string_view rest = line.substr(0, line.find('\n'));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t tab = i + 1 < fields.size() ? rest.find('\t') : rest.size();
        if (tab == std::string_view::npos) {
            return false;
        }
        fields[i] = rest.substr(0, tab);
        rest.remove_prefix(std::min(rest.size(), tab + 1));
    }
    std::uint64_t group = 0;
    FileIdentity identity = 0;
    const auto number = [](std::string_view text, std::uint64_t& value) {
        return std::from_chars(text.data(), text.data() + text.size(), value).ptr ==
               text.data() + text.size();
    };
    std::string path(fields[7]);
    const std::size_t length = detail::unescape_in_place(path.data(), path.size(), units);
    if (!number(fields[1], group) || !number(fields[2], identity) ||
        length == detail::not_unescaped) {
        return false;
    }
    path.resize(length);
    const std::uint64_t check = record_check(seed, group, identity, path, fate == removal_word);
    out.append(fate);
    for (std::size_t i = 1; i < 6; ++i) {
        out.push_back('\t');
        out.append(fields[i]);
    }
    out.push_back('\t');
    constexpr std::string_view digits = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(digits[(check >> unsigned(shift)) & 0xFU]);
    }
    out.push_back('\t');
    out.append(fields[7]);
    out.push_back('\n');
    return true;
}

}  // namespace dirsweep::plan
