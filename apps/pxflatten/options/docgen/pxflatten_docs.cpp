// Writes pxflatten's man page or bash completion file from its option
// declarations, at build time: pxflatten_docs man|completion OUT [VERSION]
#include <cstdio>
#include <cstring>

#include "options/options.h"

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "completion") != 0)) {
        std::fputs("usage: pxflatten_docs man|completion OUT [VERSION]\n", stderr);
        return 2;
    }
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "man") == 0)
        pxhost::writeManPage(out, argc > 3 ? argv[3] : "");
    else
        pxhost::writeBashCompletion(out);
    return std::fclose(out) == 0 ? 0 : 1;
}
