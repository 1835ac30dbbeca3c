#pragma once

// A FUSE folder (fault_fs.cpp) that serves the sandbox: a listing in an order of the test's
// choosing, entries of every kind, and the faults the test injects; and the fixtures of the cases
// that use it.

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {

struct Operation {
    std::string what;  // getattr, readdir or unlink
    int error = 0;
    std::string name;  // for readdir, the offset it read from
};

// Serves the sandbox's folder from a script (see fault_fs.cpp) for as long as it lives.
class FaultFolder {
public:
    FaultFolder(const Sandbox& box, const std::string& script)
        : mountpoint_(box.work()),
          log_(box.base() / "fault.log"),
          server_(start(box.base() / "fault.script", script))
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mounted()) {
            if (waitpid(server_, nullptr, WNOHANG) == server_ ||
                std::chrono::steady_clock::now() > give_up) {
                server_ = -1;
                throw std::runtime_error("fault_fs did not mount");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    FaultFolder(const FaultFolder&) = delete;
    FaultFolder& operator=(const FaultFolder&) = delete;
    FaultFolder(FaultFolder&&) = delete;
    FaultFolder& operator=(FaultFolder&&) = delete;
    ~FaultFolder()
    {
        if (server_ <= 0) {
            return;
        }
        // Lazily, for a Wine server may still hold the folder as its working directory; the
        // file system then ends when the last user lets go, or is ended.
        (void)run_quietly({"fusermount3", "-u", "-z", mountpoint_.string()});
        for (int tries = 0; waitpid(server_, nullptr, WNOHANG) == 0; ++tries) {
            if (tries == 200) {
                kill(server_, SIGKILL);
                waitpid(server_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Why these tests cannot run here, or empty when they can.
    static std::string unavailable()
    {
        if (target().fault_fs.empty()) {
            return "fault_fs was not built: libfuse3's headers (libfuse3-dev) are missing";
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            return "/dev/fuse is missing or not open to this user";
        }
        if (!run_quietly({"fusermount3", "--version"})) {
            return "fusermount3 is missing (Debian's fuse3)";
        }
        return {};
    }

    [[nodiscard]] std::vector<Operation> operations() const
    {
        std::vector<Operation> all;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            Operation operation;
            words >> operation.what >> operation.error;
            std::getline(words >> std::ws, operation.name);
            all.push_back(operation);
        }
        return all;
    }

    // The names the program deleted, in order.
    [[nodiscard]] std::vector<std::string> deleted() const
    {
        std::vector<std::string> names;
        for (const Operation& operation : operations()) {
            if (operation.what == "unlink" && operation.error == 0) {
                names.push_back(operation.name);
            }
        }
        return names;
    }

    // The names the program asked about or tried to delete.
    [[nodiscard]] std::set<std::string> touched() const
    {
        std::set<std::string> names;
        for (const Operation& operation : operations()) {
            if (operation.what != "readdir") {
                names.insert(operation.name);
            }
        }
        return names;
    }

private:
    [[nodiscard]] pid_t start(const fs::path& script_file, const std::string& script) const
    {
        std::ofstream(script_file) << script;
        const pid_t server = fork();
        if (server == 0) {
            const int none = open("/dev/null", O_RDWR);
            (void)dup2(none, STDIN_FILENO);
            (void)dup2(none, STDOUT_FILENO);
            execl(target().fault_fs.c_str(), "fault_fs", script_file.c_str(), log_.c_str(),
                  mountpoint_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return server;
    }

    [[nodiscard]] bool mounted() const
    {
        struct stat inside {};
        struct stat outside {};
        return stat(mountpoint_.c_str(), &inside) == 0 &&
               stat(mountpoint_.parent_path().c_str(), &outside) == 0 &&
               inside.st_dev != outside.st_dev;
    }

    fs::path mountpoint_;
    fs::path log_;
    pid_t server_ = -1;
};

// A script listing ".", ".." and then files, in this order.
inline std::string files_script(const std::vector<std::string>& names)
{
    std::string script = "dir .\ndir ..\n";
    for (const std::string& name : names) {
        script += "file " + name + "\n";
    }
    return script;
}

// In CI, which always has FUSE, a fault folder that cannot be had is a failure: these are the
// only cases of a listing that breaks off, and a skip there would hide their loss.
template <Place place>
class InjectedFaultsAt : public ProgramAt<place> {
protected:
    void SetUp() override
    {
        ProgramAt<place>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) {
            return;
        }
        if (const std::string reason = FaultFolder::unavailable(); !reason.empty()) {
            if (in_ci()) {
                FAIL() << reason;
            }
            GTEST_SKIP() << reason;
        }
    }
};

using InjectedFaults = InjectedFaultsAt<Place::everywhere>;
// Faults that Wine hides from the program: a failed status call, a listing that breaks off.
using PosixInjectedFaults = InjectedFaultsAt<Place::posix>;
// Cases that preload the call shim, which runs under no runner.
using NativeInjectedFaults = InjectedFaultsAt<Place::native>;

}  // namespace dirsweep::testing
