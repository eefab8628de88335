#!/bin/sh
# check_program.sh PROGRAM FACT... [-- OBJECT...]: checks what the compiler
# and the linker made of PROGRAM with readelf and objdump; OBJECTS are the
# program's own object files, for the facts read from them. hardening-check
# reads only dynamic symbols, so it cannot judge a static program; these are
# the same facts, read from the headers and the code.
#   pie              a position-independent executable: ET_DYN with DF_1_PIE
#   relro            a GNU_RELRO segment: relocations read-only after start-up
#   now              immediate binding: BIND_NOW or DF_1_NOW
#   stack-protector  a function of the program's own (yearcal:: or main)
#                    calls __stack_chk_fail
#   cf-protection    each of the OBJECTS is marked for IBT and SHSTK, and
#                    main begins with endbr64 (endbr32): the linked program
#                    is marked only where the C library's start files are
#   static           no program interpreter and no shared library needed
#   libc-only        linked dynamically, needing the C library alone: no
#                    library but libc, no symbol but the C library's
#   any-x86-64       runs on every x86-64 processor: no VEX or EVEX
#                    instruction (AVX and later) but in the AVX2 and AVX-512
#                    versions of a function with target_clones
#   wide-clones      it has such an AVX-512 version, and it is vectorised
#   skip:FACT:WHY    FACT does not hold in this build, because WHY: checked
#                    too, and it must not hold; then the test says
#                    "skipped: ", why, and what it found instead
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
# nothing need fill), demangled where c++filt is found: the first five, and
# how many in all.
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ' -)
demangle() { if command -v c++filt >/dev/null; then c++filt; else cat; fi; }
not_libc() {
  readelf --dyn-syms -W "$program" |
    awk '$7 == "UND" && $8 != "" && !($5 == "WEAK" && $8 !~ /@/) && $8 !~ /@GLIBC_/ { print $8 }' |
    demangle | awk 'NR <= 5 { printf "%s%s", (NR > 1 ? "; " : ""), $0 } END { if (NR > 5) printf "; ... (%d in all)", NR }'
}
# The code, each instruction after the name of its function, read once.
code() {
  [ "${disassembly+read}" = read ] || disassembly=$(objdump -dC --no-show-raw-insn "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
    /^ +[0-9a-f]+:\t/ { sub(/^[^\t]*\t/, ""); print name "\t" $0 }')
}
# The functions that have a VEX or EVEX instruction (AVX and later), read once.
wide_functions() {
  code
  [ "${wide+read}" = read ] || wide=$(printf '%s\n' "$disassembly" |
    awk -F '\t' '$2 ~ /^v[a-z]|%[yz]mm|%k[0-7]/ { print $1 }' | sort -u)
}
# cf-protection's marks: each of the object files after -- is marked for
# IBT and SHSTK.
marked_objects() {
  while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
  [ $# -gt 0 ] && shift
  [ $# -gt 0 ] || { lacks "no object files named after --"; return 0; }
  unmarked=""
  for object in "$@"; do
    marks=$(readelf -nW "$object" 2>&1 | sed -n 's/.*x86 feature: *//p' | tr -d ,)
    { has_word "$marks" IBT && has_word "$marks" SHSTK; } || unmarked="$unmarked ${object##*/}"
  done
  [ -z "$unmarked" ] || lacks "not marked for IBT and SHSTK:$unmarked"
}

# check FACT: what keeps FACT from holding, in $lacking; empty where it holds.
lacks() { lacking="${lacking}${lacking:+; }$*"; }
check() {
  lacking=""
  case $1 in
    pie)
      printf '%s\n' "$header" | grep -Eq '^ *Type: +DYN ' || lacks "not ET_DYN"
      has_word "$flags" PIE || lacks "no DF_1_PIE flag"
      ;;
    relro)
      printf '%s\n' "$segments" | grep -q GNU_RELRO || lacks "no GNU_RELRO segment"
      ;;
    now)
      has_word "$flags" BIND_NOW || has_word "$flags" NOW || lacks "no BIND_NOW"
      ;;
    stack-protector)
      code
      printf '%s\n' "$disassembly" |
        awk -F '\t' '$1 ~ /^(yearcal::|main$)/ && $2 ~ /call.*__stack_chk_fail/ { found = 1 } END { exit !found }' ||
        lacks "no function of the program's own calls __stack_chk_fail"
      ;;
    cf-protection)
      marked_objects "$@"
      code
      printf '%s\n' "$disassembly" | awk -F '\t' '$1 == "main" { print $2; exit }' | grep -Eq '^endbr(64|32)' ||
        lacks "main does not begin with endbr64"
      ;;
    static)
      ! printf '%s\n' "$segments" | grep -q INTERP || lacks "has a program interpreter"
      ! printf '%s\n' "$dynamic" | grep -q NEEDED || lacks "needs shared libraries"
      ;;
    libc-only)
      printf '%s\n' "$segments" | grep -q INTERP || lacks "is not linked dynamically"
      [ "$needed" = libc.so.6 ] || lacks "it needs $needed, not libc.so.6 alone"
      # Every symbol it takes from a library is the C library's.
      others=$(not_libc)
      [ -z "$others" ] || lacks "it takes symbols from outside the C library: $others"
      ;;
    any-x86-64)
      wide_functions
      outside=$(printf '%s\n' "$wide" | grep -Ev '\[clone \.(avx2|avx512f)[].]' || true)
      [ -z "$outside" ] || lacks "AVX or later outside the clones, in: $(printf '%s\n' "$outside" | head -n 3 | tr '\n' ';')"
      ;;
    wide-clones)
      wide_functions
      printf '%s\n' "$wide" | grep -q '\[clone \.avx512f[].]' || lacks "no AVX-512 clone with vector instructions"
      ;;
    *)
      return 1
      ;;
  esac
}
skipped="" checked=""

for fact in "$@"; do
  [ "$fact" != -- ] || break
  case $fact in
    skip:*:*)
      why=${fact#skip:*:}
      fact=${fact#skip:}
      fact=${fact%%:*}
      ;;
    *) why="" ;;
  esac
  if ! check "$fact" "$@"; then
    fail "unknown fact $fact"
  elif [ -z "$why" ]; then
    [ -z "$lacking" ] || fail "$fact: $lacking"
    checked="$checked $fact"
  elif [ -z "$lacking" ]; then
    # A skip that nothing bears out would leave the fact unchecked for good.
    fail "$fact holds, though skipped because $why"
  else
    skipped="${skipped}skipped: $fact: $why; instead: $lacking
"
  fi
done
[ "$failures" -eq 0 ] || exit 1
# First, for ctest's "^skipped: ".
printf '%s' "$skipped"
echo "check_program: $program:$checked"
