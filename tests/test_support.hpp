// What the unit tests of every layer share: standard output captured, and reading a file whole.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace costgen::test {

namespace detail {
// The scratch folders made so far, and the standard output being captured: what an exit in the
// middle of a test must say and remove.
inline std::vector<std::string> scratch_folders;
inline std::FILE* capturing = nullptr;
inline int saved_stdout = -1;
inline const pid_t test_program = getpid();

// Code under test that ends the process (end_process exits) would end the test program without
// a word from GoogleTest: the test's name is said, with what it printed, and its folders go.
// The exit status is the one the code gave. Not in a child of in_child, which ends so on
// purpose.
inline void on_exit_in_a_test() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test || getpid() != test_program) return;
    std::fflush(stdout);
    if (capturing && saved_stdout >= 0) dup2(saved_stdout, STDOUT_FILENO);
    std::fprintf(stderr, "[  FAILED  ] %s.%s: the code under test ended the test program",
                 test->test_suite_name(), test->name());
    if (capturing) {
        std::fprintf(stderr, "; it printed:\n");
        std::rewind(capturing);
        for (int c; (c = std::fgetc(capturing)) != EOF;)
            std::fputc(c, stderr);
    }
    std::fputc('\n', stderr);
    for (const std::string& dir : scratch_folders)
        (void)!std::system(("rm -rf '" + dir + "'").c_str());
}
// Registered once GoogleTest's own state exists, so that it runs while that still does.
inline const bool exit_said =
    (::testing::UnitTest::GetInstance(), std::atexit(on_exit_in_a_test) == 0);
} // namespace detail

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixture of bytes that code under test must make exactly. After a deliberate change of
// what it makes (a wider column, a new header line), COSTGEN_REMAKE_FIXTURES=1 in the
// environment writes the fixture anew from `made` (then read the difference before it is
// committed); README's Developing section gives the command.
inline std::string fixture(const std::string& path, const std::string& made) {
    if (std::getenv("COSTGEN_REMAKE_FIXTURES")) std::ofstream(path, std::ios::binary) << made;
    return read_bytes(path);
}

// Runs `body` in a child process, its standard output thrown away, and returns how the child
// ended (as waitpid gives it): for code that ends the process, or that must not hold the test
// up for long. Unlike a death test, it leaves no capture file in /tmp when the run is stopped.
template <class Body> int in_child(Body body) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// The child ended by exiting with `code`.
inline bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// A scratch folder of the test's own. Under CTest it lies in the run's scratch folder, which
// a fixture empties before the tests and removes after them, so that a test that crashes
// leaves nothing behind; run by hand, in /tmp.
inline std::string make_scratch_folder() {
    const char* root = std::getenv("COSTGEN_TEST_SCRATCH");
    std::string name = std::string(root ? root : "/tmp") + "/costgen-test-XXXXXX";
    std::string made = mkdtemp(name.data());
    detail::scratch_folders.push_back(made);
    return made;
}

inline int remove_folder(const std::string& dir) {
    return std::system(("rm -rf '" + dir + "'").c_str());
}

// The names in a folder, but for those that begin with a dot.
inline std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

// What the code under test writes to standard output from now until text() is asked: the
// descriptor is put on a temporary file meanwhile, which goes with the capture, so that a test
// may make as many as it likes. One that cannot be made ends the test program, saying why.
class stdout_capture {
  public:
    stdout_capture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = file_ ? dup(STDOUT_FILENO) : -1;
        if (saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) {
            std::fprintf(stderr, "stdout_capture: standard output cannot be captured: %s\n",
                         std::strerror(errno));
            std::abort();
        }
        detail::capturing = file_;
        detail::saved_stdout = saved_;
    }
    ~stdout_capture() {
        restore();
        if (file_) std::fclose(file_);
    }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        detail::capturing = nullptr;
        detail::saved_stdout = -1;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

} // namespace costgen::test
