#include "tool.h"
namespace velk {
int diff_command(const std::vector<std::string>&) { return 0; }
}
