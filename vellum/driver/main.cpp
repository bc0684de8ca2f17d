// Entry point of vellum; the run lives in the driver.
#include "vellum/driver/driver.h"

int main(int argc, char** argv) { return driver::vellum_main(argc, argv); }
