// The process entry: the engine's start-up owns everything from here on.
namespace TG {
int WinMain(int argc, const char *const *argv);
}

int main(int argc, char **argv) { return TG::WinMain(argc, argv); }
