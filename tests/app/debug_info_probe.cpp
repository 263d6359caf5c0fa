// A program that carries debug information, for the test that the build keeps it apart.
#include <cstdio>

int main() {
  std::puts("probe");
  return 0;
}
