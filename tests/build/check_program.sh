#!/bin/sh
# check_program.sh PROGRAM FACT...: checks what the linker made of PROGRAM
# with readelf and objdump. hardening-check reads only dynamic symbols, so it
# cannot judge a static program; these are the same facts, read from the
# headers and the code.
#   pie              a position-independent executable: ET_DYN with DF_1_PIE
#   relro            a GNU_RELRO segment: relocations read-only after start-up
#   now              immediate binding: BIND_NOW or DF_1_NOW
#   stack-protector  a function of the program's own (yearcal:: or main)
#                    calls __stack_chk_fail
#   static           no program interpreter and no shared library needed
#   libc-only        linked dynamically, needing the C library alone: no
#                    library but libc, no symbol but the C library's
#   any-x86-64       runs on every x86-64 processor: no VEX or EVEX
#                    instruction (AVX and later) but in the AVX2 and AVX-512
#                    versions of a function with target_clones, which it has
set -eu
program=$1
shift
for tool in readelf objdump; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool not found (binutils)"; exit 0; }
done
failures=0
fail() { echo "check_program: $program: $*" >&2; failures=$((failures + 1)); }

header=$(readelf -hW "$program")
segments=$(readelf -lW "$program")
dynamic=$(readelf -dW "$program")
# Only the flag words of FLAGS and FLAGS_1, which readelf lists after the tag.
flags=$(printf '%s\n' "$dynamic" | sed -n 's/.*(FLAGS\(_1\)\{0,1\}) *\(Flags: \)\{0,1\}//p')

has_word() { printf '%s\n' "$1" | tr ' ' '\n' | grep -qx "$2"; }

for fact in "$@"; do
  case $fact in
    pie)
      printf '%s\n' "$header" | grep -Eq '^ *Type: +DYN ' || fail "not ET_DYN"
      has_word "$flags" PIE || fail "no DF_1_PIE flag"
      ;;
    relro)
      printf '%s\n' "$segments" | grep -q GNU_RELRO || fail "no GNU_RELRO segment"
      ;;
    now)
      has_word "$flags" BIND_NOW || has_word "$flags" NOW || fail "no BIND_NOW"
      ;;
    stack-protector)
      # Which functions call it: objdump names each function, then its code.
      callers=$(objdump -dC --no-show-raw-insn "$program" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
        /call.*__stack_chk_fail/ { print name }' | sort -u)
      printf '%s\n' "$callers" | grep -Eq '^(yearcal::|main$)' ||
        fail "no function of the program's own calls __stack_chk_fail"
      ;;
    static)
      ! printf '%s\n' "$segments" | grep -q INTERP || fail "has a program interpreter"
      ! printf '%s\n' "$dynamic" | grep -q NEEDED || fail "needs shared libraries"
      ;;
    libc-only)
      printf '%s\n' "$segments" | grep -q INTERP || fail "is not linked dynamically"
      needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
      [ "$needed" = "libc.so.6 " ] || fail "needs $needed, not libc.so.6 alone"
      # Every symbol it takes from a library carries a version of the C library's.
      others=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" && $8 ~ /@/' |
        grep -v '@GLIBC_' || true)
      [ -z "$others" ] || fail "takes symbols from outside the C library: $others"
      ;;
    any-x86-64)
      # Each function that has such an instruction, and whether it is a clone.
      wide=$(objdump -dC --no-show-raw-insn "$program" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
        /^ +[0-9a-f]+:\t/ {
          split($0, field, "\t")
          if (field[2] ~ /^v[a-z]|%[yz]mm|%k[0-7]/) print name
        }' | sort -u)
      outside=$(printf '%s\n' "$wide" | grep -Ev '\[clone \.(avx2|avx512f)[].]' || true)
      [ -z "$outside" ] || fail "AVX or later outside the clones, in: $(printf '%s\n' "$outside" | head -n 3 | tr '\n' ';')"
      printf '%s\n' "$wide" | grep -q '\[clone \.avx512f[].]' || fail "no AVX-512 clone"
      ;;
    *)
      fail "unknown fact $fact"
      ;;
  esac
done
[ "$failures" -eq 0 ] || exit 1
echo "check_program: $program: $*"
