#include <cstdio>

int main() {
  std::puts("QV: the engine library is built; the program itself is not written yet.");
  return 0;
}
