// Opens a folder or a file with xdg-open. The program is started without a shell (the path
// is its one argument, never parsed) and is not waited for: an intermediate child starts it
// and exits at once, so xdg-open is adopted by init and leaves no zombie behind.
#include "platform/file_browser.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files.hpp"

namespace platform {
namespace {

// Writes the whole value, retrying after signals; used between fork and exec.
void write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

class XdgOpen final : public FileBrowser {
public:
    Expected<void> open(const std::filesystem::path& target) override {
        // Everything the children need is made here: after fork only async-signal-safe calls.
        std::string arg = target.string();
        if (!arg.empty() && arg[0] == '-') arg = "./" + arg;  // a file name, never an option
        char program[] = "xdg-open";
        char* argv[] = {program, arg.data(), nullptr};

        // The exec error travels back through a pipe that closes itself on a successful exec.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return fail(files::os_error(errno));

        const pid_t child = ::fork();
        if (child < 0) {
            const int err = errno;
            ::close(report[0]);
            ::close(report[1]);
            return fail(files::os_error(err));
        }
        if (child == 0) {
            ::close(report[0]);
            const pid_t grandchild = ::fork();
            if (grandchild < 0) {
                const int err = errno;
                write_all(report[1], &err, sizeof err);
                ::_exit(127);
            }
            if (grandchild == 0) {
                // A clean start: no signals blocked or ignored that the program would not expect.
                sigset_t none;
                ::sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::signal(SIGPIPE, SIG_DFL);
                ::setsid();  // its own session: our terminal's signals do not reach it
                ::execvp(argv[0], argv);
                const int err = errno;
                write_all(report[1], &err, sizeof err);
                ::_exit(127);
            }
            ::_exit(0);
        }

        ::close(report[1]);
        // The intermediate child exits at once; reaping it is all the waiting there is.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // End of file as soon as xdg-open has been exec'd: the pipe closes with the exec.
        int err = 0;
        std::size_t got = 0;
        while (got < sizeof err) {
            const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&err) + got, sizeof err - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(report[0]);
        if (got == sizeof err) return fail("xdg-open: " + files::os_error(err));
        return {};
    }
};

}  // namespace

std::unique_ptr<FileBrowser> native_file_browser() { return std::make_unique<XdgOpen>(); }

}  // namespace platform
