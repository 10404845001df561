// The program. Until the windows land it runs the console face only.
#include <cstdio>

int main() {
    std::puts("Nivlor v.1.95 build 0811");
    std::puts("Back Orifice and NetBus protection.");
    return 0;
}
