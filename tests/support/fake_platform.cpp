// The fake platform of fake_platform.hpp: directory.hpp, trash.hpp and output.hpp on a folder a
// test made up, and the runs of the programs on it.

#include "support/fake_platform.hpp"
#include "removal/holding.hpp"
#include "removal/holding_record.hpp"
#include "restore/holding_folder.hpp"

#include <algorithm>
#include <csignal>
#include <new>
#include <set>
#include <string_view>
#include <type_traits>

#include "plan/plan_file.hpp"
#include "plan/plan_format.hpp"
#include "programs/programs.hpp"
#include "removal/guarded_move.hpp"
#include "removal/trash.hpp"
#include "restore/trash_records.hpp"
#include "support/encode_utf8.hpp"
#include "system/output.hpp"
#include "text/utf8.hpp"

namespace dirsweep {

namespace fake {
namespace {

// The folder and the log of the run in progress; the programs reach it through the platform's
// functions, which take no such argument.
struct Run {
    // The run's own copy, so that changes made during the run, such as names given to records or
    // change times moved, do not reach the test's folder.
    Folder folder;
    Folder* at = nullptr;  // the folder entered: the top, or one below it
    std::string prefix;    // the path of `at` from the top, each folder followed by '/'
    // Counts the identities that open_subdirectory has handed out to folders without one.
    std::uint64_t identities_given = 0;
    Log log;
    std::set<std::string> gone;  // deleted or moved: the listing goes on over the folder as it was
    std::set<std::string> put_back;  // the trashed names of the files restored
};
// Points at a local of run_part and is null outside a run, so the platform's functions below may
// be called only from a body that run_part is running.
Run* current = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The folder entered, whose entries the calls on names concern.
Folder& here()
{
    return *current->at;
}

// A name of the folder entered as the log gives it: its path from the top.
std::string logged(const NameChar* name)
{
    return current->prefix + utf8_name(name);
}

// An entry removed stays in `entries`, and `gone` hides it here. The key is the path from the top,
// so removing "a/x" leaves "b/x" to be found. Where a name is listed twice, the first entry is the
// one returned.
Entry* entry_named(const NameChar* name)
{
    const std::string wanted = utf8_name(name);
    if (current->gone.contains(current->prefix + wanted)) {
        return nullptr;
    }
    auto& entries = here().entries;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return entry.name == wanted; });
    return found == entries.end() ? nullptr : &*found;
}

// What the entry `name` leads to, the whole chain of links followed; null for nothing.
const Entry* end_of_chain(const NameChar* name)
{
    const Entry* entry = entry_named(name);
    // The step limit ends a loop of links: with "a" leading to "b" and "b" to "a" the search stops
    // on a link, which callers looking for a file then turn down. Targets are looked up in the
    // folder entered alone.
    for (std::size_t steps = 0;
         entry != nullptr && entry->kind == EntryKind::link && steps <= here().entries.size();
         ++steps) {
        entry = entry->target.empty() ? nullptr : entry_named(platform_name(entry->target).c_str());
    }
    return entry;
}

// A name removed, or moved away: as on POSIX, the file's other names see its change time move.
void remove_entry(const NameChar* name)
{
    // The entry must be looked up before its name goes into `gone`, which would hide it. An entry
    // without an identity of its own shares its file with no other, so nothing else changes.
    if (Entry* entry = entry_named(name); entry != nullptr && entry->identity != no_identity) {
        for (Entry& other : here().entries) {
            other.changed += other.identity == entry->identity ? 1 : 0;
        }
    }
    current->gone.insert(logged(name));
}

// Holds names as they are in the trash, not the original ones, since two records may share an
// original name.
std::set<std::string>& files_put_back()
{
    return current->put_back;
}

}  // namespace

namespace {

// Templates, so that only the branch of the platform's kind of name is compiled.
template <typename Char>
std::basic_string<Char> from_utf8(std::string_view utf8)
{
    // Names of single bytes are copied unchanged, so a test can also use bytes that are not valid
    // UTF-8.
    if constexpr (sizeof(Char) == 1) {
        return std::basic_string<Char>(utf8.begin(), utf8.end());
    } else {
        std::basic_string<Char> units;
        for (std::size_t at = 0; at < utf8.size();) {
            const std::size_t length = utf8_character_length(utf8.substr(at));
            // A length of 0 means that no character could be read: it becomes U+FFFD and one byte
            // is skipped, so the loop moves on whatever the bytes are.
            const char32_t code = length == 0 ? 0xFFFD : decode_utf8(utf8.substr(at), length);
            at += length == 0 ? 1 : length;
            if (code < 0x10000) {
                units += static_cast<Char>(code);
            } else {
                // Code points past 0xFFFF take a surrogate pair. For U+1F600 the rest is 0xF600:
                // its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
                units += static_cast<Char>(0xD800 + ((code - 0x10000) >> 10U));
                units += static_cast<Char>(0xDC00 + ((code - 0x10000) & 0x3FFU));
            }
        }
        return units;
    }
}

template <typename Char>
std::string to_utf8(const Char* name)
{
    if constexpr (sizeof(Char) == 1) {
        return name;
    } else {
        std::string bytes;
        for (; *name != 0; ++name) {
            // Made unsigned before it is widened, so a unit with its top bit set is not
            // sign-extended into a huge code.
            auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(*name));
            // Reading one unit ahead stays within the string, as the current unit is not the
            // terminator; at the last unit this reads the terminator, which cannot pass for the
            // second half of a pair.
            const auto next =
                static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(name[1]));
            if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
                // The reverse of from_utf8: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which
                // is 0x1F600. A surrogate without its partner skips this and is encoded by itself
                // as three bytes.
                code = 0x10000 + ((code - 0xD800) << 10U) + (next - 0xDC00);
                ++name;
            }
            bytes += testing::encode_utf8(code);
        }
        return bytes;
    }
}

}  // namespace

std::basic_string<NameChar> platform_name(std::string_view utf8)
{
    return from_utf8<NameChar>(utf8);
}

std::string utf8_name(const NameChar* name)
{
    return to_utf8(name);
}

// Runs `body` with the platform's functions bound to a copy of `folder` and returns what they
// logged, with the body's result as the status. Runs cannot be nested, as there is one `current`,
// set to null at the end.
Log run_part(const Folder& folder, const std::function<int()>& body)
{
    Run this_run{.folder = folder,
                 .at = nullptr,
                 .prefix = {},
                 .identities_given = 0,
                 .log = {},
                 .gone = {},
                 .put_back = {}};
    // Set only once `this_run` exists, because it must point at the copy inside it and not at the
    // caller's folder.
    this_run.at = &this_run.folder;
    current = &this_run;
    this_run.log.status = body();
    current = nullptr;
    return this_run.log;
}

// Builds the arguments as main would get them: a program name first, then the test's words, then a
// null pointer that `count` leaves out.
Log run(Which program, const Folder& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::basic_string<NameChar>> words = {platform_name("program")};
    for (const std::string& argument : arguments) {
        words.push_back(platform_name(argument));
    }
    std::vector<NameChar*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& word : words) {
        // These point into the strings in `words`, which must therefore not grow or change from
        // here on.
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    const int count = static_cast<int>(words.size());
    return run_part(folder, [&] {
        switch (program) {
            case Which::dirsweep:
                return run_dirsweep(count);
            case Which::sorted:
                return run_dirsweep_sorted(count, pointers.data());
            case Which::preview:
                return run_dirsweep_preview(count, pointers.data());
            case Which::restore:
                return run_dirsweep_restore(count, pointers.data());
        }
        // Reached only by a value outside the enumerators; every listed program returns above.
        return -1;
    });
}

}  // namespace fake

// plan_file.hpp

class PlanFile {};

// An existing file is accepted only if it begins as a plan does; otherwise the caller gets null
// and the cause not_a_plan. On success `failure` is left as it was.
PlanFile* create_plan_file(const NameChar* /*path*/, Failure& failure) noexcept
{
    const fake::Folder& folder = fake::current->folder;
    if (folder.plan_exists && !plan::begins_a_plan(folder.plan)) {
        failure = {Cause::not_a_plan, 0};
        return nullptr;
    }
    // The object holds nothing, since the text written goes to the log. One static instance
    // therefore serves each plan, and close_plan_file has nothing to free.
    static PlanFile file;
    return &file;
}

bool write_plan_file(PlanFile& /*file*/, std::string_view text) noexcept
{
    fake::current->log.plan.append(text);
    return true;
}

Failure close_plan_file(PlanFile* /*file*/) noexcept
{
    return {};
}

class PlanSource {
public:
    std::string text;
    std::size_t at = 0;
};

// The source holds its own copy of the plan's text and belongs to the caller until
// close_plan_source deletes it.
PlanSource* open_plan_source(const NameChar* /*path*/, Failure& failure) noexcept
{
    const fake::Folder& folder = fake::current->folder;
    if (!folder.plan_exists) {
        failure = Failure::of_system(ENOENT);
        return nullptr;
    }
    return new (std::nothrow) PlanSource{.text = folder.plan};
}

long long read_plan_source(PlanSource& source, char* bytes, std::size_t room,
                           Failure& /*failure*/) noexcept
{
    // Gives at most 37 bytes a call, so a reader has to join lines across reads: a plan of 100
    // bytes arrives as 37, 37 and 26, and then 0 marks its end.
    constexpr std::size_t block = 37;
    const std::size_t count = std::min({room, block, source.text.size() - source.at});
    source.text.copy(bytes, count, source.at);
    source.at += count;
    return static_cast<long long>(count);
}

// A pipe reports 0, as its size cannot be known beforehand; a caller cannot tell it from an empty
// plan by this alone.
std::size_t plan_source_size(const PlanSource& source) noexcept
{
    return fake::current->folder.plan_piped ? 0 : source.text.size();
}

bool rewind_plan_source(PlanSource& source) noexcept
{
    const fake::Folder& folder = fake::current->folder;
    if (folder.plan_piped) {
        return false;
    }
    // Only a source already read from can change: its text is then replaced by plan_read_again
    // where the test gave one, as if the file had been rewritten between two readings. Rewinding
    // before the first read keeps the text.
    if (source.at != 0) {
        source.text = folder.plan_read_again.value_or(folder.plan);
    }
    source.at = 0;
    return true;
}

void close_plan_source(PlanSource* source) noexcept
{
    delete source;
}

Failure plan_folder(const Directory& /*directory*/, std::string& path, std::string& identity)
{
    path = "/fake/folder";
    identity = fake::current->folder.plan_identity;
    return {};
}

// directory.hpp

class Directory {
public:
    fake::Folder* folder = nullptr;    // below the top, the folder; null: the top
    std::string prefix;                // its path from the top, followed by '/'
    std::size_t next = 0;              // the listing's next entry
    std::basic_string<NameChar> name;  // the name just read
    std::size_t listed = 0;            // the position of the entry just read, plus one
    // Set by read_name when the listing breaks off, and 0 after an ordinary end; listing_failure
    // turns it into a Failure.
    int error = 0;
};

namespace fake {
namespace {

// Makes `directory` the folder whose entries the calls on names concern: each call is relative
// to the folder it is given, as the platforms' calls are relative to its descriptor or handle.
void enter(const Directory& directory)
{
    // Several directories can be open at once, and `at` still names the one used last. A function
    // must therefore call this before it uses here(), logged() or entry_named() on behalf of its
    // directory.
    current->at = directory.folder != nullptr ? directory.folder : &current->folder;
    current->prefix = directory.prefix;
}

}  // namespace
}  // namespace fake

Directory* open_directory(const NameChar* path, Failure& failure) noexcept
{
    // Logged before the failure is looked at, so an attempt that fails shows up too; a null path
    // is logged as an empty string.
    fake::current->log.opened.push_back(path == nullptr ? "" : fake::utf8_name(path));
    if (fake::current->folder.open_failure.failed()) {
        failure = fake::current->folder.open_failure;
        return nullptr;
    }
    return new (std::nothrow) Directory;
}

const NameChar* read_name(Directory& directory) noexcept
{
    fake::enter(directory);
    const fake::Folder& folder = fake::here();
    // The listing ends at its last entry or after breaks_off_after entries, whichever comes first.
    // With five entries and a break after two, the third call returns null and sets break_error.
    // Entries already removed are still listed, as `gone` is not asked.
    if (directory.next >= folder.entries.size() || directory.next >= folder.breaks_off_after) {
        directory.error = directory.next >= folder.breaks_off_after ? folder.break_error : 0;
        directory.listed = 0;
        return nullptr;
    }
    directory.name = fake::platform_name(folder.entries[directory.next].name);
    // One more than the entry's index, which leaves 0 free to mean that no entry is current. The
    // pointer returned below stays good until the next read or restart, as both change `name`.
    directory.listed = ++directory.next;
    return directory.name.c_str();
}

Failure listing_failure(const Directory& directory) noexcept
{
    return directory.error != 0 ? Failure::of_system(directory.error) : Failure{};
}

// The entry's file number as the test gave it, or else its position in the listing.
FileIdentity listed_identity(const Directory& directory) noexcept
{
    fake::enter(directory);
    if (directory.listed != 0) {
        const FileIdentity given = fake::here().entries[directory.listed - 1].identity;
        if (given != no_identity) {
            return given;
        }
    }
    // The position counted from one, which status_of works out in the same way, so an unchanged
    // entry has the same identity in the listing and in its status. Once the listing has ended
    // this is 0.
    return directory.listed;
}

bool listed_kind(const Directory& directory, EntryKind& kind) noexcept
{
    fake::enter(directory);
    if (directory.listed == 0) {
        return false;
    }
    // Filled in even where the folder is marked as not listing kinds; the return value alone tells
    // whether the caller may use it.
    kind = fake::here().entries[directory.listed - 1].kind;
    return !fake::here().kinds_unlisted;
}

bool listed_identities_hold(const Directory& directory) noexcept
{
    fake::enter(directory);
    return fake::here().identities_hold;
}

namespace fake {
namespace {

// What a status call would tell of the entry named, as refusal says it.
EntryStatus status_of(const NameChar* name);

// Judged as every platform judges a status; a name that a path cannot name is refused first.
Refusal judged(const NameChar* name, FileIdentity identity, std::uint64_t* size = nullptr,
               const EntryStatus* now = nullptr)
{
    const Entry* entry = entry_named(name);
    // Checked before any status is looked at, so this refusal wins over whatever the status would
    // lead to.
    if (entry != nullptr && entry->unsafe_name) {
        return Refusal::unsafe_name;
    }
    const EntryStatus status = now != nullptr ? *now : status_of(name);
    // The size is written only where a status was read, and is 0 for anything but a plain file.
    // Otherwise the caller's variable keeps its old value.
    if (size != nullptr && status.read) {
        *size = status.kind == EntryKind::file ? status.size : 0;
    }
    return refusal_from(status, identity);
}

// The entry's status, as the listing gave it unless another file has taken its name since.
EntryStatus status_of(const NameChar* name)
{
    const Entry* entry = entry_named(name);
    // An entry that is absent, removed or marked no_status gives a default status, the same answer
    // for each of these.
    if (entry == nullptr || entry->no_status) {
        return {};
    }
    const bool sized = entry->kind == EntryKind::file || entry->kind == EntryKind::link;
    // The index plus one, the number that listed_identity gives as well: the third entry is 3 in
    // both. It rests on `entry` pointing into the entered folder's own vector.
    const auto place = static_cast<FileIdentity>(entry - here().entries.data() + 1);
    const FileIdentity listed = entry->identity != no_identity ? entry->identity : place;
    // A replaced entry gets the complement of its listed identity. The two differ in every bit, so
    // a comparison with what the listing told must fail, as it would for another file under the
    // same name.
    return {.read = true,
            .kind = entry->kind,
            .size = sized ? entry->size : 0,
            .identity = entry->replaced ? ~listed : listed,
            .modified = entry->modified,
            .changed = entry->changed,
            .read_only = entry->read_only};
}

// The refusal of a removal, by a status call of its own.
Refusal removal_refusal(const NameChar* name, FileIdentity identity)
{
    // Counted each time, and the entry is looked at afresh even where the caller already had a
    // status in hand.
    ++current->log.status_calls;
    return judged(name, identity, nullptr);
}

}  // namespace
}  // namespace fake

Refusal refusal(Directory& directory, const NameChar* name, FileIdentity identity,
                std::uint64_t* size, const EntryStatus* now) noexcept
{
    fake::enter(directory);
    // A status handed in by the caller costs no call, so tests can check by the count that one
    // already read is used again.
    fake::current->log.status_calls += now == nullptr ? 1 : 0;
    return fake::judged(name, identity, size, now);
}

EntryKind entry_kind(Directory& directory, const NameChar* name) noexcept
{
    fake::enter(directory);
    const fake::Entry* entry = fake::entry_named(name);
    // A name not found counts as a plain file. No status call is counted here, unlike in
    // entry_status.
    return entry == nullptr ? EntryKind::file : entry->kind;
}

EntryStatus entry_status(Directory& directory, const NameChar* name) noexcept
{
    fake::enter(directory);
    ++fake::current->log.status_calls;
    return fake::status_of(name);
}

std::int64_t modified_seconds(std::int64_t modified) noexcept
{
    return modified;
}

FileIdentity link_target(Directory& directory, const NameChar* name) noexcept
{
    fake::enter(directory);
    // Followed as the chain goes, a step for each entry at most.
    const fake::Entry* entry = fake::end_of_chain(name);
    // Nothing found, a folder at the end of the chain, or a loop that stopped on a link all give
    // no_identity. For "a" leading to "b" and "b" to "c.txt", the identity of "c.txt" is returned,
    // at the cost of one status call.
    if (entry == nullptr || entry->kind != EntryKind::file) {
        return no_identity;
    }
    return entry_status(directory, fake::platform_name(entry->name).c_str()).identity;
}

// One status call gives both the identity and the change time, so the two belong to the same look
// at the entry.
FileIdentity own_identity(Directory& directory, const NameChar* name,
                          std::int64_t* changed) noexcept
{
    fake::enter(directory);
    const EntryStatus status = entry_status(directory, name);
    if (changed != nullptr) {
        *changed = status.changed;
    }
    return status.identity;
}

bool may_stand_for_another(EntryKind kind) noexcept
{
    return kind == EntryKind::link;
}

bool linked_name(Directory& directory, const NameChar* name, std::span<NameChar> linked) noexcept
{
    fake::enter(directory);
    const fake::Entry* entry = fake::entry_named(name);
    if (entry == nullptr || entry->kind != EntryKind::link || entry->target.empty()) {
        return false;
    }
    const std::basic_string<NameChar> target = fake::platform_name(entry->target);
    // Equality is refused too, since the terminating zero needs a place: a target of 10 units
    // needs room for 11. A target that does not fit gives false and is not cut.
    if (target.size() >= linked.size()) {
        return false;
    }
    std::copy(target.begin(), target.end(), linked.begin());
    linked[target.size()] = 0;
    return true;
}

std::size_t read_file_start(Directory& directory, const NameChar* name,
                            std::span<char> into) noexcept
{
    fake::enter(directory);
    const fake::Entry* entry = fake::end_of_chain(name);
    if (entry == nullptr || entry->kind != EntryKind::file || entry->no_status) {
        return 0;
    }
    // Copies no more than the buffer holds and returns the number of bytes copied, with no
    // terminator. Links are followed first, so a link gives the start of the file it leads to.
    return entry->contents.copy(into.data(), into.size());
}

// The refusal is judged first, then whether the entry can be deleted. Only a deletion that goes
// through writes the size, enters the log and hides the name from later calls.
Removal delete_entry(Directory& directory, const NameChar* name, FileIdentity identity,
                     std::uint64_t* size, const EntryStatus* /*now*/) noexcept
{
    fake::enter(directory);
    if (const Refusal refused = fake::removal_refusal(name, identity); refused != Refusal::none) {
        return {.refusal = refused};
    }
    const fake::Entry* entry = fake::entry_named(name);
    // The pointer is used unchecked, which relies on removal_refusal having turned down a name
    // that has no entry.
    if (entry->undeletable) {
        return {.error = EACCES};
    }
    if (size != nullptr) {
        *size = entry->size;
    }
    fake::current->log.deleted.push_back(fake::logged(name));
    fake::remove_entry(name);
    return {.outcome = Outcome::removed};
}

bool removes_faster_by_identity(Directory& directory) noexcept
{
    fake::enter(directory);
    return fake::here().faster_by_identity;
}

// Goes back to the first entry and forgets an earlier break. Names removed in the meantime are
// listed again, and it is the calls on them that find them gone.
void restart_listing(Directory& directory) noexcept
{
    fake::enter(directory);
    directory.next = 0;
    directory.name.clear();
    directory.listed = 0;
    directory.error = 0;
}

namespace fake {
namespace {

// The folder below the one entered whose entry is `name`, or null.
Folder* folder_below(const NameChar* name)
{
    const std::string wanted = utf8_name(name);
    auto& below = here().below;
    const auto found = std::find_if(below.begin(), below.end(),
                                    [&](const Folder& folder) { return folder.name == wanted; });
    return found == below.end() ? nullptr : &*found;
}

}  // namespace
}  // namespace fake

Directory* open_subdirectory(Directory& parent, const NameChar* name, FileIdentity /*listed*/,
                             Unentered& unentered, Failure& failure) noexcept
{
    fake::enter(parent);
    unentered = Unentered::none;
    fake::Folder* below = fake::folder_below(name);
    // A listed entry for which the test made no folder cannot be entered. Nothing is logged as
    // opened in that case, while an open that fails below is logged.
    if (below == nullptr) {
        failure = Failure::of_system(ENOENT);
        return nullptr;
    }
    fake::current->log.opened.push_back(fake::logged(name));
    if (below->opens_as != Unentered::none || below->open_failure.failed()) {
        // Both are passed on: opens_as may say why the folder was not entered even where
        // open_failure holds no error, so a caller must look at `unentered` too.
        unentered = below->opens_as;
        failure = below->open_failure;
        return nullptr;
    }
    auto* directory = new (std::nothrow) Directory;
    if (directory == nullptr) {
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    // A folder the test gave no identity gets one of its own, met again only with it.
    if (below->identity == 0) {
        // The first such folder gets 4294967297, well above small numbers that a test would write
        // by hand. It is stored in the run's folder, so opening the same folder again gives the
        // same identity.
        below->identity = ++fake::current->identities_given + (std::uint64_t{1} << 32U);
    }
    directory->folder = below;
    // The prefix grows by one name a level: opening "b" from the directory with prefix "a/" gives
    // "a/b/", which logged() puts before the names found there.
    directory->prefix = fake::logged(name) + "/";
    return directory;
}

bool leads_to_folder(Directory& directory, const NameChar* name) noexcept
{
    fake::enter(directory);
    const fake::Entry* entry = fake::entry_named(name);
    return entry != nullptr && entry->kind == EntryKind::link && entry->leads_to_folder;
}

void allow_many_open_folders() noexcept {}

FolderIdentity folder_identity(const Directory& directory) noexcept
{
    const fake::Folder* folder =
        directory.folder != nullptr ? directory.folder : &fake::current->folder;
    // The volume is the same throughout, so only the index tells folders apart. The top keeps the
    // identity the test gave it, as open_subdirectory numbers only the folders below.
    return {.volume = 1, .index = folder->identity};
}

bool is_top_of_mount(const Directory& directory) noexcept
{
    return (directory.folder != nullptr ? *directory.folder : fake::current->folder).mount_top;
}

bool hold_files_of(Holding& /*holding*/, const Directory& directory, const NameChar* /*path*/,
                   Failure& failure) noexcept
{
    // The failure comes from the folder being entered, not from the top, so a test can let one
    // folder below fail by itself.
    fake::enter(directory);
    failure = fake::here().holding_failure;
    return !failure.failed();
}

bool is_held_sweep(Directory& parent, const NameChar* name) noexcept
{
    fake::enter(parent);
    const fake::Folder* below = fake::folder_below(name);
    return below != nullptr && below->held_sweep;
}

Failure close_directory(Directory* directory) noexcept
{
    // Run before the delete because it reads the directory. What here() returns afterwards belongs
    // to the run, so it can still be read once the directory is gone. The object is freed even
    // when the close reports a failure.
    fake::enter(*directory);
    delete directory;
    return fake::here().close_fails ? Failure::of_system(EIO) : Failure{};
}

// trash.hpp

class Trash {
public:
    // Set by FakeMove when a record could not be taken back; left_record() hands it to the caller.
    PathText left_record;
};

namespace {

// The trash's place as the test gave it, or the failure it gave.
bool fake_trash_place(TrashPlace& place, Failure& failure)
{
    // Reads the folder entered, so the caller must enter first. The place is filled in even where
    // opening fails, which lets a message name the trash that could not be used.
    const fake::Folder& folder = fake::here();
    place.path.assign(folder.trash_path);
    place.recycle_bin = folder.trash_is_recycle_bin;
    place.exists = folder.trash_exists;
    failure = folder.trash_failure;
    return !failure.failed();
}

}  // namespace

Trash* open_trash(const Directory& directory, std::time_t /*swept_at*/, TrashPlace& trash_place,
                  Failure& failure, Trash* last) noexcept
{
    fake::enter(directory);
    // The trash opened before is freed first, whether or not the new one opens, so the caller must
    // not use `last` again. Null is fine, as deleting it does nothing.
    close_trash(last);
    return fake_trash_place(trash_place, failure) ? new (std::nothrow) Trash : nullptr;
}

Refusal trash_refusal(Directory& directory, const NameChar* name, FileIdentity identity,
                      std::uint64_t* size, const EntryStatus* now) noexcept
{
    fake::enter(directory);
    return refusal(directory, name, identity, size, now);
}

namespace {

// The fake's steps of a move with a record (guarded_move.hpp), which the trash and the holding
// folder take as the platforms' do: an entry marked untrashable cannot be moved, and one marked
// record_stays cannot be moved and its record not taken back, which `left_record` then names.
class FakeMove {
public:
    struct Judged {
        Removal removal;
        // Stays null where the removal was refused; the steps from move() on use it unchecked, so
        // they may run only after a judgement without a refusal.
        const fake::Entry* entry = nullptr;
    };

    // Keeps the pointer without owning it: the text lives in the Trash or Holding, which outlasts
    // the single move this object is made for.
    explicit FakeMove(PathText* left_record) noexcept : left_record_(left_record) {}

    // The status passed in goes unused: the entry is judged again and a status call counted. The
    // size is written only where there is no refusal.
    static Judged judge(Directory& /*directory*/, const NameChar* name, FileIdentity identity,
                        std::uint64_t* size, const EntryStatus* /*now*/) noexcept
    {
        Judged judged{.removal = {.refusal = fake::removal_refusal(name, identity)}};
        if (judged.removal.refusal == Refusal::none) {
            judged.entry = fake::entry_named(name);
            if (size != nullptr) {
                *size = judged.entry->size;
            }
        }
        return judged;
    }

    static bool write_record(Judged& /*judged*/, const NameChar* /*name*/, int /*attempt*/) noexcept
    {
        return true;
    }

    // Only tells whether the move would work. The entry is taken out by trash_entry or hold_entry,
    // once move_with_record has reported the removal.
    static bool move(const Judged& judged, const NameChar* /*name*/) noexcept
    {
        if (judged.entry->untrashable || judged.entry->record_stays) {
            // The two markers give different errors, and record_stays wins where both are set.
            // errno carries the reason to the caller.
            errno = judged.entry->record_stays ? EACCES : EXDEV;
            return false;
        }
        return true;
    }

    static bool arrived_as_judged(const Judged& /*judged*/, const NameChar* /*name*/) noexcept
    {
        return true;
    }

    static bool put_back(Judged& /*judged*/, const NameChar* /*name*/) noexcept { return false; }

    [[nodiscard]] bool undo_record(const Judged& judged) const noexcept
    {
        if (!judged.entry->record_stays) {
            return true;
        }
        // Names the record left behind: for the trash "/top/.Trash-1000" and the entry "a.txt" it
        // is "/top/.Trash-1000/info/a.txt.trashinfo". The trash path is taken from the top folder.
        left_record_->assign(fake::current->folder.trash_path + "/info/" + judged.entry->name +
                             ".trashinfo");
        // Set last, because assembling the path may allocate and so could change errno.
        errno = EACCES;
        return false;
    }

    static void release(Judged& /*judged*/) noexcept {}

private:
    PathText* left_record_;
};

}  // namespace

// An entry marked gone_for_good leaves the folder but is logged neither as trashed nor as deleted;
// the outcome alone tells of it. Where it is refused, the ordinary path judges it again and
// returns that refusal.
Removal trash_entry(Trash& trash, Directory& directory, const NameChar* name, FileIdentity identity,
                    std::uint64_t* size, const EntryStatus* now) noexcept
{
    fake::enter(directory);
    // The Recycle Bin's shell, which keeps no record of ours, may delete a file for good.
    if (const fake::Entry* entry = fake::entry_named(name);
        entry != nullptr && entry->gone_for_good &&
        fake::removal_refusal(name, identity) == Refusal::none) {
        if (size != nullptr) {
            *size = entry->size;
        }
        fake::remove_entry(name);
        return {.outcome = Outcome::gone_for_good};
    }
    FakeMove place(&trash.left_record);
    // Runs the steps of FakeMove in the order of guarded_move.hpp, so the handling of failures and
    // leftover records is the shared code, and only the steps are made up.
    const Removal removal = move_with_record(place, directory, name, identity, size, now);
    if (removal.removed()) {
        fake::current->log.trashed.push_back(fake::logged(name));
        fake::remove_entry(name);
    }
    return removal;
}

const PathText& left_record(const Trash& trash) noexcept
{
    return trash.left_record;
}

void close_trash(Trash* trash) noexcept
{
    delete trash;
}

// Gives the same answer as open_trash for the same folder but creates no Trash, so there is
// nothing to close.
bool find_trash(const Directory& directory, TrashPlace& place, Failure& failure) noexcept
{
    fake::enter(directory);
    return fake_trash_place(place, failure);
}

// holding.hpp

class Holding {
public:
    PathText left_record;  // never named: a holding record's line that stays fails nothing
};

Holding* open_holding(const NameChar* path, Failure& failure) noexcept
{
    // Logged before the outcome is known, so a holding folder that cannot be opened appears in the
    // log as well.
    fake::current->log.holdings.push_back(fake::utf8_name(path));
    failure = fake::current->folder.holding_open_failure;
    return failure.failed() ? nullptr : new (std::nothrow) Holding;
}

bool prepare_holding(Holding& /*holding*/, const Directory& directory, bool look_only,
                     PathText& place, Failure& failure) noexcept
{
    fake::enter(directory);
    place.assign(fake::current->folder.holding_place);
    failure = fake::current->folder.holding_failure;
    // True only when the preparation succeeded and was more than a look. Each call overwrites it,
    // so the log keeps the answer of the last one.
    fake::current->log.holding_made = !failure.failed() && !look_only;
    return !failure.failed();
}

Removal hold_entry(Holding& holding, Directory& directory, const NameChar* name,
                   FileIdentity identity, std::uint64_t* size, const EntryStatus* now) noexcept
{
    fake::enter(directory);
    FakeMove place(&holding.left_record);
    // The same steps as for the trash; what differs is the log, where the name goes under `moved`.
    const Removal removal = move_with_record(place, directory, name, identity, size, now);
    if (removal.removed()) {
        fake::current->log.moved.push_back(fake::logged(name));
        fake::remove_entry(name);
    }
    return removal;
}

Failure close_holding(Holding* holding) noexcept
{
    // Freed first, so the caller must not close it again even when the failure of its record is
    // returned.
    delete holding;
    return fake::current->folder.holding_record_fails ? Failure::of_system(EIO) : Failure{};
}

// trash_records.hpp

struct FolderTrashes {
    bool below = false;  // records of the folders below are read too
};

namespace {

// A record is found by its trash and its name there together, as the same name may occur in two
// trashes. The result is used unchecked, so `entry` must describe one of the run's records.
const fake::Trashed& record_of(const TrashedEntry& entry)
{
    const auto& records = fake::current->folder.records;
    return *std::find_if(records.begin(), records.end(), [&](const fake::Trashed& record) {
        return record.trash == entry.trash && record.trashed == entry.trashed;
    });
}

}  // namespace

FolderTrashes* open_folder_trashes(const Directory& directory, Failure& failure) noexcept
{
    fake::enter(directory);
    failure = fake::current->folder.trashes_failure;
    if (failure.failed()) {
        return nullptr;
    }
    // Each record is named in its trash as the test named it, or by its name and its place.
    auto& records = fake::current->folder.records;
    for (std::size_t at = 0; at < records.size(); ++at) {
        if (records[at].trashed.empty()) {
            // The second record, for "a.txt", becomes "a.txt.2"; the place makes the name differ
            // from its neighbours'. Names already set are kept, so opening the trashes again
            // changes nothing.
            records[at].trashed = records[at].name + "." + std::to_string(at + 1);
        }
    }
    return new (std::nothrow) FolderTrashes;
}

void match_folders_below(FolderTrashes& trashes) noexcept
{
    trashes.below = true;
}

std::size_t place_count(const FolderTrashes& /*trashes*/) noexcept
{
    return fake::current->folder.trashes.size();
}

std::string_view place_path(const FolderTrashes& /*trashes*/, std::size_t index) noexcept
{
    return fake::current->folder.trashes[index].path;
}

Failure read_records(FolderTrashes& trashes, std::size_t index, std::vector<TrashedEntry>& entries,
                     OtherFolders& others)
{
    const fake::RecordedTrash& trash = fake::current->folder.trashes[index];
    // Returned before anything is added, so a trash that cannot be read leaves `entries` and
    // `others` as they were.
    if (trash.failure.failed()) {
        return trash.failure;
    }
    for (const fake::Trashed& record : fake::current->folder.records) {
        // A '/' in the name marks a record of a folder below. Such records are passed over until
        // match_folders_below has been called.
        if (record.trash != index ||
            (!trashes.below && record.name.find('/') != std::string::npos)) {
            continue;
        }
        TrashedEntry entry{.name = record.name,
                           .trashed = record.trashed,
                           .recorded = record.recorded,
                           .trash = static_cast<std::uint8_t>(index)};
        // Without a readable record the original name is unknown, so the entry carries the path of
        // the record itself, and its fate tells that the name is not a file's.
        if (record.unreadable) {
            entry.name = trash.path + "/info/" + record.trashed + ".trashinfo";
            entry.fate = RestoreFate::unreadable;
            entry.error = record.read_error;
        } else {
            record.date.copy(entry.date.data(), entry.date.size());
        }
        entries.push_back(std::move(entry));
    }
    // The counts add up over the trashes read, while the newest folder is simply that of the last
    // trash read that has other records.
    others.records += trash.other_records;
    if (trash.other_records != 0) {
        others.newest_folder = trash.newest_other_folder;
    }
    return {};
}

// False once the file was put back in this run, although the test's record is still there.
bool holds_file(const FolderTrashes& /*trashes*/, const TrashedEntry& entry) noexcept
{
    return !record_of(entry).file_missing && !fake::files_put_back().contains(entry.trashed);
}

// A file restored earlier in the run is not added to the folder's entries, so the log is searched
// as well. A name that was removed counts as free, since entry_named hides it.
bool name_taken(const Directory& directory, const TrashedEntry& entry) noexcept
{
    fake::enter(directory);
    const auto& restored = fake::current->log.restored;
    return fake::entry_named(fake::platform_name(entry.name).c_str()) != nullptr ||
           std::find(restored.begin(), restored.end(), fake::current->prefix + entry.name) !=
               restored.end();
}

Failure put_back_file(const FolderTrashes& trashes, const Directory& directory,
                      const TrashedEntry& entry) noexcept
{
    fake::enter(directory);
    // The checks go in a fixed order: a name in use gives EEXIST even when the file is missing
    // too, and a missing file gives ENOENT even when it is marked as stuck.
    if (name_taken(directory, entry)) {
        return Failure::of_system(EEXIST);
    }
    if (!holds_file(trashes, entry)) {
        return Failure::of_system(ENOENT);
    }
    if (record_of(entry).stuck) {
        return Failure::of_system(EACCES);
    }
    fake::files_put_back().insert(entry.trashed);
    fake::current->log.restored.push_back(fake::current->prefix + entry.name);
    return {};
}

Failure drop_record(FolderTrashes& /*trashes*/, const TrashedEntry& entry) noexcept
{
    if (record_of(entry).record_stays) {
        return Failure::of_system(EACCES);
    }
    // Logged by its name in the trash, which stays distinct where two records have the same
    // original name.
    fake::current->log.dropped.push_back(entry.trashed);
    return {};
}

std::string file_path(const FolderTrashes& /*trashes*/, const TrashedEntry& entry)
{
    return fake::current->folder.trashes[entry.trash].path + "/files/" + entry.trashed;
}

std::string record_path(const FolderTrashes& /*trashes*/, const TrashedEntry& entry)
{
    return fake::current->folder.trashes[entry.trash].path + "/info/" + entry.trashed +
           ".trashinfo";
}

std::int64_t time_of_records_now() noexcept
{
    return fake::current->folder.records_now;
}

void close_folder_trashes(FolderTrashes* trashes) noexcept
{
    delete trashes;
}

// holding_folder.hpp: the records are the test's, each its own sweep's, in the holding folder;
// holding_records.cpp reads them as it reads a holding folder's records on disk.

class HoldingFolder {};

namespace {

// The sweep's folder that holds the test's record: named as in the trash, where a name may not
// hold a '/'.
std::string sweep_of(const fake::Trashed& record)
{
    // For example "sub/a.txt.3" becomes "sub_a.txt.3".
    std::string folder = record.trashed;
    std::replace(folder.begin(), folder.end(), '/', '_');
    return folder;
}

// The record of the sweep `sweep`.
const fake::Trashed* held_record(std::string_view sweep)
{
    for (const fake::Trashed& record : fake::current->folder.records) {
        // Only the records of the first trash stand for the holding folder; the rest are ignored
        // here.
        if (record.trash == 0 && sweep_of(record) == sweep) {
            return &record;
        }
    }
    return nullptr;
}

// A record's text as a sweep writes it: the folder is the top of its file system.
std::string record_text(const fake::Trashed& record)
{
    // "Top=fake" and the empty folder must agree with what folder_from_top gives, the identity
    // "fake" and an empty path, or the record would seem to belong to another folder.
    std::string text =
        std::string(holding_record::first_line) + "\nTop=fake\nDate=" + record.date + "\nFolder=\n";
    std::array<char, 4 * max_name_utf8_size> line{};
    // path_line fills the buffer and returns how much it wrote; being an argument, it has run
    // before append copies the bytes.
    return text.append(line.data(), holding_record::path_line("", record.name, line));
}

}  // namespace

HoldingFolder* open_holding_folder(const NameChar* path, Failure& failure) noexcept
{
    fake::current->log.holdings.push_back(fake::utf8_name(path));
    failure = fake::current->folder.holding_open_failure;
    // The records get their names in the trash as the trashes' do.
    FolderTrashes* trashes = failure.failed() ? nullptr : open_folder_trashes({}, failure);
    if (trashes == nullptr) {
        return nullptr;
    }
    close_folder_trashes(trashes);
    return new (std::nothrow) HoldingFolder;
}

bool on_the_folders_system(const HoldingFolder& /*folder*/, const Directory& directory) noexcept
{
    fake::enter(directory);
    return true;
}

bool folder_from_top(const Directory& directory, std::string& from_top, std::string& identity,
                     Failure& failure)
{
    fake::enter(directory);
    failure = fake::current->folder.holding_failure;
    from_top.clear();
    identity = "fake";
    return !failure.failed();
}

bool record_names(HoldingFolder& /*folder*/, std::vector<std::string>& names, Failure& failure)
{
    // The failure set for the first trash stands for the holding folder's; without a trash there
    // is none. The names are added even when the call goes on to report a failure.
    failure = fake::current->folder.trashes.empty() ? Failure{}
                                                    : fake::current->folder.trashes[0].failure;
    for (const fake::Trashed& record : fake::current->folder.records) {
        if (record.trash == 0) {
            names.push_back(sweep_of(record) + std::string(holding_record::record_suffix));
        }
    }
    return !failure.failed();
}

bool read_record_file(HoldingFolder& /*folder*/, const std::string& name, std::string& text,
                      std::int64_t& written, int& error)
{
    // Cuts the suffix that record_names added, which gives back the sweep's name. `name` must be
    // one of those names, or at least as long as the suffix.
    const fake::Trashed* record = held_record(
        std::string_view(name).substr(0, name.size() - holding_record::record_suffix.size()));
    if (record == nullptr || (record->unreadable && record->read_error != 0)) {
        error = record == nullptr ? ENOENT : record->read_error;
        return false;
    }
    // An unreadable record comes in two forms: with a read error the call has already failed
    // above, and without one it succeeds with text that does not parse as a record.
    text = record->unreadable ? "not a record\n" : record_text(*record);
    written = record->recorded;
    return true;
}

bool holds_name(HoldingFolder& /*folder*/, const std::string& sweep, const std::string& held)
{
    // The file is held under its whole original name, so `held` must equal the record's name,
    // folders included.
    const fake::Trashed* record = held_record(sweep);
    return record != nullptr && held == record->name && !record->file_missing &&
           !fake::files_put_back().contains(record->trashed);
}

Failure put_back_name(HoldingFolder& folder, const std::string& sweep, const std::string& held,
                      const std::string& name, const Directory& /*directory*/)
{
    const auto& restored = fake::current->log.restored;
    // Judged in the same order as put_back_file: name in use, then file missing, then file stuck,
    // so both kinds of restore give the same error for the same folder.
    if (fake::entry_named(fake::platform_name(name).c_str()) != nullptr ||
        std::find(restored.begin(), restored.end(), fake::current->prefix + name) !=
            restored.end()) {
        return Failure::of_system(EEXIST);
    }
    if (!holds_name(folder, sweep, held)) {
        return Failure::of_system(ENOENT);
    }
    if (held_record(sweep)->stuck) {
        return Failure::of_system(EACCES);
    }
    fake::files_put_back().insert(held_record(sweep)->trashed);
    fake::current->log.restored.push_back(fake::current->prefix + name);
    return {};
}

bool remove_sweep(HoldingFolder& /*folder*/, const std::string& sweep,
                  const std::string& /*record*/, Failure& failure)
{
    const fake::Trashed* record = held_record(sweep);
    if (record == nullptr || record->record_stays) {
        failure = Failure::of_system(record == nullptr ? ENOENT : EACCES);
        return false;
    }
    // Logs the name in the trash rather than the sweep's folder, "sub/a.txt.3" and not
    // "sub_a.txt.3", so a test expects the same text as for a trash.
    fake::current->log.dropped.push_back(record->trashed);
    return true;
}

Failure write_record_file(HoldingFolder& /*folder*/, const std::string& /*name*/,
                          std::string_view /*text*/)
{
    return {};  // each record is one file's, so none loses some of its lines only
}

void close_holding_folder(HoldingFolder* folder) noexcept
{
    delete folder;
}

// output.hpp

std::string_view line_end() noexcept
{
    return "\n";
}

bool standard_error_is_screen() noexcept
{
    return fake::current->folder.errors_on_screen;
}

bool standard_output_is_screen() noexcept
{
    return fake::current->folder.output_on_screen;
}

bool can_ask() noexcept
{
    // Both must be on a screen: one without the other is not enough to ask.
    return fake::current->folder.input_on_screen && fake::current->folder.errors_on_screen;
}

LineRead read_answer_line(int seconds, std::span<char> line, std::size_t& length) noexcept
{
    fake::Log& log = fake::current->log;
    const std::vector<std::string>& answers = fake::current->folder.answers;
    log.asked_within = seconds;
    length = 0;
    // Once the test's answers are used up, each further read gives after_answers with a length of
    // 0.
    if (std::size_t(log.answers_read) >= answers.size()) {
        return fake::current->folder.after_answers;
    }
    const std::string& answer = answers[std::size_t(log.answers_read++)];
    length = answer.copy(line.data(), line.size());
    // A longer answer is cut to fit and reported as too long: of 12 characters, a line of 10 gets
    // the first 10, and `length` is 10. No terminator is written.
    return answer.size() > line.size() ? LineRead::too_long : LineRead::line;
}

void discard_typed_ahead() noexcept
{
    ++fake::current->log.typed_ahead_discarded;
}

std::string_view name_as_utf8(const NameChar* name, std::span<char> buffer) noexcept
{
    const std::string bytes = fake::utf8_name(name);
    // A name that does not fit gives an empty view, not a cut name. Otherwise the view points into
    // the caller's buffer and lasts as long as that does.
    if (bytes.size() > buffer.size()) {
        return {};
    }
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return {buffer.data(), bytes.size()};
}

std::string_view narrow_name(const NameChar* name, std::span<char> buffer) noexcept
{
    return name_as_utf8(name, buffer);
}

bool write_output(std::string_view text) noexcept
{
    if (fake::current->folder.output_error != 0) {
        // Callers read the reason from errno, as after a real write. The text that failed is not
        // added to the log.
        errno = fake::current->folder.output_error;
        return false;
    }
    fake::current->log.output += text;
    return true;
}

class OutputFlusher {};

OutputFlusher* start_output_flusher() noexcept
{
    // No flusher runs in the fake, so a null pointer is an ordinary result here, and
    // stop_output_flusher takes it and reports no error.
    return nullptr;
}

int stop_output_flusher(OutputFlusher* /*flusher*/) noexcept
{
    return 0;
}

bool flush_output() noexcept
{
    // Fails with the same error as write_output, so a broken output is also noticed by a caller
    // that only flushes.
    if (fake::current->folder.output_error != 0) {
        errno = fake::current->folder.output_error;
        return false;
    }
    return true;
}

void write_message(std::string_view text) noexcept
{
    fake::current->log.errors += text;
}

void ignore_closed_pipes() noexcept {}

TrashIdentities trash_identities(const Directory& top) noexcept
{
    fake::enter(top);
    TrashIdentities found;
    // Looks at the folders directly below the top, whichever directory is passed. A folder with no
    // identity from the test has one here only after open_subdirectory has given it one.
    for (const fake::Folder& below : fake::current->folder.below) {
        if (below.in_a_trash) {
            found.held[found.count++] = {.volume = 1, .index = below.identity};
        }
    }
    return found;
}

bool claim_record(FolderTrashes& /*trashes*/, const TrashedEntry& /*entry*/) noexcept
{
    return true;
}

bool is_home_trash(Directory& parent, const NameChar* /*name*/) noexcept
{
    fake::enter(parent);
    return false;
}

bool in_a_trash(const Directory& directory) noexcept
{
    fake::enter(directory);
    return fake::here().in_a_trash;
}

void defer_stop_requests() noexcept {}

int stop_requested() noexcept
{
    const fake::Log& log = fake::current->log;
    // Files moved into a holding folder and files gone for good are not counted. With stop_after
    // at 2 the signal is reported from the second counted file on, and with 0 from the start.
    const std::size_t done = log.deleted.size() + log.trashed.size() + log.restored.size();
    return done >= fake::current->folder.stop_after ? SIGTERM : 0;
}

}  // namespace dirsweep
