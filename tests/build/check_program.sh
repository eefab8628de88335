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
#                    versions of a function with target_clones
#   wide-clones      it has such an AVX-512 version, and it is vectorised
#   skip:FACT:WHY    FACT does not hold in this build, because WHY: the
#                    rest is checked, and then the test says "skipped: ",
#                    why, and what it found instead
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

# The shared libraries it needs; the symbols it takes from them that are
# not the C library's (not the start files' unversioned weak hooks, which
# nothing need fill), demangled where c++filt is found.
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ' -)
demangle() { if command -v c++filt >/dev/null; then c++filt; else cat; fi; }
not_libc() {
  readelf --dyn-syms -W "$program" |
    awk '$7 == "UND" && $8 != "" && !($5 == "WEAK" && $8 !~ /@/) && $8 !~ /@GLIBC_/ { print $8 }' |
    demangle | awk '{ printf "%s%s", (NR > 1 ? "; " : ""), $0 }'
}
# The functions that have a VEX or EVEX instruction (AVX and later), read once.
wide_functions() {
  [ "${wide+read}" = read ] || wide=$(objdump -dC --no-show-raw-insn "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
    /^ +[0-9a-f]+:\t/ {
      split($0, field, "\t")
      if (field[2] ~ /^v[a-z]|%[yz]mm|%k[0-7]/) print name
    }' | sort -u)
}
skipped="" checked=""

for fact in "$@"; do
  case $fact in
    skip:*) ;;
    *) checked="$checked $fact" ;;
  esac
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
      [ "$needed" = libc.so.6 ] || fail "needs $needed, not libc.so.6 alone"
      # Every symbol it takes from a library is the C library's.
      others=$(not_libc)
      [ -z "$others" ] || fail "takes symbols from outside the C library: $others"
      ;;
    any-x86-64)
      wide_functions
      outside=$(printf '%s\n' "$wide" | grep -Ev '\[clone \.(avx2|avx512f)[].]' || true)
      [ -z "$outside" ] || fail "AVX or later outside the clones, in: $(printf '%s\n' "$outside" | head -n 3 | tr '\n' ';')"
      ;;
    wide-clones)
      wide_functions
      printf '%s\n' "$wide" | grep -q '\[clone \.avx512f[].]' || fail "no AVX-512 clone with vector instructions"
      ;;
    skip:libc-only:*)
      # What it takes from which library, instead.
      others=$(not_libc)
      skipped="${skipped}skipped: libc-only: ${fact#skip:*:}; it needs $needed${others:+, for $others}
"
      ;;
    skip:*:*)
      fact=${fact#skip:}
      skipped="${skipped}skipped: ${fact%%:*}: ${fact#*:}
"
      ;;
    *)
      fail "unknown fact $fact"
      ;;
  esac
done
[ "$failures" -eq 0 ] || exit 1
# First, for ctest's "^skipped: ".
printf '%s' "$skipped"
echo "check_program: $program:$checked"
