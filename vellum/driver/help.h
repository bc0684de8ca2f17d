// Usage text and the language list of the definitions file.
#ifndef VELLUM_DRIVER_HELP_H
#define VELLUM_DRIVER_HELP_H

namespace driver {

void print_usage();
void list_languages();

}  // namespace driver

#endif
