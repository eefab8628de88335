/* The second floor: the least a program can do that hands the calendar of
 * 2024 on as yearcal must, one write per line, because every line end is
 * flushed: the question, then each line, 128 writes in all. Static, and it
 * reads nothing. floor_lines.h is made by bench.py from the golden file. */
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
