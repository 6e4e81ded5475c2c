// Compiled by the EmbeddedName tests (tests/CMakeLists.txt) with KORVEL_NAME
// set to a file name in quotes.
#include <embedded.hpp>

std::string_view lookup() { return korvel::embedded(KORVEL_NAME); }
