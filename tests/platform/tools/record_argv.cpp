// Stands in for xdg-open in tests: writes its arguments to the
// file named by BOXVAULT_ARGV_FILE, each followed by a NUL.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("BOXVAULT_ARGV_FILE");
    if (!path) {
        return 2;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        return 3;
    }
    for (int i = 0; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
    }
    std::fclose(f);
    return 0;
}
