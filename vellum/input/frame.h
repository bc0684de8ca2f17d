// The document frame: the four preamble texts, their built-in values, the
// decoding of a preamble entry and the writing of a text with its placeholder.
#ifndef VELLUM_INPUT_FRAME_H
#define VELLUM_INPUT_FRAME_H

#include <cstddef>

namespace input {

constexpr std::size_t preamble_size = 2048;  // each text: 2047 characters and a NUL
constexpr char file_name_placeholder = '\f';

extern char firstpreamble_text[preamble_size];
extern char filepreamble_text[preamble_size];
extern char configuration_text[preamble_size];
extern char postamble_text[preamble_size];

void set_default_preambles();
void decode_preamble(char* destination);  // from the entry in text_buffer
void put_preamble(const char* text);      // the placeholder becomes file_name

}  // namespace input

#endif
