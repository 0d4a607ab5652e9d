// vindlebarr: runs the HDR photo workflow from the command line.
#include <cstdio>
#include <cstring>

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "vindlebarr %s - merges a bracket of exposures into one evenly exposed photo\n"
                 "\n"
                 "usage: vindlebarr [--help | --version]\n",
                 VINDLEBARR_VERSION);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vindlebarr %s\n", VINDLEBARR_VERSION);
        return 0;
    }
    printUsage(stdout);
    return 0;
}
