// The registry command line.
#include <cstdio>

int main() {
    std::fputs("ERROR: Invalid syntax.\n", stderr);
    return 1;
}
