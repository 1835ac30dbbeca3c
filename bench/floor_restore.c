/* The least a restore of a folder from its trash can do: list the trash's info/, and for each
 * info file open it, read it, close it, take the name from its Path= (percent-decoded, after the
 * last '/'), rename the file from files/ into the folder without replacing, and unlink the info
 * file. No check of whose file it is, no scope, no order: its time is the limit of the job.
 *
 *     floor_restore TRASH FOLDER */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int hex(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: floor_restore TRASH FOLDER\n");
        return 2;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/info", argv[1]);
    const int info = open(path, O_RDONLY | O_DIRECTORY);
    snprintf(path, sizeof path, "%s/files", argv[1]);
    const int files = open(path, O_RDONLY | O_DIRECTORY);
    const int folder = open(argv[2], O_RDONLY | O_DIRECTORY);
    DIR* listing = fdopendir(dup(info));
    if (info < 0 || files < 0 || folder < 0 || listing == NULL) {
        perror("floor_restore");
        return 1;
    }
    static char text[3 * 4096 + 256];
    char name[256];
    char trashed[256];
    const struct dirent* entry;
    while ((entry = readdir(listing)) != NULL) {
        const size_t length = strlen(entry->d_name);
        if (length <= 10 || strcmp(entry->d_name + length - 10, ".trashinfo") != 0) {
            continue;
        }
        const int record = openat(info, entry->d_name, O_RDONLY | O_NOFOLLOW);
        const ssize_t got = record < 0 ? -1 : read(record, text, sizeof text - 1);
        if (record >= 0) {
            close(record);
        }
        if (got <= 0) {
            continue;
        }
        text[got] = 0;
        const char* at = strstr(text, "\nPath=");
        if (at == NULL) {
            continue;
        }
        at += 6;
        const char* end = strchr(at, '\n');
        const char* slash = at;
        for (const char* c = at; c < end; ++c) {
            if (*c == '/') {
                slash = c + 1;
            }
        }
        size_t out = 0;
        for (const char* c = slash; c < end && out + 1 < sizeof name; ++c) {
            if (*c == '%' && c + 2 < end) {
                name[out++] = (char)((hex(c[1]) << 4) | hex(c[2]));
                c += 2;
            } else {
                name[out++] = *c;
            }
        }
        name[out] = 0;
        memcpy(trashed, entry->d_name, length - 10);
        trashed[length - 10] = 0;
        if (renameat2(files, trashed, folder, name, RENAME_NOREPLACE) == 0) {
            unlinkat(info, entry->d_name, 0);
        }
    }
    closedir(listing);
    return 0;
}
