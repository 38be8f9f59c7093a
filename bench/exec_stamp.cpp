// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program after writing the moment of its start, so that the start-up benchmark can
// time a program from its own exec, without the namespace set up around it:
//     exec_stamp FILE PROGRAM [ARGUMENT...]
// writes the monotonic clock, in seconds, to FILE, then becomes PROGRAM.
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: exec_stamp FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // Python's time.monotonic() reads the same clock
    std::FILE* file = std::fopen(argv[1], "we");
    if (!file || std::fprintf(file, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec) < 0 ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    ::execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
