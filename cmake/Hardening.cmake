# The hardening Debian builds its own packages with (dpkg-buildflags, with bindnow), for the
# Linux programs; and for every build, paths and times kept out of the files it makes, so that
# two builds of one commit give the same bytes wherever and whenever they run.

add_library(dirsweep_hardening INTERFACE)
if(NOT WIN32)
    target_compile_options(dirsweep_hardening INTERFACE
        -fstack-protector-strong -Wformat -Werror=format-security
        # Fortified functions need an optimised build.
        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(dirsweep_hardening INTERFACE -Wl,-z,relro -Wl,-z,now)
else()
    # A PE file holds its link time unless told not to.
    target_link_options(dirsweep_hardening INTERFACE -Wl,--no-insert-timestamp)
endif()
target_compile_options(dirsweep_hardening INTERFACE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# The time of the last commit stands for "now" in what the build writes (the changelog, the
# packages' file times), unless SOURCE_DATE_EPOCH says otherwise.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(DIRSWEEP_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE DIRSWEEP_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE git_failed)
    if(git_failed OR DIRSWEEP_SOURCE_DATE_EPOCH STREQUAL "")
        string(TIMESTAMP DIRSWEEP_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()
