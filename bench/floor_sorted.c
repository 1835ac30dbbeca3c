/* The least a sorted sweep of the working directory can do: read every name into one block,
 * sort them with the same key as dirsweep-sorted (UTF-16 units through an upcase table built
 * from ICU, then the bytes; the 27 characters Windows keeps as they are aside, which cost
 * nothing), then for each entry that repeats the reference one status call and
 * one unlinkat, with the same refusals. Its time is the limit of the job on a machine.
 *
 * With --trash, each such entry goes into the home trash ($HOME/.local/share/Trash, which must
 * exist with files/ and info/ on the folder's file system) by the same steps as
 * dirsweep-sorted --trash: its info file reserved with O_EXCL, written with the percent-encoded
 * path and the local time, closed, then the file renamed without replacing.
 *
 * With --move-to=DIR, each goes into a new folder in DIR (on the same file system) by the same
 * steps as dirsweep-sorted --move-to: its line, the percent-encoded path, appended whole to the
 * sweep's record with one write, then the file renamed without replacing; one fsync at the end.
 *
 * With --checks, each removal also reads the status of its group's kept member before it, and
 * of what arrived after a move, as dirsweep-sorted does; a move into the trash also locks its
 * info file (flock) from before its first byte until the file has moved.
 *
 * With --plan-lines=FILE, nothing is removed: each entry's status is read once and one line is
 * written for it to FILE, as a plan's record (its fate, group, identity, size, times, an FNV-1a
 * check of its path and the path from the top), through a 64 KiB buffer.
 *
 * With --inode-order, the entries to remove are first all chosen, then removed in the order of
 * the inode numbers the listing gave, each with its status call just before it goes.
 *
 * With --recursive, each folder below is then swept the same way, depth first in the sorted
 * order, by the least a walk that never follows a link nor leaves the mount must make to enter
 * one: an openat that follows no link, one statx for its mount, the listing read straight from
 * the descriptor, and its close. A folder's names are freed before the folders below it are
 * entered. Into the trash, a name taken there already takes a mark (NAME.N, N new); into the
 * holding folder, each folder's files go into its folder at the same path there, made at the
 * first move and kept open for the folders below it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unicode/uchar.h>
#include <unistd.h>

static unsigned short upcase[0x10000];

/* The next UTF-16 unit of a UTF-8 name, or -1 at its end; a byte that is not well-formed UTF-8
 * reads as 0xDC00 + the byte. */
static int next_unit(const unsigned char** at, int* low)
{
    if (*low) {
        int unit = *low;
        *low = 0;
        return unit;
    }
    const unsigned char* s = *at;
    if (s[0] == 0) {
        return -1;
    }
    if (s[0] < 0x80) {
        ++*at;
        return s[0];
    }
    int length = s[0] >= 0xC2 && s[0] <= 0xDF ? 2 : s[0] >= 0xE0 && s[0] <= 0xEF ? 3
               : s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : 0;
    unsigned lo = s[0] == 0xE0 ? 0xA0 : s[0] == 0xF0 ? 0x90 : 0x80;
    unsigned hi = s[0] == 0xED ? 0x9F : s[0] == 0xF4 ? 0x8F : 0xBF;
    int ok = length > 0 && s[1] >= lo && s[1] <= hi;
    for (int i = 2; ok && i < length; ++i) {
        ok = (s[i] & 0xC0) == 0x80;
    }
    if (!ok) {
        ++*at;
        return 0xDC00 + s[0];
    }
    unsigned code = s[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        code = (code << 6) | (s[i] & 0x3F);
    }
    *at += length;
    if (code <= 0xFFFF) {
        return (int)code;
    }
    code -= 0x10000;
    *low = (int)(0xDC00 + (code & 0x3FF));
    return (int)(0xD800 + (code >> 10));
}

static int rank(const char* name)
{
    return strcmp(name, ".") == 0 ? 0 : strcmp(name, "..") == 0 ? 1 : 2;
}

/* A name to remove, with the inode number the listing gave it. */
struct candidate {
    ino_t inode;
    const char* name;
    const char* kept; /* the group's first, for --checks */
};

/* With --checks, the two status calls a safe sweep adds to each removal: of the group's kept
 * member, that it is still the file chosen, and of what arrived where the file was moved. */
static int checks = 0;

/* --plan-lines: the file, its buffer, the path of the folder swept from the top, the group. */
static int plan_file = -1;
static char plan_buffer[1 << 16];
static size_t plan_used;
static char relative[4096];
static unsigned long long plan_group;

static void plan_flush(void)
{
    if (plan_used > 0 && write(plan_file, plan_buffer, plan_used) != (ssize_t)plan_used) {
        exit(1);
    }
    plan_used = 0;
}

static void plan_line(int descriptor, const char* name, int removes)
{
    struct stat status;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
        fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    unsigned long long hash = 0xcbf29ce484222325ULL;
    for (const char* c = relative; *c != 0; ++c) {
        hash = (hash ^ (unsigned char)*c) * 0x100000001b3ULL;
    }
    for (const char* c = name; *c != 0; ++c) {
        hash = (hash ^ (unsigned char)*c) * 0x100000001b3ULL;
    }
    if (plan_used > sizeof plan_buffer - 4096 - 256) {
        plan_flush();
    }
    plan_used += (size_t)snprintf(
        plan_buffer + plan_used, sizeof plan_buffer - plan_used, "%s\t%llu\t%llu\t%lld\t%lld\t%lld\t%016llx\t%s%s\n",
        removes ? "delete" : "keep", plan_group, (unsigned long long)status.st_ino,
        (long long)status.st_size,
        (long long)status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
        (long long)status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec, hash, relative,
        name);
}

static int by_inode(const void* left, const void* right)
{
    const struct candidate* a = left;
    const struct candidate* b = right;
    return a->inode < b->inode ? -1 : a->inode > b->inode;
}

static int compare(const void* left, const void* right)
{
    const char* a = *(const char* const*)left;
    const char* b = *(const char* const*)right;
    int ra = rank(a), rb = rank(b);
    if (ra != rb || ra < 2) {
        return ra - rb;
    }
    /* Equal bytes are equal units: start where they differ, where a character starts in both. */
    size_t start = 0;
    while (a[start] == b[start] && a[start] != 0) {
        ++start;
    }
    while (start > 0 && (((unsigned char)a[start] & 0xC0) == 0x80 ||
                         ((unsigned char)b[start] & 0xC0) == 0x80)) {
        --start;
    }
    const unsigned char* x = (const unsigned char*)a + start;
    const unsigned char* y = (const unsigned char*)b + start;
    int low_x = 0, low_y = 0;
    for (;;) {
        int u = next_unit(&x, &low_x), v = next_unit(&y, &low_y);
        if (u < 0 || v < 0) {
            return u != v ? u - v : strcmp(a, b);
        }
        if (upcase[u] != upcase[v]) {
            return upcase[u] - upcase[v];
        }
    }
}

/* The trash's folders, and Path= up to the name: the working directory, encoded. */
static int trash_files = -1, trash_info = -1;
static char path_prefix[3 * 4096 + 2];

static char* encode(const char* bytes, char* out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char* b = (const unsigned char*)bytes; *b != 0; ++b) {
        if ((*b >= 'a' && *b <= 'z') || (*b >= 'A' && *b <= 'Z') || (*b >= '0' && *b <= '9') ||
            strchr("-_.~/", *b) != NULL) {
            *out++ = (char)*b;
        } else {
            *out++ = '%';
            *out++ = hex[*b >> 4];
            *out++ = hex[*b & 15];
        }
    }
    return out;
}

static int open_trash(void)
{
    char path[4096], folder[4096];
    snprintf(path, sizeof path, "%s/.local/share/Trash", getenv("HOME"));
    int trash = open(path, O_RDONLY | O_DIRECTORY);
    trash_files = openat(trash, "files", O_RDONLY | O_DIRECTORY);
    trash_info = openat(trash, "info", O_RDONLY | O_DIRECTORY);
    close(trash);
    if (getcwd(folder, sizeof folder) == NULL || trash_info < 0 || trash_files < 0) {
        return -1;
    }
    char* end = encode(folder, path_prefix);
    *end++ = '/';
    *end = 0;
    return 0;
}

static int trash_entry(int descriptor, const char* name)
{
    char text[3 * 4096 + 1024], info[320], held[300];
    char* out = text + sprintf(text, "[Trash Info]\nPath=%s", path_prefix);
    out = encode(name, out);
    /* One deletion date for the sweep, as dirsweep-sorted gives its files. */
    static char date[64];
    if (date[0] == 0) {
        time_t now = time(NULL);
        struct tm local;
        localtime_r(&now, &local);
        strftime(date, sizeof date, "\nDeletionDate=%Y-%m-%dT%H:%M:%S\n", &local);
    }
    out = stpcpy(out, date);
    /* A name taken there takes a mark of its own, as dirsweep-sorted gives one: one try more. */
    static unsigned long marks;
    int file = -1;
    for (int tries = 0; file < 0; ++tries) {
        if (tries == 0) {
            snprintf(held, sizeof held, "%s", name);
        } else {
            snprintf(held, sizeof held, "%s.%lu", name, ++marks);
        }
        snprintf(info, sizeof info, "%s.trashinfo", held);
        file = openat(trash_info, info, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (file < 0 && errno != EEXIST) {
            return -1;
        }
    }
    size_t size = (size_t)(out - text);
    if (checks) {
        /* Locked from its first byte until its file has moved, and what arrived looked at. */
        struct stat arrived;
        int written = flock(file, LOCK_EX) == 0 && write(file, text, size) == (ssize_t)size;
        int moved = written && renameat2(descriptor, name, trash_files, held, RENAME_NOREPLACE) == 0 &&
                    fstatat(trash_files, held, &arrived, AT_SYMLINK_NOFOLLOW) == 0;
        if (close(file) != 0 || !moved) {
            unlinkat(trash_info, info, 0);
            return -1;
        }
        return 0;
    }
    int written = write(file, text, size) == (ssize_t)size;
    if (close(file) != 0 || !written ||
        renameat2(descriptor, name, trash_files, held, RENAME_NOREPLACE) != 0) {
        unlinkat(trash_info, info, 0);
        return -1;
    }
    return 0;
}

/* The sweep's folder in the holding folder, and its record, open for appending; below it, the
 * folder of each level of the walk, made at its first move (-1 until then). */
static int held_folder = -1, held_record = -1;
enum { most_levels = 512 };
static int held_levels[most_levels];
static const char* held_names[most_levels];
static int level;

/* The folder in the holding folder for the folder at `at` levels below the top, made and opened
 * where it is not yet. */
static int held_at(int at)
{
    if (at == 0 || held_levels[at] >= 0) {
        return at == 0 ? held_folder : held_levels[at];
    }
    int parent = held_at(at - 1);
    if (parent < 0 || (mkdirat(parent, held_names[at], 0700) != 0 && errno != EEXIST)) {
        return -1;
    }
    return held_levels[at] = openat(parent, held_names[at], O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

static int open_holding(const char* path)
{
    char folder[4096];
    int holding = open(path, O_RDONLY | O_DIRECTORY);
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    char name[64], record[80];
    strftime(name, sizeof name, "%Y-%m-%dT%H-%M-%S", &local);
    snprintf(record, sizeof record, "%s.record", name);
    if (holding < 0 || mkdirat(holding, name, 0700) != 0 || getcwd(folder, sizeof folder) == NULL) {
        return -1;
    }
    held_folder = openat(holding, name, O_RDONLY | O_DIRECTORY);
    held_record = openat(holding, record, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
    char* end = encode(folder + 1, path_prefix);
    *end++ = '/';
    *end = 0;
    char header[3 * 4096 + 256];
    int size = snprintf(header, sizeof header, "[Dirsweep Holding]\nTop=0:2\nFolder=%.*s\n",
                        (int)(end - path_prefix - 1), path_prefix);
    close(holding);
    return held_folder < 0 || held_record < 0 || write(held_record, header, (size_t)size) != size
               ? -1
               : 0;
}

static int hold_entry(int descriptor, const char* name)
{
    char line[3 * 4096 + 1024];
    char* out = line + sprintf(line, "Path=%s", path_prefix);
    out = encode(name, out);
    *out++ = '\n';
    size_t size = (size_t)(out - line);
    int folder = held_at(level);
    if (folder < 0 || write(held_record, line, size) != (ssize_t)size ||
        renameat2(descriptor, name, folder, name, RENAME_NOREPLACE) != 0) {
        return -1;
    }
    struct stat arrived;
    return checks && fstatat(folder, name, &arrived, AT_SYMLINK_NOFOLLOW) != 0 ? -1 : 0;
}

static void remove_entry(int descriptor, const char* name, const char* kept, int to_trash)
{
    struct stat status;
    if (checks && fstatat(descriptor, kept, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode) ||
        (status.st_mode & 0222) == 0 ||
        (held_folder >= 0       ? hold_entry(descriptor, name)
         : to_trash             ? trash_entry(descriptor, name)
                                : unlinkat(descriptor, name, 0)) != 0) {
        fprintf(stderr, "nelze smazat: %s\n", name);
    }
}

static int by_name(const void* left, const void* right)
{
    return compare(&((const struct candidate*)left)->name, &((const struct candidate*)right)->name);
}

/* Sweeps the folder open as `descriptor`, whose mount is `mount`, and with `recursive` every
 * folder below it on that mount; closes it. */
static int sweep_folder(int descriptor, unsigned long long mount, int to_trash, int inode_order,
                        int recursive)
{
    size_t used = 0, room = 1 << 20, count = 0, slots = 1 << 12;
    char* block = malloc(room);
    size_t* offsets = malloc(slots * sizeof *offsets);
    ino_t* inodes = malloc(slots * sizeof *inodes);
    unsigned char* types = malloc(slots);
    static char listing[32768];
    for (;;) {
        ssize_t got = getdents64(descriptor, listing, sizeof listing);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            struct dirent64* entry = (struct dirent64*)(listing + at);
            at += entry->d_reclen;
            size_t size = strlen(entry->d_name) + 1;
            if (used + size > room) {
                block = realloc(block, room *= 2);
            }
            if (count == slots) {
                offsets = realloc(offsets, (slots *= 2) * sizeof *offsets);
                inodes = realloc(inodes, slots * sizeof *inodes);
                types = realloc(types, slots);
            }
            memcpy(block + used, entry->d_name, size);
            inodes[count] = entry->d_ino;
            types[count] = entry->d_type;
            offsets[count++] = used;
            used += size;
        }
    }
    /* Each name with the inode number the listing gave it. */
    struct candidate* names = malloc(count * sizeof *names);
    for (size_t i = 0; i < count; ++i) {
        names[i].name = block + offsets[i];
        names[i].inode = inodes[i];
        names[i].kept = (const char*)(types + i); /* the type, until the sort is over */
    }
    qsort(names, count, sizeof *names, by_name);
    /* The folders below, in sorted order, copied before the names are freed. */
    size_t folders_used = 0, folder_count = 0;
    char* folders = recursive ? malloc(used + 1) : NULL;
    for (size_t i = 0; recursive && i < count; ++i) {
        const char* name = names[i].name;
        if (*(const unsigned char*)names[i].kept == DT_DIR && strcmp(name, ".") != 0 &&
            strcmp(name, "..") != 0) {
            size_t size = strlen(name) + 1;
            memcpy(folders + folders_used, name, size);
            folders_used += size;
            ++folder_count;
        }
    }
    struct candidate* chosen = inode_order ? malloc(count * sizeof *chosen) : NULL;
    size_t chosen_count = 0;
    char prefix[256];
    size_t length = 0;
    const char* kept = NULL;
    for (size_t i = 0; i < count; ++i) {
        const char* name = names[i].name;
        if (i > 0 && length != 0 && strncmp(name, prefix, length) == 0) {
            if (plan_file >= 0) {
                plan_line(descriptor, name, 1);
            } else if (inode_order) {
                chosen[chosen_count] = names[i];
                chosen[chosen_count++].kept = kept;
            } else {
                remove_entry(descriptor, name, kept, to_trash);
            }
            continue;
        }
        const char* bracket = strrchr(name, ']');
        length = bracket == NULL ? 0 : (size_t)(bracket - name);
        memcpy(prefix, name, length);
        kept = name;
        if (plan_file >= 0) {
            ++plan_group;
            plan_line(descriptor, name, 0);
        }
    }
    if (inode_order) {
        qsort(chosen, chosen_count, sizeof *chosen, by_inode);
        for (size_t i = 0; i < chosen_count; ++i) {
            remove_entry(descriptor, chosen[i].name, chosen[i].kept, to_trash);
        }
    }
    free(chosen);
    free(names);
    free(types);
    free(inodes);
    free(offsets);
    free(block);
    const char* folder = folders;
    size_t prefix_length = strlen(path_prefix);
    for (size_t i = 0; i < folder_count && level + 1 < most_levels; ++i,
                folder += strlen(folder) + 1) {
        int below = openat(descriptor, folder,
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct statx found;
        if (below < 0 || statx(below, "", AT_EMPTY_PATH, STATX_MNT_ID | STATX_INO, &found) != 0 ||
            found.stx_mnt_id != mount) {
            if (below >= 0) {
                close(below);
            }
            continue;
        }
        char* end = encode(folder, path_prefix + prefix_length);
        *end++ = '/';
        *end = 0;
        size_t relative_length = strlen(relative);
        snprintf(relative + relative_length, sizeof relative - relative_length, "%s/", folder);
        ++level;
        held_levels[level] = -1;
        held_names[level] = folder;
        sweep_folder(below, mount, to_trash, inode_order, recursive);
        if (held_levels[level] >= 0) {
            close(held_levels[level]);
        }
        --level;
        path_prefix[prefix_length] = 0;
        relative[relative_length] = 0;
    }
    free(folders);
    return close(descriptor);
}

int main(int argc, char** argv)
{
    int to_trash = 0, inode_order = 0, recursive = 0;
    const char* holding = NULL;
    for (int i = 1; i < argc; ++i) {
        to_trash |= strcmp(argv[i], "--trash") == 0;
        inode_order |= strcmp(argv[i], "--inode-order") == 0;
        checks |= strcmp(argv[i], "--checks") == 0;
        recursive |= strcmp(argv[i], "--recursive") == 0;
        if (strncmp(argv[i], "--move-to=", 10) == 0) {
            holding = argv[i] + 10;
        }
        if (strncmp(argv[i], "--plan-lines=", 13) == 0) {
            plan_file = open(argv[i] + 13, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (plan_file < 0) {
                return 1;
            }
        }
    }
    if ((to_trash && open_trash() != 0) || (holding != NULL && open_holding(holding) != 0)) {
        return 1;
    }
    for (unsigned u = 0; u < 0x10000; ++u) {
        UChar32 upper = u >= 0xD800 && u <= 0xDFFF ? (UChar32)u : u_toupper((UChar32)u);
        upcase[u] = (unsigned short)(upper <= 0xFFFF ? upper : (UChar32)u);
    }
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statx found;
    if (directory < 0 || statx(directory, "", AT_EMPTY_PATH, STATX_MNT_ID | STATX_INO, &found) != 0) {
        return 1;
    }
    int failed = sweep_folder(directory, found.stx_mnt_id, to_trash, inode_order, recursive);
    if (held_record >= 0 && fsync(held_record) != 0) {
        return 1;
    }
    if (plan_file >= 0) {
        plan_flush();
        if (fsync(plan_file) != 0 || close(plan_file) != 0) {
            return 1;
        }
    }
    return failed;
}
