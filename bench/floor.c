/* The floor: the least a program can do to print the calendar of 2024.
 * It writes the same bytes yearcal writes, in one write, and reads nothing.
 * bench.py makes floor_text.h from the golden file, and links this static
 * with yearcal's hardening flags. */
#include <unistd.h>

#include "floor_text.h"

int main(void) {
  return write(STDOUT_FILENO, floor_text, sizeof floor_text) == (ssize_t)sizeof floor_text ? 0 : 1;
}
