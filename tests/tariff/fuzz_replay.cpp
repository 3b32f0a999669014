// Runs the fuzz target once on every file named, or on every file of a folder named, so that
// the corpus is a test in builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int run_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 1;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int failures = 0;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            failures += run_file(argv[i]);
            ++runs;
            continue;
        }
        DIR* dir = opendir(argv[i]);
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            failures += run_file(std::string(argv[i]) + "/" + e->d_name);
            ++runs;
        }
        closedir(dir);
    }
    std::fprintf(stderr, "%d inputs replayed\n", runs);
    return failures == 0 && runs > 0 ? 0 : 1;
}
