#include <cstdio>

int main()
{
    std::puts("ostrel host driver");
    return 0;
}
