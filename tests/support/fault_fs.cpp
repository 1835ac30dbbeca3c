// A one-folder FUSE file system for the tests, serving a folder whose faults the test chooses.
//
//     fault_fs SCRIPT LOG MOUNTPOINT
//
// SCRIPT holds one instruction a line, the name last so that it may hold spaces:
//     KIND NAME                  an entry, listed in the order of these lines; KIND is file,
//                                readonly, dir, link or fifo; a name given twice is listed twice;
//                                "." and ".." are listed only where given
//     untyped KIND NAME          the same, but its listing record carries no file type, as on
//                                file systems that leave it to a status call
//     fail getattr|unlink ERRNO NAME
//                                that operation on that name fails with ERRNO
//     break-listing K ERRNO      the listing yields K entries, then fails with ERRNO
//     folder-links N             the folder's own status gives N links (2 unless told), as some
//                                FUSE file systems give 0 for every directory
//     disconnect N                           from the Nth operation on, every operation fails
//                                            with ENOTCONN, as a dropped network mount does
//     use-ino                    the listing gives each entry's inode number, as its status
//                                does; without it the kernel lists every entry as 0xffffffff
//     rename FROM => TO          just before the program first asks about TO (a status call or
//                                a deletion), FROM is renamed onto it: TO is then FROM's file
// Operations are counted as the test can reason about them: each listing read and each status
// call or deletion of an entry, not the calls on the folder itself. Every such operation is
// written to LOG as it is answered, "OPERATION RESULT NAME" (RESULT is 0 or an errno), so that
// the test can tell what the program did even after a disconnect.
//
// It runs single-threaded in the foreground with every kernel cache off, so that each status
// call the program makes reaches it; the test ends it with fusermount3 -u.

// libfuse takes the API level this file is written against from a macro.
#define FUSE_USE_VERSION 31  // NOLINT(cppcoreguidelines-macro-usage)

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Kind { file, read_only, directory, link, fifo };

struct Entry {
    Kind kind = Kind::file;
    bool typed = true;  // whether the listing says what kind it is
    bool removed = false;
    ino_t inode = 0;
};

// The folder's own inode number, and its parent's.
constexpr ino_t folder_inode = 1;
constexpr ino_t parent_inode = 99;

struct Folder {
    std::vector<std::string> listing;
    std::map<std::string, Entry> entries;
    std::map<std::string, int> getattr_faults;
    std::map<std::string, int> unlink_faults;
    std::size_t listing_breaks_after = static_cast<std::size_t>(-1);
    int listing_error = 0;
    nlink_t folder_links = 2;
    std::set<std::string> untyped_dots;  // "." or "..", listed without a file type
    long disconnect_at = -1;
    bool use_ino = false;
    std::string rename_from;
    std::string rename_onto;  // empty once renamed, or when no rename was asked for
    long operations = 0;
    int log = -1;
};

Folder& folder()
{
    return *static_cast<Folder*>(fuse_get_context()->private_data);
}

bool disconnected(const Folder& served)
{
    return served.disconnect_at > 0 && served.operations >= served.disconnect_at;
}

// Counts one operation; ENOTCONN once the folder is disconnected, else 0.
int count_operation(Folder& served)
{
    ++served.operations;
    return disconnected(served) ? ENOTCONN : 0;
}

int logged(Folder& served, const char* operation, int error, const std::string& name)
{
    const std::string line =
        std::string(operation) + " " + std::to_string(error) + " " + name + "\n";
    (void)write(served.log, line.data(), line.size());
    return -error;
}

void describe(Kind kind, struct stat* status)
{
    *status = {};
    status->st_uid = getuid();
    status->st_gid = getgid();
    switch (kind) {
        case Kind::directory:
            status->st_mode = S_IFDIR | 0755;
            status->st_nlink = 2;
            break;
        case Kind::read_only:
            status->st_mode = S_IFREG | 0444;
            status->st_nlink = 1;
            break;
        case Kind::file:
            status->st_mode = S_IFREG | 0644;
            status->st_nlink = 1;
            break;
        case Kind::link:
            status->st_mode = S_IFLNK | 0777;
            status->st_nlink = 1;
            break;
        case Kind::fifo:
            status->st_mode = S_IFIFO | 0644;
            status->st_nlink = 1;
            break;
    }
}

bool is_folder_itself(const char* path)
{
    return std::strcmp(path, "/") == 0;
}

// The error an operation on the entry `name` fails with: a disconnect, a fault the script
// injected, or an entry that is not there; 0 when it may go ahead.
int injected_error(Folder& served, const std::map<std::string, int>& faults,
                   const std::string& name)
{
    if (const int error = count_operation(served); error != 0) {
        return error;
    }
    if (const auto fault = faults.find(name); fault != faults.end()) {
        return fault->second;
    }
    const auto entry = served.entries.find(name);
    return entry == served.entries.end() || entry->second.removed ? ENOENT : 0;
}

// Renames the file the script names onto `name`, the first time the program asks about it.
void rename_before(Folder& served, const std::string& name)
{
    if (served.rename_onto.empty() || name != served.rename_onto) {
        return;
    }
    Entry& from = served.entries.at(served.rename_from);
    served.entries[name] = from;
    from.removed = true;
    (void)logged(served, "rename", 0, served.rename_from + " => " + name);
    served.rename_onto.clear();
}

int fault_getattr(const char* path, struct stat* status, fuse_file_info* /*file*/)
{
    Folder& served = folder();
    if (is_folder_itself(path)) {
        if (disconnected(served)) {
            return -ENOTCONN;
        }
        describe(Kind::directory, status);
        status->st_nlink = served.folder_links;
        status->st_ino = folder_inode;
        return 0;
    }
    const std::string name = path + 1;
    rename_before(served, name);
    if (const int error = injected_error(served, served.getattr_faults, name); error != 0) {
        return logged(served, "getattr", error, name);
    }
    describe(served.entries.at(name).kind, status);
    status->st_ino = served.entries.at(name).inode;
    return logged(served, "getattr", 0, name);
}

int fault_readdir(const char* /*path*/, void* buffer, fuse_fill_dir_t fill, off_t offset,
                  fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/)
{
    Folder& served = folder();
    const auto first = static_cast<std::size_t>(offset);
    const std::string where = std::to_string(first);
    if (const int error = count_operation(served); error != 0) {
        return logged(served, "readdir", error, where);
    }
    if (first >= served.listing_breaks_after) {
        return logged(served, "readdir", served.listing_error, where);
    }
    for (std::size_t i = first; i < served.listing.size() && i < served.listing_breaks_after; ++i) {
        const std::string& name = served.listing[i];
        struct stat status {};
        const auto entry = served.entries.find(name);
        describe(entry != served.entries.end() ? entry->second.kind : Kind::directory, &status);
        status.st_ino = entry != served.entries.end() ? entry->second.inode
                        : name == "."                 ? folder_inode
                                                      : parent_inode;
        const bool typed = entry == served.entries.end() ? !served.untyped_dots.contains(name)
                                                         : entry->second.typed;
        if (fill(buffer, name.c_str(), typed ? &status : nullptr, static_cast<off_t>(i + 1),
                 static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return logged(served, "readdir", 0, where);
}

int fault_unlink(const char* path)
{
    Folder& served = folder();
    const std::string name = path + 1;
    rename_before(served, name);
    if (const int error = injected_error(served, served.unlink_faults, name); error != 0) {
        return logged(served, "unlink", error, name);
    }
    served.entries.at(name).removed = true;
    return logged(served, "unlink", 0, name);
}

int fault_opendir(const char* /*path*/, fuse_file_info* /*file*/)
{
    return disconnected(folder()) ? -ENOTCONN : 0;
}

void* keep_the_folder(fuse_conn_info* /*connection*/, fuse_config* config)
{
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    // An entry is unlinked at once, even while open (Wine deletes through a handle it still
    // holds), rather than renamed to .fuse_hidden* until its release.
    config->hard_remove = 1;
    config->use_ino = static_cast<Folder*>(fuse_get_context()->private_data)->use_ino ? 1 : 0;
    return fuse_get_context()->private_data;
}

bool read_script(const char* path, Folder& served)
{
    std::ifstream script(path);
    if (!script) {
        return false;
    }
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        const auto rest = [&words] {
            std::string name;
            std::getline(words >> std::ws, name);
            return name;
        };
        const bool typed = word != "untyped";
        if (!typed) {
            words >> word;
        }
        static const std::map<std::string, Kind> kinds = {{"file", Kind::file},
                                                          {"readonly", Kind::read_only},
                                                          {"dir", Kind::directory},
                                                          {"link", Kind::link},
                                                          {"fifo", Kind::fifo}};
        if (const auto kind = kinds.find(word); kind != kinds.end()) {
            const std::string name = rest();
            served.listing.push_back(name);
            if (name == "." || name == "..") {
                if (!typed) {
                    served.untyped_dots.insert(name);
                }
            } else {
                served.entries[name] = {.kind = kind->second,
                                        .typed = typed,
                                        .inode = static_cast<ino_t>(100 + served.entries.size())};
            }
        } else if (word == "fail") {
            std::string operation;
            int error = 0;
            words >> operation >> error;
            (operation == "getattr" ? served.getattr_faults : served.unlink_faults)[rest()] = error;
        } else if (word == "break-listing") {
            words >> served.listing_breaks_after >> served.listing_error;
        } else if (word == "folder-links") {
            words >> served.folder_links;
        } else if (word == "use-ino") {
            served.use_ino = true;
        } else if (word == "rename") {
            const std::string both = rest();
            const std::size_t arrow = both.find(" => ");
            if (arrow == std::string::npos) {
                (void)std::fprintf(stderr, "fault_fs: rename FROM => TO: %s\n", line.c_str());
                return false;
            }
            served.rename_from = both.substr(0, arrow);
            served.rename_onto = both.substr(arrow + 4);
        } else if (word == "disconnect") {
            words >> served.disconnect_at;
        } else if (!word.empty()) {
            (void)std::fprintf(stderr, "fault_fs: unknown instruction: %s\n", line.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        (void)std::fprintf(stderr, "usage: fault_fs SCRIPT LOG MOUNTPOINT\n");
        return 2;
    }
    Folder served;
    if (!read_script(argv[1], served)) {
        return 2;
    }
    served.log = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
    if (served.log < 0) {
        std::perror("fault_fs: log");
        return 2;
    }
    fuse_operations operations{};
    operations.getattr = fault_getattr;
    operations.readdir = fault_readdir;
    operations.unlink = fault_unlink;
    operations.opendir = fault_opendir;
    operations.init = keep_the_folder;
    std::string program = argv[0];
    std::string foreground = "-f";
    std::string single_thread = "-s";
    std::string options = "-ofsname=fault_fs,subtype=fault_fs";
    std::string mountpoint = argv[3];
    std::vector<char*> words = {program.data(), foreground.data(), single_thread.data(),
                                options.data(), mountpoint.data()};
    return fuse_main(static_cast<int>(words.size()), words.data(), &operations, &served);
}
