#include <cstdio>
int main() { std::puts("pxflatten"); return 0; }
