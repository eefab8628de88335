/* The second floor: the least a program can do that hands the calendar of
 * 2024 on as yearcal must, one write per line, because every line end is
 * flushed: the question, then each line, 128 writes in all. It reads
 * nothing. bench.py makes floor_lines.h from the golden file, and links
 * this with yearcal's hardening flags, static and dynamic. */
#include <unistd.h>

#include "floor_lines.h"

int main(void) {
  for (unsigned i = 0; i < sizeof floor_lines / sizeof floor_lines[0]; ++i) {
    if (write(STDOUT_FILENO, floor_lines[i].text, floor_lines[i].size) !=
        (ssize_t)floor_lines[i].size) {
      return 1;
    }
  }
  return 0;
}
