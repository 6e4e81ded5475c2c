#include "app/run.hpp"
#include "platform/gtk/gtk_application.hpp"

int main() { return korvel::app::run(korvel::gtk::make_backend()); }
