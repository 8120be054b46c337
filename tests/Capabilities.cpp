// Prints what the window backend this build was made with can do, one capability a line
// ("announcement yes"), for the tests that need to know what to expect of the real program.
#include "platform/WindowBackend.h"

#include <cstdio>

int main() {
    std::printf("announcement %s\n", CanAnnounce() ? "yes" : "no");
    return 0;
}
