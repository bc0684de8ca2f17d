// The run driver: options, and the processing of every input in turn.
#ifndef VELLUM_DRIVER_DRIVER_H
#define VELLUM_DRIVER_DRIVER_H

namespace driver {

int vellum_main(int argc, char** argv);

}  // namespace driver

#endif
