#include <cstdio>

int main() {
    std::printf("korvane\n");
    return 0;
}
