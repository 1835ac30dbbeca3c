/* The least a sweep of the working directory can do: the listing reads, and for each entry that
 * repeats the reference one status call and one unlinkat, with the same refusals as dirsweep.
 * Its time is the physical limit of the job on a machine. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void)
{
    DIR* directory = opendir(".");
    if (directory == NULL) {
        return -1;
    }
    int descriptor = dirfd(directory);
    char prefix[256];
    size_t length = 0;
    int first = 1;
    struct dirent* entry;
    while ((entry = readdir(directory)) != NULL) {
        const char* name = entry->d_name;
        if (!first && length != 0 && strncmp(name, prefix, length) == 0) {
            struct stat status;
            if (entry->d_type == DT_DIR ||
                fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                S_ISDIR(status.st_mode) || (status.st_mode & 0222) == 0 ||
                unlinkat(descriptor, name, 0) != 0) {
                fprintf(stderr, "nelze smazat: %s\n", name);
            }
            continue;
        }
        first = 0;
        const char* bracket = strrchr(name, ']');
        length = bracket == NULL ? 0 : (size_t)(bracket - name);
        memcpy(prefix, name, length);
    }
    return closedir(directory);
}
