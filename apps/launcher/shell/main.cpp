#include <cstdio>

int main()
{
   std::puts("Varnhollow launcher: engine foundation only so far; no window, patching or sign-in yet.");
   return 0;
}
