// -d!: a copy of the program file with a new default definitions path.
#ifndef VELLUM_DRIVER_SELFPATCH_H
#define VELLUM_DRIVER_SELFPATCH_H

namespace driver {

// Writes "vellum.new"; returns 0 on success, 1 after a one-line message.
int patch_default_path(const char* program_path, const char* new_path);

}  // namespace driver

#endif
