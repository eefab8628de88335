/* The floor: the least a program can do to print the calendar of 2024.
 * A static program that writes the same bytes yearcal writes, in one write,
 * and reads nothing. floor_text.h is made by bench.py from the golden file. */
#include <unistd.h>

#include "floor_text.h"

int main(void) {
  return write(STDOUT_FILENO, floor_text, sizeof floor_text) == (ssize_t)sizeof floor_text ? 0 : 1;
}
