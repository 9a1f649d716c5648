#include "Application/Application.h"

namespace TG {

constinit Application App{};

} // namespace TG
