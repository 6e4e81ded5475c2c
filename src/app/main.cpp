/*
 * Hands the platform's backend to run(), whose result becomes the exit status.
 */
#include "app/run.hpp"
#include "platform/make_backend.hpp"

int main() { return korvel::app::run(korvel::platform::make_backend()); }
