// Placeholder entry until the program lands: answers --help and --version.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ledboard %s\n", LEDBOARD_VERSION);
            return 0;
        }
    }
    std::printf("Usage: ledboard [PC]\n\nDrives an LED information board for bus drivers.\n"
                "  --help     show this help\n  --version  show the version\n");
    return 0;
}
