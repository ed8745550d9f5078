// lexiro-langcheck DIR CODE: tries whether the recognition engine can load the language data
// "DIR/CODE.traineddata", in a process of its own. The engine ends the process it runs in (an
// assertion, SIGABRT) on some damaged files, so the application and lexiro-cli never load a
// file in their own process before this program has loaded it.
//
// Prints one line on standard output: "ok", "missing: REASON" (the file is missing or cannot
// be read) or "damaged: REASON" (the engine cannot load it). A run that prints no line ended
// on the file. Exit status 0 with "ok", 1 otherwise, 2 for a usage error.

#include "ocr/engine.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lexiro-langcheck DIR CODE\n");
        return 2;
    }
    // A file that ends this process leaves no core file behind.
    struct rlimit none
    {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &none);
    const std::string dir = argv[1];
    const std::string code = argv[2];
    const std::string problem = ocr::language_data_problem(dir, code);
    if (problem.empty()) {
        std::printf("ok\n");
        return 0;
    }
    const bool damaged =
        problem == "the recognition engine cannot load it" || problem == "the file is empty";
    std::printf("%s: %s\n", damaged ? "damaged" : "missing", problem.c_str());
    return 1;
}
