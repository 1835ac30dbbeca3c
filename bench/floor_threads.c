/* The floor with its deletions spread over N threads: floor_threads N. It lists the working
 * directory and applies the rule as the floor does (the rule is sequential: each name is compared
 * with the last kept one), collects the repeats that pass the same refusals, then deletes them
 * with N threads, each taking every Nth name. It shows whether deleting in parallel would pay:
 * unlinks in one folder contend for the folder's lock. */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct share {
    char** names;
    size_t count;
    size_t first;
    size_t step;
    int descriptor;
};

static void* delete_share(void* argument)
{
    struct share* share = argument;
    for (size_t i = share->first; i < share->count; i += share->step) {
        if (unlinkat(share->descriptor, share->names[i], 0) != 0) {
            fprintf(stderr, "nelze smazat: %s\n", share->names[i]);
        }
    }
    return NULL;
}

int main(int argc, char** argv)
{
    const size_t threads = argc > 1 ? (size_t)atoi(argv[1]) : 1;
    if (threads < 1 || threads > 64) {
        fprintf(stderr, "usage: floor_threads THREADS\n");
        return 2;
    }
    DIR* directory = opendir(".");
    if (directory == NULL) {
        return -1;
    }
    int descriptor = dirfd(directory);
    size_t capacity = 1024;
    size_t count = 0;
    char** names = malloc(capacity * sizeof *names);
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
                S_ISDIR(status.st_mode) || (status.st_mode & 0222) == 0) {
                fprintf(stderr, "nelze smazat: %s\n", name);
            } else {
                if (count == capacity) {
                    capacity *= 2;
                    names = realloc(names, capacity * sizeof *names);
                }
                names[count++] = strdup(name);
            }
            continue;
        }
        first = 0;
        const char* bracket = strrchr(name, ']');
        length = bracket == NULL ? 0 : (size_t)(bracket - name);
        memcpy(prefix, name, length);
    }
    pthread_t workers[64];
    struct share shares[64];
    for (size_t t = 0; t < threads; ++t) {
        shares[t] = (struct share){names, count, t, threads, descriptor};
        pthread_create(&workers[t], NULL, delete_share, &shares[t]);
    }
    for (size_t t = 0; t < threads; ++t) {
        pthread_join(workers[t], NULL);
    }
    return closedir(directory);
}
